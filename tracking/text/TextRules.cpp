#include "text/TextRules.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace text {

std::size_t Finder::in(std::u16string_view text) const {
    const std::size_t length = fragment_.size();
    // Short fragments gain nothing from the moves.
    if (length < 4 || text.size() < length) {
        return text.find(fragment_);
    }
    const char16_t last = fragment_[length - 1];
    const char16_t* const data = text.data();
    std::size_t at = 0;
    while (at + length <= text.size()) {
        const char16_t unit = data[at + length - 1];
        if (unit == last && fragment_.compare(0, length - 1, text.substr(at, length - 1)) == 0) {
            return at;
        }
        at += move_[unit & 63u];
    }
    return std::u16string_view::npos;
}

std::size_t find(std::u16string_view text, std::u16string_view fragment) {
    if (fragment.size() < 4 || text.size() < fragment.size()) {
        return text.find(fragment);
    }
    return Finder(fragment).in(text);
}

std::size_t pos(std::u16string_view fragment, std::u16string_view text) {
    const auto at = find(text, fragment);
    return at == std::u16string_view::npos ? 0 : at + 1;
}

std::u16string copy(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
    if (start < 1) {
        start = 1;
    }
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    if (count < 1 || start > size) {
        return {};
    }
    const auto available = size - start + 1;
    return std::u16string(text.substr(static_cast<std::size_t>(start - 1),
                                      static_cast<std::size_t>(count < available ? count : available)));
}

std::u16string trim(std::u16string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ') {
        ++first;
    }
    while (last > first && text[last - 1] <= u' ') {
        --last;
    }
    return std::u16string(text.substr(first, last - first));
}

std::u16string upperCase(std::u16string_view text) {
    // Character by character: the mapping never changes the length, so positions stay valid.
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        const std::size_t begin = i;
        U16_NEXT(text.data(), i, text.size(), c);
        if (U_IS_SURROGATE(c)) {
            out.append(text.substr(begin, i - begin));
            continue;
        }
        const UChar32 upper = u_toupper(c);
        if (U16_LENGTH(upper) != static_cast<int>(i - begin)) {
            out.append(text.substr(begin, i - begin));
            continue;
        }
        if (U16_LENGTH(upper) == 1) {
            out.push_back(static_cast<char16_t>(upper));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(upper)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(upper)));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

void assignUtf8(std::string& out, std::u16string_view text) {
    // A unit takes at most three bytes (a surrogate pair four for its two).
    out.resize(text.size() * 3);
    std::int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &error);
    out.resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
}

std::u16string fromUtf8(std::string_view bytes) {
    const auto s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

} // namespace text
