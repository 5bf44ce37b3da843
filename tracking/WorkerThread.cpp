#include "WorkerThread.h"

#include <cstddef>
#include <stdexcept>
#include <system_error>

#include <pthread.h>

namespace {

// A job touches a few tens of kilobytes of stack; half a megabyte leaves ample room (sanitizer builds
// included) while a thousand jobs at once reserve 0.5 GB of address space instead of 8 GB, and the C
// library can keep many of the stacks for reuse.
constexpr std::size_t kStackSize = 512 * 1024;

class ThreadAttributes {
public:
    ThreadAttributes() {
        if (const int error = pthread_attr_init(&attributes_); error != 0) {
            throw std::system_error(error, std::generic_category(), "pthread_attr_init");
        }
    }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    pthread_attr_t* get() { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

} // namespace

void WorkerThread::Start(std::unique_ptr<WorkerThread> worker) {
    if (!worker) {
        throw std::invalid_argument("WorkerThread::Start: no worker");
    }
    ThreadAttributes attributes;
    // Detached: nobody joins. The scheduling is inherited from the process, which is normal priority.
    pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(attributes.get(), kStackSize);
    pthread_t thread;
    if (const int error = pthread_create(&thread, attributes.get(), &WorkerThread::Run, worker.get());
        error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    // The thread owns the worker now.
    static_cast<void>(worker.release());
}

void* WorkerThread::Run(void* worker) noexcept {
    const std::unique_ptr<WorkerThread> owned(static_cast<WorkerThread*>(worker));
    owned->Execute();
    return nullptr;
}
