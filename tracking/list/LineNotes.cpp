#include "list/LineNotes.h"

#include <optional>
#include <unordered_set>

#include <unicode/uchar.h>

#include "list/IdentifierBatch.h"
#include "list/IdentifierForm.h"
#include "text/LineList.h"

namespace {

// What stands between a line's fields rather than in them: blanks (a no-break space and a byte order
// mark too), separators, quotes and dashes. Every one lies in the basic plane.
bool isFieldEdge(char16_t unit) {
    switch (unit) {
    case u';':
    case u',':
    case u'|':
    case u':':
    case u'"':
    case u'\'':
    case u'`':
    case u'«':
    case u'»':
    case u'„':
    case u'“':
    case u'”':
    case u'‘':
    case u'’':
    case u'-':
    case u'–':
    case u'—':
        return true;
    default:
        return unit < 32 || u_isUWhiteSpace(unit) || u_charType(unit) == U_FORMAT_CHAR;
    }
}

// The text with field edges cut from both ends, and also the bracket that may enclose the identifier
// from the end that touched it: "Иванов (" before it, ") заказ" after it.
std::u16string_view trimmed(std::u16string_view text, std::u16string_view bracketAtFront,
                            std::u16string_view bracketAtBack) {
    const auto cut = [](char16_t unit, std::u16string_view brackets) {
        return isFieldEdge(unit) || brackets.find(unit) != std::u16string_view::npos;
    };
    while (!text.empty() && cut(text.front(), bracketAtFront)) {
        text.remove_prefix(1);
    }
    while (!text.empty() && cut(text.back(), bracketAtBack)) {
        text.remove_suffix(1);
    }
    return text;
}

// The line's note, when it holds exactly one identifier; the identifier's bounds in found.
std::optional<std::u16string> noteOfLine(std::u16string_view line, TokenBounds& found) {
    bool one = false;
    for (TokenBounds bounds = nextToken(line, 0); bounds.start < line.size();
         bounds = nextToken(line, bounds.end)) {
        if (identifierForm(line.substr(bounds.start, bounds.end - bounds.start)) == IdentifierForm::Other) {
            continue;
        }
        if (one) {
            return std::nullopt;
        }
        one = true;
        found = bounds;
    }
    if (!one) {
        return std::nullopt;
    }
    const std::u16string_view before = trimmed(line.substr(0, found.start), u"", u"([{");
    const std::u16string_view after = trimmed(line.substr(found.end), u")]}", u"");
    if (before.empty() && after.empty()) {
        return std::nullopt;
    }
    std::u16string note(before);
    if (!before.empty() && !after.empty()) {
        note += u' ';
    }
    note += after;
    return note;
}

} // namespace

std::vector<LineNote> notesFromLines(std::u16string_view text) {
    std::vector<LineNote> notes;
    std::unordered_set<std::u16string> noted;
    forEachLine(text, [&](std::u16string_view line) {
        TokenBounds bounds{};
        if (std::optional<std::u16string> note = noteOfLine(line, bounds)) {
            std::u16string identifier(line.substr(bounds.start, bounds.end - bounds.start));
            if (noted.insert(identifier).second) {
                notes.push_back({std::move(identifier), std::move(*note)});
            }
        }
        return true;
    });
    return notes;
}

std::u16string withoutNotes(std::u16string_view text) {
    std::u16string rest;
    rest.reserve(text.size());
    forEachLine(text, [&](std::u16string_view line) {
        TokenBounds bounds{};
        rest += noteOfLine(line, bounds) ? line.substr(bounds.start, bounds.end - bounds.start) : line;
        rest += u'\n';
        return true;
    });
    return rest;
}
