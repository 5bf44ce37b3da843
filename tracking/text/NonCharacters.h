#pragma once

#include <cstdint>
#include <string>

// Unicode's non-characters, U+FDD0..U+FDEF and the last two code points of every plane (U+FFFE, U+FFFF,
// U+1FFFE, ... U+10FFFF), are for a program's own use and never stand in text that is passed on: XML
// refuses U+FFFE and U+FFFF, so a workbook holding one is refused whole.
namespace text {

bool isNonCharacter(std::uint32_t code);

// Replaces each non-character of text with U+FFFD, one for the pair of surrogates of one outside the
// basic plane.
void replaceNonCharacters(std::u16string& text);

} // namespace text
