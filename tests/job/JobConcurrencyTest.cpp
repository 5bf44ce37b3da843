// Hundreds of jobs at once against the simulated site, watched by a reader that polls like the window.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "SiteSimulator.h"
#include "job/thloadrpo.h"
#include "text/TextRules.h"

namespace {

// A whole page: the head's first fragment at the start, the footer's last line at the end.
bool isCompletePage(const std::optional<std::string>& bytes) {
    return bytes && bytes->starts_with("<!DOCTYPE") && bytes->ends_with("</SCRIPT>\r\n");
}

struct Entry {
    std::shared_ptr<TBarcods> item;
    std::vector<std::filesystem::path> files;         // one per job, in the order of the jobs
    std::vector<std::shared_ptr<const TJobEnd>> jobs; // their end records
    std::vector<bool> seenEnded;                      // a job's end already seen
    std::int32_t seenStatus = -1;
};

TEST(JobConcurrency, HundredsOfJobsEndWithCompleteFilesAndFinalStatuses) {
    SiteSimulator::raiseOpenFileLimit();
    SimulatorOptions options;
    options.threads = 2;
    SiteSimulator simulator(options);
    const std::u16string host = text::fromUtf8(simulator.host());
    TempFolder folder;

    constexpr int kDistinctItems = 200;
    constexpr int kSharedItems = 20;
    constexpr int kJobsPerSharedItem = 5;
    std::vector<Entry> entries;
    for (int i = 0; i < kDistinctItems + kSharedItems; ++i) {
        // 14-digit domestic identifiers; the last digit decides whether the page carries cash on delivery.
        const std::string identifier = std::to_string(10000000000000LL + i);
        entries.push_back(
            Entry{makeItem(text::fromUtf8(identifier), folder.path() / "unused"), {}, {}, {}, -1});
    }
    // Starts every job, the shared items' jobs interleaved with the others.
    for (int round = 0; round < kJobsPerSharedItem; ++round) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool shared = i >= static_cast<std::size_t>(kDistinctItems);
            if (!shared && round > 0) {
                continue;
            }
            Entry& entry = entries[i];
            const auto file =
                folder.path() / ("item" + std::to_string(i) + "-job" + std::to_string(round) + ".html");
            entry.files.push_back(file);
            entry.item->FileName = pathText(file);
            entry.jobs.push_back(submit(entry.item, host));
            entry.seenEnded.push_back(false);
        }
    }

    // The reader: whenever a job shows its end, its file must be whole, and so must an item's only file
    // once the item shows a final status. It polls without pausing, to catch a status that runs ahead of
    // its file.
    int incomplete = 0;
    const auto poll = [&] {
        bool ended = true;
        for (Entry& entry : entries) {
            const std::int32_t status = entry.item->Status.load(std::memory_order_acquire);
            for (std::size_t job = 0; job < entry.jobs.size(); ++job) {
                if (entry.seenEnded[job]) {
                    continue;
                }
                if (!isFinal(entry.jobs[job]->Status.load(std::memory_order_acquire))) {
                    ended = false;
                    continue;
                }
                entry.seenEnded[job] = true;
                if (!isCompletePage(readFile(entry.files[job]))) {
                    ++incomplete;
                }
            }
            if (status != entry.seenStatus) {
                entry.seenStatus = status;
                if (entry.files.size() == 1 && isFinal(status) &&
                    !isCompletePage(readFile(entry.files.front()))) {
                    ++incomplete;
                }
            }
            ended = ended && isFinal(status);
        }
        return ended;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    bool allEnded = false;
    while (!allEnded && std::chrono::steady_clock::now() < deadline) {
        allEnded = poll();
        std::this_thread::yield();
    }
    ASSERT_TRUE(allEnded);
    EXPECT_EQ(incomplete, 0);

    // Every job wrote a whole page, and every job of one identifier the same page.
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry.item->Status.load(), bsDone);
        const auto first = readFile(entry.files.front());
        EXPECT_TRUE(isCompletePage(first)) << entry.files.front();
        for (const auto& file : entry.files) {
            EXPECT_EQ(readFile(file), first) << file;
        }
    }

    // Once the list lets go, every worker ends and releases its item.
    std::vector<std::weak_ptr<TBarcods>> watches;
    for (Entry& entry : entries) {
        watches.push_back(entry.item);
        entry.item.reset();
    }
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& watch : watches) {
            if (!watch.expired()) {
                return false;
            }
        }
        return true;
    }));
}

TEST(JobConcurrency, JobsOverTlsAtOnceShareTheTrustedAuthorities) {
    TempFolder folder;
    SimulatorOptions options;
    options.threads = 2;
    options.tls = "on";
    options.caFile = (folder.path() / "authority.pem").string();
    SiteSimulator simulator(options);
    const std::u16string host = text::fromUtf8(simulator.host());

    constexpr int kJobs = 40;
    std::vector<std::shared_ptr<TBarcods>> items;
    for (int i = 0; i < kJobs; ++i) {
        const auto file = folder.path() / ("item" + std::to_string(i) + ".html");
        items.push_back(makeItem(text::fromUtf8(std::to_string(10000000000000LL + i)), file));
        submit(items.back(), host, {}, pathText(options.caFile));
    }
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& item : items) {
            if (!isFinal(item->Status.load(std::memory_order_acquire))) {
                return false;
            }
        }
        return true;
    }));
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(items[static_cast<std::size_t>(i)]->Status.load(), bsDone);
        EXPECT_TRUE(isCompletePage(readFile(folder.path() / ("item" + std::to_string(i) + ".html"))));
    }
    EXPECT_EQ(simulator.logins(), static_cast<std::uint64_t>(kJobs));
}

} // namespace
