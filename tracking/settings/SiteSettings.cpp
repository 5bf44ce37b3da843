/*
 * Reads the settings file into SiteSettings and writes single keys back into it. Loading is
 * forgiving: a bad number gives its default, unknown sections are skipped and an exception gives
 * empty settings. Saving is strict: it refuses a value that would not read back the same and a
 * file it cannot read. Each save function follows the links to the real file, reads it, lets
 * withSectionSettings edit the text of one section and replaces the file in one step. The reader
 * and the editor must agree on what counts as a header, a comment and a key, or a saved key would
 * not be found again.
 */
#include "settings/SiteSettings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "files/AtomicFile.h"
#include "files/FilePrivacy.h"
#include "text/TextRules.h"

namespace {

// Only A to Z change, so the result does not depend on the locale; other letters, Cyrillic
// included, stay as they are.
std::u16string asciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    // The error_code form gives a missing file as "no content" instead of an exception.
    // Directories and named pipes are turned away here too, the pipe before an open that could
    // block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return std::nullopt;
    }
    return bytes;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A whole number from least to most, written with at most six digits.
std::optional<long long> parseWholeNumber(std::u16string_view value, long long least, long long most) {
    // Signs, inner spaces and fractions all fail the digit test. Six digits reach 999999 at most,
    // so the sum cannot overflow and the callers' casts to int lose nothing. Leading zeros count
    // towards the six: "000900" is 900, "0000900" is refused.
    if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), isDigit)) {
        return std::nullopt;
    }
    long long count = 0;
    for (const char16_t c : value) {
        count = count * 10 + (c - u'0');
    }
    if (count < least || count > most) {
        return std::nullopt;
    }
    return count;
}

std::optional<std::chrono::seconds> parseRequestTimeout(std::u16string_view value) {
    const auto count = parseWholeNumber(value, 1, SiteSettings::maxRequestTimeout.count());
    // Zero is refused, as is anything above the maximum. The caller assigns the result as it is,
    // so a bad line leaves the timeout unset even after an earlier good one.
    return count ? std::optional(std::chrono::seconds(*count)) : std::nullopt;
}

std::string_view trimBytes(std::string_view text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there,
    // pass as "at most 32" and be cut off the text.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) {
        text.remove_suffix(1);
    }
    return text;
}

// Works on raw UTF-8: bytes of multi-byte characters are 0x80 or above, outside A to Z, so they
// are never altered.
std::string asciiLowerBytes(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The value as the file holds it; the reader must get the same text back.
std::string storedValue(const std::u16string& value) {
    // A line break inside a value would end its line early, and the rest would be read as a line
    // of its own: "a\nHost=b" would set Host.
    const bool control =
        std::any_of(value.begin(), value.end(), [](char16_t c) { return c < 32 || c == 127; });
    std::string bytes = text::toUtf8(value);
    // The loader trims values, so outer spaces would be lost; the last test catches text that does
    // not survive the way to UTF-8 and back. The exception stops the edit before any new content
    // exists.
    if (control || text::trim(value) != value || text::fromUtf8(bytes) != value) {
        throw std::invalid_argument("a settings value cannot be kept in the file as it is");
    }
    return bytes;
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// A number above LargestMaxJobs gives none, and the loader then takes the default instead of the
// limit. Zero is let through.
std::optional<std::size_t> parseMaxJobs(std::u16string_view value) {
    if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), isDigit)) {
        return std::nullopt;
    }
    std::size_t number = 0;
    for (const char16_t c : value) {
        number = number * 10 + static_cast<std::size_t>(c - u'0');
    }
    return number <= SiteSettings::LargestMaxJobs ? std::optional(number) : std::nullopt;
}

