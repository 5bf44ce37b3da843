#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/DateTime.h"

// One entry of the list as a spreadsheet row.
struct ListCsvRow {
    std::u16string identifier; // as given
    std::u16string state;      // in words
    std::u16string checkedAt;  // when its last check ended; empty when none has
    std::u16string reason;     // why its last check failed; empty unless it did
    std::u16string note = {};  // the user's own words about the item (store::ItemRecord::note)
    // What the site last told of the item (summary::fillItemColumns fills them from the item's record);
    // empty where it told nothing. Defaulted, so that a row of the first four fields alone is still whole.
    std::u16string status = {}; // where the item stands ("Нет данных" before any), with "нет движения N дн."
    std::u16string operation = {};                     // the latest operation, with its attribute
    std::optional<history::DateTime> operationAt = {}; // its date, on the site's wall clock
    std::u16string place = {};                         // its postal index and place
    std::u16string codAmount = {};                     // the cash on delivery's amount
    std::u16string codState = {};                      // and its state
    std::optional<std::int64_t> codKopecks = {};       // the amount as a number; none where it holds none
};

// The header row, one heading per field of ListCsvRow; every spreadsheet form of the list has these
// columns. The note stands beside the identifier, as the user reads the two together, though it follows
// the entry's own fields in ListCsvRow so that a row of those four alone is still whole. The amount as a
// number comes last, after the site's words of it, so that the columns before it stand where they stood.
inline constexpr std::array<std::u16string_view, 12> kListColumnHeadings{
    u"Идентификатор",      u"Заметка",           u"Состояние",
    u"Проверено",          u"Причина",           u"Статус",
    u"Последняя операция", u"Дата операции",     u"Место",
    u"Наложенный платёж",  u"Состояние платежа", u"Сумма платежа, руб."};

// "dd.MM.yyyy HH:mm", as the site shows an operation's date; empty without one.
std::u16string operationDateText(const std::optional<history::DateTime>& when);

// The list as CSV bytes that a spreadsheet opens with Cyrillic intact: UTF-8 with a byte-order mark, ";"
// between fields, CR LF after every row, a header row first. A field holding ";", a quote or a line break,
// or with blanks at an end, is quoted; one that a spreadsheet would take for a formula is prefixed with
// "'" (the note is the user's, the reason and the item's texts come from the site's answers). The amount's
// number is written as csvMoney writes it.
std::string listCsv(const std::vector<ListCsvRow>& rows);

// An amount as a Russian spreadsheet reads a number: roubles, a decimal comma and two digits of kopecks,
// no group marks, so that a column of them sums ("1234,50").
std::u16string csvMoney(std::int64_t kopecks);
