#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "store/DeskJournal.h"

namespace store {

// What a desk's window asks of the desk's thread, in the order asked: a change to the list (DeskChange),
// or one of these.
struct ClearAll {
    std::int64_t at;
};
struct Claim {
    int limit;
    std::chrono::seconds interval;
    std::chrono::milliseconds lease;
    std::function<void(std::vector<std::u16string>)> claimed;
};
struct Unclaim {
    std::u16string identifier;
};
struct HoldEntries {
    std::vector<std::u16string> identifiers;
    std::chrono::milliseconds lease;
};
struct Marker {
    std::function<void()> done;
};
using DeskTask = std::variant<DeskChange, ClearAll, Claim, Unclaim, HoldEntries, Marker>;

// The queue between a desk's window and the desk's own thread. Any thread pushes; the desk's thread
// takes everything pushed so far at once, and sleeps on the queue and on one socket together (a byte in
// a pipe wakes it). Flush waits until what was pushed before it is done.
class DeskQueue {
public:
    // Throws StoreFailure when the pipe cannot be made.
    DeskQueue();
    ~DeskQueue();
    DeskQueue(const DeskQueue&) = delete;
    DeskQueue& operator=(const DeskQueue&) = delete;

    void Push(DeskTask task);
    // The desk's thread is to stop once it has done what is queued.
    void Stop();
    void Flush();
    // Waits until the desk's thread has Ended, for at most timeout; whether it has.
    bool WaitEnded(std::chrono::milliseconds timeout);
    // The desk's thread is to give up what it waits for on the database (pg::InterruptedBy on Interrupt).
    void Abandon();
    int Interrupt() const { return abandon_[0]; }

    // The desk's thread: waits until a task is pushed, the socket (when not negative) has something to
    // read, or the timeout runs out (negative: none).
    void Sleep(int socket, int timeout);
    // Moves everything pushed so far into tasks; whether the thread is to stop.
    bool Take(std::deque<DeskTask>& tasks);
    // That many tasks taken are done, their captures gone; whether more were pushed meanwhile.
    bool Done(std::uint64_t count);
    // The desk's thread has stopped.
    void End();

private:
    void Wake();

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<DeskTask> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    bool ended_ = false;
    int wake_[2] = {-1, -1};
    int abandon_[2] = {-1, -1};
};

} // namespace store
