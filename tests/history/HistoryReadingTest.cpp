/*
 * Feeds hand-written HTML answers to readHistory and readCodDetails and compares what comes back
 * with rows, amounts and states written as plain UTF-8 text. Markup goes in as UTF-16, the parsed
 * operations pass through rowsOf, and googletest compares and prints the resulting Row values.
 * Further tests build large answers to pin the limits on row count, cell length and reading time.
 * The last tests cover the dates beneath it: parsing, formatting and the conversion to and from
 * seconds. The tests share nothing but constants, so their order does not matter.
 */
#include "history/ItemHistory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "text/TextRules.h"

namespace history {
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// DateTime; in the unnamed namespace below, a failed comparison of dates would not use it.
void PrintTo(const DateTime& when, std::ostream* os) {
    *os << text::toUtf8(formatDateTime(when));
}
} // namespace history

namespace {

using namespace history;

// An operation as the tests write it: the date as "dd.MM.yyyy HH:mm:ss" ("" for none), texts in UTF-8.
struct Row {
    // The order is that of the braces in the expected rows and of rowsOf, not that of the columns
    // in the markup: the attribute comes before the index and the place even where a table shows
    // it last.
    std::string when, operation, attribute, index, place;

    // Memberwise equality is what lets EXPECT_EQ compare whole vectors of rows in one step, so a
    // missing, extra or swapped row fails as well as a wrong cell.
    friend bool operator==(const Row&, const Row&) = default;
    friend void PrintTo(const Row& r, std::ostream* os) {
        *os << "{" << r.when << " | " << r.operation << " | " << r.attribute << " | " << r.index << " | "
            << r.place << "}";
    }
};

// Flattens a parsed history into comparable text, keeping the order of the operations. Dates come
// out in the full form, so a cell of "01.12.2026" has to be expected as "01.12.2026 00:00:00".
std::vector<Row> rowsOf(const ItemHistory& history) {
    std::vector<Row> rows;
    for (const Operation& o : history.operations) {
        // An operation without a date is kept with an empty first field; the check has to come
        // before the dereference, since reading an empty optional is undefined.
        rows.push_back({o.when ? text::toUtf8(formatDateTime(*o.when)) : "", text::toUtf8(o.operation),
                        text::toUtf8(o.attribute), text::toUtf8(o.index), text::toUtf8(o.place)});
    }
    return rows;
}

struct LayoutCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores, as googletest demands.
    const char* name;
    std::u16string markup;
    // The rows in the order of the markup. An empty list means that no history table was found,
    // which is a normal result and not an error.
    std::vector<Row> expected;

    // Without this, googletest would describe the parameter by its contents or raw bytes; the name
    // alone keeps test listings and failures readable.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class HistoryLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HistoryLayouts, ReadsTheOperations) {
    const auto& c = GetParam();
    // A table is taken as the history when its first row is marked as a header, by th cells or by
    // the row_HEADER_dark class in any case, and names both a date and an operation column. The
    // first such table wins, even a nested one: in TablesBeforeTheHistoryTable the inner table's
    // row of 02.12.2026 is read and the later table's row of 03.12.2026 is not.
    const ItemHistory history = readHistory(c.markup);
    // Cells are matched to fields by the header's words, not by position. A row whose cell count
    // differs from the header's is dropped, while one with an unreadable date stays: under three
    // columns the row of four cells vanishes, but "31.11.2026" gives a row with an empty date.
    EXPECT_EQ(rowsOf(history), c.expected);
    // These tables are far below the row limit, so a set flag would mean that rows skipped for
    // their shape were counted as cut off.
    EXPECT_FALSE(history.truncated);
}

