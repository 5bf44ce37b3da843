/*
 * Reads login settings from one section of an INI file and checks whether a host string is well
 * formed. Loading takes the file as bytes, decodes them from UTF-8, walks the lines and holds the
 * password back until the file's permissions have been looked at. The host check splits off an
 * optional port and hands the rest to small recognisers for IPv4, bracketed IPv6 and DNS names.
 * Loading does not run the host check, so a caller that needs a well-formed host must do so
 * itself.
 */
#include "SiteSettings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "TextRules.h"

namespace {

// Folds only A to Z, so section and key names compare alike under every locale; other letters pass
// through unchanged.
std::u16string asciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

// Whether group or others may read the file: then it is no place for a password.
bool othersMayRead([[maybe_unused]] const std::filesystem::path& file) {
#if defined(_WIN32)
    return false;
#else
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        // A file whose mode cannot be found out counts as readable by others, so its password is
        // not used.
        return true;
    }
    return (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
#endif
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload turns a failed lookup into false instead of an exception. Asking for
    // a regular file also keeps a directory or a pipe, whose opening could block, from being read.
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return std::nullopt;
    }
    return bytes;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// 1 to 65535, digits only.
bool isValidPort(std::u16string_view port) {
    // Five digits keep value at 99999 or less, so the sum below cannot overflow. Leading zeros are
    // accepted: "00080" passes as 80.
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

// Takes one run of digits per turn and needs exactly four: "1.2.3" ends with three parts, and
// "1.2.3.4." fails at the dot after the fourth.
bool isIpv4(std::u16string_view text) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 0;
        unsigned value = 0;
        // Stopping after four digits is enough for the length test to refuse the part, and keeps
        // value small however long the run is.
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
    // The loop below expects to start on a group, so a leading "::" is consumed here. Alone it is
    // already a complete address.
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
        // A colon right after the separator opens the compressed run. A second run is refused
        // because the zeros could then be shared out in more than one way.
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
    // "::" has to stand for at least one group, so at most seven may be written beside it.
    return compressed ? groups <= 7 : groups == 8;
}

// Applies the DNS limits of 253 characters for the name and 63 for a label. A trailing dot leaves
// an empty last label and is refused.
bool isHostName(std::u16string_view text) {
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
            if (!isAsciiLetter(c) && !isDigit(c) && c != u'-') {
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
    return !std::all_of(lastLabel.begin(), lastLabel.end(), isDigit) || isIpv4(text);
}

} // namespace

// A repeated key replaces the earlier value, and several [Site] sections add up. Unknown keys are
// passed over.
SiteSettings loadSiteSettings(const std::filesystem::path& iniFile) {
    SiteSettings settings;
    try {
        const auto bytes = readWholeFile(iniFile);
        if (!bytes) {
            return settings;
        }
        std::string_view content(*bytes);
        // A byte order mark would survive trim, since its code is above 32, and a first line
        // "[Site]" would no longer begin with "[".
        if (content.starts_with("\xEF\xBB\xBF")) {
            content.remove_prefix(3);
        }
        const auto text = text::fromUtf8(content);
        // Kept apart from settings until the whole file is read, so that passwordIgnored is set
        // only when there was a password to ignore.
        std::optional<std::u16string> password;
        bool inSiteSection = false;
        std::size_t at = 0;
        while (at <= text.size()) {
            auto end = text.find(u'\n', at);
            if (end == std::u16string::npos) {
                end = text.size();
            }
            // trim also takes off the carriage return of a CRLF line.
            const auto line = text::trim(std::u16string_view(text).substr(at, end - at));
            at = end + 1;
            if (line.empty() || line.front() == u';' || line.front() == u'#') {
                continue;
            }
            if (line.front() == u'[') {
                // Every header line, even a malformed one, ends the section before it. For a lone
                // "[" the test of the last character fails first, which keeps size() - 2 from
                // wrapping around.
                inSiteSection =
                    line.back() == u']' &&
                    asciiLower(text::trim(std::u16string_view(line).substr(1, line.size() - 2))) == u"site";
                continue;
            }
            // Only the first "=" splits the line, so a password "a=b" stays whole. Quotes and a
            // ";" after the value are part of it.
            const auto equals = line.find(u'=');
            if (!inSiteSection || equals == std::u16string::npos) {
                continue;
            }
            const auto key = asciiLower(text::trim(std::u16string_view(line).substr(0, equals)));
            auto value = text::trim(std::u16string_view(line).substr(equals + 1));
            if (key == u"host") {
                settings.SiteHost = std::move(value);
            } else if (key == u"login") {
                settings.SiteLogin = std::move(value);
            } else if (key == u"password") {
                password = std::move(value);
            }
        }
        if (password) {
            if (othersMayRead(iniFile)) {
                settings.passwordIgnored = true;
            } else {
                settings.SitePassword = std::move(*password);
            }
        }
    } catch (const std::exception&) {
        // An unreadable or odd file gives empty settings rather than a crash at start-up.
        return SiteSettings{};
    }
    return settings;
}

// An IPv6 address needs its brackets, as the first colon otherwise starts the port: "[::1]:80"
// passes, while "::1" gives an empty name with port ":1" and fails.
bool isValidSiteHost(std::u16string_view host) {
    std::u16string_view name = host;
    std::u16string_view port;
    bool hasPort = false;
    if (host.starts_with(u'[')) {
        const auto close = host.find(u']');
        if (close == std::u16string_view::npos || !isIpv6(host.substr(1, close - 1))) {
            return false;
        }
        const auto after = host.substr(close + 1);
        if (after.empty()) {
            return true;
        }
        return after.front() == u':' && isValidPort(after.substr(1));
    }
    const auto colon = host.find(u':');
    if (colon != std::u16string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        hasPort = true;
    }
    // hasPort tells "name:" from "name": the first has an empty port and is refused.
    if (hasPort && !isValidPort(port)) {
        return false;
    }
    return isIpv4(name) || isHostName(name);
}
