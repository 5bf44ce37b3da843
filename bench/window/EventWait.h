#pragma once

#include <QCoreApplication>
#include <QTimer>

// Waits in the event loop, looking at the condition every millisecond: the window's thread is free
// meanwhile, as a user's would be.
template <class Condition> void processUntil(Condition condition) {
    QTimer tick;
    tick.start(1);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
