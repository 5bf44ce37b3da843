/*
 * Reads a written rouble amount into whole kopecks and formats kopecks back into text, in integers
 * throughout. readKopecks moves the index at from left to right: to the first digit, over the
 * whole roubles and their group marks, then over a decimal fraction or, failing that, looks for a
 * rouble name followed by kopecks. Text that looks negative, like a date, or too large gives
 * nullopt. moneyWords accepts negative values too, although readKopecks returns none.
 */
#include "history/CodAmount.h"

#include <cstddef>
#include <string>

#include "history/Folding.h"

namespace history {
namespace {

// The whole roubles' digits at most: 10^13 roubles is kMaxKopecks.
constexpr std::size_t kMaxWholeDigits = 14;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isGroupMark(char16_t c) {
    return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\u2009' || c == u'\'';
}

// Unlike isGroupMark, this takes a tab and not an apostrophe: a tab may separate words but does
// not group digits.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\u00A0' || c == u'\u202F' || c == u'\u2009' || c == u'\t';
}

bool isMinus(char16_t c) {
    return c == u'-' || c == u'\u2212' || c == u'\u2013';
}

// How many digits stand from at on.
std::size_t digitsAt(std::u16string_view text, std::size_t at) {
    // A position at or past the end gives 0, so callers may ask about at + 1 unchecked.
    std::size_t count = 0;
    while (at + count < text.size() && isDigit(text[at + count])) {
        ++count;
    }
    return count;
}

std::size_t skipBlanks(std::u16string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// Past the rouble's name at at ("руб", "руб.", "рублей", "р.", "₽"), or at when none stands
// there.
std::size_t pastRoubles(std::u16string_view text, std::size_t at) {
    if (at < text.size() && text[at] == u'₽') {
        return at + 1;
    }
    std::size_t end = at;
    while (end < text.size() && end - at < 8 && text[end] != u' ' && text[end] != u'.' &&
           !isDigit(text[end])) {
        ++end;
    }
    const std::u16string word = foldForMatching(text.substr(at, end - at));
    // The prefix covers the endings of the full word, while the one-letter form must be the entire
    // word, so that other words beginning with that letter are not taken for roubles.
    if (word.starts_with(u"руб") || word == u"р") {
        return end < text.size() && text[end] == u'.' ? end + 1 : end;
    }
    return at;
}

} // namespace

std::optional<std::int64_t> readKopecks(std::u16string_view amount) {
    std::size_t at = 0;
    while (at < amount.size() && !isDigit(amount[at])) {
        ++at;
    }
    if (at == amount.size()) {
        return std::nullopt;
    }
    // Walks back over blanks and minus signs only, so "- 100" is refused but a dash before an
    // earlier word does not matter.
    for (std::size_t before = at; before > 0 && (isBlank(amount[before - 1]) || isMinus(amount[before - 1]));
         --before) {
        if (isMinus(amount[before - 1])) {
            return std::nullopt;
        }
    }
    std::int64_t whole = 0;
    std::size_t wholeDigits = 0;
    // Digits beyond the limit are counted but not added, so whole cannot overflow and wholeDigits
    // still shows that the number was too long.
    const auto takeDigits = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++at, ++wholeDigits) {
            if (wholeDigits < kMaxWholeDigits) {
                whole = whole * 10 + (amount[at] - u'0');
            }
        }
    };
    takeDigits(digitsAt(amount, at));
    // Groups of three after a mark; a mark followed by anything else ends the number before it.
    while (at + 1 < amount.size() && isGroupMark(amount[at]) && digitsAt(amount, at + 1) == 3) {
        ++at;
        takeDigits(3);
    }
    if (wholeDigits > kMaxWholeDigits) {
        return std::nullopt;
    }
    std::int64_t kopecks = 0;
    bool fraction = false;
    if (at < amount.size() && (amount[at] == u',' || amount[at] == u'.')) {
        const std::size_t digits = digitsAt(amount, at + 1);
        // Three digits after the mark could be a thousands group as well as a fraction, so "1,234"
        // is refused.
        if (digits >= 3) {
            return std::nullopt;
        }
        if (digits > 0) {
            fraction = true;
            // A single digit means tens of kopecks: "5,5" gives 50, "5,05" gives 5.
            kopecks = (amount[at + 1] - u'0') * 10 + (digits == 2 ? amount[at + 2] - u'0' : 0);
            at += 1 + digits;
            // "08.12.2026": a date, not an amount.
            if (at + 1 < amount.size() && (amount[at] == u',' || amount[at] == u'.') &&
                isDigit(amount[at + 1])) {
                return std::nullopt;
            }
        }
    }
    if (!fraction) {
        // "100 руб. 50 коп."
        const std::size_t name = skipBlanks(amount, at);
        const std::size_t past = pastRoubles(amount, name);
        // Without a rouble name, later digits are ignored and the amount stays whole roubles.
        if (past != name) {
            const std::size_t digitsFrom = skipBlanks(amount, past);
            const std::size_t digits = digitsAt(amount, digitsFrom);
            const std::size_t unit = skipBlanks(amount, digitsFrom + digits);
            // The digits count only with "коп" behind them; otherwise "100 руб. 12" stays 10000
            // kopecks.
            if (digits >= 1 && digits <= 2 && holdsWord(amount.substr(unit, 3), u"коп")) {
                // Here a single digit is a plain count, unlike after a comma: "100 руб. 5 коп."
                // gives 10005.
                kopecks = amount[digitsFrom] - u'0';
                if (digits == 2) {
                    kopecks = kopecks * 10 + (amount[digitsFrom + 1] - u'0');
                }
            }
        }
    }
    // whole has at most 14 digits, so the total stays below 10^16 and fits int64 before it is
    // compared.
    const std::int64_t total = whole * 100 + kopecks;
    if (total > kMaxKopecks) {
        return std::nullopt;
    }
    return total;
}

std::u16string moneyWords(std::int64_t kopecks, std::u16string_view groupMark) {
    const bool negative = kopecks < 0;
    // No amount read is negative; one given keeps its sign. The smallest int64's magnitude fits unsigned.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(kopecks) : static_cast<std::uint64_t>(kopecks);
    const std::string whole = std::to_string(magnitude / 100);
    std::u16string out;
    if (negative) {
        out.push_back(u'−');
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Counts the digits still to come, so "1234567" gets marks before index 1 and index 4: 1,
        // 234, 567.
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            out.append(groupMark);
        }
        out.push_back(static_cast<char16_t>(whole[i]));
    }
    // Both digits are written even when the first is zero: 1234505 ends in ",05".
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    out.push_back(u',');
    out.push_back(static_cast<char16_t>(u'0' + cents / 10));
    out.push_back(static_cast<char16_t>(u'0' + cents % 10));
    return out;
}

} // namespace history
