#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where and as whom the jobs log in: section [Site], keys Host, Login, Password of an INI file.
struct SiteSettings {
    std::u16string SiteHost;
    std::u16string SiteLogin;
    std::u16string SitePassword;
    // The file could be read by group or others, so its password was not used.
    bool passwordIgnored = false;
};

// Reads the settings file; a missing or unreadable file gives empty settings. Never writes it.
SiteSettings loadSiteSettings(const std::filesystem::path& iniFile);

// A host name or address with an optional ":port" (no scheme, path, blank or control character).
bool isValidSiteHost(std::u16string_view host);
