// Worker threads are reused: a worker runs on a thread whose worker has ended, workers that run at once
// each have a thread, and a job on a reused thread finds nothing of the job that ran there before.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include "../support/RecordingServer.h"
#include "JobTestSupport.h"
#include "job/WorkerThread.h"
#include "page/ResultPage.h"
#include "text/TextRules.h"

namespace {

class FunctionWorker : public WorkerThread {
public:
    explicit FunctionWorker(std::function<void()> body) : body_(std::move(body)) {}

protected:
    void Execute() override { body_(); }

private:
    std::function<void()> body_;
};

void startWorker(std::function<void()> body) {
    WorkerThread::Start(std::make_unique<FunctionWorker>(std::move(body)));
}

// The threads waiting for a worker once the one that is running now has ended and gone back to wait.
std::size_t idleAfterOneMore(std::size_t idleBefore) {
    return idleBefore == 0 ? 1 : idleBefore;
}

TEST(ThreadReuse, AWorkerStartedAfterAnotherHasEndedRunsOnItsThread) {
    const std::size_t idleBefore = WorkerThread::IdleThreads();
    std::atomic<std::thread::id> first{};
    startWorker([&] { first = std::this_thread::get_id(); });
    ASSERT_TRUE(waitUntil([&] { return WorkerThread::IdleThreads() == idleAfterOneMore(idleBefore); }));
    const std::size_t created = WorkerThread::ThreadsCreated();

    std::atomic<std::thread::id> second{};
    startWorker([&] { second = std::this_thread::get_id(); });
    ASSERT_TRUE(waitUntil([&] { return second.load() != std::thread::id(); }));
    EXPECT_EQ(second.load(), first.load());
    EXPECT_EQ(WorkerThread::ThreadsCreated(), created);
}

TEST(ThreadReuse, WorkersThatRunAtOnceEachHaveAThreadOfTheirOwn) {
    // Each worker waits until all have started, which only threads of their own can do.
    constexpr int kWorkers = 16;
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::vector<std::thread::id> threads(kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        startWorker([&, i] {
            threads[static_cast<std::size_t>(i)] = std::this_thread::get_id();
            ++started;
            while (started.load() < kWorkers) {
                std::this_thread::yield();
            }
            ++ended;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return ended.load() == kWorkers; }));
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), std::size_t{kWorkers});
}

// --- A job on a reused thread ---------------------------------------------------------------------------

const std::u16string kAnswer = u"<form>\r\n"
                               u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\n"
                               u"<p>Информация предоставлена</p>\r\n"
                               u"</form>\r\n";

std::string iso2022jp(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ISO-2022-JP", &status);
    std::string bytes(text.size() * 8 + 16, '\0');
    const auto length = ucnv_fromUChars(converter, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                        text.data(), static_cast<std::int32_t>(text.size()), &status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status));
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

std::string keptAliveAnswer(const std::string& fields, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + fields +
           "Content-Type: text/html; charset=iso-2022-jp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: keep-alive\r\n\r\n" + body;
}

class NoDetails : public CodDetailsSource {
public:
    RequestResult GetCodDetails() override { return {false, u"not asked for"}; }
};

// Runs one job and waits until its worker has let go of the item and its thread waits again.
void runJobToTheEnd(const std::u16string& host, const std::filesystem::path& file) {
    const std::size_t idleBefore = WorkerThread::IdleThreads();
    std::weak_ptr<TBarcods> watch;
    {
        const auto item = makeItem(u"RA123456789RU", file);
        watch = item;
        submit(item, host);
    }
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    ASSERT_TRUE(waitUntil([&] { return WorkerThread::IdleThreads() == idleAfterOneMore(idleBefore); }));
}

// The first job's site sets a cookie, keeps both its connections open and leaves its last answer in the
// middle of a shift state of its charset; the second job, on the same thread, sends no cookie, opens
// connections of its own and decodes its answers in that charset as on a fresh thread.
TEST(ThreadReuse, AJobOnAReusedThreadSeesNothingOfThePreviousJob) {
    RecordingServer server;
    server.script(keptAliveAnswer("Set-Cookie: session=first-job; Path=/\r\n", "<html>\x1b$B"));
    server.script(keptAliveAnswer("", "<p>\x1b$B"));
    server.script(keptAliveAnswer("", "<html>"));
    server.script(keptAliveAnswer("", iso2022jp(kAnswer)));
    const std::u16string host = text::fromUtf8(server.host());
    TempFolder folder;

    runJobToTheEnd(host, folder.path() / "first.html");
    const std::size_t created = WorkerThread::ThreadsCreated();
    runJobToTheEnd(host, folder.path() / "second.html");
    EXPECT_EQ(WorkerThread::ThreadsCreated(), created); // the second job ran on the first one's thread

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[1].bytes.find("\r\nCookie: session=first-job\r\n"), std::string::npos);
    for (const std::size_t second : {2u, 3u}) {
        EXPECT_EQ(requests[second].bytes.find("Cookie:"), std::string::npos) << requests[second].bytes;
        EXPECT_EQ(requests[second].connection, second); // a connection of its own
    }
    EXPECT_TRUE(server.closedByPeer(0));
    EXPECT_TRUE(server.closedByPeer(1));

    NoDetails details;
    const PageResult page = BuildResultPage(LineList(kAnswer), host, details);
    EXPECT_EQ(readFile(folder.path() / "second.html"), russianBytes(page.page.text()));
}

} // namespace
