#pragma once

#include <string>
#include <vector>

// One entry of the list as a spreadsheet row.
struct ListCsvRow {
    std::u16string identifier; // as given
    std::u16string state;      // in words
    std::u16string checkedAt;  // when its last check ended; empty when none has
    std::u16string reason;     // why its last check failed; empty unless it did
};

// The list as CSV bytes that a spreadsheet opens with Cyrillic intact: UTF-8 with a byte-order mark, ";"
// between fields, CR LF after every row, a header row first. A field holding ";", a quote or a line break,
// or with blanks at an end, is quoted; one that a spreadsheet would take for a formula is prefixed with
// "'" (the reason comes from the site's answers).
std::string listCsv(const std::vector<ListCsvRow>& rows);
