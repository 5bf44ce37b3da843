// A random sequence of Set-Cookie lines, requests, passing time and floods into one cookie store: the
// bounds hold after every step, and a cookie just stored is found by its key and sent to its own
// host and path.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/CookieStore.h"

namespace {

constexpr std::string_view hosts[] = {"site.ru",   "www.site.ru", "a.b.site.ru",
                                      "127.0.0.1", "ru",          "other.example"};
constexpr std::string_view paths[] = {"/", "/a", "/a/b", "/servlet/user?x=/y"};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// sent: also ask for the cookie's own host and path and look for it in the Cookie field.
void checkStored(CookieStore& store, const CookieStore::Cookie* cookie, CookieStore::Clock::time_point now,
                 bool sent) {
    require(store.size() <= CookieStore::maxCookies);
    if (cookie == nullptr) {
        return;
    }
    const std::string name = cookie->name, value = cookie->value, domain = cookie->domain,
                      path = cookie->path;
    require(name.size() + value.size() <= CookieStore::maxCookieBytes);
    require(store.find(name, domain, path) == cookie);
    require(store.countInDomain(domain) <= CookieStore::maxPerDomain);
    require(!sent || store.header(domain, path, true, now).find(name + "=" + value) != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CookieStore store;
    auto now = CookieStore::Clock::from_time_t(1780315200);
    while (!input.empty()) {
        const auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (line.size() < 2) {
            continue;
        }
        const auto op = static_cast<unsigned char>(line[0]);
        const auto arg = static_cast<unsigned char>(line[1]);
        line.remove_prefix(2);
        const auto host = hosts[arg % std::size(hosts)];
        const auto path = paths[(arg / std::size(hosts)) % std::size(paths)];
        switch (op % 4) {
        case 0:
            checkStored(store, store.store(line, host, path, now), now, true);
            break;
        case 1:
            store.header(host, path, (arg & 0x80) != 0, now);
            break;
        case 2:
            now += std::chrono::seconds(arg);
            break;
        case 3:
            // A flood: up to 4080 cookies, most of them host-only on 83 hosts under the one the line
            // names, enough to reach the bound of the whole store; every seventh is a domain cookie.
            for (unsigned i = 0; i < arg * 16u; ++i) {
                const std::string flooded = "f" + std::to_string(i % 97) + "=" +
                                            std::string(line.substr(0, 16)) +
                                            "; Max-Age=" + std::to_string(i % 5) +
                                            (i % 7 == 0 ? "; Domain=" + std::string(host) : "");
                const std::string floodedHost = "d" + std::to_string(i % 83) + "." + std::string(host);
                checkStored(store, store.store(flooded, floodedHost, path, now), now, false);
            }
            break;
        }
        require(store.size() <= CookieStore::maxCookies);
        for (const auto h : hosts) {
            require(store.countInDomain(h) <= CookieStore::maxPerDomain);
        }
    }
    return 0;
}
