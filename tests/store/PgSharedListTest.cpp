// The list that desks share in the PostgreSQL database: its order and notes, claims that never give two
// desks the same entry and run out with their lease, and the announcements of every change. Each desk is
// a connection of its own, as two desks' programs would have.

#include "store/PgSharedList.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PgTestSupport.h"
#include "StoreTestSupport.h"
#include "store/PgAnnouncements.h"
#include "store/PgListener.h"
#include "store/PgStore.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;
using store::PgListener;
using store::PgSharedList;
using store::SharedEntry;
using store::StoreFailure;
using storetest::failed;
using storetest::succeeded;

class SharedList : public pgtest::ServerTest {};

std::vector<std::u16string> identifiers(const std::vector<SharedEntry>& entries) {
    std::vector<std::u16string> all;
    for (const SharedEntry& entry : entries) {
        all.push_back(entry.identifier);
    }
    return all;
}

std::vector<std::string> payloads(const std::vector<PgListener::Notification>& notifications) {
    std::vector<std::string> all;
    for (const PgListener::Notification& notification : notifications) {
        all.push_back(notification.payload);
    }
    return all;
}

TEST_F(SharedList, KeepsTheOrderEntriesWereAddedInWhicheverDeskAddedThemWithTheItemsNotes) {
    pgtest::OwnDatabase database;
    auto first = PgSharedList::Open(database.connection());
    auto second = PgSharedList::Open(database.connection());
    auto items = store::PgStore::Open(database.connection(), 0).store;

    EXPECT_EQ(first->Add({u"RA1", u"RA2", u"RA3"}), 3);
    EXPECT_EQ(second->Add({u"RA2", u"RA4", u"RA1", u"RA4", u"RA0"}), 2);
    EXPECT_EQ(first->Add({}), 0);
    EXPECT_EQ(identifiers(second->Entries()),
              (std::vector<std::u16string>{u"RA1", u"RA2", u"RA3", u"RA4", u"RA0"}));

    items->SetNote(u"RA2", u"Иванов, заказ 1543");
    items->Record({failed(u"RA3", 10, u"Сайт не ответил")});
    EXPECT_EQ(
        first->Entries(),
        (std::vector<SharedEntry>{
            {u"RA1", u""}, {u"RA2", u"Иванов, заказ 1543"}, {u"RA3", u""}, {u"RA4", u""}, {u"RA0", u""}}));

    // Removing an entry leaves its item, note and all; adding it back puts it at the end.
    EXPECT_EQ(second->Remove({u"RA2", u"RA9", u"RA1"}), 2);
    EXPECT_EQ(identifiers(first->Entries()), (std::vector<std::u16string>{u"RA3", u"RA4", u"RA0"}));
    EXPECT_EQ(items->Find({u"RA2"}).at(0).note, u"Иванов, заказ 1543");
    EXPECT_EQ(first->Add({u"RA2"}), 1);
    EXPECT_EQ(first->Entries().back(), (SharedEntry{u"RA2", u"Иванов, заказ 1543"}));
}

