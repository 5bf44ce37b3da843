#include "schedule/FailureKind.h"

#include <array>
#include <string>

namespace schedule {

namespace {

std::string lowerAscii(std::u16string_view text) {
    std::string lower;
    lower.reserve(text.size());
    for (const char16_t c : text) {
        lower += c >= u'A' && c <= u'Z' ? static_cast<char>(c - u'A' + 'a')
                 : c < 0x80             ? static_cast<char>(c)
                                        : '?';
    }
    return lower;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A status line of a 5xx answer: "HTTP/1.1 503 ...".
bool holdsServerError(const std::string& lower) {
    for (std::size_t at = lower.find("http/"); at != std::string::npos; at = lower.find("http/", at + 1)) {
        const std::size_t code = lower.find(' ', at);
        if (code != std::string::npos && code + 3 < lower.size() && lower[code + 1] == '5' &&
            isDigit(lower[code + 2]) && isDigit(lower[code + 3])) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isOutage(std::u16string_view reason) {
    // The words of the system's, Boost's and OpenSSL's errors, and of the program's own time limits and TLS
    // failures.
    static constexpr std::array<std::string_view, 17> words = {
        "connection refused",
        "connection reset",
        "connection aborted",
        "broken pipe",
        "end of stream",
        "stream truncated",
        "timed out",
        "no connection to the site",
        "did not respond",
        "did not complete",
        "tls",
        "certificate",
        "handshake",
        "network is unreachable",
        "no route to host",
        "host not found",
        "ssl routines",
    };
    const std::string lower = lowerAscii(reason);
    for (const std::string_view word : words) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return holdsServerError(lower);
}

} // namespace schedule
