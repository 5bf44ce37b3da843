#include "web/CookieStore.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "text/AsciiText.h"

namespace {

using ascii::asciiLower;
using ascii::isBlank;
using ascii::isDigit;
using ascii::trimBlanks;

using TimePoint = CookieStore::Clock::time_point;

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

// The path part of a request target: a query or fragment is not part of it.
std::string_view pathOnly(std::string_view path) {
    return path.substr(0, path.find_first_of("?#"));
}

// --- Time -------------------------------------------------------------------------------------------

// A count of seconds since the epoch as a time point, clamped to what the clock can hold.
TimePoint fromSeconds(long double seconds) {
    using Duration = TimePoint::duration;
    const long double perSecond = static_cast<long double>(Duration::period::den) / Duration::period::num;
    const long double ticks = seconds * perSecond;
    if (ticks >= static_cast<long double>(std::numeric_limits<Duration::rep>::max())) {
        return TimePoint::max();
    }
    if (ticks <= static_cast<long double>(std::numeric_limits<Duration::rep>::min())) {
        return TimePoint::min();
    }
    return TimePoint(Duration(static_cast<Duration::rep>(ticks)));
}

TimePoint addSeconds(TimePoint now, long double seconds) {
    const long double nowSeconds = std::chrono::duration<long double>(now.time_since_epoch()).count();
    return fromSeconds(nowSeconds + seconds);
}

bool isDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to maxDigits digits at the start of token; the token may go on only with a non-digit.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits,
                                 std::size_t& length) {
    length = 0;
    int value = 0;
    while (length < token.size() && isDigit(token[length])) {
        if (length == maxDigits) {
            return std::nullopt;
        }
        value = value * 10 + (token[length] - '0');
        ++length;
    }
    if (length < minDigits) {
        return std::nullopt;
    }
    return value;
}

struct TimeOfDay {
    int hour, minute, second;
};

std::optional<TimeOfDay> parseTimeToken(std::string_view token) {
    std::array<int, 3> fields{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t length = 0;
        const auto value = leadingNumber(token.substr(at), 1, 2, length);
        if (!value) {
            return std::nullopt;
        }
        fields[i] = *value;
        at += length;
        if (i < 2) {
            if (at >= token.size() || token[at] != ':') {
                return std::nullopt;
            }
            ++at;
        }
    }
    return TimeOfDay{fields[0], fields[1], fields[2]};
}

std::optional<unsigned> parseMonthToken(std::string_view token) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) {
        return std::nullopt;
    }
    const auto prefix = asciiLower(token.substr(0, 3));
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (prefix == months[i]) {
            return static_cast<unsigned>(i + 1);
        }
    }
    return std::nullopt;
}

// The cookie date algorithm of RFC 6265 (5.1.1): tokens in any order, the first of each kind counts.
std::optional<TimePoint> parseCookieDate(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day, year;
    std::optional<unsigned> month;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isDateDelimiter(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        const auto token = text.substr(at, end - at);
        at = end;
        if (token.empty()) {
            continue;
        }
        std::size_t length = 0;
        if (!time) {
            if ((time = parseTimeToken(token))) {
                continue;
            }
        }
        if (!day) {
            if ((day = leadingNumber(token, 1, 2, length))) {
                continue;
            }
        }
        if (!month) {
            if ((month = parseMonthToken(token))) {
                continue;
            }
        }
        if (!year) {
            year = leadingNumber(token, 2, 4, length);
        }
    }
    if (!time || !day || !month || !year) {
        return std::nullopt;
    }
    int fullYear = *year;
    if (fullYear >= 70 && fullYear <= 99) {
        fullYear += 1900;
    } else if (fullYear >= 0 && fullYear <= 69) {
        fullYear += 2000;
    }
    if (*day < 1 || *day > 31 || fullYear < 1601 || time->hour > 23 || time->minute > 59 ||
        time->second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(fullYear), std::chrono::month(*month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    const long double days = std::chrono::sys_days(date).time_since_epoch().count();
    return fromSeconds(days * 86400.0L + time->hour * 3600 + time->minute * 60 + time->second);
}

// --- Domains and paths ------------------------------------------------------------------------------

bool isIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos || (!host.empty() && host.front() == '[')) {
        return true; // IPv6
    }
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        std::size_t length = 0;
        const auto value = leadingNumber(host.substr(at), 1, 3, length);
        if (!value || *value > 255) {
            return false;
        }
        ++parts;
        at += length;
        if (at == host.size()) {
            break;
        }
        if (host[at] != '.') {
            return false;
        }
        ++at;
    }
    return parts == 4;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') {
        return "/";
    }
    const auto lastSlash = requestPath.rfind('/');
    if (lastSlash == 0) {
        return "/";
    }
    return std::string(requestPath.substr(0, lastSlash));
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) {
        return true;
    }
    if (!requestPath.starts_with(cookiePath)) {
        return false;
    }
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// Max-Age: an optional "-" and digits only; anything else makes the attribute count for nothing.
std::optional<long double> parseMaxAge(std::string_view value) {
    if (value.empty() || !(isDigit(value.front()) || value.front() == '-')) {
        return std::nullopt;
    }
    const bool negative = value.front() == '-';
    const auto digits = negative ? value.substr(1) : value;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    long double seconds = 0;
    for (const char c : digits) {
        seconds = std::min(seconds * 10 + (c - '0'), 1e30L);
    }
    return negative ? -seconds : seconds;
}

} // namespace

