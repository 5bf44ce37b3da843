// The printable summary of the list, read back row by row, and the item's spreadsheet columns.

#include "summary/SummaryPage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/MarkupElements.h"
#include "../support/NonCharacterAnswer.h"
#include "history/ItemHistory.h"
#include "text/CharsetDecoding.h"

namespace {

using history::DateTime;
using history::ItemStatus;
using summary::SummaryEntry;

// Noon matters to the cases below that count days without movement, some of which turn on a single
// minute.
const DateTime kNow{2026, 12, 16, 12, 0, 0};
// 16.12.2026 09:30 UTC; the page shows it at UTC+3.
constexpr std::int64_t kSearchedAt = 1'797'413'400;
// Adds three hours and reads the sum as wall-clock time, so the result does not depend on the time
// zone of the machine: kSearchedAt comes out as 16.12.2026 12:30.
const summary::LocalTime kMoscowTime = [](std::int64_t seconds) {
    return DateTime::fromWallSeconds(seconds + 3 * 3600);
};

// An entry whose last search found the operation, with the status the history library gives it.
SummaryEntry searched(std::u16string identifier, std::u16string operation, std::u16string attribute,
                      std::optional<DateTime> when = DateTime{2026, 12, 15, 8, 5, 0}) {
    // The order of the fields matters. Braced initializers run from first to last, so the status
    // reads both texts before latest moves them away; the other way round it would be worked out
    // from moved-from strings. The default date is a day before kNow, so an entry does not count
    // as stuck unless a test gives an older one.
    SummaryEntry entry{.identifier = std::move(identifier),
                       .status = history::statusOfOperation(operation, attribute),
                       .latest =
                           history::Operation{when, std::move(operation), std::move(attribute), u"", u""},
                       .lastSearchAt = kSearchedAt};
    return entry;
}

// Everything but the identifier stays at its default: no operation and no search time, which the
// page shows as "Нет данных" and a dash.
SummaryEntry neverSearched(std::u16string identifier) {
    return {.identifier = std::move(identifier)};
}

// Fixes the time and the zone for all the tests, so that a test gives only the entries and, where
// it matters, the days allowed without movement.
std::string page(const std::vector<SummaryEntry>& entries, int stuckDays = 7) {
    return summary::buildSummaryPage(entries, kNow, stuckDays, kMoscowTime);
}

// The rows of the entries' table, each as its cells' texts; a group's heading row as "## " and its text.
std::vector<std::vector<std::string>> tableRows(const std::string& html) {
    std::vector<std::vector<std::string>> rows;
    // Starting after the first "</thead>" leaves out the tables of totals above and the column
    // headings. Only the first heading is skipped, so this suits a page short enough to be one
    // part. A page without the entries' table makes substr throw, and the test fails there.
    for (const MarkupElement& row : elements(std::string_view(html).substr(html.find("</thead>")), "tr")) {
        // A group's heading keeps its text in a th, an entry its texts in td cells, so the row's
        // class decides which to look for.
        const bool group = row.attribute("class") == "group";
        rows.emplace_back();
        for (const MarkupElement& cell : elements(row.inner, group ? "th" : "td")) {
            // The mark keeps a heading from being taken for an entry's row of one cell when rows
            // are compared.
            rows.back().push_back((group ? "## " : "") + textOf(cell.inner));
        }
    }
    return rows;
}

// Each status's name at the top with the number under it, in their order.
std::vector<std::string> counts(const std::string& html) {
    // The counts are the page's first table; at() throws if there is none, instead of reading past
    // the end.
    const MarkupElement table = elements(html, "table").at(0);
    EXPECT_EQ(table.attribute("class"), "counts");
    const auto names = elements(table.inner, "th");
    const auto numbers = elements(table.inner, "td");
    std::vector<std::string> shown;
    // Stops at the shorter list, so a name without its number is missing from the result and the
    // comparison fails, with no read out of range.
    for (std::size_t i = 0; i < names.size() && i < numbers.size(); ++i) {
        shown.push_back(std::string(names[i].inner) + ": " + std::string(numbers[i].inner));
    }
    return shown;
}

// What needs attention heads the table (a failed delivery, a return, a loss); the others go by status.
TEST(SummaryPage, GroupsByStatusMostUrgentFirstInListOrderWithinAGroup) {
    // An entry's number on the page is its place in this list, not in its group: A04 stays number
    // 4 though it heads the table. The list mixes the statuses on purpose, so that both the order
    // of the groups and the list's order within a group, as with 4 and 10, can be seen.
    std::vector<SummaryEntry> list{
        searched(u"A01", u"Вручение", u"Вручение адресату"),
        searched(u"A02", u"Обработка", u"Покинуло сортировочный центр"),
        searched(u"A03", u"Утрата", u""),
        searched(u"A04", u"Неудачная попытка вручения", u"Временное отсутствие адресата"),
        neverSearched(u"A05"),
        searched(u"A06", u"Обработка", u"Прибыло в место вручения"),
        searched(u"A07", u"Вручение", u"Вручение отправителю"),
        searched(u"A08", u"Возврат", u"Истёк срок хранения"),
        searched(u"A09", u"Приём", u""),
        searched(u"A10", u"Невручение", u""),
        neverSearched(u"A11"),
    };
    // A value outside the enum must not lose the entry: it is shown and counted under "Нет
    // данных", beside A05.
    list.back().status = static_cast<ItemStatus>(42); // read from a newer program's file
    const std::vector<std::vector<std::string>> expected{
        {"## Требуют внимания — 4"},
        {"4", "A04"},
        {"10", "A10"},
        {"8", "A08"},
        {"3", "A03"},
        {"## Ждёт получателя — 1"},
        {"6", "A06"},
        {"## В пути — 2"},
        {"2", "A02"},
        {"9", "A09"},
        {"## Нет данных — 2"},
        {"5", "A05"},
        {"11", "A11"},
        {"## Вручено — 1"},
        {"1", "A01"},
        {"## Возвращено отправителю — 1"},
        {"7", "A07"},
    };
    const std::string html = page(list);
    std::vector<std::vector<std::string>> shown;
    for (auto row : tableRows(html)) {
        // The shorter of the two sizes, so that a group's heading stays a row of one cell; a plain
        // resize to 2 would add an empty text to it.
        row.resize(std::min<std::size_t>(row.size(), 2)); // the number and the identifier
        shown.push_back(row);
    }
    EXPECT_EQ(shown, expected);
    // The counts go by status and include the entries moved to the attention group: A04 and A10
    // make the two "Не вручено" though no group has that name. Together they give the 11 entries
    // of the list.
    EXPECT_EQ(counts(html), (std::vector<std::string>{
                                "Не вручено: 2", "Ждёт получателя: 1", "Возвращается: 1", "В пути: 2",
                                "Нет данных: 2", "Вручено: 1", "Возвращено отправителю: 1", "Утрачено: 1"}));
}

TEST(SummaryPage, HeadsTheTableWithTheEntriesThatNeedAttentionByReasonWithTheReasonInWords) {
    // No operation was ever found, so the three failures in a row are the only reason to show this
    // entry under attention.
    SummaryEntry failing = neverSearched(u"A05");
    failing.lastSearchFailed = true;
    failing.failedSearchesInRow = 3;
    SummaryEntry owed = searched(u"A06", u"Вручение", u"Вручение адресату");
    // Owed and paid differ only in the payment's state, which alone puts A06 under attention and
    // leaves A07 in the group of the delivered.
    owed.cod = history::codStateOf(u"1 500,00 руб.", u"Ожидает выплаты");
    SummaryEntry paid = searched(u"A07", u"Вручение", u"Вручение адресату");
    paid.cod = history::codStateOf(u"1 500,00 руб.", u"Выплачен получателю 08.12.2026");
    // The list is not in the order of urgency, so the expected rows show that the reasons sort the
    // group. A01's operation is 15 and a half days old at kNow and gives "15 дн."; A08 has the
    // same operation a day old and stays with those in transit.
    const std::vector<SummaryEntry> list{
        searched(u"A01", u"Приём", u"", DateTime{2026, 12, 1}),
        searched(u"A02", u"Возврат", u"Истёк срок хранения"),
        searched(u"A03", u"Хранение", u"Истёк срок хранения"),
        searched(u"A04", u"Неудачная попытка вручения", u""),
        failing,
        owed,
        paid,
        searched(u"A08", u"Приём", u""),
    };
    const auto rows = tableRows(page(list));
    // The reason under the status, where the status's words do not say it already.
    const std::vector<std::vector<std::string>> expected{
        {"## Требуют внимания — 6"},
        {"4", "A04", "Не вручено"},
        {"3", "A03", "Ждёт получателя\nистёк срок хранения"},
        {"2", "A02", "Возвращается"},
        {"1", "A01", "В пути, нет движения 15 дн."},
        {"6", "A06", "Вручено\nналоженный платёж не выплачен отправителю"},
        {"5", "A05", "Нет данных\nпоиск не удаётся"},
        // Each entry once: the others by status.
        {"## В пути — 1"},
        {"8", "A08", "В пути"},
        {"## Вручено — 1"},
        {"7", "A07", "Вручено"},
    };
    // Has to stop the test when the sizes differ, as the loop below takes both lists by one index.
    ASSERT_EQ(rows.size(), expected.size());
    // The status is the fourth cell, at index 3, after the number, the identifier and the note. A
    // heading row has fewer than four cells and is taken whole.
    for (std::size_t at = 0; at < expected.size(); ++at) {
        // The number, the identifier and the status.
        const std::vector<std::string> shown =
            rows[at].size() < 4 ? rows[at] : std::vector<std::string>{rows[at][0], rows[at][1], rows[at][3]};
        EXPECT_EQ(shown, expected[at]) << at;
    }
    // Nothing needs attention: no such group.
    EXPECT_EQ(tableRows(page({paid})).front(), std::vector<std::string>{"## Вручено — 1"});
}

// The cash on delivery by state, each amount read from its text, as the site's states say it.
TEST(SummaryPage, TotalsTheCashOnDeliveryByItsState) {
    // All these items are delivered, so the totals differ by the payment's words alone. codStateOf
    // reads the amount from its text, in the several ways of writing that the list below tries.
    const auto with = [](std::u16string identifier, std::u16string amount, std::u16string state) {
        SummaryEntry entry = searched(std::move(identifier), u"Вручение", u"");
        entry.cod = history::codStateOf(std::move(amount), std::move(state));
        return entry;
    };
    const std::vector<SummaryEntry> list{
        with(u"A1", u"1 234,50 руб.", u"Ожидает выплаты"),
        with(u"A2", u"1000 руб.", u""),
        with(u"A3", u"не указана", u"Ожидает оплаты"),
        with(u"A4", u"320.00", u"Оплачен адресатом"),
        with(u"A5", u"999 999,99", u"Выплачен получателю 08.12.2026"),
        with(u"A6", u"0,01", u"Перечислено отправителю"),
        searched(u"A7", u"Вручение", u""),
    };
    const std::string html = page(list);
    // The second table, after the counts by status and before the entries; it has the same class
    // as the counts.
    const MarkupElement totals = elements(html, "table").at(1);
    EXPECT_EQ(totals.attribute("class"), "counts");
    std::vector<std::string> cells;
    for (const MarkupElement& row : elements(totals.inner, "tr")) {
        // Within a row the th cells are taken before the td cells, so each line's name comes ahead
        // of its numbers, in the order the expectation lists them.
        for (const char* kind : {"th", "td"}) {
            for (const MarkupElement& cell : elements(row.inner, kind)) {
                cells.push_back(textOf(cell.inner));
            }
        }
    }
    // A1, A2 and A3 make the three still waiting, with 1234,50 + 1000 = 2234,50, as A3's amount
    // cannot be read; A2 has no state and counts as waiting. A4 is paid by the addressee. A5 and
    // A6 give 999 999,99 + 0,01 = 1 000 000,00, a sum that shows lost kopecks at once. The
    // thousands are parted by no-break spaces.
    EXPECT_EQ(cells,
              (std::vector<std::string>{"Наложенный платёж", "Ожидает оплаты", "Оплачен адресатом",
                                        "Выплачен отправителю", "Отправлений", "3", "1", "2", "Сумма, руб.",
                                        "2\u00A0234,50", "320,00", "1\u00A0000\u00A0000,00"}));
    // A3 is still among the three items counted, so the page has to say that the sum leaves it
    // out.
    EXPECT_NE(html.find("<p>Сумма не прочитана и в суммы не вошла: 1 отпр.</p>"), std::string::npos);
    // A list without cash on delivery has no such table.
    EXPECT_EQ(elements(page({list.back()}), "table").size(), 2u);
}

TEST(SummaryPage, CountsEveryStatusAndHeadsOnlyTheGroupsThatHaveEntries) {
    const std::string html = page({searched(u"A01", u"Вручение", u""), searched(u"A02", u"Вручение", u"")});
    // The counts list a status even at zero, unlike the groups in the table, so their places do
    // not move from one list to another.
    EXPECT_EQ(counts(html), (std::vector<std::string>{
                                "Не вручено: 0", "Ждёт получателя: 0", "Возвращается: 0", "В пути: 0",
                                "Нет данных: 0", "Вручено: 2", "Возвращено отправителю: 0", "Утрачено: 0"}));
    EXPECT_EQ(tableRows(html).front(), std::vector<std::string>{"## Вручено — 2"});
    // The heading and the two entries: no empty groups follow.
    EXPECT_EQ(tableRows(html).size(), 3u);
    EXPECT_NE(page({}).find("<p>Список пуст.</p>"), std::string::npos);
}

TEST(SummaryPage, StatusCellsCarryTheDaysWithoutMovementAndTheNewMark) {
    // The status is the whole text of the cell, with its added lines, so a mark too many fails as
    // surely as one missing.
    struct MarkCase {
        const char* name;
        SummaryEntry entry;
        int stuckDays;
        std::string status;
    };
    // Takes the entry by value and returns the changed copy, so a case can be written in one
    // expression.
    const auto fresh = [](SummaryEntry entry) {
        entry.isNew = true;
        return entry;
    };
    // The limit is compared to the minute, but the days shown are whole ones. From 09.12 12:00 to
    // kNow is exactly 7 days and still allowed; from 11:59 it is 7 days and a minute, over the
    // limit, and shown as 7. Items delivered or on their way back do not count as stuck however
    // old, and without a date there is nothing to count from.
    const std::vector<MarkCase> cases{
        {"in transit for 12 days", searched(u"1", u"Приём", u"", DateTime{2026, 12, 4, 10}), 7,
         "В пути, нет движения 12 дн."},
        {"in transit for exactly the allowed days", searched(u"1", u"Приём", u"", DateTime{2026, 12, 9, 12}),
         7, "В пути"},
        {"a minute more", searched(u"1", u"Приём", u"", DateTime{2026, 12, 9, 11, 59}), 7,
         "В пути, нет движения 7 дн."},
        {"awaiting the recipient", searched(u"1", u"Хранение", u"", DateTime{2026, 12, 1}), 7,
         "Ждёт получателя, нет движения 15 дн."},
        {"awaiting, more days allowed", searched(u"1", u"Хранение", u"", DateTime{2026, 12, 1}), 30,
         "Ждёт получателя"},
        {"delivered long ago", searched(u"1", u"Вручение", u"", DateTime{2026, 1, 1}), 7, "Вручено"},
        {"returning long ago", searched(u"1", u"Возврат", u"", DateTime{2026, 1, 1}), 7, "Возвращается"},
        {"no date", searched(u"1", u"Приём", u"", std::nullopt), 7, "В пути"},
        {"new", fresh(searched(u"1", u"Вручение", u"")), 7, "Вручено\nновое"},
        {"new and stuck", fresh(searched(u"1", u"Приём", u"", DateTime{2026, 12, 4, 10})), 7,
         "В пути, нет движения 12 дн.\nновое"},
    };
    for (const MarkCase& c : cases) {
        const auto rows = tableRows(page({c.entry}, c.stuckDays));
        // The group's heading and the one entry; the assertion guards rows[1] below.
        ASSERT_EQ(rows.size(), 2u) << c.name;
        EXPECT_EQ(rows[1][3], c.status) << c.name;
    }
}

TEST(SummaryPage, ShowsTheNoteTheLatestOperationItsPlaceCashOnDeliveryAndTheLastSearch) {
    // Fills all the columns at once, so the expected row shows where each field goes and how pairs
    // are joined: index and place with a space, operation and attribute, as well as amount and
    // state, with a comma.
    SummaryEntry failed = searched(u"RA123456785RU", u"Обработка", u"Прибыло в место вручения");
    failed.note = u"ООО «Ромашка», заказ 17";
    failed.latest->index = u"101000";
    failed.latest->place = u"Москва";
    // Set directly and not through codStateOf: the cell shows the amount as the site wrote it,
    // with no new formatting.
    failed.cod = {u"1500.00", u"Не оплачен"};
    // A failed search keeps the time of the last search and puts the reason under it; the
    // operation found earlier stays on show.
    failed.lastSearchFailed = true;
    failed.failureReason = u"Не известная ощибка: 500";
    SummaryEntry nothingFound = neverSearched(u"RA123456786RU");
    // A search that found nothing still has its time, 12:31, while an item never searched has a
    // dash. Both have the status "Нет данных".
    nothingFound.lastSearchAt = kSearchedAt + 60;
    // The user's own note is escaped like any text from outside.
    nothingFound.note = u"<b>Иванов</b> & \"сын\"";

    const auto rows = tableRows(page({failed, neverSearched(u"10100012345674"), nothingFound}));
    const std::vector<std::vector<std::string>> expected{
        {"## Ждёт получателя — 1"},
        {"1", "RA123456785RU", "ООО «Ромашка», заказ 17", "Ждёт получателя",
         "Обработка, Прибыло в место вручения", "15.12.2026 08:05", "101000 Москва", "1500.00, Не оплачен",
         "16.12.2026 12:30\nне удался: Не известная ощибка: 500"},
        {"## Нет данных — 2"},
        {"2", "10100012345674", "", "Нет данных", "", "", "", "", "—"},
        {"3", "RA123456786RU", "&lt;b&gt;Иванов&lt;/b&gt; &amp; &quot;сын&quot;", "Нет данных", "", "", "",
         "", "16.12.2026 12:31"},
    };
    EXPECT_EQ(rows, expected);
}

// Every text from outside set to one text.
std::vector<SummaryEntry> entriesOf(const std::u16string& text) {
    // The status, the dates and the flags do not depend on the text, so two pages made with
    // different texts must have the same structure. The failed search and the new mark are set so
    // that those parts of the cells are written as well.
    SummaryEntry entry{.identifier = text,
                       .status = ItemStatus::inTransit,
                       .latest = history::Operation{DateTime{2026, 12, 15}, text, text, text, text},
                       .cod = {text, text},
                       .lastSearchAt = kSearchedAt,
                       .lastSearchFailed = true,
                       .failureReason = text,
                       .isNew = true,
                       .note = text};
    // The second entry adds a row whose other cells are empty, in a group of its own.
    return {entry, neverSearched(text)};
}

TEST(SummaryPage, AHostileTextAddsNoMarkup) {
    const std::u16string hostile =
        u"</td></table><script>alert(\"x\")</script><img src=x onerror='y'>&amp;\u0001";
    const std::string html = page(entriesOf(hostile));
    // The long text widens the identifier's column, and adds nothing else.
    const auto tagsButWidths = [](const std::string& of) {
        // The style of a col holds a width that follows the length of the text. It is cut down to
        // the bare tag, as otherwise the comparison would fail for a harmless difference.
        std::vector<std::string> tags = tagsOf(of);
        for (std::string& tag : tags) {
            if (tag.starts_with("<col style=")) {
                tag = "<col>";
            }
        }
        return tags;
    };
    // Comparing with a page of plain text needs no list of forbidden tags: whatever tag the
    // hostile text managed to add, in any field, would make the two lists differ.
    EXPECT_EQ(tagsButWidths(html), tagsButWidths(page(entriesOf(u"text"))));
    // Also shows that an "&amp;" already in the text is escaped again, so that the reader sees it
    // as it was written, and that the control character U+0001 becomes a space.
    EXPECT_NE(
        html.find("&lt;/td&gt;&lt;/table&gt;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&lt;img src=x "
                  "onerror=&#39;y&#39;&gt;&amp;amp; </td>"),
        std::string::npos);
}

TEST(SummaryPage, WritesEveryCharacterInUtf8) {
    struct CharacterCase {
        std::u16string text;
        std::string shown;
    };
    // In the last case the tab, the carriage return, the line feed and U+007F each become one
    // space, with none merged: two spaces stand between b and c, and one after c.
    for (const auto& c :
         {CharacterCase{u"Ёжик в тумане", "Ёжик в тумане"}, CharacterCase{u"№ 5 — «ж/д»", "№ 5 — «ж/д»"},
          CharacterCase{u"\U0001F4E6 посылка", "\U0001F4E6 посылка"},
          // A lone surrogate, as text::toUtf8 writes it.
          CharacterCase{std::u16string{u'a', char16_t{0xD800}, u'b'}, "a\uFFFDb"},
          CharacterCase{u"a\tb\r\nc\x7F", "a b  c "}}) {
        const auto rows = tableRows(page({neverSearched(c.text)}));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1][1], c.shown);
    }
}

