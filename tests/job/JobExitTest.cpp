// The window ends the process with quick_exit while jobs still wait on a silent site.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "ScriptedSite.h"

namespace {

[[noreturn]] void endWhileJobsWait() {
    TempFolder folder;
    ScriptedSite site;
    site.hold("/servlet/user");
    constexpr int kJobs = 20;
    std::vector<std::shared_ptr<TBarcods>> items;
    for (int i = 0; i < kJobs; ++i) {
        items.push_back(makeItem(u"RA123456789RU", folder.path() / ("item" + std::to_string(i) + ".html")));
        submit(items.back(), site.host());
    }
    if (!waitUntil([&] { return site.requests("/servlet/user") == kJobs; })) {
        std::_Exit(3);
    }
    std::quick_exit(0);
}

TEST(JobExit, ProcessEndsPromptlyAndCleanlyWhileJobsWaitOnASilentSite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileJobsWait(), testing::ExitedWithCode(0), "");
}

} // namespace
