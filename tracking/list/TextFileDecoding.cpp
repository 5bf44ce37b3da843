#include "list/TextFileDecoding.h"

#include "text/CharsetDecoding.h"
#include "text/TextRules.h"
#include "text/Utf8Check.h"

std::u16string decodeTextFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return text::fromUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return decodeAnswerBody(bytes.substr(2), "text/plain; charset=utf-16le");
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return decodeAnswerBody(bytes.substr(2), "text/plain; charset=utf-16be");
    }
    if (isWellFormedUtf8(bytes)) {
        return text::fromUtf8(bytes);
    }
    return decodeAnswerBody(bytes, "text/plain; charset=windows-1251");
}