TEST(SummaryPage, CarriesNoNonCharacterOfTheSitesAnswer) {
    // Takes the site's answer through the real decoding and reading, so the test covers the whole
    // way from the bytes to the page.
    const history::ItemHistory read =
        history::readHistory(decodeAnswerBody(kNonCharacterAnswer, "text/html; charset=utf-8"));
    // Asserted, as the lines below take the first operation by its index.
    ASSERT_EQ(read.operations.size(), 1u);
    SummaryEntry entry =
        searched(u"RA644010060RU", read.operations[0].operation, read.operations[0].attribute);
    entry.latest->place = read.operations[0].place;
    const std::string html = page({entry});
    for (const std::string& nonCharacter : kNonCharactersOfTheAnswer) {
        EXPECT_EQ(html.find(nonCharacter), std::string::npos);
    }
    // The characters are replaced and not dropped, and the text around them is there. Without this
    // check the loop above would also pass on a page that had lost the operation altogether.
    EXPECT_NE(html.find("Приём\uFFFD, \uFFFD Единичный\uFFFD"), std::string::npos);
}

TEST(SummaryPage, IsAPageOfItsOwnForPrinting) {
    const std::string html = page({searched(u"A01", u"Приём", u"")});
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">"));
    // Pieces are looked for one by one, so the styles between them can change without touching the
    // test. The time in the title is kNow as given, with no shift of zone.
    for (const char* part : {"<title>Сводка по списку — 16.12.2026 12:00</title>",
                             "<h1>Сводка по списку</h1>", "Составлена 16.12.2026 12:00. Записей в списке: 1.",
                             "@media print", "@page", "<thead>", "</html>\n"}) {
        EXPECT_NE(html.find(part), std::string::npos) << part;
    }
    // The page must stand alone: these are the ways in which it could ask for a script, a picture,
    // a style or a font from elsewhere.
    for (const char* loading : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
        EXPECT_EQ(html.find(loading), std::string::npos) << loading;
    }
}