const CookieStore::Cookie* CookieStore::store(std::string_view setCookie, std::string_view host,
                                              std::string_view path, Clock::time_point now) {
    const std::string requestHost = asciiLower(host);
    const std::string_view requestPath = pathOnly(path);

    const auto firstSemicolon = setCookie.find(';');
    const auto pair = setCookie.substr(0, firstSemicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return nullptr;
    }
    Cookie cookie;
    cookie.name = trimBlanks(pair.substr(0, equals));
    cookie.value = trimBlanks(pair.substr(equals + 1));
    // Control characters (tab aside) in a cookie could end up breaking the request's header lines.
    if (cookie.name.empty() || std::any_of(cookie.name.begin(), cookie.name.end(), isControl) ||
        std::any_of(cookie.value.begin(), cookie.value.end(), isControl) ||
        cookie.name.size() + cookie.value.size() > maxCookieBytes) {
        return nullptr;
    }

    std::optional<TimePoint> expires;
    std::optional<long double> maxAge;
    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    auto rest =
        firstSemicolon == std::string_view::npos ? std::string_view{} : setCookie.substr(firstSemicolon);
    while (!rest.empty()) {
        rest.remove_prefix(1); // the ";"
        const auto next = rest.find(';');
        const auto attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
        const auto attributeEquals = attribute.find('=');
        const auto name = asciiLower(trimBlanks(attribute.substr(0, attributeEquals)));
        const auto value = attributeEquals == std::string_view::npos
                               ? std::string_view{}
                               : trimBlanks(attribute.substr(attributeEquals + 1));
        if (name == "expires") {
            if (const auto date = parseCookieDate(value)) {
                expires = date;
            }
        } else if (name == "max-age") {
            if (const auto seconds = parseMaxAge(value)) {
                maxAge = seconds;
            }
        } else if (name == "domain") {
            if (!value.empty()) {
                auto domain = value.front() == '.' ? value.substr(1) : value;
                domainAttribute = asciiLower(domain);
            }
        } else if (name == "path") {
            pathAttribute =
                (value.empty() || value.front() != '/') ? defaultPath(requestPath) : std::string(value);
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }

    if (maxAge) {
        cookie.persistent = true;
        cookie.expiry = *maxAge <= 0 ? TimePoint::min() : addSeconds(now, *maxAge);
    } else if (expires) {
        cookie.persistent = true;
        cookie.expiry = *expires;
    } else {
        cookie.expiry = TimePoint::max();
    }

    if (domainAttribute && !domainAttribute->empty()) {
        if (!domainMatches(requestHost, *domainAttribute)) {
            return nullptr; // a foreign domain
        }
        // An address cannot cover other hosts: a cookie for it stays with it alone.
        cookie.hostOnly = isIpAddress(requestHost);
        cookie.domain = cookie.hostOnly ? requestHost : *domainAttribute;
    } else {
        cookie.hostOnly = true;
        cookie.domain = requestHost;
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(requestPath);

    cookie.creation = nextCreation_++;
    const auto old = cookies_.find(KeyView{cookie.domain, cookie.path, cookie.name});
    if (old != cookies_.end()) {
        cookie.creation = old->second.creation;
        erase(old);
    }
    if (cookie.expiry <= now) {
        return nullptr; // setting an expired cookie only removes the one it replaces
    }
    // Drop what has expired meanwhile so the store does not grow with dead cookies.
    dropExpired(now);
    earliestExpiry_ = std::min(earliestExpiry_, cookie.expiry);
    const auto [stored, inserted] =
        cookies_.emplace(Key{cookie.domain, cookie.path, cookie.name}, std::move(cookie));
    markUsed(stored);
    keepWithinBounds(stored->first.domain);
    return &stored->second;
}

std::string CookieStore::header(std::string_view host, std::string_view path, bool secure,
                                Clock::time_point now) {
    const std::string requestHost = asciiLower(host);
    std::string_view requestPath = pathOnly(path);
    if (requestPath.empty()) {
        requestPath = "/";
    }
    // Only the host's own domain and the domains above it can match: look at their ranges alone.
    std::vector<Cookies::iterator> matching;
    std::string_view domain = requestHost;
    while (true) {
        const bool ownDomain = domain.size() == requestHost.size();
        if (ownDomain || !isIpAddress(requestHost)) {
            for (auto it = cookies_.lower_bound(KeyView{domain, {}, {}});
                 it != cookies_.end() && it->first.domain == domain; ++it) {
                const auto& cookie = it->second;
                if ((ownDomain || !cookie.hostOnly) && pathMatches(requestPath, cookie.path) &&
                    cookie.expiry > now && (secure || !cookie.secure)) {
                    matching.push_back(it);
                }
            }
        }
        const auto dot = domain.find('.');
        if (dot == std::string_view::npos) {
            break;
        }
        domain.remove_prefix(dot + 1);
    }
    std::sort(matching.begin(), matching.end(), [](Cookies::iterator a, Cookies::iterator b) {
        if (a->second.path.size() != b->second.path.size()) {
            return a->second.path.size() > b->second.path.size();
        }
        return a->second.creation < b->second.creation;
    });
    std::string field;
    for (const auto it : matching) {
        if (!field.empty()) {
            field += "; ";
        }
        field += it->second.name + "=" + it->second.value;
        markUsed(it);
    }
    return field;
}

const CookieStore::Cookie* CookieStore::find(std::string_view name, std::string_view domain,
                                             std::string_view path) const {
    const auto it = cookies_.find(KeyView{domain, path, name});
    return it == cookies_.end() ? nullptr : &it->second;
}

std::size_t CookieStore::countInDomain(std::string_view domain) const {
    std::size_t count = 0;
    for (auto it = firstInDomain(domain); it != cookies_.end() && it->first.domain == domain; ++it) {
        ++count;
    }
    return count;
}

CookieStore::Cookies::const_iterator CookieStore::firstInDomain(std::string_view domain) const {
    return cookies_.lower_bound(KeyView{domain, {}, {}});
}

void CookieStore::erase(Cookies::iterator cookie) {
    byUse_.erase(cookie->second.lastUse);
    cookies_.erase(cookie);
}

void CookieStore::markUsed(Cookies::iterator cookie) {
    if (cookie->second.lastUse != 0) {
        byUse_.erase(cookie->second.lastUse);
    }
    cookie->second.lastUse = nextUse_++;
    byUse_.emplace(cookie->second.lastUse, cookie);
}

void CookieStore::dropExpired(Clock::time_point now) {
    if (earliestExpiry_ > now) {
        return; // nothing can have expired: spares a walk through the store for every cookie stored
    }
    earliestExpiry_ = Clock::time_point::max();
    for (auto it = cookies_.begin(); it != cookies_.end();) {
        if (it->second.expiry <= now) {
            byUse_.erase(it->second.lastUse);
            it = cookies_.erase(it);
        } else {
            earliestExpiry_ = std::min(earliestExpiry_, it->second.expiry);
            ++it;
        }
    }
}

// Expired cookies are gone by now, so the least recently used go first; the cookie just stored is the
// most recently used and stays.
void CookieStore::keepWithinBounds(const std::string& domain) {
    // One cookie came in, so at most one has to go: count the domain and find its victim in one walk.
    std::size_t count = 0;
    auto victim = cookies_.end();
    for (auto it = cookies_.lower_bound(KeyView{domain, {}, {}});
         it != cookies_.end() && it->first.domain == domain; ++it) {
        ++count;
        if (victim == cookies_.end() || it->second.lastUse < victim->second.lastUse) {
            victim = it;
        }
    }
    if (count > maxPerDomain) {
        erase(victim);
    }
    while (cookies_.size() > maxCookies) {
        erase(byUse_.begin()->second);
    }
}
