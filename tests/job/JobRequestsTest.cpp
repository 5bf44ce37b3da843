// The window's requests for jobs without a window: waiting under MaxJobs, held for the keychain,
// refused, replaced, promoted and cancelled, against a scripted loopback site.
#include "job/JobRequests.h"

#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "ScriptedSite.h"
#include "text/TextRules.h"

namespace {

const std::string kLoginPath = "/servlet/user";
const std::string kSearchPath = "/servlet/track_post_item";

class JobRequestsTest : public testing::Test {
protected:
    JobRequestsTest() {
        const std::string page =
            ScriptedSite::page("HTTP/1.0 200 OK", "text/html; charset=utf-8",
                               text::toUtf8(u"<form>\r\n<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\n</form>\r\n"));
        site_.answer(kLoginPath, {page});
        site_.answer(kSearchPath, {page});
    }

    JobCredentials credentials() const {
        JobCredentials credentials;
        credentials.Host = site_.host();
        credentials.Login = u"abcd";
        credentials.Password = u"Secret12";
        return credentials;
    }

    // A new item, queued, with its own result file.
    std::shared_ptr<TBarcods> request(const std::string& name, std::size_t maxJobs,
                                      const JobCredentials& with) {
        auto item = makeItem(u"RA123456789RU", folder_.path() / (name + ".html"));
        item->Status.store(bsQueued);
        requests_.Request(item, item->Barcode, maxJobs, with);
        return item;
    }

    static bool endedAs(const TBarcods& item, std::int32_t status) {
        return item.LatestJob && item.LatestJob->Status.load(std::memory_order_acquire) == status;
    }

    TempFolder folder_;
    ScriptedSite site_;
    JobRequests requests_;
};

TEST_F(JobRequestsTest, AtMostMaxJobsRunAndAPromotedOneGoesFirst) {
    site_.hold(kSearchPath);
    const auto first = request("first", 1, credentials());
    const auto second = request("second", 1, credentials());
    const auto third = request("third", 1, credentials());
    ASSERT_TRUE(waitUntil([&] { return site_.requests(kSearchPath) == 1; }));
    EXPECT_FALSE(requests_.IsWaiting(*first));
    EXPECT_TRUE(requests_.IsWaiting(*second));
    EXPECT_TRUE(requests_.IsWaiting(*third));

    EXPECT_TRUE(requests_.Promote(*third));
    site_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return endedAs(*first, bsDone) && endedAs(*third, bsDone); }));
    ASSERT_TRUE(waitUntil([&] { return endedAs(*second, bsDone); }));
    EXPECT_EQ(site_.requests(kSearchPath), 3u);
    EXPECT_FALSE(requests_.Promote(*second)); // nothing waits any more
}

TEST_F(JobRequestsTest, ANewerRequestReplacesTheWaitingOneWhichEndsFailedWithoutAFile) {
    site_.hold(kSearchPath);
    request("running", 1, credentials());
    ASSERT_TRUE(waitUntil([&] { return site_.requests(kSearchPath) == 1; }));
    auto item = makeItem(u"RA123456789RU", folder_.path() / "older.html");
    requests_.Request(item, item->Barcode, 1, credentials());
    const std::shared_ptr<const TJobEnd> older = item->LatestJob;
    item->FileName = pathText(folder_.path() / "newer.html");
    requests_.Request(item, item->Barcode, 1, credentials());
    EXPECT_EQ(older->Status.load(), bsFailed);
    site_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return endedAs(*item, bsDone); }));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "newer.html"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "older.html"));
}

TEST_F(JobRequestsTest, CancelledRequestsEndFailedAndRunningJobsGoOn) {
    site_.hold(kSearchPath);
    const auto running = request("running", 1, credentials());
    ASSERT_TRUE(waitUntil([&] { return site_.requests(kSearchPath) == 1; }));
    const auto one = request("one", 1, credentials());
    const auto other = request("other", 1, credentials());
    requests_.Cancel(*one);
    EXPECT_TRUE(endedAs(*one, bsFailed));
    EXPECT_FALSE(requests_.IsWaiting(*one));
    requests_.CancelAll();
    EXPECT_TRUE(endedAs(*other, bsFailed));
    site_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return endedAs(*running, bsDone); }));
    EXPECT_EQ(site_.requests(kSearchPath), 1u);
}

TEST_F(JobRequestsTest, HeldForTheKeychainUntilReleasedOrDropped) {
    JobCredentials pending = credentials();
    pending.Password.clear();
    pending.refusal = u"keychain has not answered";
    pending.keychainPending = true;
    const auto held = request("held", 0, pending);
    const auto dropped = request("dropped", 0, pending);
    EXPECT_TRUE(requests_.HasHeld());
    EXPECT_TRUE(requests_.IsWaiting(*held));
    EXPECT_FALSE(isFinal(held->LatestJob->Status.load()));
    EXPECT_EQ(site_.requests(kLoginPath), 0u);

    requests_.Cancel(*dropped);
    EXPECT_TRUE(endedAs(*dropped, bsFailed));
    requests_.ReleaseHeld(0, credentials());
    EXPECT_FALSE(requests_.HasHeld());
    ASSERT_TRUE(waitUntil([&] { return endedAs(*held, bsDone); }));

    const auto atClose = request("close", 0, pending);
    requests_.DropHeld();
    EXPECT_TRUE(endedAs(*atClose, bsFailed));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "close.html"));
}

TEST_F(JobRequestsTest, ARefusedRequestFailsAtOnceWithItsNoteAndSendsNothing) {
    JobCredentials refused;
    refused.refusal = u"Нет настроек";
    const auto item = request("refused", 1, refused);
    ASSERT_TRUE(waitUntil([&] { return endedAs(*item, bsFailed); }));
    const auto note = readFile(folder_.path() / "refused.html");
    ASSERT_TRUE(note);
    EXPECT_NE(note->find(russianBytes(u"Нет настроек")), std::string::npos);
    EXPECT_EQ(site_.requests(kLoginPath), 0u);
}

// The window shows these in its exception box: the interface's words, not the system call's.
TEST(StartFailureText, SaysWhyASearchDidNotStartInRussian) {
    const std::system_error noThread(EAGAIN, std::generic_category(), "pthread_create");
    const std::system_error refused(EPERM, std::generic_category(), "pthread_create");
    const std::bad_alloc noMemory;
    const std::runtime_error other("сбой");
    struct Case {
        const std::exception& error;
        std::string text;
    };
    for (const auto& c : {
             Case{noThread, "Поиск не запущен: системе не хватает ресурсов на ещё один поток. Уменьшите "
                            "число поисков одновременно в настройках."},
             Case{refused, "Поиск не запущен: система не дала запустить поток (код ошибки 1)."},
             Case{noMemory, "Поиск не запущен: не хватает памяти."},
             Case{other, "Поиск не запущен: сбой"},
         })
        EXPECT_EQ(StartFailureText(c.error), c.text);
}

} // namespace
