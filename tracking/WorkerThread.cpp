#include "WorkerThread.h"

#include <stdexcept>
#include <thread>

void WorkerThread::Start(std::unique_ptr<WorkerThread> worker) {
    if (!worker) {
        throw std::invalid_argument("WorkerThread::Start: no worker");
    }
    // The thread inherits the default scheduling of the process, which is normal priority.
    std::thread thread([owned = std::move(worker)]() mutable {
        owned->Execute();
        owned.reset();
    });
    thread.detach();
}
