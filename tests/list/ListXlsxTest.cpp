// The Excel export, read back from the archive with unzip.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "history/DateTime.h"
#include "list/ListXlsx.h"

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

// The first submatch of pattern in text, or "" when it does not occur.
std::string find(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// The n-th (0-based) element named tag in text, whole.
std::string nth(const std::string& text, const std::string& tag, int n) {
    const std::regex element("<" + tag + "\\b[^>]*?(/>|>[\\s\\S]*?</" + tag + ">)");
    auto it = std::sregex_iterator(text.begin(), text.end(), element);
    for (; it != std::sregex_iterator() && n > 0; ++it, --n) {
    }
    return it == std::sregex_iterator() ? std::string() : it->str();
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

    // The text of a cell that holds a shared or inline string; "" for any other.
    std::string textOf(const std::string& cell) const {
        const std::string c = find(sheet_, "(<c r=\"" + cell + "\"[^>]*>[\\s\\S]*?</c>)");
        if (c.find("t=\"inlineStr\"") != std::string::npos) {
            return find(c, "<t[^>]*>([^<]*)</t>");
        }
        if (c.find("t=\"s\"") == std::string::npos) {
            return {};
        }
        return find(nth(strings_, "si", std::stoi(find(c, "<v>(\\d+)</v>"))), "<t[^>]*>([^<]*)</t>");
    }

    // The cell's style, resolved to its xf element of cellXfs.
    std::string styleOf(const std::string& cell) const {
        const std::string s = find(sheet_, "<c r=\"" + cell + "\" s=\"(\\d+)\"");
        return s.empty() ? std::string() : nth(nth(styles_, "cellXfs", 0), "xf", std::stoi(s));
    }

    std::string formatCodeOf(const std::string& cell) const {
        const std::string id = find(styleOf(cell), "numFmtId=\"(\\d+)\"");
        return find(styles_, "<numFmt numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\"");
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
            .operation = u"Обработка, Прибыло в сортировочный центр",
            .operationAt = history::DateTime{2026, 12, 4, 18, 0, 0},
            .codAmount = u"1500.00"},
           {u"=1+1", u"ошибка", u"", u"Не известная ощибка: 500"}});

    for (const auto& [cell, expected] :
         std::vector<std::pair<std::string, std::string>>{{"A1", "Идентификатор"},
                                                          {"J1", "Состояние платежа"},
                                                          {"A2", "10100012345674"},
                                                          {"F2", "Обработка, Прибыло в сортировочный центр"},
                                                          {"I2", "1500.00"},
                                                          {"A3", "=1+1"},
                                                          {"D3", "Не известная ощибка: 500"}}) {
        EXPECT_EQ(textOf(cell), expected) << cell;
    }
    EXPECT_EQ(sheet_.find("<f>"), std::string::npos) << "no text became a formula";

    // Excel's serial date: days since 30.12.1899, the time of day as the fraction.
    const auto serial = [](const history::DateTime& when) {
        return static_cast<double>(when.wallSeconds()) / 86'400 + 25'569;
    };
    struct DateCell {
        std::string cell;
        double value;
        std::string format;
    };
    for (const auto& date : {DateCell{"G2", serial({2026, 12, 4, 18, 0, 0}), "dd.mm.yyyy hh:mm"},
                             DateCell{"C2", serial({2026, 12, 16, 9, 41, 5}), "dd.mm.yyyy hh:mm:ss"}}) {
        const std::string value = find(sheet_, "<c r=\"" + date.cell + "\" s=\"\\d+\"><v>([0-9.]+)</v>");
        ASSERT_FALSE(value.empty()) << date.cell << " is not a number: " << sheet_;
        EXPECT_NEAR(std::stod(value), date.value, 1e-6) << date.cell;
        EXPECT_EQ(formatCodeOf(date.cell), date.format) << date.cell;
    }

    const std::string boldFont =
        nth(nth(styles_, "fonts", 0), "font", std::stoi(find(styleOf("A1"), "fontId=\"(\\d+)\"")));
    EXPECT_NE(boldFont.find("<b/>"), std::string::npos) << boldFont;
    EXPECT_TRUE(std::regex_search(sheet_, std::regex("<pane ySplit=\"1\"[^>]*state=\"frozen\"")));
    EXPECT_NE(sheet_.find("<autoFilter ref=\"A1:J3\"/>"), std::string::npos);
    EXPECT_GE(std::stod(find(sheet_, "<col min=\"1\" max=\"1\" width=\"([0-9.]+)\"")), 16)
        << "wide enough for a 14-digit identifier";
}

TEST_F(ListXlsx, ReplacesTheOldFileAndLeavesNothingElse) {
    write({{u"RA123456785RU", u"готово", u"", u""}});
    write({{u"RA123456786RU", u"готово", u"", u""}});
    EXPECT_EQ(textOf("A2"), "RA123456786RU");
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
