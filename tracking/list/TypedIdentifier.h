#pragma once

#include <string>
#include <string_view>

// The identifier as typed into the one-line entry field, as an entry, its result file and its search
// take it: the line breaks, tabs and other control characters at either end go (a cell copied from a
// spreadsheet ends in a line break), those inside become blanks; blanks stay as typed, inner ones too.
std::u16string typedIdentifier(std::u16string_view fieldText);