TEST_F(SharedList, ClaimsWhatIsDueOldestFirstAndAClaimHoldsUntilReleasedOrItsLeaseRunsOut) {
    pgtest::OwnDatabase database;
    auto desk = PgSharedList::Open(database.connection());
    auto other = PgSharedList::Open(database.connection());
    auto items = store::PgStore::Open(database.connection(), 0).store;
    desk->Add({u"RECENT", u"NEVER", u"OLDER", u"OLD"});
    items->Record({succeeded(u"OLD", 1000, {}), failed(u"OLDER", 900, u"Сайт не ответил"),
                   succeeded(u"RECENT", 2000, {})});

    // Due before 1500: never searched first, then the oldest search, whatever its outcome.
    EXPECT_EQ(desk->ClaimDue(u"desk", 10, 1500, 60s),
              (std::vector<std::u16string>{u"NEVER", u"OLDER", u"OLD"}));
    EXPECT_TRUE(other->ClaimDue(u"other", 10, 1500, 60s).empty());

    // Only the desk that holds a claim gives it up.
    EXPECT_FALSE(other->Release(u"OLD", u"other"));
    EXPECT_TRUE(desk->Release(u"OLD", u"desk"));
    EXPECT_FALSE(desk->Release(u"OLD", u"desk"));
    EXPECT_EQ(other->ClaimDue(u"other", 10, 1500, 60s), std::vector<std::u16string>{u"OLD"});

    // A claim whose lease has run out is due again, for any desk; its old holder has nothing to give up.
    EXPECT_EQ(desk->ClaimDue(u"desk", 1, 3000, 200ms), std::vector<std::u16string>{u"RECENT"});
    EXPECT_TRUE(other->ClaimDue(u"other", 10, 3000, 60s).empty());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(other->ClaimDue(u"other", 10, 3000, 60s), std::vector<std::u16string>{u"RECENT"});
    EXPECT_FALSE(desk->Release(u"RECENT", u"desk"));
    EXPECT_TRUE(other->Release(u"RECENT", u"other"));

    // A removed entry's claim goes with it; a limit of none claims nothing.
    desk->Remove({u"NEVER"});
    EXPECT_FALSE(desk->Release(u"NEVER", u"desk"));
    EXPECT_TRUE(desk->ClaimDue(u"desk", 0, 3000, 60s).empty());
}

TEST_F(SharedList, AUsersOwnSearchHoldsItsEntryAgainstOtherDesksButNotAgainstAnEarlierClaim) {
    pgtest::OwnDatabase database;
    auto desk = PgSharedList::Open(database.connection());
    auto other = PgSharedList::Open(database.connection());
    desk->Add({u"CLAIMED", u"TYPED", u"FREE"});
    EXPECT_EQ(other->ClaimDue(u"other", 1, 1500, 60s), std::vector<std::u16string>{u"CLAIMED"});

    // The desk holds what its user asked for, but for the entry another desk searches already and a gone one.
    EXPECT_EQ(desk->Hold(u"desk", {u"CLAIMED", u"TYPED", u"GONE"}, 60s),
              std::vector<std::u16string>{u"TYPED"});
    EXPECT_TRUE(desk->Hold(u"desk", {}, 60s).empty());
    EXPECT_EQ(other->ClaimDue(u"other", 10, 1500, 60s), std::vector<std::u16string>{u"FREE"});
    // Its own hold it renews; it gives it up as a claim.
    EXPECT_EQ(desk->Hold(u"desk", {u"TYPED"}, 60s), std::vector<std::u16string>{u"TYPED"});
    EXPECT_TRUE(desk->Release(u"TYPED", u"desk"));
    EXPECT_EQ(other->ClaimDue(u"other", 10, 1500, 60s), std::vector<std::u16string>{u"TYPED"});
}

TEST_F(SharedList, TwoDesksClaimingAtOnceNeverGetTheSameEntry) {
    constexpr int kEntries = 200;
    pgtest::OwnDatabase database;
    std::vector<std::unique_ptr<PgSharedList>> desks;
    for (int desk = 0; desk < 2; ++desk) {
        desks.push_back(PgSharedList::Open(database.connection()));
    }
    std::vector<std::u16string> all;
    for (int i = 0; i < kEntries; ++i) {
        all.push_back(text::fromUtf8("RA" + std::to_string(100'000'000 + i) + "RU"));
    }
    desks[0]->Add(all);

    std::vector<std::vector<std::u16string>> claimed(2);
    EXPECT_EQ(pgtest::together(2,
                               [&](int desk) {
                                   const std::u16string name = desk == 0 ? u"first" : u"second";
                                   // Until a claim finds nothing due: the other desk holds the rest.
                                   for (;;) {
                                       const auto some = desks[desk]->ClaimDue(name, 3, 1, 60s);
                                       if (some.empty()) {
                                           break;
                                       }
                                       claimed[desk].insert(claimed[desk].end(), some.begin(), some.end());
                                   }
                               }),
              std::vector<std::string>(2));

    std::set<std::u16string> first(claimed[0].begin(), claimed[0].end());
    std::set<std::u16string> both(first);
    both.insert(claimed[1].begin(), claimed[1].end());
    EXPECT_EQ(first.size(), claimed[0].size());
    EXPECT_EQ(both.size(), claimed[0].size() + claimed[1].size()) << "an entry claimed twice";
    EXPECT_EQ(both, std::set<std::u16string>(all.begin(), all.end()));
    EXPECT_FALSE(claimed[0].empty());
    EXPECT_FALSE(claimed[1].empty());
}

