#pragma once

#include <string>
#include <string_view>

// Byte-level text helpers for protocol text (header fields, cookies, markup): ASCII only, whatever the
// locale says.
namespace ascii {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = asciiLower(c);
    }
    return out;
}

// Without leading and trailing blanks and tabs.
inline std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace ascii
