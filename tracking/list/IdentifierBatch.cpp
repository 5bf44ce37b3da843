#include "list/IdentifierBatch.h"

#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "list/IdentifierForm.h"

namespace {

// Length in UTF-16 units of the character at `at` when it is a letter or digit, else 0.
std::size_t tokenCharLength(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    if (unit < 0x80) {
        const bool alnum = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') ||
                           (unit >= u'a' && unit <= u'z');
        return alnum ? 1 : 0;
    }
    std::size_t next = at;
    UChar32 c = 0;
    U16_NEXT(text.data(), next, text.size(), c);
    return u_isalnum(c) ? next - at : 0;
}

} // namespace

IdentifierBatch splitIdentifierBatch(std::u16string_view text, std::size_t skippedToKeep) {
    IdentifierBatch batch;
    std::unordered_set<std::u16string> seen;
    for (TokenBounds bounds = nextToken(text, 0); bounds.start < text.size();
         bounds = nextToken(text, bounds.end)) {
        std::u16string token(text.substr(bounds.start, bounds.end - bounds.start));
        if (identifierForm(token) == IdentifierForm::Other) {
            ++batch.skipped;
            if (batch.firstSkipped.size() < skippedToKeep) {
                batch.firstSkipped.push_back(std::move(token));
            }
        } else if (std::u16string latin = latinSpelling(token); seen.insert(latin).second) {
            batch.typedInCyrillic += latin != token ? 1 : 0;
            batch.identifiers.push_back(std::move(token));
        } else {
            ++batch.repeats;
        }
    }
    return batch;
}

TokenBounds nextToken(std::u16string_view text, std::size_t from) {
    std::size_t at = from;
    std::size_t length = 0;
    while (at < text.size() && (length = tokenCharLength(text, at)) == 0) {
        ++at;
    }
    const std::size_t start = at;
    while (length != 0) {
        at += length;
        length = at < text.size() ? tokenCharLength(text, at) : 0;
    }
    return {start, at};
}
