#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One row of a sheet: its cells that hold something, by column (A is 0), in the order of the sheet.
using SheetRow = std::vector<std::pair<std::size_t, std::u16string>>;

struct SheetReading {
    std::vector<SheetRow> rows; // the rows that hold something, in order
    std::u16string problem;     // why the workbook could not be read, in words; empty when it was
};

// The first sheet of an Excel workbook (.xlsx: a zip archive of XML parts), each cell as its text: a
// shared or inline string as written, a number, a date or a formula's result as the sheet keeps it.
// Never throws; a damaged archive, a missing part, malformed XML or a part larger than a list needs
// gives the problem instead.
SheetReading readFirstSheet(std::string_view bytes);
