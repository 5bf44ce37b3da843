// Whole jobs against a scripted loopback site.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "ScriptedSite.h"
#include "job/thloadrpo.h"
#include "page/ResultPage.h"
#include "text/TextRules.h"

namespace {

const std::string kLoginPath = "/servlet/user";
const std::string kSearchPath = "/servlet/track_post_item";
const std::string kDetailsPath = "/servlet/ESPPTrackingServlet";

std::string utf8Page(const std::u16string& body) {
    return ScriptedSite::page("HTTP/1.0 200 OK", "text/html; charset=utf-8", text::toUtf8(body));
}

// A result block with a character that windows-1251 lacks (a check mark).
const std::u16string kAnswer = u"<form>\r\n"
                               u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b> \u2713\r\n"
                               u"<p>Информация предоставлена</p>\r\n"
                               u"</form>\r\n";

class NoDetails : public CodDetailsSource {
public:
    RequestResult GetCodDetails() override { return {false, u"not asked for"}; }
};

std::string expectedPage(const std::u16string& answer, const std::u16string& host) {
    NoDetails details;
    const PageResult page = BuildResultPage(LineList(answer), host, details);
    return russianBytes(page.page.text());
}

class JobTest : public testing::Test {
protected:
    JobTest() {
        site_.answer(kLoginPath, {utf8Page(u"<html>Добро пожаловать</html>")});
        site_.answer(kSearchPath, {utf8Page(kAnswer)});
    }

    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

    // Submits a job for a new item writing to name and waits until it has ended.
    std::shared_ptr<TBarcods> runJob(const std::filesystem::path& path, SiteClientLimits limits = {}) {
        auto item = makeItem(u"RA123456789RU", path);
        const auto job = submit(item, site_.host(), limits);
        EXPECT_TRUE(waitUntil([&] { return ended(*item, *job); }));
        return item;
    }

    TempFolder folder_;
    ScriptedSite site_;
};

TEST_F(JobTest, DoneJobWritesThePageInWindows1251WithCrLfAndNoBom) {
    const auto item = runJob(file("done.html"));
    EXPECT_EQ(item->Status.load(), bsDone);
    const auto bytes = readFile(file("done.html"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expectedPage(kAnswer, site_.host()));
    EXPECT_EQ(bytes->rfind("<!DOCTYPE", 0), 0u);
    EXPECT_NE(bytes->find(russianBytes(u"\r\n<b>РЕЗУЛЬТАТЫ ПОИСКА</b> ?\r\n")), std::string::npos);
    EXPECT_EQ(bytes->substr(bytes->size() - 11), "</SCRIPT>\r\n");
}

// The answers are read for the item's history and its cash-on-delivery state, on the job's thread; a
// failed job brings nothing.
TEST_F(JobTest, ADoneJobBringsTheHistoryAndTheCashOnDeliveryState) {
    site_.answer(kSearchPath,
                 {utf8Page(u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\n"
                           u"<table><tr class=row_HEADER_dark><td>Дата</td><td>Операция</td></tr>\r\n"
                           u"<tr><td>01.02.2026 10:00</td><td>Приём</td></tr>\r\n"
                           u"<tr><td>03.02.2026 12:30</td><td>Вручение</td></tr></table>\r\n"
                           u"Сумма наложенного платежа: 100 руб.\r\n")});
    site_.answer(kDetailsPath, {utf8Page(u"<table><tr><td>Сумма</td><td>100,00</td></tr>"
                                         u"<tr><td>Состояние</td><td>Выплачен</td></tr></table>")});
    auto item = makeItem(u"RA123456789RU", file("found.html"));
    const auto job = submit(item, site_.host(), {});
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *job); }));
    ASSERT_EQ(job->Status.load(), bsDone);
    ASSERT_TRUE(job->Findings);
    ASSERT_EQ(job->Findings->History.operations.size(), 2u);
    EXPECT_EQ(job->Findings->History.latest()->operation, u"Вручение");
    EXPECT_EQ(job->Findings->Cod, (history::CodState{u"100,00", u"Выплачен", 10'000}));

    site_.answer(kSearchPath, {ScriptedSite::page("HTTP/1.0 404 Not Found", "text/html", "")});
    const auto failed = submit(item, site_.host(), {});
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *failed); }));
    EXPECT_EQ(failed->Status.load(), bsFailed);
    EXPECT_FALSE(failed->Findings);
}

struct FailureCase {
    const char* name;
    std::map<std::string, std::vector<std::string>> answers;
    std::u16string note;
    std::size_t searches;

