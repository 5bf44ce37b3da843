#include "history/TableWalk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/NonCharacters.h"

namespace history {
namespace {

constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t npos = std::u16string_view::npos;

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlphanumeric(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// White space of markup, and whatever else trimming drops; a no-break space counts as a blank too.
bool isBlank(char16_t c) {
    return c <= u' ' || c == u'\u00A0';
}

bool equalsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerWord) {
    if (text.size() != lowerWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != lowerWord[i]) {
            return false;
        }
    }
    return true;
}

// Whether one of the blank-separated names of a class attribute is the site's header row class.
bool namesHeaderClass(std::u16string_view classes) {
    std::size_t at = 0;
    while (at < classes.size()) {
        while (at < classes.size() && isBlank(classes[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < classes.size() && !isBlank(classes[end])) {
            ++end;
        }
        if (end > at && equalsIgnoringAsciiCase(classes.substr(at, end - at), u"row_header_dark")) {
            return true;
        }
        at = end;
    }
    return false;
}

enum class TagName { table, tr, td, th, blankBreak, script, style, other };

TagName tagNameOf(std::u16string_view name) {
    struct Known {
        std::u16string_view name;
        TagName tag;
    };
    static constexpr Known known[] = {
        {u"table", TagName::table},    {u"tr", TagName::tr},         {u"td", TagName::td},
        {u"th", TagName::th},          {u"br", TagName::blankBreak}, {u"p", TagName::blankBreak},
        {u"div", TagName::blankBreak}, {u"li", TagName::blankBreak}, {u"hr", TagName::blankBreak},
        {u"script", TagName::script},  {u"style", TagName::style},
    };
    for (const auto& k : known) {
        if (equalsIgnoringAsciiCase(name, k.name)) {
            return k.tag;
        }
    }
    return TagName::other;
}

struct Tag {
    TagName name = TagName::other;
    bool closing = false;
    bool headerClass = false; // class names row_HEADER_dark
    std::size_t end = npos;   // index just past the tag's '>'; npos when the text ends inside it
};

// Reads the tag whose name starts at at (just past "<" or "</"): its name, and its class attribute,
// however its attributes are cased or quoted.
Tag readTag(std::u16string_view markup, std::size_t at, bool closing) {
    Tag tag;
    tag.closing = closing;
    std::size_t i = at;
    while (i < markup.size() && !isBlank(markup[i]) && markup[i] != u'/' && markup[i] != u'>') {
        ++i;
    }
    tag.name = tagNameOf(markup.substr(at, i - at));
    while (i < markup.size()) {
        const char16_t c = markup[i];
        if (c == u'>') {
            tag.end = i + 1;
            return tag;
        }
        if (isBlank(c) || c == u'/') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < markup.size() && !isBlank(markup[i]) && markup[i] != u'/' && markup[i] != u'>' &&
               (markup[i] != u'=' || i == nameStart)) {
            ++i;
        }
        const std::u16string_view attribute = markup.substr(nameStart, i - nameStart);
        while (i < markup.size() && isBlank(markup[i])) {
            ++i;
        }
        if (i >= markup.size() || markup[i] != u'=') {
            continue;
        }
        ++i;
        while (i < markup.size() && isBlank(markup[i])) {
            ++i;
        }
        std::u16string_view value;
        if (i < markup.size() && (markup[i] == u'"' || markup[i] == u'\'')) {
            const std::size_t close = markup.find(markup[i], i + 1);
            if (close == npos) {
                return tag; // the text ends inside the value
            }
            value = markup.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const std::size_t valueStart = i;
            while (i < markup.size() && !isBlank(markup[i]) && markup[i] != u'>') {
                ++i;
            }
            value = markup.substr(valueStart, i - valueStart);
        }
        if (tag.name == TagName::tr && equalsIgnoringAsciiCase(attribute, u"class") &&
            namesHeaderClass(value)) {
            tag.headerClass = true;
        }
    }
    return tag;
}

// Index of the "<" of the next "</name" (name in any case) from at, or npos.
std::size_t findEndTag(std::u16string_view markup, std::size_t at, std::u16string_view lowerName) {
    while ((at = markup.find(u"</", at)) != npos) {
        const std::size_t nameStart = at + 2;
        if (nameStart + lowerName.size() <= markup.size() &&
            equalsIgnoringAsciiCase(markup.substr(nameStart, lowerName.size()), lowerName)) {
            return at;
        }
        at = nameStart;
    }
    return npos;
}

void appendCodePoint(std::u16string& out, std::uint32_t code) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || text::isNonCharacter(code)) {
        out.push_back(u'\uFFFD');
    } else if (code > 0xFFFF) {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(code));
    }
}

int digitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (hex && c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (hex && c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// Decodes the character reference at markup[at] == '&' into out; returns the index past it, or at when
// there is none to decode there (the '&' then stands for itself).
std::size_t decodeReference(std::u16string_view markup, std::size_t at, std::u16string& out) {
    std::size_t i = at + 1;
    if (i < markup.size() && markup[i] == u'#') {
        ++i;
        const bool hex = i < markup.size() && (markup[i] == u'x' || markup[i] == u'X');
        i += hex ? 1 : 0;
        const std::size_t digitsStart = i;
        std::uint32_t code = 0;
        int digit = 0;
        while (i < markup.size() && (digit = digitValue(markup[i], hex)) >= 0) {
            // Saturates past the last code point, which makes a replacement character.
            code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            ++i;
        }
        if (i == digitsStart || i >= markup.size() || markup[i] != u';') {
            return at;
        }
        appendCodePoint(out, code);
        return i + 1;
    }
    struct Named {
        std::u16string_view name;
        char16_t character;
    };
    static constexpr Named named[] = {
        {u"nbsp", u'\u00A0'}, {u"amp", u'&'}, {u"quot", u'"'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"apos", u'\''},
    };
    const std::size_t nameStart = i;
    while (i < markup.size() && i - nameStart < 8 && isAsciiAlphanumeric(markup[i])) {
        ++i;
    }
    if (i >= markup.size() || markup[i] != u';') {
        return at;
    }
    const std::u16string_view name = markup.substr(nameStart, i - nameStart);
    for (const auto& n : named) {
        if (name == n.name) {
            out.push_back(n.character);
            return i + 1;
        }
    }
    return at;
}

class Walk {
public:
    Walk(std::u16string_view markup, TableVisitor& visitor) : markup_(markup), visitor_(visitor) {}

    void run() {
        std::size_t at = 0;
        while (at < markup_.size()) {
            const std::size_t open = markup_.find(u'<', at);
            addText(at, open == npos ? markup_.size() : open);
            if (open == npos) {
                break;
            }
            at = atMarkup(open);
            if (visitor_.done()) {
                return;
            }
        }
        while (!tables_.empty()) {
            closeTable();
            if (visitor_.done()) {
                return;
            }
        }
    }

private:
    struct OpenTable {
        bool inRow = false;
        bool inCell = false;
        bool thCell = false;
        bool pendingBlank = false;
        std::u16string cellText;
    };

    // Handles the markup that starts at markup_[at] == '<' and returns the index past it. A '<' that
    // starts no markup is text. A tag, comment or value the text ends inside runs to the end of the text.
    std::size_t atMarkup(std::size_t at) {
        const std::size_t next = at + 1;
        if (next >= markup_.size()) {
            addText(at, markup_.size());
            return markup_.size();
        }
        const char16_t c = markup_[next];
        if (isAsciiLetter(c)) {
            const Tag tag = readTag(markup_, next, false);
            if (tag.end == npos) {
                return markup_.size();
            }
            onTag(tag);
            // A script or a style is text up to its end tag, whatever it holds.
            if (tag.name == TagName::script || tag.name == TagName::style) {
                const std::size_t close =
                    findEndTag(markup_, tag.end, tag.name == TagName::script ? u"script" : u"style");
                return close == npos ? markup_.size() : close;
            }
            return tag.end;
        }
        if (c == u'/' && next + 1 < markup_.size() && isAsciiLetter(markup_[next + 1])) {
            const Tag tag = readTag(markup_, next + 1, true);
            if (tag.end == npos) {
                return markup_.size();
            }
            onTag(tag);
            return tag.end;
        }
        if (c == u'!' && markup_.substr(next, 3) == u"!--") {
            const std::size_t close = markup_.find(u"-->", next + 3);
            return close == npos ? markup_.size() : close + 3;
        }
        if (c == u'!' || c == u'?' || c == u'/') {
            const std::size_t close = markup_.find(u'>', next);
            return close == npos ? markup_.size() : close + 1;
        }
        addText(at, next);
        return next;
    }

    void onTag(const Tag& tag) {
        if (tag.name == TagName::table) {
            tag.closing ? endTable() : openTable();
            return;
        }
        if (ignoredDepth_ > 0 || tables_.empty()) {
            return;
        }
        OpenTable& table = tables_.back();
        switch (tag.name) {
        case TagName::tr:
            closeRow(table);
            if (!tag.closing) {
                table.inRow = true;
                visitor_.rowOpened(tag.headerClass);
            }
            break;
        case TagName::td:
        case TagName::th:
            closeCell(table);
            if (!tag.closing) {
                if (!table.inRow) {
                    table.inRow = true;
                    visitor_.rowOpened(false);
                }
                table.inCell = true;
                table.thCell = tag.name == TagName::th;
                table.pendingBlank = false;
            }
            break;
        case TagName::blankBreak:
            table.pendingBlank = !table.cellText.empty();
            break;
        default:
            break;
        }
    }

    void openTable() {
        if (ignoredDepth_ > 0 || tables_.size() >= kMaxDepth) {
            ++ignoredDepth_;
            return;
        }
        tables_.emplace_back();
        visitor_.tableOpened();
    }

    void endTable() {
        if (ignoredDepth_ > 0) {
            --ignoredDepth_;
        } else if (!tables_.empty()) {
            closeTable();
        }
    }

    void closeTable() {
        closeRow(tables_.back());
        tables_.pop_back();
        visitor_.tableClosed();
    }

    void closeCell(OpenTable& table) {
        if (!table.inCell) {
            return;
        }
        visitor_.cell(table.cellText, table.thCell);
        table.inCell = false;
        table.pendingBlank = false;
        table.cellText.clear();
    }

    void closeRow(OpenTable& table) {
        closeCell(table);
        if (table.inRow) {
            table.inRow = false;
            visitor_.rowClosed();
        }
    }

    // Adds markup_[from, to), text between tags, to the open cell of the innermost table, if any.
    void addText(std::size_t from, std::size_t to) {
        if (ignoredDepth_ > 0 || tables_.empty() || !tables_.back().inCell) {
            return;
        }
        OpenTable& table = tables_.back();
        const std::u16string_view text = markup_.substr(0, to);
        std::size_t i = from;
        while (i < to) {
            if (text[i] != u'&') {
                put(table, text[i]);
                ++i;
                continue;
            }
            reference_.clear();
            const std::size_t next = decodeReference(text, i, reference_);
            if (next == i) {
                put(table, u'&');
                ++i;
                continue;
            }
            for (const char16_t c : reference_) {
                put(table, c);
            }
            i = next;
        }
    }

    // Appends one character of a cell's text: blanks only between words, one for any run of them.
    static void put(OpenTable& table, char16_t c) {
        std::u16string& text = table.cellText;
        if (isBlank(c)) {
            table.pendingBlank = !text.empty();
            return;
        }
        const std::size_t room = kMaxCellText - std::min(text.size(), kMaxCellText);
        if (room < (table.pendingBlank ? 2u : 1u)) {
            // The cut leaves no half of a surrogate pair behind.
            if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
                text.pop_back();
            }
            table.pendingBlank = false;
            return;
        }
        if (table.pendingBlank) {
            text.push_back(u' ');
            table.pendingBlank = false;
        }
        text.push_back(c);
    }

    std::u16string_view markup_;
    TableVisitor& visitor_;
    std::vector<OpenTable> tables_;
    std::size_t ignoredDepth_ = 0; // tables open beyond kMaxDepth
    std::u16string reference_;     // the characters of one decoded reference
};

} // namespace

void walkTables(std::u16string_view markup, TableVisitor& visitor) {
    Walk(markup, visitor).run();
}

} // namespace history
