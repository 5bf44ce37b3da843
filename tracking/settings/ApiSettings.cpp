/*
 * Turns the [Api] texts for mode and host into typed values and back. A mode that is not
 * recognised counts as off, while a host that cannot be used gives no address at all. The checks
 * for a usable host run the same parse, so the two cannot disagree.
 */
#include "settings/ApiSettings.h"

namespace {

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t at = 0; at < lowerPrefix.size(); ++at) {
        char16_t c = text[at];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != lowerPrefix[at]) {
            return false;
        }
    }
    return true;
}

} // namespace

ApiMode parseApiMode(std::u16string_view value) {
    // The length test makes the prefix match a whole-word match: "SINGLE" passes, "singles" does
    // not and gives off.
    if (value.size() == 6 && startsWithIgnoringCase(value, u"single")) {
        return ApiMode::single;
    }
    if (value.size() == 5 && startsWithIgnoringCase(value, u"batch")) {
        return ApiMode::batch;
    }
    return ApiMode::off;
}

std::u16string_view apiModeName(ApiMode mode) {
    switch (mode) {
    case ApiMode::single:
        return u"single";
    case ApiMode::batch:
        return u"batch";
    case ApiMode::off:
        break;
    }
    return u"off";
}

std::optional<SiteAddress> parseApiHost(std::u16string_view host) {
    constexpr std::u16string_view plain = u"http://";
    if (host.starts_with(plain)) {
        host.remove_prefix(plain.size());
        if (host.starts_with(u"https://")) {
            return std::nullopt;
        }
    }
    return parseSiteHost(host);
}

bool isValidApiHost(std::u16string_view host) {
    return parseApiHost(host).has_value();
}
