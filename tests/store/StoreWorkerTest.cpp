// The store's thread: batches, the listeners, the order of work, Flush and the end with work queued.

#include "store/StoreWorker.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SqliteStore.h"
#include "text/TextRules.h"

namespace {

using store::ItemRecord;
using store::StoreOpening;
using store::StoreWorker;
using storetest::operation;
using storetest::succeeded;

// The fixed base keeps nine digits for the small numbers used here, so the identifiers have one
// length and sort as text in number order: 7 gives RA100000007RU and 42 gives RA100000042RU.
std::u16string numbered(int number) {
    return text::fromUtf8("RA" + std::to_string(100'000'000 + number) + "RU");
}

// What the listeners heard, in order.
class Heard {
public:
    // The lambdas capture this, so a Heard must outlive the worker that holds them. The tests
    // declare it before the worker for that reason: locals are destroyed in reverse order, and the
    // worker may still report while it finishes its queue.
    StoreWorker::Listeners listeners() {
        return {
            [this](const StoreOpening& opening) {
                // The listeners can run on the worker's thread while a test reads from its own, so
                // both sides take the same mutex.
                const std::lock_guard lock(mutex_);
                events_.push_back("opened");
                opening_ = opening;
            },
            [this](StoreWorker::Records records) {
                const std::lock_guard lock(mutex_);
                events_.push_back("recorded");
                // The size is kept apart because records_ joins the batches into one list, where
                // their borders are lost.
                batches_.push_back(records.size());
                records_.insert(records_.end(), records.begin(), records.end());
            },
            [this](std::u16string words) {
                const std::lock_guard lock(mutex_);
                events_.push_back("failed: " + text::toUtf8(words));
            },
        };
    }

    // Returns a copy made under the lock, so a test can go through it while the worker adds more.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::size_t> batches() const {
        const std::lock_guard lock(mutex_);
        return batches_;
    }
    std::vector<std::u16string> identifiers() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::u16string> all;
        for (const ItemRecord& record : records_) {
            all.push_back(record.identifier);
        }
        return all;
    }
    StoreOpening opening() const {
        const std::lock_guard lock(mutex_);
        return opening_;
    }

private:
    // Mutable, as the const getters have to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::size_t> batches_;
    std::vector<ItemRecord> records_;
    StoreOpening opening_;
};

// A store in memory whose Record can hold the worker's thread inside it until released.
class HeldStore : public store::ItemStore {
public:
    // Holds the next Record call; Entered() returns once it is inside.
    void Hold() {
        // Call it before the Record that is to be held. Clearing entered_ makes WaitEntered wait
        // for that next call and not return at once because of an earlier one.
        const std::lock_guard lock(mutex_);
        holding_ = true;
        entered_ = false;
    }
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        // The predicate covers both orders: if Record went in before this wait began, entered_ is
        // already true and the wait ends at once, so the notification cannot be missed.
        changed_.wait(lock, [&] { return entered_; });
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        // Both waits share one condition variable, so all the waiters are woken and each checks
        // its own flag again.
        changed_.notify_all();
    }

    // Announces the entry first and then waits, so the test's thread can learn that the worker is
    // inside while it is still held. With no Hold in force, holding_ is false and the call goes
    // straight through.
    std::vector<ItemRecord> Record(const std::vector<store::SearchOutcome>& outcomes) override {
        {
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
        }
        // Called with the mutex released, so Hold, Release and WaitEntered do not have to wait for
        // the inner store's work.
        return inner_->Record(outcomes);
    }
    std::vector<ItemRecord> Find(const std::vector<std::u16string>& identifiers) override {
        // Like the calls below it, passed on without the gate: only Record can be held.
        return inner_->Find(identifiers);
    }
    std::vector<history::Operation> Operations(std::u16string_view identifier) override {
        return inner_->Operations(identifier);
    }
    void MarkSeen(std::u16string_view identifier, std::u16string_view seen) override {
        inner_->MarkSeen(identifier, seen);
    }
    void SetNote(std::u16string_view identifier, std::u16string_view note) override {
        inner_->SetNote(identifier, note);
    }

private:
    // Does the real work, so what Record returns to the worker is a true store's answer and not a
    // made-up one.
    std::unique_ptr<store::ItemStore> inner_ = store::SqliteStore::OpenInMemory();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool entered_ = false;
};

