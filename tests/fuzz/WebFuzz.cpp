// Arbitrary bytes into the cookie store and the answer decoding: nothing may crash, and every pair that
// the Cookie field carries must be one that a Set-Cookie line offered.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "text/AsciiText.h"
#include "text/CharsetDecoding.h"
#include "web/CookieStore.h"

namespace {

using ascii::trimBlanks;

void checkCookies(std::string_view input) {
    static constexpr std::string_view hosts[] = {"site.ru", "www.site.ru", "127.0.0.1", "other.ru"};
    static constexpr std::string_view paths[] = {"/", "/a/b", "/a", "/ab?x=/y"};
    CookieStore store;
    std::set<std::pair<std::string, std::string>> offered;
    const auto now = CookieStore::Clock::from_time_t(1780315200);
    std::size_t line = 0;
    while (!input.empty()) {
        const auto end = input.find('\n');
        const auto setCookie = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        const auto pair = setCookie.substr(0, setCookie.find(';'));
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos) {
            offered.emplace(trimBlanks(pair.substr(0, equals)), trimBlanks(pair.substr(equals + 1)));
        }
        store.store(setCookie, hosts[line % 4], paths[(line / 4) % 4], now + std::chrono::seconds(line));
        ++line;
    }
    for (const auto host : hosts) {
        for (const auto path : paths) {
            const auto field = store.header(host, path, line % 2 == 0, now + std::chrono::seconds(line));
            std::string_view rest = field;
            std::size_t pairs = 0;
            while (!rest.empty()) {
                const auto end = rest.find("; ");
                const auto pair = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
                const auto equals = pair.find('=');
                if (equals == std::string_view::npos ||
                    !offered.count(
                        {std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1))})) {
                    std::abort(); // a pair that no Set-Cookie line offered
                }
                ++pairs;
            }
            if (pairs > store.size()) {
                std::abort();
            }
        }
    }
}

void checkDecoding(std::string_view body) {
    if (const auto label = sniffMetaCharset(body); label && label->empty()) {
        std::abort();
    }
    for (const auto* type : {"text/html", "text/html; charset=windows-1251", "text/plain; charset=utf-8",
                             "application/xhtml+xml; charset=\"shift_jis\"", "text/plain; charset=utf-16"}) {
        decodeAnswerBody(body, type);
    }
    // Without a charset every byte is one character.
    if (decodeAnswerBody(body, "text/plain").size() != body.size()) {
        std::abort();
    }
    // The body's first line as a Content-Type field.
    const auto newline = body.find('\n');
    if (newline != std::string_view::npos) {
        decodeAnswerBody(body.substr(newline + 1), body.substr(0, newline));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        checkCookies(input);
    } else {
        checkDecoding(input);
    }
    return 0;
}
