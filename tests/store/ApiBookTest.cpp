// What a desk keeps of its use of the tracking service, across a restart: the day's requests of single
// access against the limit, and the tickets of batch access that are not answered yet.

#include "store/ApiBook.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "TempFolder.h"
#include "store/SqliteStore.h"

namespace {

namespace fs = std::filesystem;
using store::ApiTicket;
using store::SqliteStore;

constexpr store::UnixSeconds at(int year, unsigned month, unsigned day, int hour, int minute = 0) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               (std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
                std::chrono::minutes{minute})
                   .time_since_epoch())
        .count();
}

constexpr store::UnixSeconds kMorning = at(2026, 12, 16, 6);

// The store on the file, opened afresh as a restarted program opens it.
std::unique_ptr<SqliteStore> reopen(const fs::path& file) {
    auto opened = SqliteStore::Open(file, kMorning);
    EXPECT_EQ(opened.opening.state, store::StoreOpening::State::opened);
    return std::unique_ptr<SqliteStore>(static_cast<SqliteStore*>(opened.store.release()));
}

TEST(ApiBook, TheOperatorsDayBeginsAtMidnightInMoscow) {
    const std::int64_t day = store::apiDayOf(at(2026, 12, 16, 12));
    EXPECT_EQ(store::apiDayOf(at(2026, 12, 15, 21)), day); // 00:00 in Moscow
    EXPECT_EQ(store::apiDayOf(at(2026, 12, 16, 20, 59)), day);
    EXPECT_EQ(store::apiDayOf(at(2026, 12, 16, 21)), day + 1);
    EXPECT_EQ(store::apiDayOf(at(1969, 12, 31, 20)), -1);
}

TEST(ApiBook, CountsTheDaysRequestsPerLoginAcrossARestartAndStopsAtTheLimit) {
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    const std::int64_t today = store::apiDayOf(kMorning);
    EXPECT_EQ(reopen(file)->TakeRequests(u"shop", today, 60, 100), 60);
    {
        const auto book = reopen(file);
        EXPECT_EQ(book->RequestsOn(u"shop", today), 60);
        EXPECT_EQ(book->TakeRequests(u"shop", today, 50, 100), 40); // the limit's rest
        EXPECT_EQ(book->TakeRequests(u"shop", today, 1, 100), 0);
        EXPECT_EQ(book->TakeRequests(u"other", today, 5, 100), 5); // another login's own count
        EXPECT_EQ(book->TakeRequests(u"shop", today + 1, 100, 100), 100);
        EXPECT_EQ(book->TakeRequests(u"shop", today, 7, 0), 7); // no limit: a contract's
    }
    const auto book = reopen(file);
    EXPECT_EQ(book->RequestsOn(u"shop", today), 107);
    EXPECT_EQ(book->RequestsOn(u"other", today), 5);
    EXPECT_EQ(book->TakeRequests(u"shop", today, 1, 100), 0);
}

TEST(ApiBook, KeepsAWaitingTicketAcrossARestartUntilItIsDropped) {
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    const ApiTicket first{
        u"20261216060000123abc", u"shop", {u"RA123456789RU", u"80085270123456"}, kMorning, kMorning + 900};
    const ApiTicket second{
        u"20261216061000456def", u"shop", {u"RB000000013RU"}, kMorning + 600, kMorning + 1500};
    const ApiTicket others{u"20261216061500789aaa", u"other", {u"RA123456789RU"}, kMorning, kMorning + 900};
    {
        const auto book = reopen(file);
        book->KeepTicket(second);
        book->KeepTicket(first);
        book->KeepTicket(others);
    }
    {
        const auto book = reopen(file);
        EXPECT_EQ(book->Tickets(u"shop"), (std::vector<ApiTicket>{first, second})); // oldest first
        book->PutTicketOff(first.id, kMorning + 1800);
        book->DropTicket(second.id);
    }
    const auto book = reopen(file);
    ApiTicket later = first;
    later.nextAt = kMorning + 1800;
    EXPECT_EQ(book->Tickets(u"shop"), (std::vector<ApiTicket>{later}));
    EXPECT_EQ(book->Tickets(u"other"), (std::vector<ApiTicket>{others}));
    // Kept again under the same id, it replaces the one there is.
    ApiTicket askedAgain = first;
    askedAgain.identifiers = {u"RA123456789RU"};
    book->KeepTicket(askedAgain);
    EXPECT_EQ(book->Tickets(u"shop"), (std::vector<ApiTicket>{askedAgain}));
}

} // namespace
