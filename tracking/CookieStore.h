#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The cookies of one site client (RFC 6265, user-agent side). The current time is a parameter so that
// expiry can be tested without sleeping.
class CookieStore {
public:
    using Clock = std::chrono::system_clock;

    // Stores the cookie of one Set-Cookie field value received for a request to host (lower case, no
    // port) and path (the request target's path). Malformed or rejected cookies are ignored.
    void store(std::string_view setCookie, std::string_view host, std::string_view path,
               Clock::time_point now);

    // The Cookie field value for a request to host and path ("name=value" pairs joined by "; ", longer
    // paths first, then the earlier created first); empty when no cookie matches.
    std::string header(std::string_view host, std::string_view path, bool secure,
                       Clock::time_point now) const;

    std::size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string name, value, domain, path;
        Clock::time_point expiry;
        bool persistent = false, hostOnly = true, secure = false, httpOnly = false;
        std::uint64_t creation = 0; // creation order; keeps equal paths in a fixed order
    };
    std::vector<Cookie> cookies_;
    std::uint64_t nextCreation_ = 0;
};