TEST_F(SharedList, AnnouncesEachChangeOnceCommittedAndNothingWhenNothingChanged) {
    pgtest::OwnDatabase database;
    auto desk = PgSharedList::Open(database.connection());
    PgListener listener(database.connection(), PgSharedList::kChannel);

    desk->Add({u"RA1", u"RA2"});
    const auto added = listener.Wait(5s);
    ASSERT_EQ(payloads(added), std::vector<std::string>{"added"});
    EXPECT_EQ(added[0].channel, PgSharedList::kChannel);
    EXPECT_EQ(added[0].sender, desk->ServerProcess());
    EXPECT_NE(listener.ServerProcess(), desk->ServerProcess());

    desk->Add({u"RA1"});
    desk->Remove({u"RA9"});
    desk->Release(u"RA1", u"desk");
    EXPECT_TRUE(listener.Wait(300ms).empty());

    desk->ClaimDue(u"desk", 1, 1, 60s);
    EXPECT_EQ(payloads(listener.Wait(5s)), std::vector<std::string>{"claimed"});
    desk->Release(u"RA1", u"desk");
    EXPECT_EQ(payloads(listener.Wait(5s)), std::vector<std::string>{"released"});
    desk->Remove({u"RA1", u"RA2"});
    EXPECT_EQ(payloads(listener.Wait(5s)), std::vector<std::string>{"removed"});

    // Announcements that came while no one waited are all there at the next wait, in order.
    auto other = PgSharedList::Open(database.connection());
    other->Add({u"RA3"});
    desk->Remove({u"RA3"});
    std::vector<PgListener::Notification> later;
    for (int wait = 0; wait < 10 && later.size() < 2; ++wait) {
        const auto more = listener.Wait(1s);
        later.insert(later.end(), more.begin(), more.end());
    }
    EXPECT_EQ(payloads(later), (std::vector<std::string>{"added", "removed"}));
}

// Collects what the listener hears until count announcements came or 5 s went by.
std::vector<PgListener::Notification> hear(PgListener& listener, std::size_t count) {
    std::vector<PgListener::Notification> heard;
    for (int wait = 0; wait < 50 && heard.size() < count; ++wait) {
        const auto more = listener.Wait(100ms);
        heard.insert(heard.end(), more.begin(), more.end());
    }
    return heard;
}

TEST_F(SharedList, NotesAndSearchesAnnounceTheItemsTheyChangedInPayloadsTheServerTakes) {
    pgtest::OwnDatabase database;
    auto opened = store::PgStore::Open(database.connection(), 0);
    auto& items = static_cast<store::PgStore&>(*opened.store);
    PgListener listener(database.connection(), PgSharedList::kChannel);

    items.SetNote(u"RA1", u"Иванов");
    items.SetNote(u"RA1", u"");
    items.SetNote(u"RA9", u""); // no such item: nothing changed
    items.Record({failed(u"RA2", 10, u"Сайт не ответил"), succeeded(u"RA1", 11, {})});
    const auto heard = hear(listener, 3);
    EXPECT_EQ(payloads(heard), (std::vector<std::string>{"noted\nRA1", "noted\nRA1", "recorded\nRA1\nRA2"}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].sender, items.ServerProcess());

    // A batch of a thousand searches names them all, over two payloads under the server's limit.
    std::vector<store::SearchOutcome> batch;
    for (int i = 0; i < 1000; ++i) {
        batch.push_back(
            failed(text::fromUtf8("RA" + std::to_string(100'000'000 + i) + "RU"), 20, u"Нет ответа"));
    }
    items.Record(batch);
    std::set<std::u16string> named;
    for (const PgListener::Notification& notification : hear(listener, 2)) {
        const store::pg::Announcement announcement = store::pg::readAnnouncement(notification.payload);
        EXPECT_EQ(announcement.what, "recorded");
        named.insert(announcement.identifiers.begin(), announcement.identifiers.end());
    }
    EXPECT_EQ(named.size(), 1000u);
}