    // CTest lists the case by its name rather than its bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class JobFailure : public JobTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(JobFailure, WritesTheNoteAndEndsFailed) {
    for (const auto& [path, answers] : GetParam().answers) {
        site_.answer(path, answers);
    }
    const auto item = runJob(file("failed.html"));
    EXPECT_EQ(item->Status.load(), bsFailed);
    EXPECT_EQ(readFile(file("failed.html")), russianBytes(GetParam().note));
    EXPECT_EQ(site_.requests(kSearchPath), GetParam().searches);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, JobFailure,
    testing::Values(
        FailureCase{
            "Login",
            {{kLoginPath, {ScriptedSite::page("HTTP/1.0 500 Internal Server Error", "text/html", "")}}},
            u"Ошибка автаризации\r\n HTTP/1.0 500 Internal Server Error \r\nпопробуйте еще раз.\r\n",
            0},
        FailureCase{"SearchInTheSecondAttempt",
                    {{kSearchPath,
                      {utf8Page(u"<b>Авторизация</b>"),
                       ScriptedSite::page("HTTP/1.0 404 Not Found", "text/html", "")}}},
                    u"Не известная ощибка\r\n HTTP/1.0 404 Not Found\r\n попробуйте еще раз.\r\n",
                    2},
        FailureCase{
            "Details",
            {{kSearchPath,
              {utf8Page(u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\nСумма наложенного платежа: 100 руб.\r\n")}},
             {kDetailsPath, {ScriptedSite::page("HTTP/1.1 503 Service Unavailable", "text/html", "")}}},
            u"Не известная ощибка\r\n HTTP/1.1 503 Service Unavailable\r\n попробуйте еще раз.\r\n",
            1}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(JobTest, SilentSiteEndsTheJobFailedWithTheLoginNote) {
    site_.hold(kLoginPath);
    const auto item = runJob(file("silent.html"), SiteClientLimits{std::chrono::milliseconds(2'000),
                                                                   std::chrono::milliseconds(200)});
    EXPECT_EQ(item->Status.load(), bsFailed);
    const auto bytes = readFile(file("silent.html"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->rfind(russianBytes(u"Ошибка автаризации\r\n "), 0), 0u);
    EXPECT_TRUE(bytes->ends_with(russianBytes(u" \r\nпопробуйте еще раз.\r\n")));
    EXPECT_EQ(site_.requests(kSearchPath), 0u);
}

TEST_F(JobTest, UnwritableFolderEndsTheJobFailedWithoutAFile) {
    std::ofstream(file("plain-file"), std::ios::binary) << "x";
    for (const auto& path : {file("missing-folder") / "x.html", file("plain-file") / "x.html"}) {
        SCOPED_TRACE(path.string());
        const auto item = runJob(path);
        EXPECT_EQ(item->Status.load(), bsFailed);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(JobTest, NewFileNameWhileTheJobRunsDoesNotRedirectIt) {
    site_.hold(kSearchPath);
    auto item = makeItem(u"RA123456789RU", file("first.html"));
    submit(item, site_.host());
    ASSERT_TRUE(waitUntil([&] { return site_.requests(kSearchPath) == 1; }));
    item->FileName = pathText(file("second.html"));
    site_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return isFinal(item->Status.load(std::memory_order_acquire)); }));
    EXPECT_EQ(item->Status.load(), bsDone);
    EXPECT_EQ(readFile(file("first.html")), expectedPage(kAnswer, site_.host()));
    EXPECT_FALSE(std::filesystem::exists(file("second.html")));
}

TEST_F(JobTest, JobOutlivesTheEntrysHoldAndThenReleasesTheItem) {
    site_.hold(kSearchPath);
    auto item = makeItem(u"RA123456789RU", file("dropped.html"));
    submit(item, site_.host());
    const std::weak_ptr<TBarcods> watch = item;
    ASSERT_TRUE(waitUntil([&] { return site_.requests(kSearchPath) == 1; }));
    item.reset(); // the entry is deleted
    EXPECT_FALSE(watch.expired());
    site_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    EXPECT_EQ(readFile(file("dropped.html")), expectedPage(kAnswer, site_.host()));
}

// Two jobs for one item against two sites, so that either can be made to end first.
class NewerJobTest : public JobTest {
protected:
    NewerJobTest() {
        slow_.answer(kLoginPath, {utf8Page(u"<html></html>")});
        slow_.answer(kSearchPath, {utf8Page(kAnswer)});
        slow_.hold(kSearchPath);
    }

    std::shared_ptr<const TJobEnd> startJob(const std::shared_ptr<TBarcods>& item, const ScriptedSite& site,
                                            const std::string& name) {
        item->FileName = pathText(file(name));
        return submit(item, site.host());
    }

    ScriptedSite slow_;
};

TEST_F(NewerJobTest, OlderJobEndingLastLeavesTheNewerOnesPageAndEnd) {
    auto item = makeItem(u"RA123456789RU", file("unused.html"));
    const auto older = startJob(item, slow_, "older.html");
    ASSERT_TRUE(waitUntil([&] { return slow_.requests(kSearchPath) == 1; }));
    const auto newer = startJob(item, site_, "newer.html");
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *newer); }));
    EXPECT_FALSE(isFinal(older->Status.load(std::memory_order_acquire)));
    EXPECT_EQ(readFile(file("newer.html")), expectedPage(kAnswer, site_.host()));
    EXPECT_FALSE(std::filesystem::exists(file("older.html")));

    slow_.release(kSearchPath);
    ASSERT_TRUE(
        waitUntil([&] { return std::filesystem::exists(file("older.html")) && item.use_count() == 1; }));
    EXPECT_EQ(older->Status.load(), bsDone);
    EXPECT_EQ(newer->Status.load(), bsDone);
    EXPECT_EQ(item->Status.load(), bsDone);
    EXPECT_EQ(readFile(file("newer.html")), expectedPage(kAnswer, site_.host()));
}

// What a view that waits for the older job sees: the newer job's end is not the older one's, whose file
// does not exist yet; the older job's own end comes with its complete file.
TEST_F(NewerJobTest, EachJobsEndIsItsOwn) {
    auto item = makeItem(u"RA123456789RU", file("unused.html"));
    const std::shared_ptr<const TJobEnd> older = startJob(item, slow_, "older.html");
    EXPECT_EQ(item->LatestJob, older);
    ASSERT_TRUE(waitUntil([&] { return slow_.requests(kSearchPath) == 1; }));
    const std::shared_ptr<const TJobEnd> newerEnd = startJob(item, site_, "newer.html");
    EXPECT_EQ(item->LatestJob, newerEnd);
    ASSERT_NE(older, newerEnd);
    ASSERT_TRUE(waitUntil([&] { return newerEnd->Status.load(std::memory_order_acquire) == bsDone; }));
    EXPECT_TRUE(ended(*item, *newerEnd));
    EXPECT_FALSE(isFinal(older->Status.load(std::memory_order_acquire)));
    EXPECT_FALSE(std::filesystem::exists(file("older.html")));

    slow_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return older->Status.load(std::memory_order_acquire) == bsDone; }));
    EXPECT_EQ(readFile(file("older.html")), expectedPage(kAnswer, slow_.host()));
    EXPECT_EQ(newerEnd->Status.load(), bsDone);
}

