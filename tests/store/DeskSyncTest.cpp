// Desks sharing one list through the PostgreSQL database, each a DeskSync of its own as two desks'
// programs would have: what one changes the other sees, claims that give each entry to one desk and run
// out with their lease, and the journal that keeps what a desk typed while the database was away.

#include "store/DeskSync.h"
#include "store/PgSharedList.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PgTestSupport.h"
#include "StoreTestSupport.h"
#include "history/ItemStatus.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;
using store::DeskChange;
using store::DeskSync;
using store::ItemRecord;
using store::PgSharedList;
using store::SharedEntry;
using storetest::fileBytes;
using storetest::succeeded;
using Link = DeskSync::Link;
using Clock = std::chrono::steady_clock;

const history::Operation kDelivered =
    storetest::operation(u"12.12.2026 14:00", u"Вручение", u"Адресату", u"190000", u"Санкт-Петербург");

std::u16string item(int number) {
    return text::fromUtf8("RA" + std::to_string(100'000'000 + number) + "RU");
}

store::UnixSeconds nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::u16string> identifiers(const std::vector<SharedEntry>& entries) {
    std::vector<std::u16string> all;
    for (const SharedEntry& entry : entries) {
        all.push_back(entry.identifier);
    }
    return all;
}

// What a desk's listeners have told so far.
struct Told {
    std::vector<SharedEntry> list;
    std::map<std::u16string, ItemRecord> records; // the latest of each item
    std::optional<Link> link;
    std::u16string linkWords;
    int aways = 0;
    int onlines = 0;
    std::vector<std::u16string> failures;

    bool has(const std::u16string& identifier) const {
        return std::any_of(list.begin(), list.end(),
                           [&](const SharedEntry& entry) { return entry.identifier == identifier; });
    }
    std::u16string noteOf(const std::u16string& identifier) const {
        for (const SharedEntry& entry : list) {
            if (entry.identifier == identifier) {
                return entry.note;
            }
        }
        return u"(none)";
    }
};

struct DeskOptions {
    std::vector<SharedEntry> shown;
    std::chrono::milliseconds retry = 200ms;
    std::function<std::int64_t()> clock = {};
};

// One desk: its DeskSync, driven from the test's thread, and what its listeners said.
class Desk {
public:
    // predecessor: a desk that another one let go (Leave), ended by this one first.
    Desk(const std::string& connection, const std::filesystem::path& journal, DeskOptions options = {},
         std::unique_ptr<DeskSync> predecessor = {}) {
        told_.list = options.shown;
        DeskSync::Listeners listeners;
        listeners.listChanged = [this](std::vector<SharedEntry> list) {
            Change([&](Told& told) { told.list = std::move(list); });
        };
        listeners.recordsChanged = [this](std::vector<ItemRecord> records) {
            Change([&](Told& told) {
                for (ItemRecord& record : records) {
                    std::u16string key = record.identifier;
                    told.records.insert_or_assign(std::move(key), std::move(record));
                }
            });
        };
        listeners.connection = [this](Link link, std::u16string words) {
            Change([&](Told& told) {
                told.link = link;
                told.linkWords = std::move(words);
                ++(link == Link::online ? told.onlines : told.aways);
            });
        };
        listeners.failed = [this](std::u16string words) {
            Change([&](Told& told) { told.failures.push_back(std::move(words)); });
        };
        sync_ = std::make_unique<DeskSync>(DeskSync::Settings{connection, DeskSync::NewDeskName(), journal,
                                                              std::move(options.shown), options.retry,
                                                              std::move(options.clock)},
                                           std::move(listeners), std::move(predecessor));
    }
    ~Desk() { sync_.reset(); }

    // The desk's DeskSync, for a desk that follows it; it still tells this one.
    std::unique_ptr<DeskSync> Leave() { return std::move(sync_); }

    DeskSync* operator->() { return sync_.get(); }

    Told told() {
        const std::lock_guard lock(mutex_);
        return told_;
    }