// The file a chain of symbolic links ends at, dangling or not; the path itself when it is no link. A
// loop of links throws (std::filesystem::filesystem_error) once the system's own limit is passed.
std::filesystem::path linkTarget(std::filesystem::path path) {
    // symlink_status looks at the link itself and reports a missing path without throwing, which
    // is how a dangling link yields the name of the file to create. Forty links are followed; a
    // forty-first throws.
    for (int hop = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(path)); ++hop) {
        if (hop == 40) {
            throw std::filesystem::filesystem_error(
                "too many levels of symbolic links", path,
                std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        const std::filesystem::path next = std::filesystem::read_symlink(path);
        // A relative target counts from the folder of the link, not from the working directory:
        // /etc/app/site.ini pointing to ../shared/site.ini becomes /etc/app/../shared/site.ini.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

} // namespace

// One pass over the lines fills the settings, a later line of a key overriding an earlier one. Two
// things wait until the whole file is read: making CAFile absolute, and deciding whether the
// passwords may be used. An unreadable file gives the defaults without an error, so the caller
// cannot tell it from an empty one.
SiteSettings loadSiteSettings(const std::filesystem::path& iniFile) {
    SiteSettings settings;
    try {
        const auto bytes = readWholeFile(iniFile);
        if (!bytes) {
            return settings;
        }
        std::string_view content(*bytes);
        // Left in place, the mark would stand before the "[" of a header on the first line.
        if (content.starts_with("\xEF\xBB\xBF")) {
            content.remove_prefix(3);
        }
        const auto text = text::fromUtf8(content);
        // Kept out of settings until the file's permissions are checked below. An engaged optional
        // means that a Password line was seen, even one with an empty value.
        std::optional<std::u16string> password;
        std::optional<std::u16string> apiPassword;
        enum class Section { other, site, list, store, window, api } section = Section::other;
        std::size_t at = 0;
        // The last line moves at to one past the size, which ends the loop. Equality must still
        // enter: it stands for the empty line after a final line break, and substr accepts it.
        while (at <= text.size()) {
            auto end = text.find(u'\n', at);
            if (end == std::u16string::npos) {
                end = text.size();
            }
            const auto line = text::trim(std::u16string_view(text).substr(at, end - at));
            at = end + 1;
            if (line.empty() || line.front() == u';' || line.front() == u'#') {
                continue;
            }
            if (line.front() == u'[') {
                const auto name =
                    line.back() == u']'
                        ? asciiLower(text::trim(std::u16string_view(line).substr(1, line.size() - 2)))
                        : std::u16string();
                section = name == u"site"     ? Section::site
                          : name == u"list"   ? Section::list
                          : name == u"store"  ? Section::store
                          : name == u"window" ? Section::window
                          : name == u"api"    ? Section::api
                                              : Section::other;
                continue;
            }
            const auto equals = line.find(u'=');
            // Lines above the first header are skipped as well, since section starts as other.
            if (section == Section::other || equals == std::u16string::npos) {
                continue;
            }
            const auto key = asciiLower(text::trim(std::u16string_view(line).substr(0, equals)));
            // The split is at the first "=", so "Password=a=b" keeps the value "a=b".
            auto value = text::trim(std::u16string_view(line).substr(equals + 1));
            if (section == Section::list) {
                if (key == u"stuckdays") {
                    settings.StuckDays =
                        static_cast<int>(parseWholeNumber(value, 1, SiteSettings::LargestStuckDays)
                                             .value_or(SiteSettings::DefaultStuckDays));
                } else if (key == u"refreshminutes") {
                    // Zero is a valid value here, unlike for StuckDays: it turns the schedule off.
                    // Numbers out of range give the default and are not clamped.
                    settings.RefreshMinutes =
                        static_cast<int>(parseWholeNumber(value, 0, SiteSettings::LargestRefreshMinutes)
                                             .value_or(SiteSettings::DefaultRefreshMinutes));
                }
                continue;
            }
            if (section == Section::window) {
                // Keys are not checked against a list. They are stored in lower case, so a lookup
                // must use lower case too.
                settings.Window.insert_or_assign(key, std::u16string(value));
                continue;
            }
            if (section == Section::api) {
                ApiSettings& api = settings.Api;
                if (key == u"mode") {
                    api.Mode = parseApiMode(value);
                } else if (key == u"login") {
                    api.Login = std::move(value);
                } else if (key == u"password") {
                    apiPassword = std::move(value);
                } else if (key == u"host") {
                    // An empty Host line means the operator's own service, not a missing host.
                    api.Host = value.empty() ? std::u16string(ApiSettings::DefaultHost) : std::move(value);
                } else if (key == u"dailylimit") {
                    api.DailyLimit =
                        static_cast<int>(parseWholeNumber(value, 0, ApiSettings::LargestDailyLimit)
                                             .value_or(ApiSettings::DefaultDailyLimit));
                } else if (key == u"ticketwaitseconds") {
                    api.TicketWaitSeconds =
                        static_cast<int>(parseWholeNumber(value, 1, ApiSettings::LargestTicketWaitSeconds)
                                             .value_or(ApiSettings::DefaultTicketWaitSeconds));
                }
                continue;
            }
            if (section == Section::store) {
                if (key == u"database") {
                    settings.Database = std::move(value);
                }
                continue;
            }
            // Only [Site] gets this far; each other section has left through its own continue.
            if (key == u"host") {
                settings.SiteHost = std::move(value);
            } else if (key == u"login") {
                settings.SiteLogin = std::move(value);
            } else if (key == u"password") {
                password = std::move(value);
            } else if (key == u"keychain") {
                // Only "no", in any letter case, forbids the keychain; an empty or misspelt value
                // allows it.
                settings.keychainAllowed = asciiLower(value) != u"no";
            } else if (key == u"requesttimeout") {
                settings.RequestTimeout = parseRequestTimeout(value);
            } else if (key == u"cafile") {
                settings.CAFile = std::move(value);
            } else if (key == u"maxjobs") {
                settings.MaxJobs = parseMaxJobs(value).value_or(SiteSettings::DefaultMaxJobs);
            }
        }
        // A relative path counts from the settings file's folder, so it does not depend on where
        // the program was started: CAFile=ca.pem in /etc/app/site.ini becomes /etc/app/ca.pem.
        if (!settings.CAFile.empty()) {
            const std::filesystem::path caFile(text::toUtf8(settings.CAFile));
            if (caFile.is_relative()) {
                settings.CAFile = text::fromUtf8((iniFile.parent_path() / caFile).string());
            }
        }
        // Either password is refused alike from a file that others may read.
        const bool exposed = (password || apiPassword) && othersMayRead(iniFile);
        if (password) {
            if (exposed) {
                settings.passwordIgnored = true;
            } else {
                settings.SitePassword = std::move(*password);
            }
        }
        if (apiPassword) {
            if (exposed) {
                settings.Api.passwordIgnored = true;
            } else {
                settings.Api.Password = std::move(*apiPassword);
            }
        }
    } catch (const std::exception&) {
        // An unreadable or odd file gives empty settings rather than a crash at start-up.
        return SiteSettings{};
    }
    return settings;
}

namespace {

// The content with the changes made in the section named (in any case; written as given when added).
std::string withSectionSettings(std::string_view content, std::string_view section,
                                const std::vector<SiteSettingChange>& changes) {
    std::vector<std::string> values;
    for (const auto& change : changes) {
        // Letters and digits cannot form a header, a comment or a second "=", so the line reads
        // back as this key. Every change is checked before the content is looked at: one bad
        // change refuses them all.
        if (change.key.empty() || !std::all_of(change.key.begin(), change.key.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            })) {
            throw std::invalid_argument("a settings key must be letters and digits");
        }
        // A removal gets an empty placeholder, so that values, written and changes share one
        // index.
        values.push_back(change.value ? storedValue(*change.value) : std::string());
    }
    // One CRLF anywhere makes added lines end in CRLF; rewritten lines keep the ending they had.
    const std::string_view lineEnd = content.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

    // Each line with its own ending (none on a last line without one).
    std::vector<std::string> lines;
    std::vector<bool> written(changes.size(), false);
    const std::string sectionKey = asciiLowerBytes(section);
    bool inSection = false;
    bool sectionSeen = false;
    // A count of lines, not an index: new keys go in after lines[insertAfter - 1].
    std::size_t insertAfter = 0;
    for (std::size_t at = 0; at < content.size();) {
        auto end = content.find('\n', at);
        end = end == std::string_view::npos ? content.size() : end + 1;
        const std::string_view line = content.substr(at, end - at);
        const bool first = at == 0;
        at = end;

        std::string_view body = line;
        std::string_view prefix;
        // The mark is hidden from the header test only; line still holds it, so the copy keeps it.
        if (first && body.starts_with(ByteOrderMark)) {
            prefix = ByteOrderMark;
            body.remove_prefix(ByteOrderMark.size());
        }
        // For "Host=a\r\n" the last other character is at 5, so the ending starts at 6. A line of
        // nothing but line breaks gives npos, and npos + 1 wraps to 0: the whole line is its
        // ending.
        const std::string_view ending = line.substr(line.find_last_not_of("\r\n") + 1);
        const std::string_view trimmed = trimBytes(body);
        if (!trimmed.empty() && trimmed.front() == '[') {
            inSection = trimmed.back() == ']' &&
                        asciiLowerBytes(trimBytes(trimmed.substr(1, trimmed.size() - 2))) == sectionKey;
            lines.emplace_back(line);
            if (inSection) {
                sectionSeen = true;
                // Set at the header already, so a section without settings gets its new keys
                // directly below it. When the section occurs twice, the later one receives them.
                insertAfter = lines.size();
            }
            continue;
        }
        const auto equals = trimmed.find('=');
        // These lines do not move insertAfter, so a new key joins the last setting instead of
        // landing below the blank line before the next header.
        if (!inSection || trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
            equals == std::string_view::npos) {
            lines.emplace_back(line);
            continue;
        }
        const auto key = asciiLowerBytes(trimBytes(trimmed.substr(0, equals)));
        const auto change = std::find_if(changes.begin(), changes.end(), [&](const SiteSettingChange& c) {
            return asciiLowerBytes(c.key) == key;
        });
        if (change == changes.end()) {
            lines.emplace_back(line);
            insertAfter = lines.size();
            continue;
        }
        const auto index = static_cast<std::size_t>(change - changes.begin());
        // Later duplicates must go because the loader lets the last line win: an old "Host=a" left
        // below the new "Host=b" would undo the change.
        if (written[index] || !change->value) {
            continue; // removed, or a later line of a key already set
        }
        written[index] = true;
        // The key takes the spelling given in the change and spaces around "=" are not kept: "host
        // = a" becomes "Host=b".
        lines.push_back(std::string(prefix) + change->key + "=" + values[index] + std::string(ending));
        insertAfter = lines.size();
    }

    std::string added;
    for (std::size_t index = 0; index < changes.size(); ++index) {
        // Removing a key that is not there adds nothing, so a change made only of removals never
        // creates a section.
        if (changes[index].value && !written[index]) {
            added += changes[index].key + "=" + values[index] + std::string(lineEnd);
        }
    }
    if (!added.empty()) {
        if (!sectionSeen) {
            // The leading line break leaves a blank line before the new header; an empty file gets
            // none.
            added = std::string(lines.empty() ? "" : lineEnd) + "[" + std::string(section) + "]" +
                    std::string(lineEnd) + added;
            insertAfter = lines.size();
        }
        // A last line without a line break would run into the new key: "[Site]" and "Host=a" would
        // become "[Site]Host=a", which is no header.
        if (insertAfter > 0 && !lines[insertAfter - 1].ends_with('\n')) {
            lines[insertAfter - 1] += lineEnd;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter), added);
    }
    std::string result;
    for (const auto& line : lines) {
        result += line;
    }
    return result;
}

// Reports failures of the edit and of the file system as an error code, so callers need no try
// block. The handlers run from the specific to the general; std::exception placed first would hide
// the others.
std::error_code saveSectionSettings(const std::filesystem::path& iniFile, std::string_view section,
                                    const std::vector<SiteSettingChange>& changes) {
    try {
        // A file deployed elsewhere and linked from here is written through the link, in its own folder,
        // so that the link stays and later changes to the deployed file still count.
        const std::filesystem::path file = linkTarget(iniFile);
        std::string content;
        std::error_code error;
        // A file that does not exist leaves content empty, and the new file then holds just this
        // section. The missing-file code is let through below for the same reason.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
            // Never replace what could not be read: its other sections would be lost.
            auto bytes = readWholeFile(file);
            if (!bytes) {
                return std::make_error_code(std::errc::permission_denied);
            }
            content = std::move(*bytes);
        } else if (error && error != std::errc::no_such_file_or_directory) {
            return error;
        }
        using std::filesystem::perms;
        // The file may hold passwords, hence rights for the owner alone. The new text is built
        // before the replacing starts, so a refused change leaves the file untouched.
        return replaceFileAtomically(file, withSectionSettings(content, section, changes),
                                     perms::owner_read | perms::owner_write, true);
    } catch (const std::invalid_argument&) {
        return std::make_error_code(std::errc::invalid_argument);
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::filesystem::filesystem_error& failure) {
        return failure.code();
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::io_error);
    }
}

} // namespace