TEST_F(NewerJobTest, OlderJobEndingFirstLeavesTheNewerOneAwaited) {
    auto item = makeItem(u"RA123456789RU", file("unused.html"));
    const auto older = startJob(item, site_, "older.html");
    const auto newer = startJob(item, slow_, "newer.html");
    // Only the older job's own end: the item shows whichever job stored last, the newer one's start too.
    ASSERT_TRUE(waitUntil([&] { return isFinal(older->Status.load(std::memory_order_acquire)); }));
    EXPECT_FALSE(isFinal(newer->Status.load(std::memory_order_acquire)));
    EXPECT_FALSE(std::filesystem::exists(file("newer.html")));

    ASSERT_TRUE(waitUntil([&] { return slow_.requests(kSearchPath) == 1; }));
    slow_.release(kSearchPath);
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *newer); }));
    EXPECT_EQ(item->Status.load(), bsDone);
    EXPECT_EQ(readFile(file("newer.html")), expectedPage(kAnswer, slow_.host()));
}

TEST_F(JobTest, ARefusedJobSendsNothingAndWritesTheLoginNoteWithTheReason) {
    auto item = makeItem(u"RA123456789RU", file("refused.html"));
    item->Status.store(bsQueued);
    const std::shared_ptr<TJobEnd> job = NewLatestJob(*item);
    loadrpo::StartRefused({.Barcode = u"RA123456789RU",
                           .Reason = u"Нет настроек",
                           .Item = item,
                           .ResultPath = item->FileName,
                           .End = job});
    ASSERT_TRUE(waitUntil([&] { return ended(*item, *job); }));
    EXPECT_EQ(item->Status.load(), bsFailed);
    EXPECT_EQ(readFile(file("refused.html")),
              russianBytes(u"Ошибка автаризации\r\n Нет настроек \r\nпопробуйте еще раз.\r\n"));
    EXPECT_EQ(site_.requests(kLoginPath), 0u);
}

TEST(JobStart, RefusesAMissingItemOrEndRecord) {
    EXPECT_THROW(
        loadrpo::Start(
            {.Barcode = u"RA123456789RU", .Host = u"127.0.0.1:1", .End = std::make_shared<TJobEnd>()}),
        std::invalid_argument);
    EXPECT_THROW(
        loadrpo::Start(
            {.Barcode = u"RA123456789RU", .Host = u"127.0.0.1:1", .Item = std::make_shared<TBarcods>()}),
        std::invalid_argument);
}

} // namespace
