#pragma once

#include <string>
#include <string_view>

// The two forms a postal identifier takes, and whether its check digit agrees with its number.
enum class IdentifierForm {
    International, // two letters, nine digits, two letters (letters in either case)
    Domestic,      // fourteen digits
    Other,
};

// An international identifier's letters may be Cyrillic ones that look like Latin ones (А В Е К М Н О Р
// С Т У Х, in either case), as a Russian keyboard layout types them: it is of that form all the same, and
// is searched and known by its Latin spelling.
IdentifierForm identifierForm(std::u16string_view identifier);

// The identifier with such Cyrillic letters as the Latin letters they look like, in the same case, where
// that makes it two Latin letters, nine digits and two Latin letters; any other text as it is. What
// stands around it (blanks) stays.
std::u16string latinSpelling(std::u16string_view identifier);

// What an entry and its item are known by, in the store and the shared list: the identifier as typed,
// trimmed, in its Latin spelling, so that both spellings are one entry and one item.
std::u16string identifierKey(std::u16string_view typed);

enum class CheckDigit {
    Matches,
    Mismatch,
    NotApplicable, // neither form: nothing to check
};

// International: weights 8 6 4 2 3 5 9 7 on the eight serial digits, 11 - (sum mod 11), where 10 becomes
// 0 and 11 becomes 5; the ninth digit is the check. Domestic: the first thirteen digits, odd positions
// weighted 3 and even ones 1, (10 - sum mod 10) mod 10; the fourteenth digit is the check.
CheckDigit checkDigit(std::u16string_view identifier);