// Left open on purpose: it ends after the header row, and the tests append their rows straight to
// it. Those rows need exactly two cells, date first and operation second, to count as operations.
const std::u16string kHeader = uR"~(<table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td></tr>)~";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, HistoryLayouts, ::testing::Values(
    LayoutCase{"TheSitesOwnTable", uR"~(<table width="910" cellspacing="1" cellpadding="2" border="0" align="center">
<tr class="row_HEADER_dark" align="center">
<td width="130">Дата и время</td><td width="150">Операция</td><td width="260">Индекс и название места</td><td width="200">Атрибут</td><td>Тариф</td>
</tr>
<tr valign="top" class="row_1_light">
<td>01.12.2026 10:15</td><td>Приём</td><td>101000 Москва</td><td>Единичный</td><td align="center"><a href="javascript:ShowRatesInfo('120.00','0.00','15.30','')"><img src="/images/rates.gif" border="0" alt="Тариф"></a></td>
</tr>
<tr valign="top" class="row_0_light">
<td>05.12.2026 11:08</td><td>Вручение</td><td>190000, Санкт-Петербург Отделение связи</td><td>Вручение адресату</td><td align="center">&nbsp;</td>
</tr>
</table>)~",
        {{"01.12.2026 10:15:00", "Приём", "Единичный", "101000", "Москва"},
         {"05.12.2026 11:08:00", "Вручение", "Вручение адресату", "190000", "Санкт-Петербург Отделение связи"}}},

    LayoutCase{"ThCellsColumnsInAnotherOrder",
        uR"~(<table><tr><th>Операция</th><th>Атрибут</th><th>Место</th><th>Индекс</th><th>Дата</th></tr>
<tr><td>Приём</td><td>Партионный</td><td>Москва</td><td>101000</td><td>01.12.2026</td></tr></table>)~",
        {{"01.12.2026 00:00:00", "Приём", "Партионный", "101000", "Москва"}}},

    LayoutCase{"HeaderWordsInAnyCaseOtherColumnsIgnored",
        uR"~(<table><tr class="row_HEADER_dark"><td>ДАТА</td><td>Вес, кг</td><td>операция</td><td>Название ОПС</td></tr>
<tr><td>02.03.2027 07:05:09</td><td>1,2</td><td>Обработка</td><td>Тверь Почтамт</td></tr></table>)~",
        {{"02.03.2027 07:05:09", "Обработка", "", "", "Тверь Почтамт"}}},

    LayoutCase{"TagsAndEntitiesInCells",
        uR"~(<table><tr class=row_HEADER_dark><td>Дата</td><td>Операция</td><td>Атрибут</td><td>Место</td></tr>
<tr><td><b>05.12.2026</b>&nbsp;<i>11:08</i></td><td><a href="#x"><b>Вручение</b></a></td><td>Вручение&nbsp;адресату&#32;<img src="/images/ok.gif" alt="ok"></td><td>ООО &quot;Ромашка&quot; &amp; К&deg; &lt;ОПС&gt; &#1040;&#x411;&#X412; &#128512;</td></tr></table>)~",
        {{"05.12.2026 11:08:00", "Вручение", "Вручение адресату", "", "ООО \"Ромашка\" & К&deg; <ОПС> АБВ 😀"}}},

    LayoutCase{"RowsAndCellsOverSeveralLines", u"<table>\r\n<tr\r\n   CLASS = \"row_HEADER_dark\">\r\n  <td>\r\n"
        u"    Дата\r\n  </td>\r\n  <td>Операция</td>\r\n</tr>\n<tr>\n  <td>\n    04.12.2026\n    13:22\n  </td>\n"
        u"  <td>\tОбработка\r      (Прибыло   в место<br>вручения)  </td>\n</tr>\n</table>",
        {{"04.12.2026 13:22:00", "Обработка (Прибыло в место вручения)", "", "", ""}}},

    LayoutCase{"AttributesInAnyCaseOrQuotingUnclosedRowsAndTable",
        uR"~(<TABLE BORDER=0><TR Class='odd ROW_header_DARK' ALIGN=center><TD>Дата<TD>Операция
<TR><TD>01.01.2027<TD>Приём
<TR><TD>02.01.2027<TD>Обработка)~",
        {{"01.01.2027 00:00:00", "Приём", "", "", ""}, {"02.01.2027 00:00:00", "Обработка", "", "", ""}}},

    LayoutCase{"TablesBeforeTheHistoryTable", uR"~(<table><tr><td>Номер отправления:</td><td><input name="barCode"></td></tr></table>
<TABLE><TR CLASS="row_HEADER_dark"><TD>Тарифный сбор</TD><TD>Страховой сбор</TD></TR><TR><TD>120.00</TD><TD>15.30</TD></TR></TABLE>
<table><tr><td>Дата</td><td>Операция</td></tr><tr><td>01.01.2020</td><td>Первая строка не заголовок</td></tr></table>
<table><tr class="row_HEADER_dark"><td>Дата операции</td><td>Место</td></tr><tr><td>01.01.2020</td><td>Нет графы операции</td></tr></table>
<table><tr><td><p>РЕЗУЛЬТАТЫ ПОИСКА</p>
<table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td></tr>
<tr><td>02.12.2026 04:05</td><td>Обработка</td></tr></table>
<p>Пояснения к таблице:</p></td></tr></table>
<table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td></tr><tr><td>03.12.2026</td><td>Вторая таблица</td></tr></table>)~",
        {{"02.12.2026 04:05:00", "Обработка", "", "", ""}}},

    LayoutCase{"ATableInsideAHistoryCellIsNotPartOfIt",
        uR"~(<table><tr><th>Дата</th><th>Операция</th><th>Атрибут</th></tr>
<tr><td>01.12.2026</td><td>Приём<table><tr><td>x</td><td>y</td><td>z</td></tr></table></td><td>Единичный</td></tr>
</table>)~",
        {{"01.12.2026 00:00:00", "Приём", "Единичный", "", ""}}},

    LayoutCase{"OtherCellCountsAreNoOperationsUnreadableDatesStayInPlace",
        uR"~(<table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td><td>Атрибут</td></tr>
<tr><td colspan="3">Отправление прибыло в Россию</td></tr>
<tr><td>31.11.2026</td><td>Обработка</td><td>Сортировка</td></tr>
<tr><td>01.12.2026 10:15</td><td>Обработка</td><td>Сортировка</td><td>лишняя графа</td></tr>
<tr><td>вчера</td><td>Импорт</td><td></td></tr>
<tr><td>29.02.2028 23:59:59</td><td>Экспорт</td><td></td></tr>
<tr></tr>
</table>)~",
        {{"", "Обработка", "Сортировка", "", ""}, {"", "Импорт", "", "", ""}, {"29.02.2028 23:59:59", "Экспорт", "", "", ""}}},

    LayoutCase{"NoTableTheSitesNotice",
        uR"~(<p class="page_ERROR">К сожалению, информация о почтовом отправлении с номером RA000000000RU не найдена.</p>
<p class="page_TEXT">Информация предоставлена ФГУП «Почта России».</p>)~",
        {}},

    LayoutCase{"CommentsScriptsAndStylesHideTheirTables",
        uR"~(<!-- 1 > 0 <table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td></tr><tr><td>01.01.2001</td><td>Комментарий</td></tr></table> -->
<script>document.write('<table><tr class="row_HEADER_dark"><td>Дата</td><td>Операция</td></tr><tr><td>01.01.2001</td><td>Скрипт</td></tr></table>')</SCRIPT >
<style>td { color: red }</style>
<table><tr><th>Дата</th><th>Операция</th></tr><tr><td>02.02.2002</td><td>Настоящая</td></tr></table>)~",
        {{"02.02.2002 00:00:00", "Настоящая", "", "", ""}}},

    LayoutCase{"HostileStrayMarkup",
        u"a < b <<< <td> </tr> </table> &#99999999999; &#; &amp " + kHeader +
        uR"~(<tr>stray<td>01.01.2001</td> between <td>1 < 2 &#99999999999; &#xD800; &#0; &amp &bogus;</td> after </tr>
<tr><td>02.01.2001</td><td>конец <a title="x)~",
        {{"01.01.2001 00:00:00", "1 < 2 \uFFFD \uFFFD \uFFFD &amp &bogus;", "", "", ""},
         {"02.01.2001 00:00:00", "конец", "", "", ""}}}
), [](const auto& testInfo) { return std::string(testInfo.param.name); });
// clang-format on

