#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/SiteAddress.h"

// Section [Api] of the settings file: the operator's own tracking service, beside the business site.
// Mode says which searches go there: none (off), the list's own one item a request (single access), or
// the list's own in tickets of many items (batch access).
enum class ApiMode { off, single, batch };

struct ApiSettings {
    // The operator's service; a simulator stands in with Host=http://127.0.0.1:PORT.
    static constexpr std::u16string_view DefaultHost = u"https://tracking.russianpost.ru";
    // Single access without a contract: so many requests a calendar day.
    static constexpr int DefaultDailyLimit = 100;
    static constexpr int LargestDailyLimit = 999999;
    // Batch access: the answer to a ticket is asked for no earlier than this after the ticket, and then
    // no more often.
    static constexpr int DefaultTicketWaitSeconds = 900;
    static constexpr int LargestTicketWaitSeconds = 86400;

    ApiMode Mode = ApiMode::off;
    std::u16string Login;
    // From the file; the keychain's otherwise (see credentialsForApi).
    std::u16string Password;
    std::u16string Host = std::u16string(DefaultHost);
    // 0: no limit (a contract's). Any value that is no whole number from 0 to LargestDailyLimit gives the
    // default.
    int DailyLimit = DefaultDailyLimit;
    // From 1 to LargestTicketWaitSeconds; any other value gives the default.
    int TicketWaitSeconds = DefaultTicketWaitSeconds;
    // The file could be read by group or others, so its password was not used.
    bool passwordIgnored = false;
};

// "off", "single" or "batch" in any letter case; anything else is off.
ApiMode parseApiMode(std::u16string_view value);
std::u16string_view apiModeName(ApiMode mode);

// The Host of [Api] taken apart as the site's Host is ("https://" in front for TLS, as the operator's
// service speaks), and "http://" in front is plain HTTP too, as a simulator on this machine serves.
std::optional<SiteAddress> parseApiHost(std::u16string_view host);
bool isValidApiHost(std::u16string_view host);
