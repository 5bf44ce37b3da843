#include "text/CharsetDecoding.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include "text/NonCharacters.h"

#include "text/AsciiText.h"

namespace {

using ascii::asciiLower;

// --- Converters -------------------------------------------------------------------------------------

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The ICU converter for a charset label, or null when ICU does not know the label.
Converter openConverter(const std::string& label) {
    // ICU compares names ignoring punctuation, so it would take "utf-8\"" for UTF-8: only the characters
    // that charset names are made of count.
    const auto isNameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == ':';
    };
    if (label.empty() || !std::all_of(label.begin(), label.end(), isNameCharacter)) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(label.c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

// This thread's converter for a charset label, reset, or null when ICU does not know the label. Opening
// a converter means a search of ICU's alias table and a new converter object, and every answer of a job
// is decoded; the threads that run jobs are reused, so each keeps the few converters it used last.
// Every converter is reset before it is handed out, so no state of an earlier decoding (a shift state,
// part of a character) reaches the next one. The pointer stays valid until the next call on this thread.
UConverter* cachedConverter(const std::string& label) {
    constexpr std::size_t kKept = 8; // an answer's charset comes from the site: keep a bounded few
    thread_local std::vector<std::pair<std::string, Converter>> kept; // most recently used last
    const auto found =
        std::find_if(kept.begin(), kept.end(), [&label](const auto& entry) { return entry.first == label; });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
    } else {
        Converter converter = openConverter(label);
        if (!converter) {
            return nullptr;
        }
        if (kept.size() == kKept) {
            kept.erase(kept.begin());
        }
        kept.emplace_back(label, std::move(converter));
    }
    UConverter* const converter = kept.back().second.get();
    ucnv_reset(converter);
    return converter;
}

bool isKnownCharset(const std::string& label) {
    return cachedConverter(label) != nullptr;
}

// --- Bytes ------------------------------------------------------------------------------------------

bool isSpaceByte(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (at > text.size() || text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[at + i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::string trimSpaces(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isSpaceByte(text[first])) {
        ++first;
    }
    while (last > first && isSpaceByte(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

// --- The meta prescan (the HTML algorithm, over the whole body) -------------------------------------

struct Attribute {
    std::string name, value;
};

// Reads the next attribute of a tag from at; nullopt at the tag's end ('>') or when the body ends inside
// the attribute, which ends the prescan (endOfBody is set then).
std::optional<Attribute> nextAttribute(std::string_view body, std::size_t& at, bool& endOfBody) {
    const auto atEnd = [&] {
        if (at >= body.size()) {
            endOfBody = true;
            return true;
        }
        return false;
    };
    while (!atEnd() && (isSpaceByte(body[at]) || body[at] == '/')) {
        ++at;
    }
    if (atEnd() || body[at] == '>') {
        return std::nullopt;
    }
    Attribute attribute;
    // The name: up to "=", a space, "/" or ">". A leading "=" belongs to the name.
    for (;;) {
        if (atEnd()) {
            return std::nullopt;
        }
        const char c = body[at];
        if (c == '=' && !attribute.name.empty()) {
            ++at;
            break;
        }
        if (isSpaceByte(c)) {
            while (!atEnd() && isSpaceByte(body[at])) {
                ++at;
            }
            if (atEnd()) {
                return std::nullopt;
            }
            if (body[at] != '=') {
                return attribute;
            }
            ++at;
            break;
        }
        if (c == '/' || c == '>') {
            return attribute;
        }
        attribute.name.push_back(asciiLower(c));
        ++at;
    }
    while (!atEnd() && isSpaceByte(body[at])) {
        ++at;
    }
    if (atEnd()) {
        return std::nullopt;
    }
    const char first = body[at];
    if (first == '"' || first == '\'') {
        ++at;
        for (;;) {
            if (atEnd()) {
                return std::nullopt;
            }
            if (body[at] == first) {
                ++at;
                return attribute;
            }
            attribute.value.push_back(asciiLower(body[at]));
            ++at;
        }
    }
    if (first == '>') {
        return attribute;
    }
    for (;;) {
        if (atEnd()) {
            return std::nullopt;
        }
        const char c = body[at];
        if (isSpaceByte(c) || c == '>') {
            return attribute;
        }
        attribute.value.push_back(asciiLower(c));
        ++at;
    }
}

// The charset named in a Content-Type value such as "text/html; charset=windows-1251".
std::optional<std::string> charsetFromContent(std::string_view content) {
    const auto lowered = asciiLower(content);
    std::size_t at = 0;
    for (;;) {
        const auto found = lowered.find("charset", at);
        if (found == std::string::npos) {
            return std::nullopt;
        }
        at = found + 7;
        while (at < content.size() && isSpaceByte(content[at])) {
            ++at;
        }
        if (at < content.size() && content[at] == '=') {
            ++at;
            break;
        }
    }
    while (at < content.size() && isSpaceByte(content[at])) {
        ++at;
    }
    if (at >= content.size()) {
        return std::nullopt;
    }
    const char first = content[at];
    if (first == '"' || first == '\'') {
        const auto close = content.find(first, at + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(content.substr(at + 1, close - at - 1));
    }
    std::size_t end = at;
    while (end < content.size() && !isSpaceByte(content[end]) && content[end] != ';') {
        ++end;
    }
    return std::string(content.substr(at, end - at));
}

// The charset of one meta element whose attributes start at at, or nullopt when it declares none that
// counts.
std::optional<std::string> metaCharset(std::string_view body, std::size_t& at, bool& endOfBody) {
    std::set<std::string> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::optional<std::string> charset;
    while (const auto attribute = nextAttribute(body, at, endOfBody)) {
        if (!seen.insert(attribute->name).second) {
            continue; // only the first attribute of a name counts
        }
        if (attribute->name == "http-equiv") {
            gotPragma = gotPragma || attribute->value == "content-type";
        } else if (attribute->name == "content") {
            if (!charset) {
                if (auto fromContent = charsetFromContent(attribute->value)) {
                    charset = trimSpaces(*fromContent);
                    needPragma = true;
                }
            }
        } else if (attribute->name == "charset") {
            charset = trimSpaces(attribute->value);
            needPragma = false;
        }
    }
    if (endOfBody || !needPragma || (*needPragma && !gotPragma) || !charset || !isKnownCharset(*charset)) {
        return std::nullopt;
    }
    return charset;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// --- Content-Type -----------------------------------------------------------------------------------

struct MediaType {
    std::string type;                   // lower case, e.g. "text/html"
    std::optional<std::string> charset; // the charset parameter as given, quotes removed
};

MediaType parseContentType(std::string_view field) {
    MediaType media;
    const auto semicolon = field.find(';');
    media.type = asciiLower(trimSpaces(field.substr(0, semicolon)));
    std::size_t at = semicolon;
    while (at != std::string_view::npos && at < field.size()) {
        const auto next = field.find(';', at + 1);
        const auto parameter = field.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            asciiLower(trimSpaces(parameter.substr(0, equals))) == "charset") {
            std::string value = trimSpaces(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            media.charset = trimSpaces(value);
        }
        at = next;
    }
    return media;
}

bool declaresItsOwnCharset(const std::string& mediaType) {
    return mediaType == "text/html" || mediaType == "text/html-sandboxed" ||
           mediaType == "application/xhtml+xml";
}

// A page whose meta element names UTF-16 (or UTF-32) cannot be in it, since the declaration was just
// read as ASCII: browsers take UTF-8 then, and so do we.
std::string replaceWideUnicode(const std::string& label) {
    UConverter* const converter = cachedConverter(label);
    if (!converter) {
        return label;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = ucnv_getName(converter, &status);
    if (U_SUCCESS(status) && (name.rfind("UTF-16", 0) == 0 || name.rfind("UTF-32", 0) == 0)) {
        return "UTF-8";
    }
    return label;
}

std::u16string bytesAsCodePoints(std::string_view body) {
    std::u16string text;
    text.reserve(body.size());
    for (const char c : body) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return text;
}

std::u16string decodeWith(UConverter* converter, std::string_view body) {
    std::u16string text;
    std::array<UChar, 4096> buffer; // only what the converter writes is read back
    const char* source = body.data();
    const char* const sourceEnd = body.data() + body.size();
    for (;;) {
        UChar* target = buffer.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, sourceEnd, nullptr, true,
                       &status);
        text.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            continue;
        }
        // Malformed bytes become substitution characters; any other failure keeps what was decoded.
        return text;
    }
}

// The windows-1251 byte of every UTF-16 unit, "?" for the units it lacks (surrogates included), built
// from ICU's own table of the code page: one look-up per character when a page is written. Never
// destroyed: a job still writing a page while the process exits must not find it gone.
const std::array<char, 0x10000>& windows1251Bytes() {
    static const auto* const table = [] {
        auto* bytes = new std::array<char, 0x10000>();
        bytes->fill('?');
        const auto converter = openConverter("windows-1251");
        if (!converter) {
            return bytes;
        }
        for (int byte = 255; byte >= 0; --byte) {
            const char single = static_cast<char>(byte);
            ucnv_reset(converter.get());
            const auto decoded = decodeWith(converter.get(), std::string_view(&single, 1));
            if (decoded.size() == 1 && decoded[0] != u'\xfffd' && (decoded[0] != u'\x1a' || byte == 0x1a)) {
                (*bytes)[decoded[0]] = single;
            }
        }
        return bytes;
    }();
    return *table;
}

} // namespace

std::optional<std::string> sniffMetaCharset(std::string_view body) {
    std::size_t at = 0;
    bool endOfBody = false;
    while (at < body.size()) {
        // Everything the prescan acts on starts with "<".
        if (body[at] != '<') {
            at = body.find('<', at);
            if (at == std::string_view::npos) {
                break;
            }
        }
        if (body.compare(at, 4, "<!--") == 0) {
            // A comment ends at the first "-->" whose ">" lies after the "<"; "<!-->" is a whole comment.
            const auto close = body.find("-->", at + 2);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            at = close + 3;
            continue;
        }
        if (startsWithNoCase(body, at, "<meta") && at + 5 < body.size() &&
            (isSpaceByte(body[at + 5]) || body[at + 5] == '/')) {
            at += 6;
            if (auto charset = metaCharset(body, at, endOfBody)) {
                return charset;
            }
            if (endOfBody) {
                return std::nullopt;
            }
            ++at;
            continue;
        }
        if (body[at] == '<' && at + 1 < body.size() &&
            (isAsciiLetter(body[at + 1]) ||
             (body[at + 1] == '/' && at + 2 < body.size() && isAsciiLetter(body[at + 2])))) {
            // Another tag: skip its name and its attributes.
            while (at < body.size() && !isSpaceByte(body[at]) && body[at] != '>') {
                ++at;
            }
            while (nextAttribute(body, at, endOfBody)) {
            }
            if (endOfBody) {
                return std::nullopt;
            }
            ++at;
            continue;
        }
        if (body.compare(at, 2, "<!") == 0 || body.compare(at, 2, "</") == 0 ||
            body.compare(at, 2, "<?") == 0) {
            const auto close = body.find('>', at + 2);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            at = close + 1;
            continue;
        }
        ++at;
    }
    return std::nullopt;
}

std::u16string decodeAnswerBody(std::string_view body, std::string_view contentType) {
    const auto media = parseContentType(contentType);
    std::optional<std::string> charset = media.charset;
    if (declaresItsOwnCharset(media.type)) {
        if (auto declared = sniffMetaCharset(body)) {
            charset = replaceWideUnicode(*declared);
        }
    }
    UConverter* const converter = cachedConverter(charset.value_or("ISO-8859-1"));
    if (!converter) {
        return bytesAsCodePoints(body);
    }
    std::u16string decoded = decodeWith(converter, body);
    // Whatever part of an answer is kept, shown or exported, none of it may carry a non-character.
    text::replaceNonCharacters(decoded);
    return decoded;
}

void appendWindows1251(std::string& bytes, std::u16string_view text) {
    const auto& table = windows1251Bytes();
    const std::size_t start = bytes.size();
    bytes.resize(start + text.size());
    // Through plain pointers: writes through the string would make the compiler reload its buffer each time.
    char* const first = bytes.data();
    char* out = first + start;
    const char16_t* in = text.data();
    const char16_t* const end = in + text.size();
    while (in != end) {
        const char16_t unit = *in++;
        if (U16_IS_LEAD(unit) && in != end && U16_IS_TRAIL(*in)) {
            // A character outside the basic plane is never in windows-1251: one "?" for the pair.
            ++in;
        }
        *out++ = table[unit];
    }
    bytes.resize(static_cast<std::size_t>(out - first));
}

std::string encodeWindows1251(std::u16string_view text) {
    std::string bytes;
    appendWindows1251(bytes, text);
    return bytes;
}
