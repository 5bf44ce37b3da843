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

#include <climits>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A job touches a few tens of kilobytes of stack; half a megabyte leaves ample room (sanitizer builds
// included) while a thousand jobs at once reserve 0.5 GB of address space instead of 8 GB.
constexpr std::size_t kStackSize = 512 * 1024;

// How long a thread waits for another worker before it ends. Long enough that the jobs of a list
// refreshed again, or started one after another, find their threads (with their stacks, memory arenas,
// I/O contexts and converters) in place; short enough that the threads of a large burst do not stay
// for good.
constexpr auto kLinger = std::chrono::seconds(30);

// Descriptors a running job may hold at once: its thread's I/O context (three), two connections, its
// result file, and room to spare.
constexpr std::size_t kDescriptorsPerThread = 8;
// Reserved at the first thread, so that a burst of jobs up to a thousand never waits on a resize.
constexpr std::size_t kFirstReserve = 8192;

// The process's descriptor table only grows, and while many threads share it each growth waits for
// every core to pass a grace period, stalling every thread that wants a descriptor meanwhile (a
// thousand jobs opening their first at once spin on it). Growing it ahead of the threads, once to a
// size that fits a burst, takes that off the jobs: a descriptor just below the size wanted is opened and
// closed again. Within the soft limit of open files; a failure changes nothing.
void reserveDescriptors(std::size_t wanted) noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) {
        return;
    }
    const auto highest =
        static_cast<int>(std::min<rlim_t>(wanted, std::min<rlim_t>(limit.rlim_cur, INT_MAX)) - 1);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return;
    }
    if (const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, highest); high >= 0) {
        ::close(high);
    }
    ::close(probe);
}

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
        reserveForNewThread();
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

    // Before a new thread: the descriptor table holds what the threads so far and this one may open.
    void reserveForNewThread() noexcept {
        std::size_t wanted = 0;
        {
            const std::lock_guard lock(mutex_);
            const std::size_t needed = (created_ + 1) * kDescriptorsPerThread;
            if (needed <= reserved_) {
                return;
            }
            reserved_ = std::max(kFirstReserve, 2 * reserved_);
            wanted = reserved_;
        }
        reserveDescriptors(wanted);
    }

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
    std::size_t reserved_ = 0; // descriptors the table was grown to hold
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
