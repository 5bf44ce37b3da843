// Imported files that are not plain UTF-8 or windows-1251 text: workbooks, other encodings, and files
// that are no list at all.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "TempFolder.h"
#include "list/ImportedFile.h"
#include "list/LineNotes.h"
#include "list/ListXlsx.h"

namespace {

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<LineNote> notesOf(const ImportedFile& file) {
    EXPECT_EQ(file.problem, u"");
    return notesFromLines(file.text);
}

// A shipping register as another program writes it: a title row, headings, the identifiers in the third
// column, a number and a formula beside them.
std::string shippingRegister(const std::filesystem::path& folder) {
    const std::string path = (folder / "register.xlsx").string();
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Реестр");
    worksheet_write_string(sheet, 0, 0, "Реестр отправлений № 12", nullptr);
    worksheet_write_string(sheet, 1, 0, "№", nullptr);
    worksheet_write_string(sheet, 1, 1, "Получатель", nullptr);
    worksheet_write_string(sheet, 1, 2, "ШПИ", nullptr);
    worksheet_write_string(sheet, 1, 3, "Вес, кг", nullptr);
    const char* rows[][2] = {{"Иванов И. П.", "RA123456785RU"},
                             {"ООО \"Ромашка\"\nсклад 2", "10100012345674"}};
    for (int row = 0; row < 2; ++row) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(row + 2), 0, row + 1, nullptr);
        worksheet_write_string(sheet, static_cast<lxw_row_t>(row + 2), 1, rows[row][0], nullptr);
        worksheet_write_string(sheet, static_cast<lxw_row_t>(row + 2), 2, rows[row][1], nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(row + 2), 3, 0.5, nullptr);
    }
    worksheet_write_formula_num(sheet, 4, 3, "=D3+D4", nullptr, 1);
    workbook_add_worksheet(workbook, "Второй"); // only the first sheet counts
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    return bytesOf(path);
}

std::string noIdentifiers(const std::filesystem::path& folder) {
    const std::string path = (folder / "prices.xlsx").string();
    lxw_workbook* workbook = workbook_new(path.c_str());
    worksheet_write_string(workbook_add_worksheet(workbook, nullptr), 0, 0, "Тарифы 2026", nullptr);
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    return bytesOf(path);
}

TEST(ImportedWorkbooks, GiveEachRowsIdentifierTheRowsOtherCellsAsItsNote) {
    const TempFolder folder;
    const ImportedFile file = readImportedFile(shippingRegister(folder.path()));
    EXPECT_EQ(notesOf(file),
              (std::vector<LineNote>{{u"RA123456785RU", u"1; Иванов И. П.; 0.5"},
                                     {u"10100012345674", u"2; ООО \"Ромашка\" склад 2; 0.5"}}));
    // The headings' cells of that column are what the batch skips; the title row has none there.
    EXPECT_EQ(file.text.substr(0, file.text.find(u'\n')), u"ШПИ");
}

TEST(ImportedWorkbooks, TakeTheProgramsOwnExportWithItsNoteColumnAlone) {
    const TempFolder folder;
    const auto path = folder.path() / "list.xlsx";
    ASSERT_FALSE(writeListXlsx(
        path, {{u"RA123456785RU", u"готово", u"16.12.2026 09:41:05", u"", u"Петров, заказ 7", u"Вручено"},
               {u"10100012345674", u"ошибка", u"", u"Ошибка: 500"}}));
    EXPECT_EQ(notesOf(readImportedFile(bytesOf(path))),
              (std::vector<LineNote>{{u"RA123456785RU", u"Петров, заказ 7"}}));
    EXPECT_NE(readImportedFile(bytesOf(path)).text.find(u"10100012345674\n"), std::u16string::npos);
}

TEST(ImportedFiles, ThatAreNoListSaySoInWords) {
    const TempFolder folder;
    const std::string workbook = shippingRegister(folder.path());
    const struct {
        const char* name;
        std::string bytes;
        std::u16string problem;
    } cases[] = {
        {"a truncated workbook", workbook.substr(0, workbook.size() / 2),
         u"книга Excel не прочитана: файл повреждён: это не архив книги Excel"},
        {"a sheet without identifiers", noIdentifiers(folder.path()),
         u"в первом листе книги нет ни одного почтового идентификатора"},
        {"an old workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         u"книга Excel старого формата (.xls) не читается: сохраните её как .xlsx"},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29),
         u"файл не текст, не CSV и не книга Excel (.xlsx)"},
    };
    for (const auto& c : cases) {
        const ImportedFile file = readImportedFile(c.bytes);
        EXPECT_EQ(file.problem, c.problem) << c.name;
        EXPECT_EQ(file.text, u"") << c.name;
    }
}

TEST(ImportedFiles, InOtherEncodingsKeepTheirNotes) {
    const std::u16string expected = u"Трек;Получатель\r\nRA123456785RU;Иванов Иван Петрович, заказ 1543\r\n"
                                    u"RA123456794RU;Сергеева Мария, Москва, улица Тверская\r\n";
    std::string utf16le;
    std::string utf16be;
    for (const char16_t c : expected) {
        const char low = static_cast<char>(c & 0xFF);
        const char high = static_cast<char>(c >> 8);
        utf16le += {low, high};
        utf16be += {high, low};
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"KOI8-R",
         "\xF4\xD2\xC5\xCB;\xF0\xCF\xCC\xD5\xDE\xC1\xD4\xC5\xCC\xD8\r\nRA123456785RU;"
         "\xE9\xD7\xC1\xCE\xCF\xD7 "
         "\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7\xC9\xDE, \xDA\xC1\xCB\xC1\xDA 1543\r\nRA123456794RU;"
         "\xF3\xC5\xD2\xC7\xC5\xC5\xD7\xC1 \xED\xC1\xD2\xC9\xD1, \xED\xCF\xD3\xCB\xD7\xC1, "
         "\xD5\xCC\xC9\xC3\xC1 "
         "\xF4\xD7\xC5\xD2\xD3\xCB\xC1\xD1\r\n"},
        {"UTF-16 LE without a byte-order mark", utf16le},
        {"UTF-16 BE without a byte-order mark", utf16be},
    };
    for (const auto& c : cases) {
        const ImportedFile file = readImportedFile(c.bytes);
        EXPECT_EQ(file.problem, u"") << c.name;
        EXPECT_EQ(file.text, expected) << c.name;
    }
}

} // namespace
