#include "text/NonCharacters.h"

#include <cstddef>

namespace text {

bool isNonCharacter(std::uint32_t code) {
    return (code >= 0xFDD0 && code <= 0xFDEF) || ((code & 0xFFFE) == 0xFFFE && code <= 0x10FFFF);
}

void replaceNonCharacters(std::u16string& text) {
    // Below the surrogates there is no non-character: most text is passed over in one quick scan.
    std::size_t start = 0;
    while (start < text.size() && text[start] < 0xD800) {
        ++start;
    }
    std::size_t out = start;
    for (std::size_t at = start; at < text.size(); ++at) {
        const char16_t unit = text[at];
        std::uint32_t code = unit;
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() &&
                          text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        if (pair) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[at + 1] - 0xDC00u);
        }
        if (isNonCharacter(code)) {
            text[out++] = u'\uFFFD';
            at += pair ? 1 : 0;
            continue;
        }
        text[out++] = unit;
        if (pair) {
            text[out++] = text[++at];
        }
    }
    text.resize(out);
}

} // namespace text
