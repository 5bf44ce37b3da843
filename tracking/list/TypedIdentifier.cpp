#include "list/TypedIdentifier.h"

namespace {

bool isControl(char16_t c) {
    return c < u' ' || c == u'\x7F';
}

} // namespace

std::u16string typedIdentifier(std::u16string_view fieldText) {
    while (!fieldText.empty() && isControl(fieldText.front()))
        fieldText.remove_prefix(1);
    while (!fieldText.empty() && isControl(fieldText.back()))
        fieldText.remove_suffix(1);
    std::u16string identifier(fieldText);
    for (char16_t& c : identifier) {
        if (isControl(c))
            c = u' ';
    }
    return identifier;
}
