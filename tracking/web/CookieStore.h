#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

// The cookies of one site client (RFC 6265, user-agent side). The current time is a parameter so that
// expiry can be tested without sleeping. What a site can make it hold is bounded: per domain, in all,
// and per cookie; past a bound the expired cookies go first, then the least recently used.
class CookieStore {
public:
    using Clock = std::chrono::system_clock;

    static constexpr std::size_t maxPerDomain = 50;
    static constexpr std::size_t maxCookies = 3000;
    static constexpr std::size_t maxCookieBytes = 4096; // name and value together

    struct Cookie {
        std::string name, value, domain, path;
        Clock::time_point expiry;
        bool persistent = false, hostOnly = true, secure = false, httpOnly = false;
        std::uint64_t creation = 0; // creation order; keeps equal paths in a fixed order
        std::uint64_t lastUse = 0;  // order of the last storing or sending; 0 until stored
    };

    // Stores the cookie of one Set-Cookie field value received for a request to host (lower case, no
    // port) and path (the request target's path). Malformed or rejected cookies are ignored. Returns
    // the cookie as stored, valid until the store changes, or nullptr when none was stored.
    const Cookie* store(std::string_view setCookie, std::string_view host, std::string_view path,
                        Clock::time_point now);

    // The Cookie field value for a request to host and path ("name=value" pairs joined by "; ", longer
    // paths first, then the earlier created first); empty when no cookie matches. The cookies sent
    // count as used.
    std::string header(std::string_view host, std::string_view path, bool secure, Clock::time_point now);

    // The cookie with this name, domain and path, or nullptr.
    const Cookie* find(std::string_view name, std::string_view domain, std::string_view path) const;

    std::size_t size() const { return cookies_.size(); }
    std::size_t countInDomain(std::string_view domain) const;

private:
    // Ordered by domain first, so that one domain's cookies are one range.
    struct Key {
        std::string domain, path, name;
    };
    struct KeyView {
        std::string_view domain, path, name;
    };
    struct KeyLess {
        using is_transparent = void;
        static std::tuple<std::string_view, std::string_view, std::string_view> tie(const Key& k) {
            return {k.domain, k.path, k.name};
        }
        static std::tuple<std::string_view, std::string_view, std::string_view> tie(const KeyView& k) {
            return {k.domain, k.path, k.name};
        }
        template <class A, class B> bool operator()(const A& a, const B& b) const { return tie(a) < tie(b); }
    };
    using Cookies = std::map<Key, Cookie, KeyLess>;

    Cookies::const_iterator firstInDomain(std::string_view domain) const;
    void erase(Cookies::iterator cookie);
    void markUsed(Cookies::iterator cookie);
    void dropExpired(Clock::time_point now);
    void keepWithinBounds(const std::string& domain);

    Cookies cookies_;
    std::map<std::uint64_t, Cookies::iterator> byUse_;            // least recently used first
    Clock::time_point earliestExpiry_ = Clock::time_point::max(); // no cookie expires before it
    std::uint64_t nextCreation_ = 0;
    std::uint64_t nextUse_ = 1;
};
