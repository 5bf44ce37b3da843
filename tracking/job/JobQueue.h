#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "job/JobPlace.h"

// Holds job starts back so that at most a limit of jobs run at once; the others wait, first come first
// served, until a running job lets go of its place. It decides only when a job starts: a start is a
// function given the job's place, which the job holds until it has ended.
//
// Thread-safe. A start runs on whichever thread freed the place or queued it (never under the queue's
// lock), so it must take everything it needs with it and must not touch data of the queuing thread.
class JobQueue : public std::enable_shared_from_this<JobQueue> {
public:
    using Start = std::function<void(JobPlace)>;

    // limit 0: no limit.
    static std::shared_ptr<JobQueue> Create(std::size_t limit);

    // A raised limit starts waiting jobs at once; a lowered one lets running jobs finish.
    void SetLimit(std::size_t limit);

    // Queues start under key (one waiting start per key: an earlier one that still waits is replaced and
    // keeps its turn), and starts what fits under the limit. A start that throws is dropped, and its
    // place freed.
    void Enqueue(const void* key, Start start);
    // Moves the waiting start of key to the front; false when none waits.
    bool Promote(const void* key);
    bool IsWaiting(const void* key) const;
    // Drops the waiting start of key, or every waiting start; running jobs are not touched.
    void Cancel(const void* key);
    void CancelAll();

    std::size_t Running() const;
    std::size_t Waiting() const;

private:
    friend class JobPlace;

    explicit JobQueue(std::size_t limit) : Limit(limit) {}

    struct Entry {
        const void* key;
        Start start;
    };

    void ReleasePlace() noexcept;
    // Starts waiting jobs while places are free. One thread at a time runs the starts; another that
    // finds it busy leaves the work to it, so a start that frees a place never recurses.
    void Pump() noexcept;
    bool HasFreePlace() const { return Limit == 0 || Held < Limit; }

    mutable std::mutex Mutex;
    std::list<Entry> Queue;
    std::unordered_map<const void*, std::list<Entry>::iterator> ByKey;
    std::size_t Limit;
    std::size_t Held = 0;
    bool Pumping = false;
};