TEST_F(SharedList, ANoteThatWaitedForTheDatabaseLeavesALaterOneInPlace) {
    pgtest::OwnDatabase database;
    auto opened = store::PgStore::Open(database.connection(), 0);
    auto& items = static_cast<store::PgStore&>(*opened.store);
    const auto noteOf = [&](const char16_t* item) { return items.Find({item}).at(0).note; };

    EXPECT_TRUE(items.SetNote(u"RA1", u"в 2000", 2000, false));
    EXPECT_FALSE(items.SetNote(u"RA1", u"в 1000", 1000, true));
    EXPECT_EQ(noteOf(u"RA1"), u"в 2000");
    EXPECT_TRUE(items.SetNote(u"RA1", u"в 3000", 3000, true));
    EXPECT_EQ(noteOf(u"RA1"), u"в 3000");
    // A removal is dated too: an older note does not come back over it.
    EXPECT_TRUE(items.SetNote(u"RA1", u"", 4000, false));
    EXPECT_FALSE(items.SetNote(u"RA1", u"в 3500", 3500, true));
    EXPECT_EQ(noteOf(u"RA1"), u"");
    // Typed while the database answers, a note is written whatever the time.
    EXPECT_TRUE(items.SetNote(u"RA1", u"сейчас", 100, false));
    EXPECT_EQ(noteOf(u"RA1"), u"сейчас");
    // A note of a new item, or of one whose note has no time (from before notes were dated), is written.
    EXPECT_TRUE(items.SetNote(u"RA2", u"новое", 1, true));
    ASSERT_EQ(database.sql("UPDATE items SET note_changed_at = NULL WHERE identifier = 'RA2'"), "");
    EXPECT_TRUE(items.SetNote(u"RA2", u"над старым", 1, true));
    EXPECT_EQ(noteOf(u"RA2"), u"над старым");
    // The store's own SetNote dates by the server's clock, later than these.
    items.SetNote(u"RA2", u"по часам сервера");
    EXPECT_FALSE(items.SetNote(u"RA2", u"давно", 5000, true));
    EXPECT_FALSE(items.SetNote(u"RA3", u"", 5000, true)) << "removing a note adds no item";
    EXPECT_TRUE(items.Find({u"RA3"}).empty());
}

TEST_F(SharedList, AListenerSleepsUntilItsTimeIsUpAndFailsOnceItsServerHasGone) {
    pgtest::OwnDatabase database;
    PgListener listener(database.connection(), PgSharedList::kChannel);

    const auto startedAt = std::chrono::steady_clock::now();
    const std::clock_t cpuAt = std::clock();
    EXPECT_TRUE(listener.Wait(500ms).empty());
    const auto waited = std::chrono::steady_clock::now() - startedAt;
    const double cpuSeconds = static_cast<double>(std::clock() - cpuAt) / CLOCKS_PER_SEC;
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 3s);
    EXPECT_LT(cpuSeconds, 0.1) << "the wait spent the processor";

    database.sql("SELECT pg_terminate_backend(" + std::to_string(listener.ServerProcess()) + ")");
    EXPECT_THROW(
        {
            for (int wait = 0; wait < 50; ++wait) {
                listener.Wait(100ms);
            }
        },
        StoreFailure);
}

} // namespace
