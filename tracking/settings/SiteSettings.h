#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "settings/ApiSettings.h"
#include "web/SiteAddress.h"

// Where and as whom the jobs log in: section [Site], keys Host, Login, Password of an INI file, and
// CAFile for a site whose certificate comes from an authority of its own; MaxJobs there bounds how many
// jobs talk to the site at once; the optional RequestTimeout (whole seconds) is for users on slow lines.
struct SiteSettings {
    static constexpr std::size_t DefaultMaxJobs = 8;
    static constexpr std::size_t LargestMaxJobs = 100000;
    static constexpr std::chrono::seconds maxRequestTimeout{86'400};

    std::u16string SiteHost;
    std::u16string SiteLogin;
    std::u16string SitePassword;
    // 0: no limit. A value that is no whole number from 0 to 100000 gives the default.
    std::size_t MaxJobs = DefaultMaxJobs;
    // From 1 s to maxRequestTimeout; absent or any other value leaves the client's default.
    std::optional<std::chrono::seconds> RequestTimeout;
    // The file could be read by group or others, so its password was not used.
    bool passwordIgnored = false;
    // "Keychain=no": the password lives in the file only and the system's keychain is left alone.
    bool keychainAllowed = true;
    // A PEM file of authorities trusted beside the system's for https sites; a relative path in the file
    // is taken from the settings file's folder. Empty: the system's authorities only.
    std::u16string CAFile;

    // Section [List], StuckDays: how many days an item in transit or awaiting its recipient may go
    // without a new operation before the list says it has not moved. A whole number from 1 to
    // LargestStuckDays; any other value gives the default.
    static constexpr int DefaultStuckDays = 7;
    static constexpr int LargestStuckDays = 3650;
    int StuckDays = DefaultStuckDays;

    // Section [List], RefreshMinutes: how long after an item's last search ended the list searches it
    // again by itself, unless its status is final. 0 turns that off. A whole number from 0 to
    // LargestRefreshMinutes; any other value gives the default.
    static constexpr int DefaultRefreshMinutes = 360;
    static constexpr int LargestRefreshMinutes = 10080; // a week
    int RefreshMinutes = DefaultRefreshMinutes;

    // Section [Store], Database: the libpq connection string (key=value pairs or a postgresql:// URI) of
    // the database the list is shared in. Empty: no shared database, the SQLite file beside the
    // executable. Read as the file gives it; a password in it is for the reader to refuse.
    std::u16string Database;
    // Section [Window]: how the window was left (its keys in lower case, their values as written); the
    // window reads them itself.
    std::map<std::u16string, std::u16string> Window;

    // Section [Api]: the operator's tracking service.
    ApiSettings Api;
};

// Reads the settings file; a missing or unreadable file gives empty settings.
SiteSettings loadSiteSettings(const std::filesystem::path& iniFile);

// One key of a section ([Site] or [List]) to set to a value, or to remove (no value).
struct SiteSettingChange {
    std::string key; // ASCII, spelt as it is to appear in the file
    std::optional<std::u16string> value;
};

// The settings file's content with the changes made in its [Site] section; every other line stays byte
// for byte. A key set takes the place of its first line and drops any later one; a new key goes after
// the section's last key, and a missing section is added at the end. Throws std::invalid_argument for
// a value the file cannot hold as it is (a line break, a control character, a blank at either end).
std::string withSiteSettings(std::string_view content, const std::vector<SiteSettingChange>& changes);

// Makes the changes in the settings file, which is replaced as a whole (a new file, then a rename) and
// readable and writable by its owner only. A file that exists but cannot be read is left alone. A
// symbolic link stays: the file it leads to is replaced, in that file's folder.
std::error_code saveSiteSettings(const std::filesystem::path& iniFile,
                                 const std::vector<SiteSettingChange>& changes);

// The same for the [List] section (StuckDays, RefreshMinutes): every line outside it stays byte for byte,
// and a missing section is added at the end.
std::string withListSettings(std::string_view content, const std::vector<SiteSettingChange>& changes);
std::error_code saveListSettings(const std::filesystem::path& iniFile,
                                 const std::vector<SiteSettingChange>& changes);

// The same for the [Window] section (the window's own keys).
std::string withWindowSettings(std::string_view content, const std::vector<SiteSettingChange>& changes);
std::error_code saveWindowSettings(const std::filesystem::path& iniFile,
                                   const std::vector<SiteSettingChange>& changes);

// The same for the [Api] section (Mode, Login, Password, Host, DailyLimit, TicketWaitSeconds).
std::string withApiSettings(std::string_view content, const std::vector<SiteSettingChange>& changes);
std::error_code saveApiSettings(const std::filesystem::path& iniFile,
                                const std::vector<SiteSettingChange>& changes);

// The same for the [Store] section (Database).
std::string withStoreSettings(std::string_view content, const std::vector<SiteSettingChange>& changes);
std::error_code saveStoreSettings(const std::filesystem::path& iniFile,
                                  const std::vector<SiteSettingChange>& changes);