// This and the other functions on text let std::invalid_argument out when a key or value cannot be
// stored; their save counterparts return it as an error code.
std::string withSiteSettings(std::string_view content, const std::vector<SiteSettingChange>& changes) {
    return withSectionSettings(content, "Site", changes);
}

// The section name is matched in any letter case, and the spelling given here is written only when
// the section is added. It must be one loadSiteSettings knows, or the saved lines are skipped on
// the next start.
std::error_code saveSiteSettings(const std::filesystem::path& iniFile,
                                 const std::vector<SiteSettingChange>& changes) {
    return saveSectionSettings(iniFile, "Site", changes);
}

std::string withListSettings(std::string_view content, const std::vector<SiteSettingChange>& changes) {
    return withSectionSettings(content, "List", changes);
}

std::error_code saveListSettings(const std::filesystem::path& iniFile,
                                 const std::vector<SiteSettingChange>& changes) {
    return saveSectionSettings(iniFile, "List", changes);
}

// The loader returns these keys in lower case, whatever spelling is written here.
std::string withWindowSettings(std::string_view content, const std::vector<SiteSettingChange>& changes) {
    return withSectionSettings(content, "Window", changes);
}

std::error_code saveWindowSettings(const std::filesystem::path& iniFile,
                                   const std::vector<SiteSettingChange>& changes) {
    return saveSectionSettings(iniFile, "Window", changes);
}

std::string withApiSettings(std::string_view content, const std::vector<SiteSettingChange>& changes) {
    return withSectionSettings(content, "Api", changes);
}

// [Api] has its own Host, Login and Password keys; the section alone keeps them apart from those
// of [Site], which a save here leaves as they are.
std::error_code saveApiSettings(const std::filesystem::path& iniFile,
                                const std::vector<SiteSettingChange>& changes) {
    return saveSectionSettings(iniFile, "Api", changes);
}

std::string withStoreSettings(std::string_view content, const std::vector<SiteSettingChange>& changes) {
    return withSectionSettings(content, "Store", changes);
}

// The loader reads one key from this section, Database; others would be stored but not read.
std::error_code saveStoreSettings(const std::filesystem::path& iniFile,
                                  const std::vector<SiteSettingChange>& changes) {
    return saveSectionSettings(iniFile, "Store", changes);
}