// The empty braces leave the opening at its defaults, as for a store that opened with nothing to
// tell.
store::OpenedStore inMemory() {
    return {store::SqliteStore::OpenInMemory(), {}};
}

TEST(StoreWorker, RecordsWhatWasQueuedWhileItWorkedAsOneBatch) {
    // The raw pointer is kept because the test must still reach the store after the worker owns
    // it. It may be used only while the worker lives.
    auto* held = new HeldStore; // owned by the worker once it has opened it
    // Set before the worker exists, so that its thread cannot get through the first Record before
    // the gate is closed.
    held->Hold();
    Heard heard;
    StoreWorker worker(
        [held] {
            return store::OpenedStore{std::unique_ptr<store::ItemStore>(held), {}};
        },
        heard.listeners());

    worker.Record(succeeded(numbered(0), 1, {}));
    // Without this wait the worker might take several outcomes into its first batch, and the sizes
    // expected below would depend on timing.
    held->WaitEntered(); // the worker is inside the first batch; the rest queue behind it
    std::vector<std::u16string> expected{numbered(0)};
    for (int i = 1; i < 100; ++i) {
        worker.Record(succeeded(numbered(i), 1, {}));
        expected.push_back(numbered(i));
    }
    held->Release();
    worker.Flush();

    // The first outcome went in alone and the 99 queued behind it came as one batch; 100 batches
    // of one would mean that the queue is not gathered.
    EXPECT_EQ(heard.batches(), (std::vector<std::size_t>{1, 99}));
    EXPECT_EQ(heard.identifiers(), expected);
}

TEST(StoreWorker, HandsEveryRecordToTheListenerWhateverThreadRecordedIt) {
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    Heard heard;
    StoreWorker worker(inMemory, heard.listeners());

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run. t * kEach + i
        // gives the threads separate ranges: thread 3 records 750 to 999, so no identifier occurs
        // twice among the 1000.
        threads.emplace_back([&worker, t] {
            for (int i = 0; i < kEach; ++i) {
                worker.Record(succeeded(numbered(t * kEach + i), 1, {}));
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joined before the Flush, so that all the outcomes are in the queue by the time it is
        // called.
        thread.join();
    }
    worker.Flush();

    std::vector<std::u16string> heardIdentifiers = heard.identifiers();
    std::vector<std::u16string> all;
    for (int i = 0; i < kThreads * kEach; ++i) {
        all.push_back(numbered(i));
    }
    // The threads interleave differently from run to run, so the order says nothing here; sorting
    // both sides still shows a lost or a doubled record.
    std::sort(heardIdentifiers.begin(), heardIdentifiers.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(heardIdentifiers, all);

    // Find answers through a callback; the promise carries the number back, and get() blocks until
    // the answer is there.
    std::promise<std::size_t> found;
    worker.Find(all, [&found](StoreWorker::Records records) { found.set_value(records.size()); });
    EXPECT_EQ(found.get_future().get(), all.size());
}

TEST(StoreWorker, DoesTheWorkInTheOrderItWasQueued) {
    const auto accepted = operation(u"10.12.2026 09:15", u"Приём");
    const auto arrived = operation(u"11.12.2026 18:40", u"Обработка", u"Прибыло в место вручения");
    const auto delivered = operation(u"12.12.2026 14:00", u"Вручение", u"Адресату");
    Heard heard;
    StoreWorker worker(inMemory, heard.listeners());
    // Filled by the Find callbacks and read without a lock, which is why the Flush has to come
    // before the expectation.
    std::vector<std::pair<bool, std::u16string>> seen; // newness and note at each Find
    const auto keep = [&seen](StoreWorker::Records records) {
        seen.emplace_back(records.at(0).isNew, records.at(0).note);
    };

    // The note is set before the item has any record, and the first Find must still show it:
    // recording a search does not wipe a note.
    worker.SetNote(u"X", u"Иванов");
    worker.Record(succeeded(u"X", 1, {accepted}));
    worker.Record(succeeded(u"X", 2, {accepted, arrived}));
    worker.Find({u"X"}, keep);
    worker.MarkSeen(u"X", {});
    worker.SetNote(u"X", u"");
    worker.Find({u"X"}, keep);
    // Run hands over the store itself, yet takes its turn in the queue: the delivery is recorded
    // after the second Find and before the third.
    worker.Run([&](store::ItemStore& store) { store.Record({succeeded(u"X", 3, {arrived, delivered})}); });
    worker.SetNote(u"X", u"Петров");
    worker.Find({u"X"}, keep);
    worker.Flush();

    // The first Find sees the item new with its note, the second comes after MarkSeen and the
    // emptied note, and in the third the delivery has made the item new again. Any two steps
    // swapped around a Find would change a pair.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::u16string>>{
                        {true, u"Иванов"}, {false, u""}, {true, u"Петров"}}));
}