TEST(SummaryPage, ComesInPartsOfAHundredRowsThatShareTheirColumns) {
    std::vector<SummaryEntry> list;
    for (int n = 0; n < 250; ++n) {
        const std::string digits = std::to_string(n);
        // Copying the digits one by one into a wide string is right because they are ASCII; other
        // characters would need a real conversion.
        list.push_back(neverSearched(u"A" + std::u16string(digits.begin(), digits.end())));
    }
    const std::string html = page(list);
    // The columns in their order on the page, repeated in each part; their number also fixes the
    // count of col tags and the width of a group's heading.
    const std::vector<std::string> headings{"№",      "Идентификатор",      "Заметка",
                                            "Статус", "Последняя операция", "Дата",
                                            "Место",  "Наложенный платёж",  "Последний поиск"};
    // The group's heading and 250 entries: 251 rows.
    const std::vector<std::size_t> rowsPerPart{100, 100, 51};
    // The parts are the only div elements the page may have, as the count below would otherwise be
    // off.
    const auto parts = elements(html, "div");
    ASSERT_EQ(parts.size(), rowsPerPart.size());
    for (std::size_t at = 0; at < parts.size(); ++at) {
        EXPECT_EQ(parts[at].attribute("class"), "part");
        const auto columns =
            tagsOf(elements(parts[at].inner, "colgroup").at(0).inner); // <col> is never closed
        // The space after "<col" keeps a colgroup tag from being counted as a column. The count
        // matches the headings, so no column is left without a width of its own.
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(columns.begin(), columns.end(),
                                    [](const std::string& tag) { return tag.starts_with("<col "); })),
                  headings.size());
        std::vector<std::string> shown;
        // Each part is a table with its own heading row, so the headings are checked in all of
        // them and not just in the first.
        for (const MarkupElement& heading : elements(elements(parts[at].inner, "thead").at(0).inner, "th")) {
            shown.push_back(textOf(heading.inner));
        }
        EXPECT_EQ(shown, headings) << at;
        // A group's heading counts as a row, so the first part holds it and 99 entries, the second
        // 100 entries and the last the remaining 51.
        EXPECT_EQ(elements(elements(parts[at].inner, "tbody").at(0).inner, "tr").size(), rowsPerPart[at])
            << at;
    }
    // The first heading cell in the first part's body is the group's; it has to span all nine
    // columns.
    const MarkupElement group = elements(elements(parts[0].inner, "tbody").at(0).inner, "th").at(0);
    EXPECT_EQ(group.attribute("colspan"), std::to_string(headings.size()));
}

