// Three desks sharing one list of 1,000 entries through a PostgreSQL database: how long a status recorded
// at one desk takes to reach the other two (from the call until the other desk's recordsChanged tells
// it), and how many round trips to the server one claim round and one search's Record + Release cost.
//
// Runs against the server that RPO_TEST_DATABASE names, on a database of its own that it drops at the
// end: scripts/with-postgres build/bin/desk_bench [changes]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "store/DeskSync.h"
#include "store/PgConnection.h"
#include "store/PgSharedList.h"
#include "store/PgStore.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDesks = 3;
constexpr int kEntries = 1000;
constexpr store::UnixSeconds kFirstSearch = 1'765'000'000;

std::u16string identifier(int number) {
    return text::fromUtf8("RA" + std::to_string(100'000'000 + number) + "RU");
}

store::SearchOutcome searched(const std::u16string& item, store::UnixSeconds endedAt) {
    store::SearchOutcome outcome;
    outcome.identifier = item;
    outcome.endedAt = endedAt;
    outcome.succeeded = true;
    outcome.history.operations.push_back(
        {history::DateTime{2026, 12, 12, 14, 0, 0}, u"Вручение", u"Адресату", u"190000", u"Санкт-Петербург"});
    return outcome;
}

// One desk and when its listeners heard what.
class Desk {
public:
    explicit Desk(const std::string& connection) {
        store::DeskSync::Listeners listeners;
        listeners.listChanged = [this](std::vector<store::SharedEntry> list) {
            Change([&] { listSize_ = list.size(); });
        };
        listeners.recordsChanged = [this](std::vector<store::ItemRecord> records) {
            const Clock::time_point at = Clock::now();
            Change([&] {
                for (const store::ItemRecord& record : records) {
                    if (record.lastSearchAt) {
                        heard_[{record.identifier, *record.lastSearchAt}] = at;
                    }
                }
            });
        };
        listeners.connection = [this](store::DeskSync::Link link, std::u16string words) {
            Change([&] { online_ = link == store::DeskSync::Link::online; });
            if (link != store::DeskSync::Link::online) {
                std::fprintf(stderr, "desk away: %s\n", text::toUtf8(words).c_str());
            }
        };
        listeners.failed = [](std::u16string words) {
            std::fprintf(stderr, "desk failed: %s\n", text::toUtf8(words).c_str());
        };
        sync_ = std::make_unique<store::DeskSync>(
            store::DeskSync::Settings{connection, store::DeskSync::NewDeskName(), {}, {}, 30s, {}},
            std::move(listeners));
    }

    store::DeskSync& sync() { return *sync_; }

    template <class Holds> bool WaitUntil(Holds holds, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return holds(); });
    }
    bool WaitOnline() {
        return WaitUntil([&] { return online_; });
    }
    bool WaitListSize(std::size_t size) {
        return WaitUntil([&] { return listSize_ == size; });
    }
    // When the desk heard of the item's search that ended at endedAt.
    std::optional<Clock::time_point> WaitHeard(const std::u16string& item, store::UnixSeconds endedAt) {
        std::optional<Clock::time_point> at;
        WaitUntil([&] {
            const auto found = heard_.find({item, endedAt});
            if (found != heard_.end()) {
                at = found->second;
            }
            return at.has_value();
        });
        return at;
    }

