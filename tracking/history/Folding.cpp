#include "history/Folding.h"

#include "text/TextRules.h"

namespace history {
namespace {

char16_t folded(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + (u'a' - u'A'));
    }
    if (c == u'Ё' || c == u'ё') {
        return u'е';
    }
    if (c >= u'А' && c <= u'Я') {
        return static_cast<char16_t>(c + (u'а' - u'А'));
    }
    // Ѐ..Џ, the capitals of the Cyrillic letters ѐ..џ.
    if (c >= u'\u0400' && c <= u'\u040F') {
        return static_cast<char16_t>(c + 0x50);
    }
    return c;
}

} // namespace

std::u16string foldForMatching(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = folded(text[i]);
    }
    return out;
}

bool holdsWord(std::u16string_view text, std::u16string_view foldedWord) {
    return text::contains(foldForMatching(text), foldedWord);
}

} // namespace history