TEST(ItemHistory, LatestIsTheLatestDateAndOfEqualDatesTheLaterRow) {
    struct LatestCase {
        std::vector<const char16_t*> dates; // u"" for a row without a date
        // An index into the operations, empty only when there are no rows at all; a history made
        // up of undated rows still has a latest one.
        std::optional<std::size_t> latest;
    };
    for (const auto& c : {
             // Ties go to the later row: of two rows at 10:00, index 1 wins, and the third at
             // 09:59:59 loses in spite of its place. A time without seconds counts as second zero,
             // so 10:00:01 beats 10:00. Undated rows lose to dated ones, and among themselves the
             // last one wins.
             LatestCase{{u"01.12.2026", u"03.12.2026", u"02.12.2026"}, 1},
             LatestCase{{u"01.12.2026 10:00", u"01.12.2026 10:00", u"01.12.2026 09:59:59"}, 1},
             LatestCase{{u"01.12.2026 10:00:01", u"01.12.2026 10:00"}, 0},
             LatestCase{{u"02.12.2026", u"", u"01.12.2026"}, 0},
             LatestCase{{u"", u"01.12.2026", u""}, 1},
             LatestCase{{u"", u""}, 1},
             LatestCase{{}, std::nullopt},
         }) {
        ItemHistory history;
        for (const auto* date : c.dates) {
            // parseDateTime gives no value for the empty text, and that is how the undated rows of
            // the table arise.
            history.operations.push_back({parseDateTime(date), u"Обработка", {}, {}, {}});
        }
        EXPECT_EQ(history.latestIndex(), c.latest) << c.dates.size();
        // Compares addresses, not contents: latest() has to point into this very vector, and has
        // to be null for an empty history. Such a pointer is valid only as long as the vector is
        // not changed.
        EXPECT_EQ(history.latest(), c.latest ? &history.operations[*c.latest] : nullptr);
    }
}

