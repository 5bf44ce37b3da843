// The list's own searches, on a clock and a timer that the tests move by hand.

#include "schedule/RefreshSchedule.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using schedule::EntryState;
using schedule::UnixSeconds;
using Keys = std::vector<std::u16string>;

constexpr UnixSeconds kMinute = 60;
constexpr UnixSeconds kHour = 60 * kMinute;
constexpr UnixSeconds kStart = 1'765'000'000;

class FakeClock : public schedule::Clock {
public:
    UnixSeconds at = kStart;
    UnixSeconds now() const override { return at; }
};

// One single-shot timer: the moment it is armed for, if any.
class FakeTimer : public schedule::Timer {
public:
    std::optional<UnixSeconds> armed;
    void arm(UnixSeconds at) override { armed = at; }
    void disarm() override { armed.reset(); }
};

class RefreshScheduleTest : public testing::Test {
protected:
    // Moves the clock to the moment armed, as the timer firing would, and takes what is due then.
    Keys fire(std::size_t places = 100) {
        EXPECT_TRUE(timer_.armed.has_value());
        clock_.at = timer_.armed.value_or(clock_.at);
        return schedule_.takeDue(places);
    }
    // An entry not final whose last search ended ago seconds before now.
    void endedAgo(const std::u16string& key, UnixSeconds ago) {
        schedule_.put(key, {false, clock_.at - ago});
    }

    FakeClock clock_;
    FakeTimer timer_;
    schedule::RefreshSchedule schedule_{clock_, timer_, 60};
};

TEST_F(RefreshScheduleTest, HandsOutTheDueEntriesOldestFirstAndLeavesTheFinalOnes) {
    struct Case {
        std::u16string key;
        EntryState state;
        bool due;
    };
    const std::vector<Case> cases = {
        {u"ended an hour ago", {false, kStart - kHour}, true},
        {u"final", {true, kStart - 5 * kHour}, false},
        {u"ended three hours ago", {false, kStart - 3 * kHour}, true},
        {u"ended 59 minutes ago", {false, kStart - 59 * kMinute}, false},
        {u"never searched", {false, std::nullopt}, true},
        {u"final, never searched", {true, std::nullopt}, false},
        {u"ended two hours ago", {false, kStart - 2 * kHour}, true},
        {u"ended 30 minutes ago", {false, kStart - 30 * kMinute}, false},
    };
    for (const Case& c : cases) {
        schedule_.put(c.key, c.state);
    }
    EXPECT_EQ(schedule_.takeDue(100), (Keys{u"never searched", u"ended three hours ago",
                                            u"ended two hours ago", u"ended an hour ago"}));
    EXPECT_TRUE(schedule_.takeDue(100).empty()); // each handed out once
    EXPECT_EQ(timer_.armed, kStart + kMinute);   // the next to fall due: the one that ended 59 minutes ago
    EXPECT_EQ(fire(), Keys{u"ended 59 minutes ago"});
    EXPECT_EQ(timer_.armed, kStart + 30 * kMinute);
}

TEST_F(RefreshScheduleTest, AnEntryWhoseSearchWaitsOrRunsIsNeverHandedOut) {
    endedAgo(u"A", 2 * kHour);
    endedAgo(u"B", 3 * kHour);
    schedule_.started(u"B"); // the user's own search
    EXPECT_EQ(schedule_.takeDue(100), Keys{u"A"});
    EXPECT_FALSE(timer_.armed); // nothing left that could fall due

    schedule_.put(u"B", {false, kStart - 4 * kHour}); // what the store says changes nothing while it runs
    schedule_.started(u"C");                          // an entry the user added and searched at once
    EXPECT_TRUE(schedule_.takeDue(100).empty());

    clock_.at += 10 * kMinute;
    schedule_.ended(u"B", {false, clock_.at});
    schedule_.ended(u"C", {false, clock_.at + kMinute});
    schedule_.dropped(u"A"); // its queued search never ran: it is as due as before
    EXPECT_EQ(schedule_.takeDue(100), Keys{u"A"});
    EXPECT_EQ(timer_.armed, clock_.at + kHour);
    EXPECT_EQ(fire(), Keys{u"B"});
    EXPECT_EQ(fire(), Keys{u"C"});
}

