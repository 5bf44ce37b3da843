#pragma once

#include <functional>
#include <mutex>

#include <QObject>

// Hands work from any thread to a window object's thread, for as long as the object lives: the object
// closes the box as it goes, and whatever comes later is dropped, never run on a destroyed object.
class TPostBox {
public:
    explicit TPostBox(QObject* target) : Target(target) {}

    // Queues work to run on the target's thread; false once the box is closed.
    bool Post(std::function<void()> work);
    void Close();

private:
    std::mutex Mutex;
    QObject* Target;
};
