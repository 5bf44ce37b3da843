#pragma once

#include <string>
#include <string_view>
#include <vector>

// A search answer whose history row holds Unicode non-characters, raw in its UTF-8 and as character
// references: U+FFFE and U+FFFF, which no XML may hold (a workbook with one is refused), U+FDD0 and the
// last code points of planes 1 and 16. The row reads "Приём", "Единичный" and "Москва" around them.
inline constexpr std::string_view kNonCharacterAnswer =
    "<table><tr class=\"row_header_dark\"><td>Дата</td><td>Операция</td><td>Атрибут</td><td>Место</td></tr>"
    "<tr><td>10.12.2026 09:15</td><td>Приём&#xFFFE;</td><td>\xEF\xBF\xBF Единичный&#65535;</td>"
    "<td>Москва\xEF\xB7\x90&#x1FFFE;\xF4\x8F\xBF\xBF&#xFDEF;</td></tr></table>";

// The UTF-8 of every non-character the answer holds, raw or referenced; none may reach a file.
inline const std::vector<std::string> kNonCharactersOfTheAnswer = {
    "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xB7\x90", "\xEF\xB7\xAF", "\xF0\x9F\xBF\xBE", "\xF4\x8F\xBF\xBF"};
