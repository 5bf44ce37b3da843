#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text conventions every part of the program uses: positions are 1-based, 0 means "not found",
// searches are case-sensitive and substrings are clipped to their text. Lengths count UTF-16 units.
namespace text {

// Position of the first occurrence of fragment in text, or 0.
std::size_t pos(std::u16string_view fragment, std::u16string_view text);

// Whether text holds fragment (pos(...) != 0).
inline bool contains(std::u16string_view text, std::u16string_view fragment) {
    return text.find(fragment) != std::u16string_view::npos;
}

// The substring from the 1-based start, count units long, clipped to the text: empty when start lies
// past the end or count is below 1. A start below 1 counts as 1.
std::u16string copy(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t count);

// Removes every leading and trailing character whose code is 32 or below.
std::u16string trim(std::u16string_view text);

// Maps each character by its Unicode simple upper-case mapping; other characters stay.
std::u16string upperCase(std::u16string_view text);

// UTF-8 <-> UTF-16; ill-formed input becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view bytes);

} // namespace text