private:
    template <class Work> void Change(Work work) {
        {
            const std::lock_guard lock(mutex_);
            work();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool online_ = false;
    std::size_t listSize_ = 0;
    std::map<std::pair<std::u16string, store::UnixSeconds>, Clock::time_point> heard_;
    std::unique_ptr<store::DeskSync> sync_;
};

double percentile(std::vector<double> values, double part) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(part * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

int run(const std::string& connection, int changes) {
    std::vector<std::u16string> all;
    for (int i = 0; i < kEntries; ++i) {
        all.push_back(identifier(i));
    }

    // --- latency: a status recorded at one desk, heard at the other two
    {
        std::vector<std::unique_ptr<Desk>> desks;
        for (int i = 0; i < kDesks; ++i) {
            desks.push_back(std::make_unique<Desk>(connection));
            if (!desks.back()->WaitOnline()) {
                std::fprintf(stderr, "a desk did not come online\n");
                return 1;
            }
        }
        desks[0]->sync().Add(all);
        for (const auto& desk : desks) {
            if (!desk->WaitListSize(all.size())) {
                std::fprintf(stderr, "a desk did not see the list\n");
                return 1;
            }
        }
        std::vector<double> milliseconds;
        for (int change = 0; change < changes; ++change) {
            const int from = change % kDesks;
            const std::u16string& item = all[static_cast<std::size_t>(change * 7 % kEntries)];
            const store::UnixSeconds endedAt = kFirstSearch + change;
            const Clock::time_point start = Clock::now();
            desks[static_cast<std::size_t>(from)]->sync().Record(searched(item, endedAt));
            for (int to = 0; to < kDesks; ++to) {
                if (to == from) {
                    continue;
                }
                const auto heard = desks[static_cast<std::size_t>(to)]->WaitHeard(item, endedAt);
                if (!heard) {
                    std::fprintf(stderr, "change %d not heard at desk %d\n", change, to);
                    return 1;
                }
                milliseconds.push_back(std::chrono::duration<double, std::milli>(*heard - start).count());
            }
        }
        std::printf("status changes: %d, each heard at 2 desks (%zu samples)\n", changes,
                    milliseconds.size());
        std::printf("  p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(milliseconds, 0.5),
                    percentile(milliseconds, 0.99), percentile(milliseconds, 1.0));
    }

    // --- round trips, counted by the connections that a desk's thread uses for them
    auto list = store::PgSharedList::Open(connection);
    store::OpenedStore opened = store::PgStore::Open(connection, 0);
    auto& items = static_cast<store::PgStore&>(*opened.store);
    list->Remove(all);
    list->Add(all);
    constexpr int kRounds = 20;
    std::vector<double> claimTrips, searchTrips, claimMs, searchMs;
    for (int round = 0; round < kRounds; ++round) {
        const std::uint64_t beforeClaim = list->Statements();
        const Clock::time_point claimStart = Clock::now();
        const std::vector<std::u16string> claimed = list->ClaimDue(u"bench", 8, kFirstSearch + 10'000, 150s);
        claimMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - claimStart).count());
        claimTrips.push_back(static_cast<double>(list->Statements() - beforeClaim));
        for (const std::u16string& item : claimed) {
            const std::uint64_t before = list->Statements() + items.Statements();
            const Clock::time_point start = Clock::now();
            items.Record({searched(item, kFirstSearch + 20'000 + round)});
            list->Release(item, u"bench");
            searchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            searchTrips.push_back(static_cast<double>(list->Statements() + items.Statements() - before));
        }
    }
    std::printf("claim round of 8: %.0f round trips (median), %.2f ms median\n", percentile(claimTrips, 0.5),
                percentile(claimMs, 0.5));
    std::printf(
        "one search's Record + Release: %.0f round trips (median, min %.0f, max %.0f), %.2f ms median\n",
        percentile(searchTrips, 0.5), percentile(searchTrips, 0.0), percentile(searchTrips, 1.0),
        percentile(searchMs, 0.5));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* server = std::getenv("RPO_TEST_DATABASE");
    if (server == nullptr || *server == '\0') {
        std::fprintf(stderr, "usage: scripts/with-postgres %s [changes]\n", argv[0]);
        return 2;
    }
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const std::string name = "rpo_bench_" + std::to_string(::getpid());
    try {
        store::pg::Connection admin = store::pg::Connection::Open(server);
        admin.Execute(("CREATE DATABASE " + name).c_str());
        int status = 1;
        try {
            status = run(std::string(server) + " dbname=" + name, changes);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
        }
        admin.Execute(("DROP DATABASE " + name + " WITH (FORCE)").c_str());
        return status;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