TEST(StoreWorker, OpensOnItsOwnThreadTellsHowOnceAndFinishesItsQueueWhenDestroyed) {
    // Keeps the store closed until the test allows it. The future is shared because a shared one
    // can be copied, and so can the lambda that captures it.
    std::promise<void> mayOpen;
    auto opening = mayOpen.get_future().share();
    Heard heard;
    // Declared outside the block, as the callback may set it only while the worker's destructor
    // finishes the queue.
    std::promise<std::size_t> found;
    {
        StoreWorker worker(
            [opening] {
                opening.wait();
                store::OpenedStore opened = inMemory();
                opened.opening.state = StoreOpening::State::movedAside;
                opened.opening.movedTo = "rpo-tracker.db.damaged-2026-12-16";
                return opened;
            },
            heard.listeners());
        // None of this waits for the store, which is not open yet.
        for (int i = 0; i < 500; ++i) {
            worker.Record(succeeded(numbered(i), 1, {}));
        }
        worker.Find({numbered(0), numbered(499)},
                    [&found](StoreWorker::Records records) { found.set_value(records.size()); });
        // Reaching this line shows that neither the constructor nor the 500 calls waited: the
        // opener is still blocked, so not even "opened" has been heard.
        EXPECT_TRUE(heard.events().empty());
        // Has to come before the block ends: the destructor finishes the queue, which cannot start
        // before the store is open.
        mayOpen.set_value();
    }

    const std::vector<std::string> events = heard.events();
    // Asserted, so that events[0] below is not read from an empty list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "opened");
    EXPECT_EQ(std::count(events.begin(), events.end(), "opened"), 1);
    EXPECT_EQ(heard.opening().movedTo, "rpo-tracker.db.damaged-2026-12-16");
    EXPECT_EQ(heard.identifiers().size(), 500u);
    // Both the first and the last item are found, so the Find ran after all 500 outcomes queued
    // before it.
    EXPECT_EQ(found.get_future().get(), 2u);
}

TEST(StoreWorker, ReportsWorkThatFailedAndGoesOn) {
    Heard heard;
    StoreWorker worker(inMemory, heard.listeners());
    // The exception is thrown on the worker's thread. It must become a "failed" event with its
    // text and leave the thread running for the Record that follows.
    worker.Run([](store::ItemStore&) { throw store::StoreFailure("disk I/O error"); });
    worker.Record(succeeded(u"X", 1, {}));
    worker.Flush();
    EXPECT_EQ(heard.events(), (std::vector<std::string>{"opened", "failed: disk I/O error", "recorded"}));
}

TEST(StoreWorker, WithoutAStoreReportsWhyDropsTheWorkAndFindsNothing) {
    Heard heard;
    std::optional<std::size_t> found;
    {
        // The return type is written out because the body only throws, and the lambda would
        // otherwise be taken to return void.
        StoreWorker worker([]() -> store::OpenedStore { throw store::StoreFailure("out of memory"); },
                           heard.listeners());
        worker.Record(succeeded(u"X", 1, {}));
        worker.Find({u"X"}, [&found](StoreWorker::Records records) { found = records.size(); });
        worker.Flush();
    }
    // One event in all: no "opened", and the dropped Record adds no failure of its own to the one
    // already told.
    EXPECT_EQ(heard.events(), (std::vector<std::string>{"failed: out of memory"}));
    // A caller waiting for the answer still gets one.
    EXPECT_EQ(found, std::optional<std::size_t>(0));
}

} // namespace
