#include "list/TextFileDecoding.h"

#include "text/CharsetDecoding.h"
#include "text/NonCharacters.h"
#include "text/TextRules.h"
#include "text/Utf8Check.h"

namespace {

std::u16string fromUtf8(std::string_view bytes) {
    std::u16string decoded = text::fromUtf8(bytes);
    // As an answer's: an imported note goes into the exports.
    text::replaceNonCharacters(decoded);
    return decoded;
}

} // namespace

std::u16string decodeTextFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return fromUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return decodeAnswerBody(bytes.substr(2), "text/plain; charset=utf-16le");
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return decodeAnswerBody(bytes.substr(2), "text/plain; charset=utf-16be");
    }
    if (isWellFormedUtf8(bytes)) {
        return fromUtf8(bytes);
    }
    return decodeAnswerBody(bytes, "text/plain; charset=windows-1251");
}
