// One whole job against each way a site can misbehave on purpose: the job ends in time, with a page or
// a failure note, its item final, and the process's memory stays bounded.
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "SiteSimulator.h"
#include "job/thloadrpo.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;

constexpr long kMemoryBoundKb = 1L << 20; // 1 GiB
const std::string kLoginPath = "/servlet/user";
const std::string kSearchPath = "/servlet/track_post_item";

long statusFieldKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

long peakMemoryKb() {
    return statusFieldKb("VmHWM");
}

// Under AddressSanitizer freed memory waits in quarantine and every byte has a shadow: the process's
// figures are not the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFiguresAreTheProgramsOwn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFiguresAreTheProgramsOwn = false;
#else
constexpr bool kFiguresAreTheProgramsOwn = true;
#endif
#else
constexpr bool kFiguresAreTheProgramsOwn = true;
#endif

// Lets the next reading of the peak be this test's own, where the system allows it: returns what the
// process holds now when it did.
std::optional<long> resetPeakMemory() {
    if (!kFiguresAreTheProgramsOwn)
        return std::nullopt;
    std::ofstream("/proc/self/clear_refs") << "5";
    constexpr long slackKb = 4096;
    const long heldKb = statusFieldKb("VmRSS");
    if (peakMemoryKb() > heldKb + slackKb)
        return std::nullopt;
    return heldKb;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct HostileCase {
    const char* name;
    std::string fault;
    std::string faultPath; // empty: every path
    std::int32_t status;
    std::string inFile; // what the result file holds, somewhere
    // What the process may gain during the case, the simulator's copies of its answer included, where
    // the system lets that be read.
    long memoryGrowthBoundKb = kMemoryBoundKb;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileSite : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSite, JobEndsInTimeWithinBoundedMemory) {
    const auto& c = GetParam();
    SimulatorOptions options;
    options.fault = c.fault;
    options.faultPath = c.faultPath;
    SiteSimulator site(options);
    TempFolder folder;
    const auto file = folder.path() / "result.html";
    auto item = makeItem(u"RA123456782RU", file);
    // Each request may take 3 s in all; a job makes at most five (two logins, two searches, details).
    const SiteClientLimits limits{.connect = 5s, .progress = 5s, .request = 3s};

    const auto heldBeforeKb = resetPeakMemory();
    const auto job = submit(item, text::fromUtf8(site.host()), limits);
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *job); }, 5 * limits.request + 5s));

    EXPECT_EQ(item->Status.load(), c.status);
    const auto bytes = readFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find(c.inFile), std::string::npos) << bytes->substr(0, 300);
    EXPECT_LT(peakMemoryKb(), kMemoryBoundKb);
    if (heldBeforeKb) {
        EXPECT_LT(peakMemoryKb() - *heldBeforeKb, c.memoryGrowthBoundKb);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileSite,
    testing::Values(
        HostileCase{"Trickle", "trickle:20", "", bsFailed,
                    "The site did not complete its answer within 3 seconds"},
        HostileCase{"EndlessInterimAnswers", "interim", "", bsFailed,
                    "The site sent more than 16 interim answers"},
        // The session cookie comes after the flood and survives it: the search finds the item.
        HostileCase{"SetCookieFlood", "cookies:40000", kLoginPath, bsDone, "RA123456782RU"},
        HostileCase{"LineBreaks64MiB", "linebreaks:67108864", kSearchPath, bsFailed, "Answer body too large"},
        // A page of 4 million empty lines: 20 times the answer at most, not an item object a line.
        HostileCase{"LineBreaksJustUnderTheBodyLimit", "linebreaks:4000000", kSearchPath, bsDone,
                    repeated("\r\n", 1000), 20 * 4000},
        HostileCase{"HeaderOf1MiB", "bigheader:1048576", "", bsFailed, "Answer header too large"},
        // Fourteen redirects are followed, the fifteenth ends each request with an empty answer.
        HostileCase{"RedirectLoopAcrossHosts", "redirectloop", "", bsDone, "<!DOCTYPE"}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

} // namespace
