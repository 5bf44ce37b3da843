#pragma once

#include <optional>
#include <string>
#include <string_view>

// The charset an HTML page declares in a meta element (charset attribute or http-equiv Content-Type),
// found by a prescan of the whole body; nullopt when there is none.
std::optional<std::string> sniffMetaCharset(std::string_view body);

// Turns an answer body into text: for text/html, text/html-sandboxed and application/xhtml+xml a
// charset declared by the page wins over the Content-Type header's; otherwise the header's counts;
// none means ISO-8859-1; an empty or unknown name maps every byte to the code point of its value. A
// non-character (text/NonCharacters.h) becomes U+FFFD.
std::u16string decodeAnswerBody(std::string_view body, std::string_view contentType);

// windows-1251 bytes of text, "?" for every character windows-1251 cannot hold; no byte-order mark.
std::string encodeWindows1251(std::u16string_view text);
// The same, appended to bytes.
void appendWindows1251(std::string& bytes, std::u16string_view text);
