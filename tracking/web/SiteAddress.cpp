#include "web/SiteAddress.h"

#include <algorithm>
#include <string>

#include <unicode/uidna.h>

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The ASCII form of an internationalised name (UTS #46, nontransitional, as browsers do), or nullopt
// when ICU finds it invalid.
std::optional<std::u16string> idnaToAscii(std::u16string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status),
        &uidna_close);
    if (U_FAILURE(status) || name.size() > 1024) {
        return std::nullopt;
    }
    std::u16string ascii(name.size() * 4 + 64, u'\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII(idna.get(), name.data(), static_cast<int32_t>(name.size()), ascii.data(),
                          static_cast<int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length < 0 ||
        static_cast<std::size_t>(length) > ascii.size()) {
        return std::nullopt;
    }
    ascii.resize(static_cast<std::size_t>(length));
    return ascii;
}

// 1 to 65535, digits only.
bool isValidPort(std::u16string_view port) {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (const char16_t c : port) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    return value >= 1 && value <= 65535;
}

bool isIpv4(std::u16string_view text) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 0;
        unsigned value = 0;
        while (at + length < text.size() && isDigit(text[at + length]) && length < 4) {
            value = value * 10 + static_cast<unsigned>(text[at + length] - u'0');
            ++length;
        }
        if (length == 0 || length > 3 || value > 255) {
            return false;
        }
        ++parts;
        at += length;
        if (at == text.size()) {
            return parts == 4;
        }
        if (text[at] != u'.' || parts == 4) {
            return false;
        }
        ++at;
    }
}

bool isIpv6(std::u16string_view text) {
    // Groups of 1-4 hex digits separated by ":", at most one "::", optionally ending in an IPv4 address.
    const auto isHex = [](char16_t c) {
        return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (text.empty()) {
        return false;
    }
    int groups = 0;
    bool compressed = false;
    std::size_t at = 0;
    if (text.starts_with(u"::")) {
        compressed = true;
        at = 2;
        if (at == text.size()) {
            return true;
        }
    } else if (text.front() == u':') {
        return false;
    }
    for (;;) {
        std::size_t end = at;
        while (end < text.size() && text[end] != u':') {
            ++end;
        }
        const auto group = text.substr(at, end - at);
        if (end == text.size() && group.find(u'.') != std::u16string_view::npos) {
            if (!isIpv4(group)) {
                return false;
            }
            groups += 2;
            break;
        }
        if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHex)) {
            return false;
        }
        ++groups;
        if (end == text.size()) {
            break;
        }
        at = end + 1;
        if (at < text.size() && text[at] == u':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            ++at;
            if (at == text.size()) {
                break;
            }
        } else if (at == text.size()) {
            return false; // a trailing single ":"
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

// An ASCII host name: labels of letters, digits, "-" and "_" (no "-" at either end), an optional
// trailing dot for the root.
bool isHostName(std::u16string_view text) {
    const bool rooted = text.ends_with(u'.');
    if (rooted) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 253) {
        return false;
    }
    std::size_t at = 0;
    std::u16string_view lastLabel;
    for (;;) {
        const auto dot = text.find(u'.', at);
        const auto label = text.substr(at, dot == std::u16string_view::npos ? dot : dot - at);
        if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') {
            return false;
        }
        for (const char16_t c : label) {
            if (!isAsciiLetter(c) && !isDigit(c) && c != u'-' && c != u'_') {
                return false;
            }
        }
        lastLabel = label;
        if (dot == std::u16string_view::npos) {
            break;
        }
        at = dot + 1;
    }
    // A name whose last label is a number would be read as an address: it must then be a valid one.
    return !std::all_of(lastLabel.begin(), lastLabel.end(), isDigit) || (!rooted && isIpv4(text));
}

// Splits "name[:port]" or "[v6][:port]"; false when the port part is malformed.
bool splitHostPort(std::u16string_view host, std::u16string_view& name, std::u16string_view& port) {
    name = host;
    port = {};
    if (host.starts_with(u'[')) {
        const auto close = host.find(u']');
        if (close == std::u16string_view::npos) {
            return false;
        }
        name = host.substr(0, close + 1);
        const auto after = host.substr(close + 1);
        if (after.empty()) {
            return true;
        }
        if (after.front() != u':') {
            return false;
        }
        port = after.substr(1);
        return isValidPort(port);
    }
    const auto colon = host.find(u':');
    if (colon != std::u16string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        return isValidPort(port);
    }
    return true;
}

} // namespace

std::optional<SiteAddress> parseSiteHost(std::u16string_view host) {
    constexpr std::u16string_view tlsScheme = u"https://";
    SiteAddress address;
    if (host.starts_with(tlsScheme)) {
        address.tls = true;
        host.remove_prefix(tlsScheme.size());
    }
    auto wire = siteHostForConnection(host);
    if (!wire) {
        return std::nullopt;
    }
    address.hostAndPort = host;
    address.wireHostAndPort = std::move(*wire);
    return address;
}

bool isValidSiteHost(std::u16string_view host) {
    return parseSiteHost(host).has_value();
}

std::optional<std::string> siteHostForConnection(std::u16string_view host) {
    std::u16string_view name;
    std::u16string_view port;
    if (!splitHostPort(host, name, port)) {
        return std::nullopt;
    }
    std::u16string asciiName(name);
    if (name.starts_with(u'[')) {
        if (!isIpv6(name.substr(1, name.size() - 2))) {
            return std::nullopt;
        }
    } else if (!isIpv4(name)) {
        if (!isAscii(name)) {
            auto converted = idnaToAscii(name);
            if (!converted) {
                return std::nullopt;
            }
            asciiName = std::move(*converted);
        }
        if (!isHostName(asciiName)) {
            return std::nullopt;
        }
    }
    std::string result;
    for (const char16_t c : asciiName) {
        result += static_cast<char>(c); // ASCII by now
    }
    if (!port.empty()) {
        result += ':';
        for (const char16_t c : port) {
            result += static_cast<char>(c);
        }
    }
    return result;
}
