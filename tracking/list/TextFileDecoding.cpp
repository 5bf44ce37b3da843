#include "list/TextFileDecoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

#include <uchardet/uchardet.h>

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

// What a file's start tells of UTF-16 without a byte-order mark.
constexpr std::size_t kUtf16Sample = 8192;

// Most high bytes at one parity are those of Latin or Cyrillic, and the other parity's bytes are
// almost never 0: no 8-bit text has either.
bool looksUtf16(std::string_view bytes, std::size_t high) {
    const std::size_t pairs = std::min(bytes.size(), kUtf16Sample) / 2;
    if (pairs < 2 || bytes.size() % 2 != 0) {
        return false;
    }
    std::size_t highs = 0;
    std::size_t lowZeros = 0;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        const char h = bytes[pair * 2 + high];
        highs += (h == '\0' || h == '\x04') ? 1 : 0;
        lowZeros += bytes[pair * 2 + 1 - high] == '\0' ? 1 : 0;
    }
    return highs * 10 >= pairs * 6 && lowZeros * 20 <= pairs;
}

struct DetectorFree {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The encoding uchardet names, as ICU knows it, when it is one of the Cyrillic ones; else windows-1251.
std::string_view cyrillicEncodingOf(std::string_view bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorFree> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) {
        return "windows-1251";
    }
    uchardet_data_end(detector.get());
    const std::string_view found = uchardet_get_charset(detector.get());
    constexpr std::array<std::array<std::string_view, 2>, 5> known{{{"KOI8-R", "KOI8-R"},
                                                                    {"IBM866", "IBM866"},
                                                                    {"ISO-8859-5", "ISO-8859-5"},
                                                                    {"MAC-CYRILLIC", "x-mac-cyrillic"},
                                                                    {"KOI8-U", "KOI8-U"}}};
    for (const auto& [name, icuName] : known) {
        if (found == name) {
            return icuName;
        }
    }
    return "windows-1251";
}

} // namespace

std::u16string decodeTextFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return fromUtf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE") || (!bytes.starts_with("\xFE\xFF") && looksUtf16(bytes, 1))) {
        return decodeAnswerBody(bytes.substr(bytes.starts_with("\xFF\xFE") ? 2 : 0),
                                "text/plain; charset=utf-16le");
    }
    if (bytes.starts_with("\xFE\xFF") || looksUtf16(bytes, 0)) {
        return decodeAnswerBody(bytes.substr(bytes.starts_with("\xFE\xFF") ? 2 : 0),
                                "text/plain; charset=utf-16be");
    }
    if (isWellFormedUtf8(bytes)) {
        return fromUtf8(bytes);
    }
    return decodeAnswerBody(bytes,
                            std::string("text/plain; charset=") + std::string(cyrillicEncodingOf(bytes)));
}
