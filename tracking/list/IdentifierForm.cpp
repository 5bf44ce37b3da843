#include "list/IdentifierForm.h"

#include <algorithm>
#include <array>

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isLatinLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

int digitAt(std::u16string_view text, std::size_t at) {
    return text[at] - u'0';
}

int internationalCheck(std::u16string_view identifier) {
    constexpr std::array<int, 8> weights{8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        sum += weights[i] * digitAt(identifier, 2 + i);
    }
    const int check = 11 - sum % 11;
    return check == 10 ? 0 : check == 11 ? 5 : check;
}

int domesticCheck(std::u16string_view identifier) {
    int sum = 0;
    for (std::size_t i = 0; i < 13; ++i) {
        // Position i + 1: odd positions weigh 3.
        sum += (i % 2 == 0 ? 3 : 1) * digitAt(identifier, i);
    }
    return (10 - sum % 10) % 10;
}

} // namespace

IdentifierForm identifierForm(std::u16string_view identifier) {
    if (identifier.size() == 14 && std::all_of(identifier.begin(), identifier.end(), isDigit)) {
        return IdentifierForm::Domestic;
    }
    if (identifier.size() == 13 && isLatinLetter(identifier[0]) && isLatinLetter(identifier[1]) &&
        std::all_of(identifier.begin() + 2, identifier.begin() + 11, isDigit) &&
        isLatinLetter(identifier[11]) && isLatinLetter(identifier[12])) {
        return IdentifierForm::International;
    }
    return IdentifierForm::Other;
}

CheckDigit checkDigit(std::u16string_view identifier) {
    switch (identifierForm(identifier)) {
    case IdentifierForm::International:
        return internationalCheck(identifier) == digitAt(identifier, 10) ? CheckDigit::Matches
                                                                         : CheckDigit::Mismatch;
    case IdentifierForm::Domestic:
        return domesticCheck(identifier) == digitAt(identifier, 13) ? CheckDigit::Matches
                                                                    : CheckDigit::Mismatch;
    case IdentifierForm::Other:
        break;
    }
    return CheckDigit::NotApplicable;
}
