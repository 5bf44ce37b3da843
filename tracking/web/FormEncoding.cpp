#include "web/FormEncoding.h"

#include <unicode/utf16.h>

namespace {

bool staysAsIs(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'*' ||
           c == u'-' || c == u'.' || c == u'_';
}

void appendPercentByte(std::string& out, unsigned byte) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hexDigits[(byte >> 4) & 0xF]);
    out.push_back(hexDigits[byte & 0xF]);
}

void appendUtf8Percent(std::string& out, char32_t c) {
    if (c < 0x80) {
        appendPercentByte(out, static_cast<unsigned>(c));
    } else if (c < 0x800) {
        appendPercentByte(out, 0xC0 | (c >> 6));
        appendPercentByte(out, 0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        appendPercentByte(out, 0xE0 | (c >> 12));
        appendPercentByte(out, 0x80 | ((c >> 6) & 0x3F));
        appendPercentByte(out, 0x80 | (c & 0x3F));
    } else {
        appendPercentByte(out, 0xF0 | (c >> 18));
        appendPercentByte(out, 0x80 | ((c >> 12) & 0x3F));
        appendPercentByte(out, 0x80 | ((c >> 6) & 0x3F));
        appendPercentByte(out, 0x80 | (c & 0x3F));
    }
}

} // namespace

std::string encodeFormText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i];
        if (staysAsIs(unit)) {
            out.push_back(static_cast<char>(unit));
            ++i;
            continue;
        }
        if (unit == u' ') {
            out.push_back('+');
            ++i;
            continue;
        }
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            appendUtf8Percent(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i + 1])));
            i += 2;
            continue;
        }
        if (U16_IS_SURROGATE(unit)) {
            // A lone surrogate has no UTF-8 form: it goes out as a numeric character reference.
            out += "&#" + std::to_string(static_cast<unsigned>(unit)) + ";";
        } else {
            appendUtf8Percent(out, unit);
        }
        ++i;
    }
    return out;
}

std::string encodeForm(const std::vector<std::u16string>& fields) {
    std::string body;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const std::u16string_view field = fields[index];
        if (index > 0) {
            body.push_back('&');
        }
        const auto equals = field.find(u'=');
        if (equals == std::u16string_view::npos) {
            body += encodeFormText(field);
        } else {
            body += encodeFormText(field.substr(0, equals));
            body.push_back('=');
            body += encodeFormText(field.substr(equals + 1));
        }
    }
    return body;
}