TEST(ItemColumns, AreTheSummarysTextsForTheSpreadsheet) {
    // The date is at midnight, 15 and a half days before kNow, so the limit of 7 is passed and the
    // status says 15 days.
    SummaryEntry stuck =
        searched(u"RA123456785RU", u"Обработка", u"Прибыло в место вручения", DateTime{2026, 12, 1});
    stuck.latest->index = u"101000";
    stuck.latest->place = u"Москва";
    stuck.cod = history::codStateOf(u"1500.00", u"Не оплачен");
    // The four values given are the row's own; the columns of the item start empty and are for
    // fillItemColumns to fill in.
    ListCsvRow row{u"RA123456785RU", u"готово", u"16.12.2026 12:30:00", u""};
    summary::fillItemColumns(row, stuck, kNow, 7);
    EXPECT_EQ(row.status, u"Ждёт получателя, нет движения 15 дн.");
    EXPECT_EQ(row.operation, u"Обработка, Прибыло в место вручения");
    // Handed over as a date and not as text, unlike the page's cell.
    EXPECT_EQ(row.operationAt, (DateTime{2026, 12, 1}));
    EXPECT_EQ(row.place, u"101000 Москва");
    EXPECT_EQ(row.codAmount, u"1500.00");
    EXPECT_EQ(row.codState, u"Не оплачен");
    // The amount goes out twice: as the text the site gave and as a whole number of kopecks,
    // 1500.00 being 150 000, which can be added up without rounding.
    EXPECT_EQ(row.codKopecks, 150'000);

    ListCsvRow never{u"RA123456786RU", u"ожидает очереди", u"", u""};
    // With nothing known the status still gets its words, while the date and the kopecks stay
    // unset: an unknown amount must not turn into a zero.
    summary::fillItemColumns(never, neverSearched(u"RA123456786RU"), kNow, 7);
    EXPECT_EQ(never.status, u"Нет данных");
    EXPECT_TRUE(never.operation.empty() && !never.operationAt && never.place.empty() &&
                never.codAmount.empty() && !never.codKopecks);
}

} // namespace
