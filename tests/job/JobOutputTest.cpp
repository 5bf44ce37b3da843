// The failure notes and the result file, without a site.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "job/FailureNote.h"
#include "job/ResultFile.h"

namespace {

struct NoteCase {
    const char* name;
    std::u16string errorText;
    std::vector<std::u16string> loginLines;
    std::vector<std::u16string> searchLines;

    // CTest lists the case by its name rather than its bytes.
    friend void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }
};

const std::u16string kLogin = u"Ошибка автаризации";
const std::u16string kSearch = u"Не известная ощибка";
const std::u16string kAgain = u"попробуйте еще раз.";

class NoteLines : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteLines, SplitsAtEveryLineBreakAndKeepsTheBlanks) {
    const NoteCase& c = GetParam();
    EXPECT_EQ(LoginNote(c.errorText).items(), c.loginLines);
    EXPECT_EQ(SearchNote(c.errorText).items(), c.searchLines);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorTexts, NoteLines,
    testing::Values(NoteCase{"OneLine",
                             u"HTTP/1.1 500 Internal Server Error",
                             {kLogin, u" HTTP/1.1 500 Internal Server Error ", kAgain},
                             {kSearch, u" HTTP/1.1 500 Internal Server Error", u" " + kAgain}},
                    NoteCase{"Empty", u"", {kLogin, u"  ", kAgain}, {kSearch, u" ", u" " + kAgain}},
                    NoteCase{"CrLf",
                             u"first\r\nsecond",
                             {kLogin, u" first", u"second ", kAgain},
                             {kSearch, u" first", u"second", u" " + kAgain}},
                    NoteCase{"LoneLf",
                             u"first\nsecond",
                             {kLogin, u" first", u"second ", kAgain},
                             {kSearch, u" first", u"second", u" " + kAgain}},
                    NoteCase{"LoneCr",
                             u"first\rsecond",
                             {kLogin, u" first", u"second ", kAgain},
                             {kSearch, u" first", u"second", u" " + kAgain}},
                    NoteCase{"EndsWithCrLf",
                             u"first\r\n",
                             {kLogin, u" first", u" ", kAgain},
                             {kSearch, u" first", u"", u" " + kAgain}},
                    NoteCase{"Russian",
                             u"Ошибка сети",
                             {kLogin, u" Ошибка сети ", kAgain},
                             {kSearch, u" Ошибка сети", u" " + kAgain}}),
    [](const testing::TestParamInfo<NoteCase>& param) { return std::string(param.param.name); });

// A page of lines of 80 letters each, megabytes for a reader to catch half-written.
LineList pageOf(char16_t letter, int lines) {
    LineList page;
    for (int line = 0; line < lines; ++line)
        page.append(std::u16string(80, letter));
    return page;
}

class ResultFileTest : public testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

    // Every name in the folder, to see that no temporary file stays behind.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            result.insert(entry.path().filename().string());
        return result;
    }

    TempFolder folder_;
};

TEST_F(ResultFileTest, LoginNoteWithEmptyErrorTextIsExactlyTheseBytes) {
    ASSERT_TRUE(WriteResultFile(pathText(file("note.html")), LoginNote(u"")));
    const std::string expected = "\xCE\xF8\xE8\xE1\xEA\xE0 \xE0\xE2\xF2\xE0\xF0\xE8\xE7\xE0\xF6\xE8\xE8\r\n"
                                 "  \r\n"
                                 "\xEF\xEE\xEF\xF0\xEE\xE1\xF3\xE9\xF2\xE5 \xE5\xF9\xE5 \xF0\xE0\xE7.\r\n";
    EXPECT_EQ(readFile(file("note.html")), expected);
}

TEST_F(ResultFileTest, SearchNoteWithCrLfInTheErrorTextHasFourLines) {
    ASSERT_TRUE(WriteResultFile(pathText(file("note.html")), SearchNote(u"Ошибка\r\nсоединения")));
    EXPECT_EQ(readFile(file("note.html")),
              russianBytes(u"Не известная ощибка\r\n Ошибка\r\nсоединения\r\n попробуйте еще раз.\r\n"));
    EXPECT_NE(readFile(file("note.html"))->find("\xCE\xF8\xE8\xE1\xEA\xE0"), std::string::npos);
}

TEST_F(ResultFileTest, WritesItemsWithCrLfAndInnerLfAsTheyStandWithoutBom) {
    LineList content;
    content.append(u"<p>Отслеживание \u2713</p>");
    content.append(u"</BODY>\n</HTML>");
    ASSERT_TRUE(WriteResultFile(pathText(file("page.html")), content));
    EXPECT_EQ(readFile(file("page.html")), russianBytes(u"<p>Отслеживание ?</p>\r\n</BODY>\n</HTML>\r\n"));
}

