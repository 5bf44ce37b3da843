// Imported text files, the CSV export and the one-line reason of a failed job.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job/FailureNote.h"
#include "list/FailureReason.h"
#include "list/ListCsv.h"
#include "list/TextFileDecoding.h"
#include "text/CharsetDecoding.h"
#include "text/TextRules.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class ImportedFiles : public testing::TestWithParam<DecodeCase> {};

TEST_P(ImportedFiles, ReadTheirCyrillicRight) {
    EXPECT_EQ(decodeTextFile(GetParam().bytes), u"Трек;RA123456785RU\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ImportedFiles,
    testing::Values(
        DecodeCase{"UTF-8", "\xD0\xA2\xD1\x80\xD0\xB5\xD0\xBA;RA123456785RU\r\n"},
        DecodeCase{"UTF-8 with BOM", "\xEF\xBB\xBF\xD0\xA2\xD1\x80\xD0\xB5\xD0\xBA;RA123456785RU\r\n"},
        DecodeCase{"windows-1251", "\xD2\xF0\xE5\xEA;RA123456785RU\r\n"},
        DecodeCase{"UTF-16 LE with BOM", std::string("\xFF\xFE\x22\x04\x40\x04\x35\x04\x3A\x04;\0", 12) +
                                             std::string("R\0A\0"
                                                         "1\0"
                                                         "2\0"
                                                         "3\0"
                                                         "4\0"
                                                         "5\0"
                                                         "6\0"
                                                         "7\0"
                                                         "8\0"
                                                         "5\0R\0U\0\r\0\n\0",
                                                         30)}));

TEST(ImportedFiles, PlainAsciiIsTheSameInEveryReading) {
    EXPECT_EQ(decodeTextFile("RA123456785RU\n"), u"RA123456785RU\n");
    EXPECT_EQ(decodeTextFile(""), u"");
}

TEST(ListCsv, IsUtf8WithABomSemicolonsAndCrLf) {
    const std::string csv = listCsv(
        {{u"RA123456785RU", u"готово", u"16.12.2026 09:41:05", u""},
         {u" 10100012345674", u"ошибка", u"16.12.2026 09:41:06", u"Ошибка автаризации: 403; \"Forbidden\""},
         {u"ra123456784ru", u"ожидает очереди", u"", u""}});
    EXPECT_EQ(csv, "\xEF\xBB\xBF"
                   "Идентификатор;Заметка;Состояние;Проверено;Причина;Статус;Последняя операция;"
                   "Дата операции;Место;Наложенный платёж;Состояние платежа;Сумма платежа, руб.\r\n"
                   "RA123456785RU;;готово;16.12.2026 09:41:05;;;;;;;;\r\n"
                   "\" 10100012345674\";;ошибка;16.12.2026 09:41:06;\"Ошибка автаризации: 403; "
                   "\"\"Forbidden\"\"\";;;;;;;\r\n"
                   "ra123456784ru;;ожидает очереди;;;;;;;;;\r\n");
}

TEST(ListCsv, TheItemsColumnsFollowTheEntrysOwn) {
    ListCsvRow row{u"RA123456785RU", u"готово", u"16.12.2026 09:41:05", u""};
    row.note = u"ООО «Ромашка», заказ 17";
    row.status = u"В пути, нет движения 12 дн.";
    row.operation = u"Обработка, Прибыло в сортировочный центр";
    row.operationAt = history::DateTime{2026, 12, 4, 8, 5, 0};
    row.place = u"101000 Москва; ММПО";
    row.codAmount = u"1 500,00";
    row.codState = u"Не оплачен";
    EXPECT_NE(listCsv({row}).find("\r\nRA123456785RU;ООО «Ромашка», заказ 17;готово;16.12.2026 09:41:05;;"
                                  "В пути, нет движения 12 дн.;"
                                  "Обработка, Прибыло в сортировочный центр;04.12.2026 08:05;"
                                  "\"101000 Москва; ММПО\";1 500,00;Не оплачен;\r\n"),
              std::string::npos);
}

TEST(ListCsv, AFieldASpreadsheetWouldCalculateStaysText) {
    ListCsvRow fromTheSite{u"RA123456788RU", u"готово", u"", u""};
    fromTheSite.operation = u"+7 (495) 000-00-00";
    fromTheSite.place = u"=1+1";
    const std::string csv = listCsv({{u"RA123456785RU", u"ошибка", u"", u"=HYPERLINK(\"x\")"},
                                     {u"RA123456786RU", u"ошибка", u"", u"-1"},
                                     {u"RA123456787RU", u"ошибка", u"", u"@SUM(A1)"},
                                     fromTheSite});
    EXPECT_NE(csv.find(";\"'=HYPERLINK(\"\"x\"\")\";"), std::string::npos);
    EXPECT_NE(csv.find(";'-1;"), std::string::npos);
    EXPECT_NE(csv.find(";'@SUM(A1);"), std::string::npos);
    EXPECT_NE(csv.find(";'+7 (495) 000-00-00;;'=1+1;"), std::string::npos);
}

TEST(ListCsv, TheUsersNoteFollowsTheIdentifierQuotedAndGuardedLikeTheOtherTexts) {
    const auto withNote = [](std::u16string identifier, std::u16string note) {
        ListCsvRow row{std::move(identifier), u"готово", u"", u""};
        row.note = std::move(note);
        return row;
    };
    const std::string csv = listCsv({withNote(u"RA123456785RU", u"Петров; заказ \"17\"\nвторая строка"),
                                     withNote(u"RA123456786RU", u"=HYPERLINK(\"x\")"),
                                     withNote(u"RA123456787RU", u" с пробелом ")});
    EXPECT_NE(csv.find("\r\nRA123456785RU;\"Петров; заказ \"\"17\"\"\nвторая строка\";готово;"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\nRA123456786RU;\"'=HYPERLINK(\"\"x\"\")\";готово;"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nRA123456787RU;\" с пробелом \";готово;"), std::string::npos) << csv;
}

struct ReasonCase {
    const char* name;
    LineList note;
    std::u16string reason;
};

void PrintTo(const ReasonCase& c, std::ostream* out) {
    *out << c.name;
}

class FailureReasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReasons, ComeFromTheNoteInOneLine) {
    EXPECT_EQ(failureReason(encodeWindows1251(GetParam().note.text())), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, FailureReasons,
    testing::Values(ReasonCase{"login", LoginNote(u"Connection refused"),
                               u"Ошибка автаризации: Connection refused"},
                    ReasonCase{"search", SearchNote(u"HTTP/1.1 500 Internal Server Error"),
                               u"Не известная ощибка: HTTP/1.1 500 Internal Server Error"},
                    ReasonCase{"error text of two lines", SearchNote(u"first\r\nsecond"),
                               u"Не известная ощибка: first second"},
                    ReasonCase{"empty error text", LoginNote(u""), u"Ошибка автаризации"},
                    ReasonCase{"empty note", LineList(), u""}));

TEST(FailureReasons, AreBoundedInLength) {
    const std::u16string reason =
        failureReason(encodeWindows1251(SearchNote(std::u16string(5000, u'x')).text()));
    EXPECT_LE(reason.size(), 301u);
    EXPECT_TRUE(reason.starts_with(u"Не известная ощибка: xxx"));
    EXPECT_TRUE(reason.ends_with(u"…"));
}

} // namespace
