#include "job/JobQueue.h"

#include <utility>

JobPlace::JobPlace(std::shared_ptr<JobQueue> queue) noexcept : Queue(std::move(queue)) {}

JobPlace::~JobPlace() {
    Release();
}

JobPlace& JobPlace::operator=(JobPlace&& other) noexcept {
    if (this != &other) {
        Release();
        Queue = std::move(other.Queue);
    }
    return *this;
}

void JobPlace::Release() noexcept {
    if (const std::shared_ptr<JobQueue> queue = std::move(Queue)) {
        queue->ReleasePlace();
    }
}

std::shared_ptr<JobQueue> JobQueue::Create(std::size_t limit) {
    return std::shared_ptr<JobQueue>(new JobQueue(limit));
}

void JobQueue::SetLimit(std::size_t limit) {
    {
        const std::lock_guard lock(Mutex);
        Limit = limit;
    }
    Pump();
}

void JobQueue::Enqueue(const void* key, Start start) {
    {
        const std::lock_guard lock(Mutex);
        if (const auto found = ByKey.find(key); found != ByKey.end()) {
            found->second->start = std::move(start);
        } else {
            Queue.push_back({key, std::move(start)});
            ByKey.emplace(key, std::prev(Queue.end()));
        }
    }
    Pump();
}

bool JobQueue::Promote(const void* key) {
    const std::lock_guard lock(Mutex);
    const auto found = ByKey.find(key);
    if (found == ByKey.end()) {
        return false;
    }
    Queue.splice(Queue.begin(), Queue, found->second);
    return true;
}

bool JobQueue::IsWaiting(const void* key) const {
    const std::lock_guard lock(Mutex);
    return ByKey.contains(key);
}

void JobQueue::Cancel(const void* key) {
    Start dropped; // destroyed outside the lock: it may hold the last reference to anything
    const std::lock_guard lock(Mutex);
    if (const auto found = ByKey.find(key); found != ByKey.end()) {
        dropped = std::move(found->second->start);
        Queue.erase(found->second);
        ByKey.erase(found);
    }
}

void JobQueue::CancelAll() {
    std::list<Entry> dropped;
    const std::lock_guard lock(Mutex);
    dropped.swap(Queue);
    ByKey.clear();
}

std::size_t JobQueue::Running() const {
    const std::lock_guard lock(Mutex);
    return Held;
}

std::size_t JobQueue::Waiting() const {
    const std::lock_guard lock(Mutex);
    return Queue.size();
}

void JobQueue::ReleasePlace() noexcept {
    {
        const std::lock_guard lock(Mutex);
        --Held;
    }
    Pump();
}

void JobQueue::Pump() noexcept {
    std::unique_lock lock(Mutex);
    if (Pumping) {
        return; // the pumping thread looks at the queue again after its current start
    }
    Pumping = true;
    while (!Queue.empty() && HasFreePlace()) {
        Start start = std::move(Queue.front().start);
        ByKey.erase(Queue.front().key);
        Queue.pop_front();
        ++Held;
        lock.unlock();
        try {
            start(JobPlace(shared_from_this()));
        } catch (...) {
            // The start's place went with it.
        }
        start = nullptr;
        lock.lock();
    }
    Pumping = false;
}