TEST_F(ResultFileTest, EmptyListGivesAnEmptyFile) {
    ASSERT_TRUE(WriteResultFile(pathText(file("empty.html")), LineList()));
    EXPECT_EQ(readFile(file("empty.html")), "");
}

TEST_F(ResultFileTest, TruncatesAnExistingLongerFile) {
    std::ofstream(file("old.html"), std::ios::binary) << std::string(10'000, 'x');
    ASSERT_TRUE(WriteResultFile(pathText(file("old.html")), LineList(u"short")));
    EXPECT_EQ(readFile(file("old.html")), "short\r\n");
}

TEST_F(ResultFileTest, ReportsEveryPlaceItCannotWriteAndLeavesNoTemporaryFile) {
    std::ofstream(file("plain-file"), std::ios::binary) << "x";
    std::filesystem::create_directory(file("a-folder"));
    for (const auto& path :
         {file("missing-folder") / "x.html", file("plain-file") / "x.html", file("a-folder")}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(WriteResultFile(pathText(path), LineList(u"page")));
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
    EXPECT_EQ(names(), (std::set<std::string>{"a-folder", "plain-file"}));
    EXPECT_TRUE(std::filesystem::is_empty(file("a-folder")));
}

TEST_F(ResultFileTest, IsTheOwnersOnlyAndLeavesNothingBeside) {
    ASSERT_TRUE(WriteResultFile(pathText(file("page.html")), LineList(u"first")));
    ASSERT_TRUE(WriteResultFile(pathText(file("page.html")), LineList(u"second")));
    EXPECT_EQ(readFile(file("page.html")), "second\r\n");
    EXPECT_EQ(std::filesystem::status(file("page.html")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(names(), std::set<std::string>{"page.html"});
}

// A wait that ends early (an older wait of an entry that is refreshed) may read the path while a job
// writes it: it must find the previous page or the complete new one, never a part.
TEST_F(ResultFileTest, AReaderNeverSeesAPartOfAMultiMegabytePage) {
    const LineList pages[] = {pageOf(u'a', 40'000), pageOf(u'b', 40'000)};
    const std::string bytes[] = {russianBytes(pages[0].text()), russianBytes(pages[1].text())};
    const std::u16string path = pathText(file("page.html"));
    ASSERT_TRUE(WriteResultFile(path, pages[0]));

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int round = 1; round <= 10; ++round)
            EXPECT_TRUE(WriteResultFile(path, pages[round % 2]));
        writing = false;
    });
    int reads = 0, partial = 0;
    while (writing) {
        const auto seen = readFile(file("page.html"));
        ++reads;
        if (!seen || (*seen != bytes[0] && *seen != bytes[1]))
            ++partial;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(names(), std::set<std::string>{"page.html"});
}

// Two searches of one entry may draw the same fresh name; the wait of the first to end reads it while the
// other may still be writing, and must find one page or the other, whole.
TEST_F(ResultFileTest, TwoJobsOfOneFreshNameShowTheFirstToEndAWholePage) {
    const LineList pages[] = {pageOf(u'a', 20'000), pageOf(u'b', 20'000)};
    const std::string bytes[] = {russianBytes(pages[0].text()), russianBytes(pages[1].text())};
    int reads = 0, partial = 0;
    for (int round = 0; round < 20; ++round) {
        const std::u16string path = pathText(file("page" + std::to_string(round) + ".html"));
        std::atomic<int> ended{0};
        std::vector<std::thread> writers;
        for (const LineList& content : pages)
            writers.emplace_back([&] {
                EXPECT_TRUE(WriteResultFile(path, content));
                ++ended;
            });
        while (ended == 0) {
        }
        do {
            const auto seen = readFile(file("page" + std::to_string(round) + ".html"));
            ++reads;
            if (!seen || (*seen != bytes[0] && *seen != bytes[1]))
                ++partial;
        } while (ended < 2);
        for (auto& writer : writers)
            writer.join();
    }
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(names().size(), 20u);
}

// A link planted at a fresh name in the scratch folder is replaced, never written through.
TEST_F(ResultFileTest, ALinkAtTheNameIsReplacedAndWhatItNamesIsLeftAlone) {
    TempFolder elsewhere;
    const auto target = elsewhere.path() / "precious";
    std::ofstream(target, std::ios::binary) << "keep";
    std::filesystem::create_symlink(target, file("page.html"));
    ASSERT_TRUE(WriteResultFile(pathText(file("page.html")), LineList(u"page")));
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(file("page.html")));
    EXPECT_EQ(readFile(file("page.html")), "page\r\n");
    EXPECT_EQ(std::filesystem::status(file("page.html")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(names(), std::set<std::string>{"page.html"});
}

} // namespace
