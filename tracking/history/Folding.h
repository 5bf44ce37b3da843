#pragma once

#include <string>
#include <string_view>

namespace history {

// Text as the reader compares words: Latin and Cyrillic letters in lower case and ё read as е, so that
// "ДАТА", "Дата" and "дата", or "Ждёт" and "Ждет", are one word. Other characters stay as they are.
std::u16string foldForMatching(std::u16string_view text);

// Whether text, folded, holds word; word must be folded already.
bool holdsWord(std::u16string_view text, std::u16string_view foldedWord);

} // namespace history
