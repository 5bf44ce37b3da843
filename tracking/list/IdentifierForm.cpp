#include "list/IdentifierForm.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/TextRules.h"

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isLatinLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The Latin capital that a Cyrillic letter (capital or small) looks like; 0 for any other letter.
char16_t latinLookalike(char16_t c) {
    // А В Е К М Н О Р С Т У Х, in the order of the alphabet.
    static constexpr std::u16string_view cyrillic = u"АВЕКМНОРСТУХ";
    static constexpr std::u16string_view latin = u"ABEKMHOPCTYX";
    const char16_t capital = c >= u'а' && c <= u'я' ? static_cast<char16_t>(c - (u'а' - u'А')) : c;
    const std::size_t at = cyrillic.find(capital);
    return at == std::u16string_view::npos ? 0 : latin[at];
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

std::u16string latinSpelling(std::u16string_view identifier) {
    std::u16string spelt(identifier);
    const std::u16string core = text::trim(identifier);
    if (core.size() != 13 || !std::all_of(core.begin() + 2, core.begin() + 11, isDigit)) {
        return spelt;
    }
    const std::size_t first = identifier.find(core);
    for (const std::size_t at : {first, first + 1, first + 11, first + 12}) {
        char16_t& letter = spelt[at];
        if (isLatinLetter(letter)) {
            continue;
        }
        const char16_t capital = latinLookalike(letter);
        if (capital == 0) {
            return std::u16string(identifier);
        }
        const bool lower = letter >= u'а';
        letter = lower ? static_cast<char16_t>(capital + (u'a' - u'A')) : capital;
    }
    return spelt;
}

IdentifierForm identifierForm(std::u16string_view given) {
    if (given.size() == 14 && std::all_of(given.begin(), given.end(), isDigit)) {
        return IdentifierForm::Domestic;
    }
    const std::u16string latin = given.size() == 13 ? latinSpelling(given) : std::u16string();
    const std::u16string_view identifier = latin;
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

std::u16string identifierKey(std::u16string_view typed) {
    return latinSpelling(text::trim(typed));
}
