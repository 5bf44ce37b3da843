// The cash on delivery's amount in both exports as a number a spreadsheet sums, read back from the written
// workbook through libzip and libxml2, and from the CSV's bytes.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include "TempFolder.h"
#include "list/ListCsv.h"
#include "list/ListXlsx.h"
#include "list/WorkbookSheet.h"
#include "text/TextRules.h"

namespace {

namespace fs = std::filesystem;

// One member of the archive; empty when there is none.
std::string member(const fs::path& archive, const char* name) {
    int error = 0;
    const std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error),
                                                             &zip_discard);
    if (!zip) {
        return {};
    }
    zip_stat_t stat;
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip.get(), name, 0), &zip_fclose);
    if (!file || zip_stat(zip.get(), name, 0, &stat) != 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_fread(file.get(), bytes.data(), stat.size);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// A member read as XML, asked in XPath with the spreadsheet's namespace as "m".
class XmlDocument {
public:
    explicit XmlDocument(const std::string& bytes)
        : doc_(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET),
               &xmlFreeDoc),
          context_(doc_ ? xmlXPathNewContext(doc_.get()) : nullptr, &xmlXPathFreeContext) {
        if (context_) {
            xmlXPathRegisterNs(context_.get(), reinterpret_cast<const xmlChar*>("m"),
                               reinterpret_cast<const xmlChar*>(
                                   "http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        }
    }

    bool read() const { return context_ != nullptr; }

    // The string value of the expression ("" where it selects nothing).
    std::string text(const std::string& expression) const {
        const std::string wrapped = "string(" + expression + ")";
        const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(wrapped.c_str()), context_.get()),
            &xmlXPathFreeObject);
        return result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "";
    }

private:
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context_;
};

ListCsvRow withAmount(std::u16string identifier, std::u16string text, std::optional<std::int64_t> kopecks) {
    ListCsvRow row{std::move(identifier), u"готово", u"", u""};
    row.codAmount = std::move(text);
    row.codState = u"Ожидает выплаты";
    row.codKopecks = kopecks;
    return row;
}

const std::vector<ListCsvRow> kRows{
    withAmount(u"RA000000001RU", u"1 234,50 руб.", 123'450),
    withAmount(u"RA000000002RU", u"не указана", std::nullopt),
    withAmount(u"RA000000003RU", u"0,05", 5),
    withAmount(u"RA000000004RU", u"10 000 000 000 000,00", 1'000'000'000'000'000),
};

TEST(ListAmounts, TheWorkbookHoldsEachAmountAsANumberInRoublesWithAMoneyFormat) {
    TempFolder folder;
    const fs::path file = folder.path() / "list.xlsx";
    ASSERT_FALSE(writeListXlsx(file, kRows));

    const XmlDocument sheet(member(file, "xl/worksheets/sheet1.xml"));
    const XmlDocument styles(member(file, "xl/styles.xml"));
    ASSERT_TRUE(sheet.read() && styles.read());
    struct Expected {
        const char* cell;
        const char* value; // "" for no cell
    };
    for (const Expected& e : {Expected{"L2", "1234.5"}, Expected{"L3", ""}, Expected{"L4", "0.05"},
                              Expected{"L5", "10000000000000"}}) {
        const std::string at = std::string("//m:c[@r='") + e.cell + "']";
        EXPECT_EQ(sheet.text(at + "/m:v"), e.value) << e.cell;
        if (*e.value == '\0') {
            EXPECT_EQ(sheet.text(at + "/@r"), "") << e.cell << ": no amount, no cell";
            continue;
        }
        EXPECT_EQ(sheet.text(at + "/@t"), "") << e.cell << " is a number, not a text";
        const int style = std::stoi(sheet.text(at + "/@s"));
        const std::string format =
            styles.text("//m:cellXfs/m:xf[" + std::to_string(style + 1) + "]/@numFmtId");
        EXPECT_EQ(styles.text("//m:numFmts/m:numFmt[@numFmtId='" + format + "']/@formatCode"), "#,##0.00")
            << e.cell;
    }
    // The site's words stay beside it, as text.
    EXPECT_EQ(sheet.text("//m:c[@r='J2']/@t"), "s");

    // The importer's reading of the same file: the heading, and numbers that sum to the kopeck.
    std::ifstream in(file, std::ios::binary);
    const SheetReading read = readFirstSheet(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(read.problem, u"");
    ASSERT_EQ(read.rows.size(), kRows.size() + 1);
    EXPECT_EQ(read.rows[0].back(), (std::pair<std::size_t, std::u16string>{11, u"Сумма платежа, руб."}));
    double sum = 0;
    for (std::size_t row = 1; row < read.rows.size(); ++row) {
        if (read.rows[row].back().first == 11) {
            sum += std::stod(text::toUtf8(read.rows[row].back().second));
        }
    }
    EXPECT_DOUBLE_EQ(sum, 10'000'000'001'234.55);
}

TEST(ListAmounts, TheCsvWritesEachAmountAsARussianSpreadsheetReadsANumber) {
    const std::string csv = listCsv(kRows);
    EXPECT_NE(csv.find(";Состояние платежа;Сумма платежа, руб.\r\n"), std::string::npos);
    for (const char* row :
         {"RA000000001RU;;готово;;;;;;;1 234,50 руб.;Ожидает выплаты;1234,50\r\n",
          "RA000000002RU;;готово;;;;;;;не указана;Ожидает выплаты;\r\n",
          "RA000000003RU;;готово;;;;;;;0,05;Ожидает выплаты;0,05\r\n",
          "RA000000004RU;;готово;;;;;;;10 000 000 000 000,00;Ожидает выплаты;10000000000000,00\r\n"}) {
        EXPECT_NE(csv.find(row), std::string::npos) << row;
    }
    EXPECT_EQ(csvMoney(0), u"0,00");
    EXPECT_EQ(csvMoney(100'000'007), u"1000000,07");
}

} // namespace
