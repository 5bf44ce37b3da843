#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Host setting taken apart: "https://" in front asks for TLS; the rest is a host name or address
// with an optional ":port" (no path, blank or control character).
struct SiteAddress {
    bool tls = false;
    std::u16string hostAndPort;  // as written, without the scheme
    std::string wireHostAndPort; // the same as it goes on the wire: an internationalised name in ASCII
};

std::optional<SiteAddress> parseSiteHost(std::u16string_view host);

// Whether the Host setting can be used: parseSiteHost takes it. Names take what DNS takes: "_" in a
// label, a trailing dot, and internationalised names.
bool isValidSiteHost(std::u16string_view host);

// A host name or address with an optional ":port" (no scheme, path, blank or control character) as it
// goes on the wire: an internationalised name in its ASCII (IDNA) form, an ASCII one as it stands;
// nullopt when it is not valid.
std::optional<std::string> siteHostForConnection(std::u16string_view host);
