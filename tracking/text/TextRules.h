#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text conventions every part of the program uses: positions are 1-based, 0 means "not found",
// searches are case-sensitive and substrings are clipped to their text. Lengths count UTF-16 units.
namespace text {

// Position of the first occurrence of fragment in text, or 0.
std::size_t pos(std::u16string_view fragment, std::u16string_view text);

// A fragment prepared for searching many texts, such as a phrase looked for in every line of an answer.
// Horspool's search: after a mismatch the window moves by how far its last unit stands from that unit's
// last place in the fragment. Units are grouped by their low six bits (Cyrillic letters and ASCII each
// fall into distinct groups); a group takes the smallest move of its members, so no occurrence is ever
// skipped and the first one is found. Moves are capped at 255 to fit a byte.
class Finder {
public:
    constexpr explicit Finder(std::u16string_view fragment) : fragment_(fragment) {
        const std::size_t length = fragment.size();
        move_.fill(capped(length));
        for (std::size_t i = 0; i + 1 < length; ++i) {
            move_[fragment[i] & 63u] = capped(length - 1 - i);
        }
    }

    // 0-based index of the first occurrence in text, or npos: what text.find(fragment) gives.
    std::size_t in(std::u16string_view text) const;
    bool isIn(std::u16string_view text) const { return in(text) != std::u16string_view::npos; }
    std::size_t size() const { return fragment_.size(); }

private:
    static constexpr std::uint8_t capped(std::size_t distance) {
        return static_cast<std::uint8_t>(distance < 255 ? distance : 255);
    }

    std::u16string_view fragment_;
    std::array<std::uint8_t, 64> move_{};
};

// 0-based index of the first occurrence of fragment in text, or npos: what text.find(fragment) gives.
std::size_t find(std::u16string_view text, std::u16string_view fragment);

// Whether text holds fragment (pos(...) != 0).
inline bool contains(std::u16string_view text, std::u16string_view fragment) {
    return find(text, fragment) != std::u16string_view::npos;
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
// toUtf8 into out, whose memory is kept for the next text.
void assignUtf8(std::string& out, std::u16string_view text);

} // namespace text
