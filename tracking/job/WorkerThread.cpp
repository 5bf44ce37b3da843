#include "job/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <pthread.h>

namespace {

// A job touches a few tens of kilobytes of stack; half a megabyte leaves ample room (sanitizer builds
// included) while a thousand jobs at once reserve 0.5 GB of address space instead of 8 GB.
constexpr std::size_t kStackSize = 512 * 1024;

// How long a thread waits for another worker before it ends. Long enough that the jobs of a list
// refreshed again, or started one after another, find their threads (with their stacks, memory arenas,
// I/O contexts and converters) in place; short enough that the threads of a large burst do not stay
// for good.
constexpr auto kLinger = std::chrono::seconds(30);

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

// The threads that wait for a worker, the most recent last. A thread's place lives on its own stack;
// it is in the list only while the thread waits, and only the pool's lock guards it.
class WorkerThread::Pool {
public:
    static Pool& instance() {
        // Never destroyed: waiting threads still use it while the process ends, and must not find it
        // gone. Reachable through this reference, so no leak checker reports it.
        static Pool& pool = *new Pool;
        return pool;
    }

    void start(std::unique_ptr<WorkerThread> worker) {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Place* place = idle_.back();
                idle_.pop_back();
                place->worker = std::move(worker);
                // Under the lock: the thread cannot end, and its place go, before it has been woken.
                place->wake.notify_one();
                return;
            }
        }
        ThreadAttributes attributes;
        // Detached: nobody joins. The scheduling is inherited from the process, which is normal priority.
        pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(attributes.get(), kStackSize);
        pthread_t thread;
        if (const int error = pthread_create(&thread, attributes.get(), &Pool::threadBody, worker.get());
            error != 0) {
            throw std::system_error(error, std::generic_category(), "pthread_create");
        }
        // The thread owns the worker now.
        static_cast<void>(worker.release());
        const std::lock_guard lock(mutex_);
        ++created_;
    }

    std::size_t created() const {
        const std::lock_guard lock(mutex_);
        return created_;
    }

    std::size_t idle() const {
        const std::lock_guard lock(mutex_);
        return idle_.size();
    }

private:
    struct Place {
        std::condition_variable wake;
        std::unique_ptr<WorkerThread> worker; // set by start, under the lock
    };

    Pool() = default;

    static void* threadBody(void* first) noexcept {
        Pool& pool = instance();
        std::unique_ptr<WorkerThread> worker(static_cast<WorkerThread*>(first));
        Place place;
        while (worker) {
            Run(std::move(worker));
            worker = pool.awaitWorker(place);
        }
        return nullptr;
    }

    // Waits in the list for the next worker; null when none came in time, the thread then ends.
    std::unique_ptr<WorkerThread> awaitWorker(Place& place) noexcept {
        std::unique_lock lock(mutex_);
        try {
            idle_.push_back(&place);
        } catch (...) {
            return nullptr; // no memory to wait in the list: this thread ends instead
        }
        place.wake.wait_for(lock, kLinger, [&place] { return place.worker != nullptr; });
        if (!place.worker) {
            idle_.erase(std::find(idle_.begin(), idle_.end(), &place));
        }
        return std::move(place.worker);
    }

    mutable std::mutex mutex_;
    std::vector<Place*> idle_;
    std::size_t created_ = 0;
};

void WorkerThread::Start(std::unique_ptr<WorkerThread> worker) {
    if (!worker) {
        throw std::invalid_argument("WorkerThread::Start: no worker");
    }
    Pool::instance().start(std::move(worker));
}

std::size_t WorkerThread::ThreadsCreated() {
    return Pool::instance().created();
}

std::size_t WorkerThread::IdleThreads() {
    return Pool::instance().idle();
}

void WorkerThread::Run(std::unique_ptr<WorkerThread> worker) noexcept {
    worker->Execute();
}
