#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "list/ListCsv.h"

// Writes the list as an Excel workbook (.xlsx) of one sheet with the CSV's columns: a bold header row
// that stays in view and carries a filter, text cells for every text (an identifier of digits stays as
// written instead of becoming a number), date cells for the dates, the amount of the cash on delivery as a
// number in roubles with two decimals (a column that sums), columns as wide as their texts up to
// a limit. The file at path is replaced atomically, like the CSV, readable by all and synced to disk.
// On failure (a folder that cannot be written, a full disk) path is untouched and the error says what
// failed, in words the window can show. Never throws.
std::error_code writeListXlsx(const std::filesystem::path& path,
                              const std::vector<ListCsvRow>& rows) noexcept;
