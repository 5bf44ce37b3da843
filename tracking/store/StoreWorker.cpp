/*
 * Moves store work off the callers' threads through a queue that a single thread drains in rounds.
 * Callers append tasks and raise enqueued_ under mutex_; Work swaps the whole queue out, releases
 * the lock, lets Do run the tasks and then adds their number to finished_, the counter Flush waits
 * on. Opening comes first on that thread, so tasks queued meanwhile wait for it. Without a store,
 * outcomes and Run tasks are dropped, while a Find is still answered.
 */
#include "store/StoreWorker.h"

#include <chrono>
#include <utility>

#include "store/ListenerGuard.h"

namespace store {
namespace {

// How long outcomes are gathered, at most, before they are recorded: far below what a user notices,
// long enough for a burst of searches ending one by one to meet in one transaction.
constexpr auto kGatherFor = std::chrono::milliseconds(20);
// Enough outcomes for one transaction: recorded at once.
constexpr std::size_t kGatherEnough = 256;

} // namespace

StoreWorker::StoreWorker(std::function<OpenedStore()> open, Listeners listeners)
    : open_(std::move(open)), listeners_(std::move(listeners)), thread_([this] { Work(); }) {}

StoreWorker::~StoreWorker() {
    {
        // Set under the mutex, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void StoreWorker::Record(SearchOutcome outcome) {
    Enqueue(std::move(outcome));
}

void StoreWorker::Find(std::vector<std::u16string> identifiers, std::function<void(Records)> done) {
    Enqueue(FindTask{std::move(identifiers), std::move(done)});
}

void StoreWorker::MarkSeen(std::u16string identifier, std::u16string seen) {
    Run([identifier = std::move(identifier), seen = std::move(seen)](ItemStore& store) {
        store.MarkSeen(identifier, seen);
    });
}

void StoreWorker::SetNote(std::u16string identifier, std::u16string note) {
    Run([identifier = std::move(identifier), note = std::move(note)](ItemStore& store) {
        store.SetNote(identifier, note);
    });
}

void StoreWorker::Run(std::function<void(ItemStore&)> task) {
    Enqueue(std::move(task));
}

void StoreWorker::Flush() {
    std::unique_lock lock(mutex_);
    // Tasks queued after this point do not prolong the wait. finished_ grows by whole rounds and
    // may pass the target: from 7 to 12 with a target of 10, hence >= below.
    const std::uint64_t target = enqueued_;
    ++flushing_;
    queued_.notify_one();
    done_.wait(lock, [&] { return finished_ >= target; });
    --flushing_;
}

void StoreWorker::Enqueue(Task task) {
    {
        const std::lock_guard lock(mutex_);
        others_ += std::holds_alternative<SearchOutcome>(task) ? 0 : 1;
        queue_.push_back(std::move(task));
        ++enqueued_;
    }
    queued_.notify_one();
}

void StoreWorker::Work() {
    Open();
    std::deque<Task> tasks;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) {
                return; // stopping, and nothing is left to do
            }
            // The wait releases the mutex, so more outcomes can join the round; a task of another
            // kind, a Flush or stopping cuts it short.
            queued_.wait_for(lock, kGatherFor, [&] {
                return stopping_ || others_ > 0 || flushing_ > 0 || queue_.size() >= kGatherEnough;
            });
            // tasks is empty here, so the swap empties queue_ as well, and others_ restarts at 0
            // to match it. The round then runs unlocked, and callers can go on queuing.
            tasks.swap(queue_);
            others_ = 0;
        }
        const std::uint64_t taken = tasks.size();
        Do(tasks);
        tasks.clear(); // the tasks' captures go before the work counts as done
        {
            const std::lock_guard lock(mutex_);
            finished_ += taken;
        }
        done_.notify_all();
    }
}

void StoreWorker::Open() {
    Guarded([this] {
        OpenedStore opened = open_();
        store_ = std::move(opened.store);
        if (store_ && listeners_.opened) {
            listeners_.opened(opened.opening);
        }
    });
    // Frees what the opener captured, also after it threw.
    open_ = nullptr;
}

void StoreWorker::Do(std::deque<Task>& tasks) {
    std::vector<SearchOutcome> batch;
    for (Task& task : tasks) {
        if (auto* outcome = std::get_if<SearchOutcome>(&task)) {
            batch.push_back(std::move(*outcome));
            continue;
        }
        // Outcomes A and B, a note, then outcome C become a batch of A and B, the note, and a
        // batch of C.
        RecordBatch(batch); // what was queued before the task is recorded before it runs
        if (auto* find = std::get_if<FindTask>(&task)) {
            Records found;
            if (store_) {
                Guarded([&] { found = store_->Find(find->identifiers); });
            }
            // Guarded apart from the search, so that a failed Find still reaches done, with found
            // empty.
            Guarded([&] { find->done(std::move(found)); });
        } else if (store_) {
            Guarded([&] { std::get<std::function<void(ItemStore&)>>(task)(*store_); });
        }
    }
    RecordBatch(batch);
}

void StoreWorker::RecordBatch(std::vector<SearchOutcome>& batch) {
    if (!batch.empty() && store_) {
        Guarded([&] {
            Records records = store_->Record(batch);
            if (listeners_.recorded) {
                listeners_.recorded(std::move(records));
            }
        });
    }
    // Cleared after a failure too: a failed batch is reported once and not tried again with later
    // outcomes.
    batch.clear();
}

void StoreWorker::Guarded(const std::function<void()>& work) noexcept {
    guarded(work, listeners_.failed);
}

void StoreWorker::Fail(std::u16string words) noexcept {
    tellFailure(listeners_.failed, std::move(words));
}

} // namespace store
