// The queue that holds jobs back to a number of places: order, limits, promotion, replacement and
// cancelling, with plain threads standing in for jobs.

#include "job/JobQueue.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Starts that record their order and keep their places until told to let go.
class Starts {
public:
    JobQueue::Start make(int id) {
        return [this, id](JobPlace place) {
            const std::lock_guard lock(mutex_);
            order_.push_back(id);
            places_.emplace_back(id, std::move(place));
        };
    }

    // Lets go of the place of job id (as the job does at its end).
    void end(int id) {
        JobPlace place;
        {
            const std::lock_guard lock(mutex_);
            const auto found =
                std::find_if(places_.begin(), places_.end(), [&](const auto& p) { return p.first == id; });
            ASSERT_NE(found, places_.end()) << "job " << id << " holds no place";
            place = std::move(found->second);
            places_.erase(found);
        }
        place.Release(); // outside the lock: it may start the next job, which records itself
    }

    std::vector<int> order() const {
        const std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> order_;
    std::vector<std::pair<int, JobPlace>> places_;
};

// Distinct keys for the queue: the addresses of a few objects.
struct Keys {
    int key[8] = {};
    const void* operator[](int id) const { return &key[id]; }
};

// A queue with the given limit and jobs 0 to jobs - 1 queued in order.
std::shared_ptr<JobQueue> queued(Starts& starts, const Keys& keys, std::size_t limit, int jobs) {
    auto queue = JobQueue::Create(limit);
    for (int id = 0; id < jobs; ++id)
        queue->Enqueue(keys[id], starts.make(id));
    return queue;
}

TEST(JobQueue, StartsUpToTheLimitThenOneForEachPlaceFreedInOrder) {
    Starts starts;
    Keys keys;
    const auto queue = queued(starts, keys, 2, 6);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(queue->Running(), 2u);
    EXPECT_EQ(queue->Waiting(), 4u);

    starts.end(1);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1, 2}));
    std::thread([&] { starts.end(0); }).join(); // a job ends on its own thread
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1, 2, 3}));
    starts.end(2);
    starts.end(3);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queue->Waiting(), 0u);
    starts.end(4);
    starts.end(5);
    EXPECT_EQ(queue->Running(), 0u);
}

TEST(JobQueue, APromotedWaitingJobStartsNext) {
    Starts starts;
    Keys keys;
    const auto queue = queued(starts, keys, 1, 5);
    EXPECT_TRUE(queue->Promote(keys[3]));
    EXPECT_FALSE(queue->Promote(keys[0])); // running, not waiting
    EXPECT_FALSE(queue->IsWaiting(keys[0]));
    EXPECT_TRUE(queue->IsWaiting(keys[3]));
    for (const int id : {0, 3, 1, 2})
        starts.end(id);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 3, 1, 2, 4}));
    starts.end(4);
}

TEST(JobQueue, AJobRequestedAgainWhileWaitingKeepsItsTurnWithTheNewStart) {
    Starts starts;
    Keys keys;
    const auto queue = JobQueue::Create(1);
    queue->Enqueue(keys[0], starts.make(0));
    queue->Enqueue(keys[1], starts.make(1));
    queue->Enqueue(keys[2], starts.make(2));
    queue->Enqueue(keys[1], starts.make(7)); // the same key: replaces start 1 where it stands
    EXPECT_EQ(queue->Waiting(), 2u);
    starts.end(0);
    starts.end(7);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 7, 2}));
    starts.end(2);
}

TEST(JobQueue, CancelledStartsNeverRunAndLetGoOfWhatTheyHold) {
    Keys keys;
    Starts starts;
    const auto queue = JobQueue::Create(1);
    const auto held = std::make_shared<int>(0);
    queue->Enqueue(keys[0], starts.make(0));
    for (int id = 1; id < 4; ++id)
        queue->Enqueue(keys[id], [held, &starts, id](JobPlace place) { starts.make(id)(std::move(place)); });
    EXPECT_EQ(held.use_count(), 4);
    queue->Cancel(keys[2]);
    EXPECT_EQ(held.use_count(), 3);
    queue->CancelAll();
    EXPECT_EQ(held.use_count(), 1);
    starts.end(0);
    EXPECT_EQ(starts.order(), std::vector<int>{0});
    EXPECT_EQ(queue->Running(), 0u);
}

TEST(JobQueue, WithoutALimitEveryJobStartsAtOnce) {
    Starts starts;
    Keys keys;
    const auto queue = queued(starts, keys, 0, 8);
    EXPECT_EQ(starts.order().size(), 8u);
    EXPECT_EQ(queue->Running(), 8u);
    for (int id = 0; id < 8; ++id)
        starts.end(id);
}

TEST(JobQueue, ARaisedLimitStartsWaitingJobsALoweredOneLetsRunningJobsFinish) {
    Starts starts;
    Keys keys;
    const auto queue = queued(starts, keys, 1, 6);
    queue->SetLimit(3);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1, 2}));
    queue->SetLimit(1);
    starts.end(0);
    starts.end(1);
    EXPECT_EQ(starts.order().size(), 3u); // still two running against a limit of one
    starts.end(2);
    EXPECT_EQ(starts.order(), (std::vector<int>{0, 1, 2, 3}));
    queue->SetLimit(0);
    EXPECT_EQ(starts.order().size(), 6u);
    for (const int id : {3, 4, 5})
        starts.end(id);
}

TEST(JobQueue, AStartThatFailsFreesItsPlaceForTheNext) {
    Starts starts;
    Keys keys;
    const auto queue = JobQueue::Create(1);
    queue->Enqueue(keys[0], [](JobPlace) { throw std::runtime_error("no thread"); });
    queue->Enqueue(keys[1], [](JobPlace) { throw std::runtime_error("no thread"); });
    queue->Enqueue(keys[2], starts.make(2));
    EXPECT_EQ(starts.order(), std::vector<int>{2});
    EXPECT_EQ(queue->Running(), 1u);
    starts.end(2);
}

TEST(JobQueue, APlaceOutlivesTheQueuesOwner) {
    Keys keys;
    JobPlace kept;
    auto queue = JobQueue::Create(1);
    queue->Enqueue(keys[0], [&](JobPlace place) { kept = std::move(place); });
    queue->Enqueue(keys[1], [](JobPlace) { ADD_FAILURE() << "started after its queue's owner let go"; });
    queue->CancelAll();
    queue.reset();
    kept.Release();
}

// Jobs on threads of their own end in any order; never more run than the limit, and they start in the
// order they were queued.
TEST(JobQueue, ThreadedJobsStayWithinTheLimitAndStartInOrder) {
    constexpr int Jobs = 300;
    constexpr int Limit = 3;
    const auto queue = JobQueue::Create(Limit);
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    threads.reserve(Jobs);
    std::vector<int> keys(Jobs);
    for (int id = 0; id < Jobs; ++id) {
        queue->Enqueue(&keys[static_cast<std::size_t>(id)], [&, id](JobPlace place) {
            const std::lock_guard lock(mutex);
            order.push_back(id);
            threads.emplace_back([&, place = std::move(place)]() mutable {
                const int now = ++running;
                int most = mostAtOnce.load();
                while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                }
                std::this_thread::yield();
                --running;
                place.Release();
                ++ended;
            });
        });
    }
    while (ended.load() < Jobs)
        std::this_thread::yield();
    const std::lock_guard lock(mutex);
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(mostAtOnce.load(), Limit);
    std::vector<int> expected(Jobs);
    for (int id = 0; id < Jobs; ++id)
        expected[static_cast<std::size_t>(id)] = id;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue->Running(), 0u);
}

} // namespace