    // Whether what the listeners told came to hold within timeout.
    bool waitUntil(const std::function<bool(const Told&)>& holds, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return holds(told_); });
    }
    bool waitOnline() {
        return waitUntil([](const Told& told) { return told.link == Link::online; });
    }

    std::vector<std::u16string> claim(int limit, std::chrono::seconds requestTimeout,
                                      std::chrono::seconds margin) {
        std::promise<std::vector<std::u16string>> promise;
        std::future<std::vector<std::u16string>> claimed = promise.get_future();
        sync_->ClaimDue(limit, 1h, requestTimeout, margin, [&](std::vector<std::u16string> identifiers) {
            promise.set_value(std::move(identifiers));
        });
        if (claimed.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to a claim";
            sync_->Flush();
        }
        return claimed.get();
    }

private:
    void Change(const std::function<void(Told&)>& change) {
        {
            const std::lock_guard lock(mutex_);
            change(told_);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Told told_;
    std::unique_ptr<DeskSync> sync_; // last: its thread calls into what is above
};

class Desks : public pgtest::ServerTest {
protected:
    TempFolder folder_;
};

TEST_F(Desks, TwoDesksClaimingInRoundsSearchEveryEntryExactlyOnceBetweenThem) {
    constexpr int kEntries = 200;
    pgtest::OwnDatabase database;
    Desk first(database.connection(), folder_.path() / "first.journal");
    Desk second(database.connection(), folder_.path() / "second.journal");
    ASSERT_TRUE(first.waitOnline());
    ASSERT_TRUE(second.waitOnline());

    std::vector<std::u16string> all;
    for (int i = 0; i < kEntries; ++i) {
        all.push_back(item(i));
    }
    first->Add(all); // as a paste does
    ASSERT_TRUE(second.waitUntil([&](const Told& told) { return identifiers(told.list) == all; }));

    std::vector<std::vector<std::u16string>> searched(2);
    Desk* const desks[] = {&first, &second};
    EXPECT_EQ(pgtest::together(2,
                               [&](int index) {
                                   Desk& desk = *desks[index];
                                   // Until nothing is due: each claimed entry searched, recorded, released.
                                   for (;;) {
                                       const std::vector<std::u16string> claimed = desk.claim(8, 60s, 30s);
                                       if (claimed.empty()) {
                                           break;
                                       }
                                       EXPECT_LE(claimed.size(), 8u);
                                       for (const std::u16string& identifier : claimed) {
                                           desk->Record(succeeded(identifier, nowSeconds(), {kDelivered}));
                                           desk->Release(identifier);
                                       }
                                       searched[index].insert(searched[index].end(), claimed.begin(),
                                                              claimed.end());
                                   }
                               }),
              std::vector<std::string>(2));
    first->Flush();
    second->Flush();

    std::multiset<std::u16string> both(searched[0].begin(), searched[0].end());
    both.insert(searched[1].begin(), searched[1].end());
    EXPECT_EQ(both, std::multiset<std::u16string>(all.begin(), all.end())) << "each entry searched once";
    EXPECT_FALSE(searched[0].empty());
    EXPECT_FALSE(searched[1].empty());
    std::cout << "searched: " << searched[0].size() << " at the first desk, " << searched[1].size()
              << " at the second\n";
    EXPECT_EQ(database.sql("SELECT count(*) FROM items WHERE last_search_at IS NOT NULL"), "200");
    EXPECT_EQ(database.sql("SELECT count(*) FROM list_entries WHERE claimed_by IS NOT NULL"), "0");
    EXPECT_TRUE(first.claim(8, 60s, 30s).empty());
    EXPECT_TRUE(first.told().failures.empty());
    EXPECT_TRUE(second.told().failures.empty());
}

TEST_F(Desks, AChangeAtOneDeskIsSeenAtTheOtherWellWithinFiveSeconds) {
    pgtest::OwnDatabase database;
    Desk first(database.connection(), folder_.path() / "first.journal");
    Desk second(database.connection(), folder_.path() / "second.journal");
    ASSERT_TRUE(first.waitOnline());
    ASSERT_TRUE(second.waitOnline());

    // How long from the call at one desk until the other's listeners tell it.
    const auto timed = [&](const char* what, const std::function<void()>& change,
                           const std::function<bool(const Told&)>& seen, Desk& at) {
        const auto start = Clock::now();
        change();
        EXPECT_TRUE(at.waitUntil(seen, 5s)) << what << " not seen";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::cout << what << " seen at the other desk after " << took.count() << " ms\n";
        EXPECT_LT(took, 5s) << what;
        return took;
    };
    timed(
        "an add",
        [&] {
            first->Add({item(1), item(2), item(3)});
        },
        [](const Told& told) {
            return identifiers(told.list) == std::vector{item(1), item(2), item(3)};
        },
        second);
    // The desk's own change is in its own view at once, before any round trip to the other.
    EXPECT_TRUE(first.waitUntil([](const Told& told) { return told.list.size() == 3; }, 5s));
    timed(
        "a note", [&] { first->SetNote(item(2), u"Иванов, заказ 1543"); },
        [](const Told& told) {
            return told.noteOf(item(2)) == u"Иванов, заказ 1543" && told.records.contains(item(2)) &&
                   told.records.at(item(2)).note == u"Иванов, заказ 1543";
        },
        second);
    timed(
        "a status",
        [&] {
            first->Record(succeeded(item(3), nowSeconds(), {kDelivered},
                                    history::codStateOf(u"1 234,50 руб.", u"Ожидает выплаты")));
        },
        [](const Told& told) {
            // With its cash on delivery, the amount's number too.
            return told.records.contains(item(3)) &&
                   told.records.at(item(3)).status == history::ItemStatus::delivered &&
                   told.records.at(item(3)).cod.kopecks == 123'450;
        },
        second);
    timed(
        "a removal", [&] { first->Remove({item(1)}); },
        [](const Told& told) {
            return identifiers(told.list) == std::vector{item(2), item(3)};
        },
        second);
    timed(
        "a clear the other way", [&] { second->Clear(); }, [](const Told& told) { return told.list.empty(); },
        first);
    EXPECT_EQ(database.sql("SELECT count(*) FROM list_entries"), "0");
    EXPECT_TRUE(first.told().failures.empty());
    EXPECT_TRUE(second.told().failures.empty());
}

TEST_F(Desks, ADeskThatDiesHoldingClaimsLosesThemOnceTheirLeaseRunsOut) {
    pgtest::OwnDatabase database;
    auto dying = std::make_unique<Desk>(database.connection(), folder_.path() / "dying.journal");
    Desk other(database.connection(), folder_.path() / "other.journal");
    ASSERT_TRUE(dying->waitOnline());
    ASSERT_TRUE(other.waitOnline());
    std::vector<std::u16string> all;
    for (int i = 0; i < 8; ++i) {
        all.push_back(item(i));
    }
    (*dying)->Add(all);
    ASSERT_TRUE(other.waitUntil([&](const Told& told) { return told.list.size() == all.size(); }));

    // A lease of 1 s of request and 1 s of margin; the desk goes without releasing anything.
    std::vector<std::u16string> held = dying->claim(8, 1s, 1s);
    const auto claimedAt = Clock::now();
    ASSERT_EQ(held.size(), all.size());
    dying.reset();
    EXPECT_TRUE(other.claim(8, 60s, 30s).empty()) << "claimed while the lease held";

    std::vector<std::u16string> taken;
    while (taken.empty() && Clock::now() - claimedAt < 10s) {
        std::this_thread::sleep_for(100ms);
        taken = other.claim(8, 60s, 30s);
    }
    const auto after = Clock::now() - claimedAt;
    std::sort(held.begin(), held.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, held);
    EXPECT_GE(after, 1500ms);
    EXPECT_LT(after, 5s);
}

TEST_F(Desks, DesksWhoseConnectionsAreCutConnectAgainAtOnceWithoutSayingAway) {
    pgtest::OwnDatabase database;
    Desk first(database.connection(), folder_.path() / "first.journal");
    Desk second(database.connection(), folder_.path() / "second.journal");
    ASSERT_TRUE(first.waitOnline());
    ASSERT_TRUE(second.waitOnline());
    first->Add({item(1)});
    ASSERT_TRUE(second.waitUntil([](const Told& told) { return told.has(item(1)); }));

    // Every desk's connections end, as when an administrator cuts them or a network drops them.
    database.sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                 " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    first->Add({item(2)});
    first->SetNote(item(1), u"после обрыва");
    EXPECT_TRUE(second.waitUntil([](const Told& told) {
        return identifiers(told.list) == std::vector{item(1), item(2)} &&
               told.noteOf(item(1)) == u"после обрыва";
    }));
    EXPECT_EQ(first.told().aways, 0);
    EXPECT_EQ(second.told().aways, 0);
    EXPECT_EQ(first.told().onlines, 1);
    EXPECT_TRUE(first.told().failures.empty());
    EXPECT_TRUE(second.told().failures.empty());
}

TEST_F(Desks, ChangesTypedAtBothDesksWhileTheDatabaseIsAwayAreAllThereOnceItIsBack) {
    pgtest::PrivateServer server;
    const auto firstJournal = folder_.path() / "first.journal";
    const auto secondJournal = folder_.path() / "second.journal";
    Desk first(server.connection(), firstJournal);
    auto second = std::make_unique<Desk>(server.connection(), secondJournal);
    ASSERT_TRUE(first.waitOnline());
    ASSERT_TRUE(second->waitOnline());
    first->Add({item(1), item(2), item(3), item(4), item(5)});
    const std::vector<std::u16string> before = {item(1), item(2), item(3), item(4), item(5)};
    ASSERT_TRUE(second->waitUntil([&](const Told& told) { return identifiers(told.list) == before; }));

    server.Stop();
    ASSERT_TRUE(first.waitUntil([](const Told& told) { return told.link == Link::away; }));
    ASSERT_TRUE(second->waitUntil([](const Told& told) { return told.link == Link::away; }));
    EXPECT_FALSE(first.told().linkWords.empty());

    // Each desk's own view changes at once, away or not.
    first->Add({item(11), item(12)});
    first->Remove({item(1)});
    first->SetNote(item(2), u"с первого");
    (*second)->Add({item(21)});
    (*second)->Remove({item(3)});
    (*second)->SetNote(item(4), u"со второго");
    EXPECT_TRUE(first.waitUntil([&](const Told& told) {
        return identifiers(told.list) ==
                   std::vector{item(2), item(3), item(4), item(5), item(11), item(12)} &&
               told.noteOf(item(2)) == u"с первого";
    }));
    EXPECT_TRUE(second->waitUntil([&](const Told& told) {
        return identifiers(told.list) == std::vector{item(1), item(2), item(4), item(5), item(21)} &&
               told.noteOf(item(4)) == u"со второго";
    }));

    // The second desk's program ends while away and starts again: its journal comes back from the file,
    // over the list it showed.
    const std::vector<SharedEntry> shown = second->told().list;
    second.reset();
    second = std::make_unique<Desk>(server.connection(), secondJournal, DeskOptions{shown});
    ASSERT_TRUE(second->waitUntil([](const Told& told) { return told.link == Link::away; }));
    (*second)->Add({item(22)});
    EXPECT_TRUE(
        second->waitUntil([&](const Told& told) { return told.has(item(22)) && told.has(item(21)); }));
    std::this_thread::sleep_for(600ms); // a few tries at reconnecting, all failed
    EXPECT_EQ(first.told().aways, 1) << "away is said once";
    EXPECT_EQ(second->told().aways, 1);

    server.Start();
    ASSERT_TRUE(first.waitOnline());
    ASSERT_TRUE(second->waitOnline());
    // Both desks end with the same list: what stayed, in its order, then each desk's adds in the order typed.
    const auto settled = [&](const Told& told) {
        const std::vector<std::u16string> list = identifiers(told.list);
        return list.size() == 7 && list[0] == item(2) && list[1] == item(4) && list[2] == item(5) &&
               std::set<std::u16string>(list.begin() + 3, list.end()) ==
                   std::set<std::u16string>{item(11), item(12), item(21), item(22)} &&
               std::find(list.begin(), list.end(), item(11)) <
                   std::find(list.begin(), list.end(), item(12)) &&
               std::find(list.begin(), list.end(), item(21)) <
                   std::find(list.begin(), list.end(), item(22)) &&
               told.noteOf(item(2)) == u"с первого" && told.noteOf(item(4)) == u"со второго";
    };
    EXPECT_TRUE(first.waitUntil(settled));
    EXPECT_TRUE(second->waitUntil(settled));
    EXPECT_TRUE(first.waitUntil([&](const Told& told) { return told.list == second->told().list; }));
    first->Flush();
    (*second)->Flush();
    EXPECT_EQ(fileBytes(firstJournal).value_or("missing"), "") << "the journal is emptied once sent";
    EXPECT_EQ(fileBytes(secondJournal).value_or("missing"), "");
    EXPECT_EQ(first.told().onlines, 2);
    EXPECT_TRUE(first.told().failures.empty());
    EXPECT_TRUE(second->told().failures.empty());
}

TEST_F(Desks, ADatabaseANewerProgramSetUpIsLeftAloneAndWhatIsTypedWaitsInTheJournal) {
    pgtest::OwnDatabase database;
    { PgSharedList::Open(database.connection())->Add({item(1)}); }
    ASSERT_EQ(database.sql("UPDATE schema_version SET version = 1000"), "");
    const auto journal = folder_.path() / "desk.journal";

    Desk desk(database.connection(), journal, {{{item(1), u""}}, 50ms, {}});
    ASSERT_TRUE(desk.waitUntil([](const Told& told) { return told.link == Link::newer; }));
    EXPECT_NE(text::toUtf8(desk.told().linkWords).find("newer program"), std::string::npos);
    desk->Add({item(2)});
    desk->Flush();
    std::this_thread::sleep_for(200ms); // a few tries more
    EXPECT_EQ(desk.told().aways, 1) << "said once";
    EXPECT_EQ(store::DeskJournal(journal).Kept().size(), 1u);
    EXPECT_EQ(database.sql("SELECT string_agg(identifier, ',') FROM list_entries"), text::toUtf8(item(1)));
}

TEST_F(Desks, ADeskThatCannotReachTheDatabaseSaysSoOnceAndKeepsWhatIsTypedAcrossARestart) {
    const std::string nowhere =
        "host=/nonexistent-rpo-socket port=5432 dbname=rpo user=rpo password=Secret-Word-7";
    const auto journal = folder_.path() / "desk.journal";
    const std::vector<SharedEntry> shown = {{item(1), u"старое"}, {item(2), u""}};
    {
        Desk desk(nowhere, journal, {shown, 50ms, {}});
        ASSERT_TRUE(desk.waitUntil([](const Told& told) { return told.link == Link::away; }));
        const std::string words = text::toUtf8(desk.told().linkWords);
        EXPECT_NE(words.find("/nonexistent-rpo-socket"), std::string::npos) << words;
        EXPECT_EQ(words.find("Secret"), std::string::npos) << words;

        desk->Add({item(3)});
        desk->SetNote(item(2), u"новое");
        desk->Remove({item(1)});
        EXPECT_TRUE(desk.waitUntil([](const Told& told) {
            return told.list == std::vector<SharedEntry>{{item(2), u"новое"}, {item(3), u""}};
        }));
        bool claimed = false;
        desk->ClaimDue(8, 1h, 60s, 30s,
                       [&](std::vector<std::u16string> identifiers) { claimed = identifiers.empty(); });
        desk->Flush();
        EXPECT_TRUE(claimed) << "nothing is claimed while away";
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(desk.told().aways, 1);
    }
    EXPECT_EQ(store::DeskJournal(journal).Kept().size(), 3u);

    // The program starts again with the list it showed before the change: the journal is read again.
    Desk again(nowhere, journal, {shown, 50ms, {}});
    EXPECT_TRUE(again.waitUntil([](const Told& told) {
        return told.list == std::vector<SharedEntry>{{item(2), u"новое"}, {item(3), u""}};
    }));
}

TEST_F(Desks, ATornLastLineOfTheJournalIsIgnoredAndTheRestIsSent) {
    pgtest::OwnDatabase database;
    const auto journal = folder_.path() / "desk.journal";
    const std::string torn = store::journalLine({DeskChange::Kind::add, 4000, {item(9)}, {}, {}});
    storetest::writeFile(
        journal, store::journalLine({DeskChange::Kind::add, 1000, {item(1), item(2), item(3)}, {}, {}}) +
                     "\n" + store::journalLine({DeskChange::Kind::note, 2000, {item(2)}, u"Иванов", {}}) +
                     "\n" + store::journalLine({DeskChange::Kind::remove, 3000, {item(1)}, {}, {}}) + "\n" +
                     torn.substr(0, torn.size() / 2));

    Desk desk(database.connection(), journal);
    ASSERT_TRUE(desk.waitOnline());
    const std::vector<SharedEntry> expected = {{item(2), u"Иванов"}, {item(3), u""}};
    EXPECT_TRUE(desk.waitUntil([&](const Told& told) { return told.list == expected; }));
    desk->Flush();
    EXPECT_EQ(database.sql("SELECT string_agg(identifier, ',' ORDER BY position) FROM list_entries"),
              "RA100000002RU,RA100000003RU");
    EXPECT_EQ(fileBytes(journal).value_or("missing"), "");
    EXPECT_TRUE(desk.told().failures.empty());
}

TEST_F(Desks, WhatAJournalBringsBackMeetsWhatOtherDesksDidMeanwhileByTheRules) {
    pgtest::OwnDatabase database;
    constexpr std::int64_t kThen = 1'765'000'000'000; // the other desk's clock, in milliseconds
    Desk other(database.connection(), folder_.path() / "other.journal", {{}, 200ms, [] { return kThen; }});
    ASSERT_TRUE(other.waitOnline());
    other->Add({item(1), item(2), item(3), item(4)});
    other->SetNote(item(1), u"позже, на другом");
    other->SetNote(item(2), u"раньше, на другом");
    other->Record(succeeded(item(3), 2000, {kDelivered}));
    other->Remove({item(4)});
    other->Record(succeeded(item(5), 3000, {kDelivered}));
    other->Add({item(5)});
    other->Flush();

    // What this desk typed while it was away, as its journal kept it.
    const auto journal = folder_.path() / "desk.journal";
    std::string lines;
    for (const DeskChange& change : std::vector<DeskChange>{
             {DeskChange::Kind::note, kThen - 1000, {item(1)}, u"раньше, здесь", {}},
             {DeskChange::Kind::note, kThen + 1000, {item(2)}, u"позже, здесь", {}},
             {DeskChange::Kind::remove, kThen - 500, {item(3)}, {}, {}},
             {DeskChange::Kind::add, kThen - 400, {item(4)}, {}, {}},
             {DeskChange::Kind::record,
              kThen - 300,
              {},
              {},
              storetest::failed(item(5), 2500, u"Сайт не ответил")},
             {DeskChange::Kind::record, kThen - 200, {}, {}, succeeded(item(1), 4000, {kDelivered})},
         }) {
        lines += store::journalLine(change) + "\n";
    }
    storetest::writeFile(journal, lines);

    Desk desk(database.connection(), journal);
    ASSERT_TRUE(desk.waitOnline());
    // The later note wins either way; the removal wins over the status recorded meanwhile; the entry
    // removed meanwhile is added back, at the end.
    const std::vector<SharedEntry> expected = {
        {item(1), u"позже, на другом"}, {item(2), u"позже, здесь"}, {item(5), u""}, {item(4), u""}};
    EXPECT_TRUE(desk.waitUntil([&](const Told& told) { return told.list == expected; }));
    EXPECT_TRUE(other.waitUntil([&](const Told& told) { return told.list == expected; }));
    desk->Flush();
    // The removed entry's item keeps its status; an older search from the journal leaves a later one
    // alone, a later one is recorded.
    EXPECT_EQ(database.sql("SELECT status FROM items WHERE identifier = 'RA100000003RU'"),
              std::to_string(static_cast<int>(history::ItemStatus::delivered)));
    EXPECT_EQ(database.sql("SELECT last_search_at || ' ' || last_search_failed FROM items"
                           " WHERE identifier = 'RA100000005RU'"),
              "3000 false");
    EXPECT_EQ(database.sql("SELECT last_search_at FROM items WHERE identifier = 'RA100000001RU'"), "4000");
    // The other desk hears of the statuses the journal brought.
    EXPECT_TRUE(other.waitUntil([](const Told& told) {
        return told.records.contains(item(1)) && told.records.at(item(1)).lastSearchAt == 4000;
    }));
    EXPECT_TRUE(desk.told().failures.empty());
}

TEST_F(Desks, AFinalItemIsNeverClaimedForTheListsOwnSearches) {
    pgtest::OwnDatabase database;
    Desk desk(database.connection(), folder_.path() / "final.journal");
    ASSERT_TRUE(desk.waitOnline());
    desk->Add({item(1), item(2)});
    // Both last searched a day ago: item 1 was delivered (final), item 2 is on its way.
    const store::UnixSeconds dayAgo = nowSeconds() - 24 * 3600;
    desk->Record(succeeded(item(1), dayAgo, {kDelivered}));
    desk->Record(
        succeeded(item(2), dayAgo, {storetest::operation(u"11.12.2026 10:00", u"Прием", u"Единичный")}));
    desk->Flush();
    EXPECT_EQ(desk.claim(8, 120s, 120s), std::vector<std::u16string>{item(2)})
        << "the delivered item is searched again";
}

TEST_F(Desks, AJournalKeptForOneDatabaseIsSetAsideNotReplayedIntoAnother) {
    pgtest::OwnDatabase other; // another team's list, on another database
    { PgSharedList::Open(other.connection())->Add({item(1), item(2)}); }
    const auto journal = folder_.path() / "desk.journal";
    {
        // The desk's own database does not answer; its user removes item 1 from the copy it shows.
        Desk away("host=/nonexistent port=5432 dbname=x user=x", journal, {{{item(1), u""}, {item(2), u""}}});
        ASSERT_TRUE(away.waitUntil([](const Told& told) { return told.link == Link::away; }));
        away->Remove({item(1)});
        away->Flush();
    }
    // The user then points the desk at the other database (settings, OK).
    Desk desk(other.connection(), journal);
    ASSERT_TRUE(desk.waitUntil([](const Told& told) {
        return told.link == Link::online && told.has(item(1)) && told.has(item(2));
    }));
    EXPECT_EQ(other.sql("SELECT string_agg(identifier, ',' ORDER BY position) FROM list_entries"),
              "RA100000001RU,RA100000002RU");
    // Said once, and kept whole beside the journal.
    ASSERT_EQ(desk.told().failures.size(), 1u);
    EXPECT_NE(text::toUtf8(desk.told().failures[0]).find("another database"), std::string::npos);
    EXPECT_NE(fileBytes(journal.string() + ".other").value_or("").find("RA100000001RU"), std::string::npos);
}

TEST_F(Desks, AServerThatStopsAnsweringHoldsNeitherTheChangesNorTheClose) {
    pgtest::PrivateServer server;
    const auto journal = folder_.path() / "frozen.journal";
    auto desk = std::make_unique<Desk>(server.connection(), journal, DeskOptions{{}, 1h});
    ASSERT_TRUE(desk->waitOnline());
    // The server's host stops answering (a network gone, a machine hung): nothing closes the connections.
    pgtest::FrozenServer frozen(server);
    ASSERT_GT(frozen.processes().size(), 1u);
    (*desk)->Add({item(1)});
    EXPECT_TRUE(desk->waitUntil([](const Told& told) { return told.has(item(1)); }, 1s))
        << "the add shows only once the server answers";
    EXPECT_TRUE(desk->waitUntil([](const Told& told) { return told.link == Link::away; }));
    (*desk)->Flush();
    EXPECT_NE(fileBytes(journal).value_or("").find("RA100000001RU"), std::string::npos);
    // A change made while away, then the window closes with the server still silent.
    (*desk)->SetNote(item(1), u"до закрытия");
    auto closing = std::async(std::launch::async, [&] { desk.reset(); });
    EXPECT_EQ(closing.wait_for(5s), std::future_status::ready) << "the close waits for the server";
    frozen.Thaw();
    closing.wait();
    // Nothing is lost: the next start sends the journal.
    Desk next(server.connection(), journal);
    EXPECT_TRUE(next.waitUntil([](const Told& told) {
        return told.link == Link::online && told.noteOf(item(1)) == u"до закрытия";
    })) << text::toUtf8(next.told().noteOf(item(1)));
}

TEST_F(Desks, ASearchWhoseTransactionTheServerLeftUnansweredIsRecordedOnceItAnswers) {
    pgtest::PrivateServer server;
    Desk desk(server.connection(), folder_.path() / "cut.journal", DeskOptions{{}, 100ms});
    ASSERT_TRUE(desk.waitOnline());
    desk->Add({item(1)});
    desk->Flush();
    pgtest::FrozenServer frozen(server);
    desk->Record(succeeded(item(1), nowSeconds(), {kDelivered}));
    desk->Flush(); // its transaction given up, rolled back without waiting, and the search journalled
    frozen.Thaw();
    EXPECT_TRUE(desk.waitUntil([](const Told& told) {
        const auto found = told.records.find(item(1));
        return told.aways == 1 && told.link == Link::online && found != told.records.end() &&
               found->second.lastSearchAt.has_value();
    }));
}

// The settings name the database again (or another one) while the old desk is still sending: its changes
// go to the journal on a thread of its own, and the desk that follows reads the same journal.
TEST_F(Desks, ADeskThatFollowsAnotherOnTheJournalSendsWhatTheOldOneJournalledOnItsWayOut) {
    pgtest::PrivateServer server;
    const auto journal = folder_.path() / "switch.journal";
    Desk old(server.connection(), journal, DeskOptions{{}, 1h});
    ASSERT_TRUE(old.waitOnline());
    pgtest::FrozenServer frozen(server);
    // The first add waits for a server that does not answer (which runs it once it answers again, as it
    // was sent); the one after it goes only to the journal.
    old->Add({item(1)});
    old->Add({item(2)});
    Desk next(server.connection(), journal, DeskOptions{{{item(1), u""}, {item(2), u""}}, 100ms},
              old.Leave());
    const auto journalled = [&] {
        for (const auto until = Clock::now() + 15s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
            if (fileBytes(journal).value_or("").find("RA100000002RU") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(journalled());
    EXPECT_TRUE(next.waitUntil([](const Told& told) { return told.link == Link::away; }, 15s));
    frozen.Thaw();
    ASSERT_TRUE(next.waitUntil([](const Told& told) { return told.link == Link::online; }, 15s));
    next->Flush();
    EXPECT_EQ(pgtest::sql(server.connection(),
                          "SELECT string_agg(identifier, ',' ORDER BY position) FROM list_entries"),
              "RA100000001RU,RA100000002RU")
        << "the old desk's add was journalled after the new desk had read the journal, and never sent";
    EXPECT_TRUE(next.told().has(item(2)));
}

} // namespace