// Builds a history of the given number of rows, with equal dates and the row's number from 0 as
// its operation. The number shows which rows survive a cut, and the equal dates leave the choice
// of the latest row to its position.
std::u16string historyOfRows(std::size_t rows) {
    std::u16string markup = kHeader;
    for (std::size_t i = 0; i < rows; ++i) {
        markup += u"<tr><td>01.01.2001</td><td>" + text::fromUtf8(std::to_string(i)) + u"</td></tr>";
    }
    return markup + u"</table>";
}

TEST(ItemHistory, KeepsAtMostAThousandOperations) {
    // Exactly at the limit nothing is lost, so the flag must stay clear; this catches an
    // off-by-one that would report a full history as cut.
    const ItemHistory full = readHistory(historyOfRows(kMaxOperations));
    EXPECT_EQ(full.operations.size(), kMaxOperations);
    EXPECT_FALSE(full.truncated);

    const ItemHistory over = readHistory(historyOfRows(kMaxOperations + 500));
    // An assertion that stops the test, because back() below is undefined on an empty vector.
    ASSERT_EQ(over.operations.size(), kMaxOperations);
    EXPECT_TRUE(over.truncated);
    // The first rows are the ones kept: numbering starts at 0, so the thousandth row carries
    // "999", and rows 1000 to 1499 are gone.
    EXPECT_EQ(over.operations.back().operation, u"999");
    // The dates are all equal, so the latest operation is the last one kept; the rows that were
    // cut have no say in it.
    EXPECT_EQ(over.latestIndex(), kMaxOperations - 1);
}

TEST(ItemHistory, KeepsACellsTextToItsFirstThousandUnitsWithoutHalfAPair) {
    // Each smiley takes two UTF-16 units, so this text has 1200 units, and the "a" put before it
    // below shifts the pairs to odd offsets, so that the limit of 1000 falls inside one.
    std::u16string smileys;
    for (int i = 0; i < 600; ++i) {
        smileys += u"😀";
    }
    // Six units a time, 1800 in all, with no surrogate pairs: here the cut can fall exactly at the
    // limit.
    std::u16string words;
    for (int i = 0; i < 300; ++i) {
        words += u"слово ";
    }
    const ItemHistory history = readHistory(kHeader + u"<tr><td>01.01.2001</td><td>a" + smileys +
                                            u"</td></tr><tr><td>02.01.2001</td><td>" + words + u"</td></tr>");
    ASSERT_EQ(history.operations.size(), 2u);
    // "a" and 499 smileys make 999 units. The thousandth would be the first half of the next pair,
    // so it is left out and the text ends one unit short of the limit.
    EXPECT_EQ(history.operations[0].operation, u"a" + smileys.substr(0, 998));
    // 166 whole words with their blanks make 996 units, and four more letters fill the thousand;
    // the cut does not look for the end of a word.
    EXPECT_EQ(history.operations[1].operation, words.substr(0, 1000));
}

