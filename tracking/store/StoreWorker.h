#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "store/ItemStore.h"
#include "store/StoreOpening.h"

namespace store {

// The one thread that owns the store: callers on any thread queue work and go on, and nothing they do
// waits for the database. Work is done in the order queued. The store is opened on the thread itself,
// so a slow disk or a damaged file never holds up the caller.
//
// Searches' outcomes queued while the thread was busy are recorded together, as one batch in one
// transaction, and outcomes alone are gathered for a moment (kGatherFor) before they are: a thousand
// searches ending at once, one by one, cost a few transactions, not one per outcome.
class StoreWorker {
public:
    using Records = std::vector<ItemRecord>;

    // Called on the worker's thread; a listener that needs another thread posts to it.
    struct Listeners {
        // Once the store is open, before any other work: how opening went.
        std::function<void(const StoreOpening&)> opened;
        // After each batch of Record calls: the records as they stand after each outcome, in order.
        std::function<void(Records)> recorded;
        // A piece of work that failed, in words (StoreFailure's, or a listener's exception's).
        std::function<void(std::u16string)> failed;
    };

    // open: makes the store, on the worker's thread (SqliteStore::Open, say). When it throws, the
    // failure is reported and the queued work is dropped as it comes.
    StoreWorker(std::function<OpenedStore()> open, Listeners listeners);
    // Does everything queued, then stops the thread.
    ~StoreWorker();

    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    void Record(SearchOutcome outcome);
    // done receives the records found (ItemStore::Find) on the worker's thread. It is always called:
    // without a store, or when the store fails to find, with no records, so that a caller waiting for
    // the answer before it goes on (the searches at start) is never left waiting.
    void Find(std::vector<std::u16string> identifiers, std::function<void(Records)> done);
    void MarkSeen(std::u16string identifier, std::u16string seen);
    void SetNote(std::u16string identifier, std::u16string note);
    // Any other use of the store, on the worker's thread.
    void Run(std::function<void(ItemStore&)> task);

    // Returns when everything queued before it is done and its listeners have returned. Never call it
    // from a listener or a task: the worker would wait for itself.
    void Flush();

private:
    struct FindTask {
        std::vector<std::u16string> identifiers;
        std::function<void(Records)> done;
    };
    using Task = std::variant<SearchOutcome, FindTask, std::function<void(ItemStore&)>>;

    void Enqueue(Task task);
    void Work();
    void Open();
    // Does the tasks taken from the queue: runs of outcomes as one batch each, the rest one by one.
    void Do(std::deque<Task>& tasks);
    void RecordBatch(std::vector<SearchOutcome>& batch);
    // Runs work, and reports what it throws instead of letting it end the thread.
    void Guarded(const std::function<void()>& work) noexcept;
    void Fail(std::u16string words) noexcept;

    std::function<OpenedStore()> open_;
    const Listeners listeners_;
    std::unique_ptr<ItemStore> store_; // only the worker's thread touches it

    std::mutex mutex_;
    std::condition_variable queued_; // the queue has work, or the worker is to stop
    std::condition_variable done_;   // finished_ moved on
    std::deque<Task> queue_;
    std::uint64_t enqueued_ = 0; // tasks ever queued
    std::uint64_t finished_ = 0; // tasks ever done; the first finished_ of the enqueued ones
    std::size_t others_ = 0;     // queued tasks that are not outcomes: they end the gathering
    int flushing_ = 0;           // callers waiting in Flush: they end the gathering too
    bool stopping_ = false;

    std::thread thread_; // last: it starts once everything above is ready
};

} // namespace store