TEST_F(RefreshScheduleTest, AStoreAnswerOlderThanTheLastSearchChangesNothing) {
    schedule_.started(u"A");
    schedule_.ended(u"A", {false, kStart});
    schedule_.put(u"A", {false, std::nullopt});    // asked for before the search ended
    schedule_.put(u"A", {true, kStart - kMinute}); // an earlier search's record
    EXPECT_TRUE(schedule_.takeDue(100).empty());
    EXPECT_EQ(timer_.armed, kStart + kHour);
    schedule_.put(u"A", {true, kStart}); // the record of the search itself: delivered
    EXPECT_FALSE(timer_.armed);
}

TEST_F(RefreshScheduleTest, AFailedSearchWaitsAFullIntervalAndAFinalOneEndsTheSearches) {
    schedule_.put(u"A", {false, kStart - kHour});
    schedule_.put(u"B", {false, kStart - kHour});
    ASSERT_EQ(schedule_.takeDue(100), (Keys{u"A", u"B"}));

    clock_.at += 5 * kMinute;
    schedule_.ended(u"A", {false, clock_.at}); // failed: the store kept it not final
    schedule_.ended(u"B", {true, clock_.at});  // delivered
    clock_.at += kHour - 1;                    // a second before a full interval has passed
    EXPECT_TRUE(schedule_.takeDue(100).empty());
    EXPECT_EQ(timer_.armed, kStart + 5 * kMinute + kHour);
    EXPECT_EQ(fire(), Keys{u"A"});
    EXPECT_FALSE(timer_.armed);
}

TEST_F(RefreshScheduleTest, KeepsOneTimerArmedForTheEarliestDueMoment) {
    endedAgo(u"A", 10 * kMinute);
    EXPECT_EQ(timer_.armed, kStart + 50 * kMinute);
    endedAgo(u"B", 40 * kMinute);
    EXPECT_EQ(timer_.armed, kStart + 20 * kMinute);
    endedAgo(u"C", 30 * kMinute);
    EXPECT_EQ(timer_.armed, kStart + 20 * kMinute);
    schedule_.remove(u"B");
    EXPECT_EQ(timer_.armed, kStart + 30 * kMinute);
    schedule_.put(u"C", {true, kStart - 30 * kMinute});
    EXPECT_EQ(timer_.armed, kStart + 50 * kMinute);

    schedule_.setInterval(20);
    EXPECT_EQ(timer_.armed, kStart + 10 * kMinute);
    endedAgo(u"D", 2 * kHour); // due already: at once
    EXPECT_EQ(timer_.armed, kStart);

    schedule_.setInterval(0);
    EXPECT_FALSE(timer_.armed);
    EXPECT_TRUE(schedule_.takeDue(100).empty());
    schedule_.setInterval(1);
    EXPECT_EQ(fire(), (Keys{u"D", u"A"}));
    EXPECT_FALSE(timer_.armed);
}

TEST_F(RefreshScheduleTest, EntriesLeftDueForWantOfPlacesWaitForTheCallerNotTheTimer) {
    endedAgo(u"A", 3 * kHour);
    endedAgo(u"B", 2 * kHour);
    endedAgo(u"C", 90 * kMinute);
    endedAgo(u"D", 30 * kMinute);

    EXPECT_EQ(schedule_.takeDue(1), Keys{u"A"});
    EXPECT_EQ(timer_.armed, kStart + 30 * kMinute); // D's moment, not now: B and C wait for a place
    EXPECT_TRUE(schedule_.takeDue(0).empty());
    EXPECT_EQ(timer_.armed, kStart + 30 * kMinute);

    clock_.at += 10 * kMinute; // A's search ends: a place is free
    schedule_.ended(u"A", {false, clock_.at});
    EXPECT_EQ(schedule_.takeDue(1), Keys{u"B"});
    EXPECT_EQ(schedule_.takeDue(5), Keys{u"C"});
    EXPECT_EQ(fire(), Keys{u"D"});
}