// Answers of 512 KiB of what no site sends, each read in a time of the order of a plain answer's of the
// same size. A walk that went back over the text for every tag, cell or row would take thousands of
// times as long here, so the bound holds on a loaded machine and under the sanitizers alike.
TEST(ItemHistory, HostileAnswersAreReadInLinearTime) {
    // Counted in UTF-16 units, 524,288 of them, since the sizes below are those of char16_t
    // strings.
    constexpr std::size_t kSize = 512u << 10;
    // Puts as many whole pieces between head and tail as fit into kSize. The piece must not be
    // empty, and head, tail and one piece must fit together, or the unsigned arithmetic wraps
    // around.
    const auto repeated = [](std::u16string_view head, std::u16string_view piece,
                             std::u16string_view tail = {}) {
        // Whole pieces only, doubled up to the size.
        const std::size_t count = (kSize - head.size() - tail.size()) / piece.size();
        std::u16string pieces(piece);
        // Doubling copies the text in few large steps. For a count of 10 it grows through 1, 2, 4
        // and 8 pieces and stops, because 16 would be too many.
        while (pieces.size() * 2 <= count * piece.size()) {
            pieces += pieces;
        }
        // What is still missing is shorter than what is there, because the loop ended when another
        // doubling would overshoot. A prefix therefore fills the gap, and as both lengths are
        // multiples of the piece, no piece is split: 8 pieces take 2 more to make 10.
        pieces.append(pieces, 0, count * piece.size() - pieces.size());
        return std::u16string(head) + pieces + std::u16string(tail);
    };
    // Times both readers over the same text and hands the number of operations out through the
    // reference, so that one pass serves both the time and the count. The reading for cash on
    // delivery has to be inside the span, or the case of "cod rows" would measure nothing of its
    // own.
    const auto secondsToRead = [](const std::u16string& markup, std::size_t& operations) {
        // A steady clock, because an adjustment of the system time during the run would spoil the
        // difference.
        const auto start = std::chrono::steady_clock::now();
        operations = readHistory(markup).operations.size();
        (void)readCodDetails(markup);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    struct Hostile {
        const char* name;
        std::u16string markup;
        // Pins the result along with the speed, so a reader that gave up early on such input would
        // not pass for a fast one.
        std::size_t operations;
    };
    const std::u16string header = kHeader;
    // The counts follow from the two-column header. Endless rows come to over twenty thousand and
    // stop at the limit; endless cells form one row of the wrong width and give none; nested
    // tables leave the outer row with its date and operation, which is one. A row that is still
    // open at the end of the text counts too.
    const std::vector<Hostile> cases{
        {"open brackets", repeated({}, u"<"), 0},
        {"nested tables", repeated(header + u"<tr><td>01.01.2001</td><td>", u"<table><tr><td>"), 1},
        {"endless rows", repeated(header, u"<tr><td>01.01.2001<td>x"), kMaxOperations},
        {"endless cells", repeated(header + u"<tr>", u"<td>"), 0},
        {"endless header", repeated(u"<table><tr class=row_HEADER_dark>", u"<td>Дата</td>"), 0},
        {"tables of one header row",
         repeated({}, u"<table><tr><th>Дата операции</th><th>x</th></tr></table>"), 0},
        {"unclosed quote", repeated(header + u"<tr class=\"", u"x"), 0},
        {"unclosed quotes", repeated(header + u"<tr>", u"<td a='"), 0},
        {"reference digits", repeated(header + u"<tr><td>01.01.2001</td><td>&#", u"1"), 1},
        {"unclosed comment", repeated(u"<!--", u"-"), 0},
        {"script end look-alikes", repeated(u"<script>", u"</scrip"), 0},
        {"ampersands", repeated(header + u"<tr><td>", u"&amp"), 0},
        {"one long cell",
         repeated(header + u"<tr><td>01.01.2001</td><td>", u"Обработка \t\r\n&nbsp;", u"</td></tr>"), 1},
        {"cod rows", repeated(u"<table>", u"<tr><td>Сумма</td><td>1</td><td>"), 0},
    };
    // A plain answer: a history of rows of text, well formed.
    const std::u16string plain = repeated({}, u"<p>Обработка, <b>сортировка</b></p>\r\n");
    std::size_t plainOperations = 0;
    // Measured in the same process just before the cases, so the bound moves with the speed of the
    // machine and the build.
    const double reference = secondsToRead(plain, plainOperations);
    for (const auto& c : cases) {
        std::size_t operations = 0;
        const double seconds = secondsToRead(c.markup, operations);
        // The factor allows for costlier markup, and the fixed half second covers timer noise when
        // the reference is tiny: a reference of 0.01 s gives a bound of 1 s.
        EXPECT_LT(seconds, 50 * reference + 0.5) << c.name << " against " << reference << " s";
        EXPECT_EQ(operations, c.operations) << c.name;
    }
}

// The texts are expected as the page shows them, with tags removed and runs of blanks made one,
// while the sum is also expected as a number in hundredths: "1 200,50 руб." is 120,050, and a bare
// "2" is 200. Point and comma both serve as the decimal mark.
struct CodCase {
    const char* name;
    std::u16string details;
    std::string amount, state;
    // Empty when no amount was found, which is kept apart from a sum of zero.
    std::optional<std::int64_t> kopecks;
};

// clang-format off
const std::vector<CodCase> kCodCases{
    {"the site's details", uR"~(<table width="910"><tr class="row_HEADER_dark"><td colspan="2">Сведения о наложенном платеже</td></tr>
<tr class="row_1_light"><td width="300">Номер отправления</td><td>RA123456784RU</td></tr>
<tr class="row_0_light"><td>Сумма наложенного платежа</td><td>625.00 руб.</td></tr>
<tr class="row_1_light"><td>Получатель платежа</td><td>ООО «Ромашка»</td></tr>
<tr class="row_0_light"><td>Состояние</td><td>Ожидает выплаты</td></tr></table>)~",
     "625.00 руб.", "Ожидает выплаты", 62'500},
    {"status, th cells, any case, entities",
     u"<TABLE><TR><TH>СТАТУС</TH><TD><b>Выплачен</b>\r\n получателю</TD></TR>"
     u"<TR><TH>сумма</TH><TD>1&nbsp;200,50&nbsp;руб.</TD></TR></TABLE>",
     "1 200,50 руб.", "Выплачен получателю", 120'050},
    {"rows of other widths do not count; the first of each counts",
     u"<table><tr><td>Сумма</td></tr><tr><td>Сумма</td><td>1</td><td>руб.</td></tr>"
     u"<tr><td>Сумма платежа</td><td>2</td></tr><tr><td>Сумма</td><td>3</td></tr>"
     u"<tr><td>Состояние</td><td>Выплачен</td></tr><tr><td>Статус</td><td>Другой</td></tr></table>",
     "2", "Выплачен", 200},
    {"no details", u"<p class=\"page_TEXT\">Сведения о наложенном платеже отсутствуют.</p>", "", "", std::nullopt},
};
// clang-format on

TEST(CodDetails, ReadsTheAmountAndTheStateFromTwoCellRows) {
    for (const auto& c : kCodCases) {
        // Only rows of exactly two cells count, and the first match for each field wins. In the
        // third case the one-cell and three-cell rows named "Сумма" are passed over, "Сумма
        // платежа" gives "2", and the later "3" is ignored.
        const CodState cod = readCodDetails(c.details);
        EXPECT_EQ(text::toUtf8(cod.amount), c.amount) << c.name;
        EXPECT_EQ(text::toUtf8(cod.state), c.state) << c.name;
        EXPECT_EQ(cod.kopecks, c.kopecks) << c.name;
        // Either text alone is enough for known(); it is false only when both are empty.
        EXPECT_EQ(cod.known(), !c.amount.empty() || !c.state.empty()) << c.name;
    }
}

TEST(DateTime, ReadsTheSitesThreeFormsAndNothingElse) {
    struct DateCase {
        const char16_t* text;
        std::optional<DateTime> expected;
    };
    // The whole text has to match: fields have fixed widths, and a trailing blank, a "T" or a
    // fraction of a second is refused. The calendar is checked as well: 2000 is a leap year
    // because 400 divides it, 2100 is not, so 29.02.2100 gives no value. Hours end at 23, minutes
    // and seconds at 59, and years start at 1.
    for (const auto& c : {
             DateCase{u"05.12.2026", DateTime{2026, 12, 5, 0, 0, 0}},
             DateCase{u"05.12.2026 11:08", DateTime{2026, 12, 5, 11, 8, 0}},
             DateCase{u"05.12.2026 11:08:09", DateTime{2026, 12, 5, 11, 8, 9}},
             DateCase{u"29.02.2024", DateTime{2024, 2, 29, 0, 0, 0}},
             DateCase{u"29.02.2000", DateTime{2000, 2, 29, 0, 0, 0}},
             DateCase{u"31.12.9999 23:59:59", DateTime{9999, 12, 31, 23, 59, 59}},
             DateCase{u"", std::nullopt},
             DateCase{u"5.12.2026", std::nullopt},
             DateCase{u"05.12.26", std::nullopt},
             DateCase{u"05-12-2026", std::nullopt},
             DateCase{u"29.02.2026", std::nullopt},
             DateCase{u"29.02.2100", std::nullopt},
             DateCase{u"31.04.2026", std::nullopt},
             DateCase{u"00.01.2026", std::nullopt},
             DateCase{u"01.13.2026", std::nullopt},
             DateCase{u"01.01.0000", std::nullopt},
             DateCase{u"05.12.2026 24:00", std::nullopt},
             DateCase{u"05.12.2026 11:60", std::nullopt},
             DateCase{u"05.12.2026 11:08:60", std::nullopt},
             DateCase{u"05.12.2026T11:08", std::nullopt},
             DateCase{u"05.12.2026 11:8", std::nullopt},
             DateCase{u"05.12.2026 ", std::nullopt},
             DateCase{u"05.12.2026 11:08:09.5", std::nullopt},
             DateCase{u"05.12.2026 1a:08", std::nullopt},
         }) {
        EXPECT_EQ(parseDateTime(c.text), c.expected) << text::toUtf8(c.text);
    }
}

TEST(DateTime, WallSecondsCountCalendarDays) {
    // Counting starts at this moment. The extra parentheses are needed because the preprocessor
    // would split the macro's argument at the commas inside the braces.
    EXPECT_EQ((DateTime{1970, 1, 1, 0, 0, 0}.wallSeconds()), 0);
    // 2000 has a 29 February, so two days lie between these dates; the same span in 2100, checked
    // next, is a single day.
    EXPECT_EQ((DateTime{2000, 3, 1, 0, 0, 0}.wallSeconds() - DateTime{2000, 2, 28, 0, 0, 0}.wallSeconds()),
              2 * 86'400);
    EXPECT_EQ((DateTime{2100, 3, 1, 0, 0, 0}.wallSeconds() - DateTime{2100, 2, 28, 0, 0, 0}.wallSeconds()),
              86'400);
    EXPECT_EQ(
        (DateTime{2027, 1, 1, 0, 0, 0}.wallSeconds() - DateTime{2026, 12, 31, 23, 59, 59}.wallSeconds()), 1);
    // 20,792 days of 86,400 seconds make 1,796,428,800, and 11:08:09 adds 40,089. No time zone
    // offset enters the count.
    EXPECT_EQ((DateTime{2026, 12, 5, 11, 8, 9}.wallSeconds()), 1'796'468'889);
    // The first value lies at -1, where a division that rounds towards zero would land on the
    // wrong day; it has to come out as the last second of the day before. The others try a leap
    // day, an ordinary moment and the earliest date that can be parsed.
    for (const DateTime when : {DateTime{1969, 12, 31, 23, 59, 59}, DateTime{2024, 2, 29, 12, 0, 0},
                                DateTime{2026, 12, 5, 11, 8, 9}, DateTime{1, 1, 1, 0, 0, 0}}) {
        EXPECT_EQ(DateTime::fromWallSeconds(when.wallSeconds()), when) << text::toUtf8(formatDateTime(when));
    }
    EXPECT_EQ(formatDateTime(DateTime{2026, 12, 5, 11, 8, 9}), u"05.12.2026 11:08:09");
}

} // namespace
