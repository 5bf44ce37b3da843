// The Excel export, read back from the archive with unzip.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../support/MarkupElements.h"
#include "../support/NonCharacterAnswer.h"
#include "history/DateTime.h"
#include "history/ItemHistory.h"
#include "list/ListCsv.h"
#include "list/ListXlsx.h"
#include "text/CharsetDecoding.h"

namespace {

namespace fs = std::filesystem;

// One member of the archive, as unzip prints it; empty when there is no such member.
std::string member(const fs::path& archive, const std::string& name) {
    const std::string command = "unzip -p '" + archive.string() + "' '" + name + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return out;
}

// The element of elements named name whose attribute has the value; one with nothing in it when none has.
MarkupElement withAttribute(std::string_view text, std::string_view name, std::string_view attribute,
                            std::string_view value) {
    for (const MarkupElement& element : elements(text, name)) {
        if (element.attribute(attribute) == value) {
            return element;
        }
    }
    return {};
}

class ListXlsx : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("list-xlsx-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        file_ = folder_ / "список.xlsx";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes rows and reads back the sheet, the shared strings and the styles.
    void write(const std::vector<ListCsvRow>& rows) {
        const auto error = writeListXlsx(file_, rows);
        ASSERT_FALSE(error) << error.message();
        sheet_ = member(file_, "xl/worksheets/sheet1.xml");
        strings_ = member(file_, "xl/sharedStrings.xml");
        styles_ = member(file_, "xl/styles.xml");
        ASSERT_FALSE(sheet_.empty()) << "no sheet read back: is unzip installed?";
    }

    MarkupElement cell(std::string_view name) const { return withAttribute(sheet_, "c", "r", name); }

    // The text of a cell that holds a shared or inline string; "" for any other.
    std::string stringIn(std::string_view name) const {
        const MarkupElement c = cell(name);
        if (c.attribute("t") == "inlineStr") {
            return std::string(elements(c.inner, "t").at(0).inner);
        }
        if (c.attribute("t") != "s") {
            return {};
        }
        const std::size_t index = std::stoul(std::string(elements(c.inner, "v").at(0).inner));
        return std::string(elements(elements(strings_, "si").at(index).inner, "t").at(0).inner);
    }

    // The cell's style: its xf element of cellXfs.
    MarkupElement styleOf(std::string_view name) const {
        const std::string s = cell(name).attribute("s");
        return s.empty() ? MarkupElement{}
                         : elements(elements(styles_, "cellXfs").at(0).inner, "xf").at(std::stoul(s));
    }

    std::string formatCodeOf(std::string_view name) const {
        return withAttribute(styles_, "numFmt", "numFmtId", styleOf(name).attribute("numFmtId"))
            .attribute("formatCode");
    }

    fs::path folder_;
    fs::path file_;
    std::string sheet_, strings_, styles_;
};

TEST_F(ListXlsx, HoldsTextAsTextDatesAsDatesAndAFrozenFilteredHeader) {
    write({{.identifier = u"10100012345674",
            .state = u"готово",
            .checkedAt = u"16.12.2026 09:41:05",
            .reason = u"",
            .note = u"=2+2 заказ <17> & «Ромашка»",
            .operation = u"Обработка, Прибыло в сортировочный центр",
            .operationAt = history::DateTime{2026, 12, 4, 18, 0, 0},
            .codAmount = u"1500.00"},
           {u"=1+1", u"ошибка", u"", u"Не известная ощибка: 500"}});

    for (const auto& [at, expected] :
         std::vector<std::pair<std::string, std::string>>{{"A1", "Идентификатор"},
                                                          {"B1", "Заметка"},
                                                          {"K1", "Состояние платежа"},
                                                          {"A2", "10100012345674"},
                                                          {"B2", "=2+2 заказ &lt;17&gt; &amp; «Ромашка»"},
                                                          {"G2", "Обработка, Прибыло в сортировочный центр"},
                                                          {"J2", "1500.00"},
                                                          {"A3", "=1+1"},
                                                          {"E3", "Не известная ощибка: 500"}}) {
        EXPECT_EQ(stringIn(at), expected) << at;
    }
    EXPECT_EQ(sheet_.find("<f>"), std::string::npos) << "no text became a formula";
    EXPECT_TRUE(cell("B3").open.empty()) << "no note, no cell";

    // Excel's serial date: days since 30.12.1899, the time of day as the fraction.
    const auto serial = [](const history::DateTime& when) {
        return static_cast<double>(when.wallSeconds()) / 86'400 + 25'569;
    };
    struct DateCell {
        std::string cell;
        double value;
        std::string format;
    };
    for (const auto& date : {DateCell{"H2", serial({2026, 12, 4, 18, 0, 0}), "dd.mm.yyyy hh:mm"},
                             DateCell{"D2", serial({2026, 12, 16, 9, 41, 5}), "dd.mm.yyyy hh:mm:ss"}}) {
        const MarkupElement c = cell(date.cell);
        EXPECT_EQ(c.attribute("t"), "") << date.cell << " is a number";
        ASSERT_EQ(elements(c.inner, "v").size(), 1u) << date.cell << ": " << sheet_;
        EXPECT_NEAR(std::stod(std::string(elements(c.inner, "v")[0].inner)), date.value, 1e-6) << date.cell;
        EXPECT_EQ(formatCodeOf(date.cell), date.format) << date.cell;
    }

    const auto fonts = elements(elements(styles_, "fonts").at(0).inner, "font");
    EXPECT_NE(fonts.at(std::stoul(styleOf("A1").attribute("fontId"))).inner.find("<b/>"), std::string::npos);
    const MarkupElement pane = elements(sheet_, "pane").at(0);
    EXPECT_EQ(pane.attribute("ySplit"), "1");
    EXPECT_EQ(pane.attribute("state"), "frozen");
    EXPECT_EQ(elements(sheet_, "autoFilter").at(0).attribute("ref"), "A1:L3");
    EXPECT_GE(std::stod(withAttribute(sheet_, "col", "min", "1").attribute("width")), 16)
        << "wide enough for a 14-digit identifier";
}

// The site's texts as the history reader gives them, in both exports: each non-character is a U+FFFD.
TEST_F(ListXlsx, TheSitesNonCharactersReachNeitherTheWorkbookNorTheCsv) {
    const history::ItemHistory read =
        history::readHistory(decodeAnswerBody(kNonCharacterAnswer, "text/html; charset=utf-8"));
    ASSERT_EQ(read.operations.size(), 1u);
    const history::Operation& latest = read.operations[0];
    const std::vector<ListCsvRow> rows{{.identifier = u"RA644010060RU",
                                        .state = u"готово",
                                        .checkedAt = u"",
                                        .reason = u"",
                                        .operation = latest.operation + u", " + latest.attribute,
                                        .place = latest.place}};
    write(rows);
    EXPECT_EQ(stringIn("G2"), "Приём\uFFFD, \uFFFD Единичный\uFFFD");
    EXPECT_EQ(stringIn("I2"), "Москва\uFFFD\uFFFD\uFFFD\uFFFD");
    const std::string csv = listCsv(rows);
    for (const std::string& nonCharacter : kNonCharactersOfTheAnswer) {
        EXPECT_EQ(sheet_.find(nonCharacter), std::string::npos);
        EXPECT_EQ(strings_.find(nonCharacter), std::string::npos);
        EXPECT_EQ(csv.find(nonCharacter), std::string::npos);
    }
}

TEST_F(ListXlsx, ReplacesTheOldFileAndLeavesNothingElse) {
    write({{u"RA123456785RU", u"готово", u"", u""}});
    write({{u"RA123456786RU", u"готово", u"", u""}});
    EXPECT_EQ(stringIn("A2"), "RA123456786RU");
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<fs::path>{"список.xlsx"});
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ListXlsx, AFolderThatCannotBeWrittenIsAnErrorInWords) {
    const auto error = writeListXlsx(folder_ / "missing" / "list.xlsx", {{u"RA123456785RU", u"", u"", u""}});
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(error.message().empty());
    EXPECT_TRUE(fs::is_empty(folder_));
}

} // namespace
