#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace history {

// Amounts of money in kopecks, as the cash-on-delivery details give them in words.

// No amount read is larger: 10^13 roubles, far past any cash on delivery, and far from the end of 64 bits,
// so that the summary's totals of many items cannot overflow either.
constexpr std::int64_t kMaxKopecks = 1'000'000'000'000'000;

// The amount in the site's words: the first number in the text, in roubles, with its whole part in
// groups of three set apart by a blank (a space, a no-break or thin space) or an apostrophe, and one or
// two digits of kopecks after a comma or a point ("1 234,50", "1234.5 руб.", "625.00"); or whole roubles
// followed by their kopecks in words ("100 руб. 50 коп."). None where the text holds no such number, or
// one that could be read two ways rather than misread: a minus before it, three or more digits after
// its comma or point ("1,234", "1,234.50"), a date ("08.12.2026"), or more than kMaxKopecks. Linear in
// the text's length, and safe for any text.
std::optional<std::int64_t> readKopecks(std::u16string_view amount);

// The amount as the summary shows it: "1 234,50", its groups of three set apart by groupMark (a no-break
// space; none for a spreadsheet's number).
std::u16string moneyWords(std::int64_t kopecks, std::u16string_view groupMark = u"\u00A0");

} // namespace history