// A search that failed for the site's or the network's reasons is tried again after 1, 2, 4 ... 30
// minutes, even with the interval off; one that ends otherwise waits the interval again.
TEST_F(RefreshScheduleTest, AnOutageIsRetriedAfterAPauseThatDoublesUpToHalfAnHour) {
    schedule_.setInterval(0);
    schedule_.started(u"A");
    std::vector<UnixSeconds> pauses;
    for (int failure = 0; failure < 8; ++failure) {
        const UnixSeconds endedAt = clock_.at;
        schedule_.ended(u"A", {false, endedAt}, true);
        ASSERT_TRUE(timer_.armed);
        pauses.push_back(*timer_.armed - endedAt);
        EXPECT_TRUE(schedule_.takeDue(100).empty()); // not before its pause
        ASSERT_EQ(fire(), Keys{u"A"});
    }
    EXPECT_EQ(pauses, (std::vector<UnixSeconds>{kMinute, 2 * kMinute, 4 * kMinute, 8 * kMinute, 16 * kMinute,
                                                30 * kMinute, 30 * kMinute, 30 * kMinute}));
    schedule_.ended(u"A", {false, clock_.at}); // answered, whatever it said
    EXPECT_FALSE(timer_.armed);                // the interval is off

    // With the interval on, a retry never waits longer than the interval.
    schedule_.setInterval(10);
    for (int failure = 0; failure < 5; ++failure) {
        schedule_.started(u"B");
        schedule_.ended(u"B", {false, clock_.at}, true);
    }
    EXPECT_EQ(timer_.armed, clock_.at + 10 * kMinute);
}

// After five failures in a row for the site's reasons, whichever entries, one search at a time goes out
// until one ends otherwise; then every due entry goes out again.
TEST_F(RefreshScheduleTest, AfterFiveOutagesInARowOneSearchAtATimeProbesTheSite) {
    const Keys keys{u"A", u"B", u"C", u"D", u"E", u"F"};
    for (const auto& key : keys)
        schedule_.put(key, {false, std::nullopt});
    ASSERT_EQ(schedule_.takeDue(100), keys);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        EXPECT_FALSE(schedule_.siteDown());
        schedule_.ended(keys[i], {false, clock_.at}, true);
    }
    EXPECT_TRUE(schedule_.siteDown());
    schedule_.ended(u"F", {false, clock_.at}, false); // a failure of another kind: the site answered
    EXPECT_FALSE(schedule_.siteDown());
    schedule_.started(u"F");
    schedule_.ended(u"F", {false, clock_.at}, true); // the sixth in a row counts anew
    EXPECT_FALSE(schedule_.siteDown());
    for (const auto& key : {u"A", u"B", u"C", u"D"}) {
        schedule_.started(key);
        schedule_.ended(key, {false, clock_.at}, true);
    }
    ASSERT_TRUE(schedule_.siteDown());

    EXPECT_EQ(fire(), Keys{u"E"}); // its retry was due first
    EXPECT_FALSE(timer_.armed);    // nothing more while the probe runs
    EXPECT_TRUE(schedule_.takeDue(100).empty());
    schedule_.ended(u"E", {false, clock_.at}, true);
    EXPECT_TRUE(schedule_.takeDue(100).empty());      // F is due, but the probes' pause has grown
    EXPECT_EQ(timer_.armed, clock_.at + 2 * kMinute); // as an entry's would
    EXPECT_EQ(fire(), Keys{u"F"});                    // the shortest pause: one failure in a row
    clock_.at += kHour;
    EXPECT_TRUE(schedule_.takeDue(100).empty()); // still the one probe
    schedule_.remove(u"F");                      // a probe that leaves the list holds nothing back
    const Keys probe = schedule_.takeDue(100);
    ASSERT_EQ(probe.size(), 1u);
    schedule_.ended(probe[0], {false, clock_.at}); // the site answered
    EXPECT_FALSE(schedule_.siteDown());
    EXPECT_EQ(schedule_.takeDue(100).size(), 4u); // the other four of A to E at once
}

} // namespace
