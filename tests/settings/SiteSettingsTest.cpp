/*
 * Checks the settings file from both sides: reading its sections into SiteSettings, and changing
 * single keys while the rest of the text stays as it was. The with... functions turn a text and a
 * list of changes into a new text, the save... functions do the same to a file and return an error
 * code, and loadSiteSettings reads the result back. Other tests cover which hosts are accepted,
 * how a scheme selects TLS and what a host looks like on the wire. Most cases work on temporary
 * files that are removed when the test ends.
 */
#include "settings/SiteSettings.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "text/TextRules.h"

namespace fs = std::filesystem;

namespace {

// An INI file of its own in the temporary folder, removed at the end.
class TempIni {
public:
    // Writes the content and then sets the mode. The default is owner read and write, because the
    // loader drops the password of a file that the group or others can read.
    explicit TempIni(const std::string& content,
                     fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        // Process id and clock keep test programs apart; the counter keeps apart two files made
        // within one clock tick, and being atomic it also holds across threads.
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("site-settings-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                 std::to_string(counter++) + ".ini");
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before a mode such as perms::none takes effect. Binary mode keeps \r\n and
        // the BOM as given.
        std::ofstream(path_, std::ios::binary) << content;
        fs::permissions(path_, mode);
    }
    ~TempIni() {
        // With an error code remove reports failure instead of throwing, which a destructor must
        // not do. A file already gone is no error.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // A copy would share the path, and the first of the two destroyed would delete the file under
    // the other.
    TempIni(const TempIni&) = delete;
    TempIni& operator=(const TempIni&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One file with the forms a hand-edited one may have: a BOM, both comment signs, mixed line ends,
// blanks around keys and values, and an unknown key. Host in [Other] comes before the real one and
// Login in [Later] after it, so a reader that ignored sections would fail whether it kept the
// first or the last value.
TEST(SiteSettings, ReadsTheSiteSection) {
    const TempIni ini("\xEF\xBB\xBF; settings of the tracker\r\n"
                      "[Other]\r\n"
                      "Host=wrong.example\r\n"
                      "[Site]\r\n"
                      "# the site\r\n"
                      "  Host =  track.example.ru:8080  \r\n"
                      "Login=abcd\n"
                      "\n"
                      "Password = Ab3dEf7h\r\n"
                      "Unknown=1\r\n"
                      "[Later]\r\n"
                      "Login=zzzz\r\n");
    const auto settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.SiteHost, u"track.example.ru:8080");
    EXPECT_EQ(settings.SiteLogin, u"abcd");
    EXPECT_EQ(settings.SitePassword, u"Ab3dEf7h");
    EXPECT_FALSE(settings.passwordIgnored);
}

// The file holds UTF-8 bytes, the settings hold UTF-16, so a byte-by-byte copy would fail here.
TEST(SiteSettings, Utf8ValuesBecomeText) {
    const TempIni ini("[Site]\nLogin=пётр\n");
    EXPECT_EQ(loadSiteSettings(ini.path()).SiteLogin, u"пётр");
}

// No file is a normal start, not an error. passwordIgnored stays false because there was no
// password to refuse.
TEST(SiteSettings, MissingFileGivesEmptySettings) {
    const auto settings =
        loadSiteSettings(fs::temp_directory_path() / "site-settings-that-does-not-exist.ini");
    EXPECT_TRUE(settings.SiteHost.empty());
    EXPECT_TRUE(settings.SiteLogin.empty());
    EXPECT_TRUE(settings.SitePassword.empty());
    EXPECT_FALSE(settings.passwordIgnored);
}

// The path exists but cannot be read as a text; the result is the same as for no file.
TEST(SiteSettings, AFolderGivesEmptySettings) {
    EXPECT_TRUE(loadSiteSettings(fs::temp_directory_path()).SiteHost.empty());
}

TEST(SiteSettings, PasswordOfAFileOthersCanReadIsIgnored) {
    using fs::perms;
    // Mode 0644. Host and login are still taken; the password alone is dropped, and the flag lets
    // the caller explain why it is missing.
    const TempIni ini("[Site]\nHost=site.ru\nLogin=abcd\nPassword=Ab3dEf7h\n",
                      perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    const auto settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.SiteHost, u"site.ru");
    EXPECT_EQ(settings.SiteLogin, u"abcd");
    EXPECT_TRUE(settings.SitePassword.empty());
    EXPECT_TRUE(settings.passwordIgnored);

    // Mode 0440: reading by the group is enough, others need not have it.
    const TempIni groupOnly("[Site]\nPassword=Ab3dEf7h\n", perms::owner_read | perms::group_read);
    EXPECT_TRUE(loadSiteSettings(groupOnly.path()).passwordIgnored);
}

// Whole numbers from 0 to 100000 are taken. Zero is a value of its own and not a request for the
// default, while 100001, a sign, a word, an empty value or a number too long for 64 bits gives the
// default.
TEST(SiteSettings, MaxJobsBoundsTheJobsAtOnce) {
    struct Case {
        const char* line;
        std::size_t maxJobs;
    };
    for (const auto& c : {
             Case{"", SiteSettings::DefaultMaxJobs},
             Case{"MaxJobs=2\n", 2},
             Case{"maxjobs = 32 \n", 32},
             Case{"MaxJobs=0\n", 0},
             Case{"MaxJobs=100000\n", 100000},
             Case{"MaxJobs=100001\n", SiteSettings::DefaultMaxJobs},
             Case{"MaxJobs=-1\n", SiteSettings::DefaultMaxJobs},
             Case{"MaxJobs=four\n", SiteSettings::DefaultMaxJobs},
             Case{"MaxJobs=\n", SiteSettings::DefaultMaxJobs},
             Case{"MaxJobs=99999999999999999999\n", SiteSettings::DefaultMaxJobs},
         }) {
        const TempIni ini(std::string("[Site]\nHost=site.ru\n") + c.line);
        EXPECT_EQ(loadSiteSettings(ini.path()).MaxJobs, c.maxJobs) << c.line;
    }
    // The same key outside [Site] has no effect.
    const TempIni otherSection("[Other]\nMaxJobs=2\n");
    EXPECT_EQ(loadSiteSettings(otherSection.path()).MaxJobs, SiteSettings::DefaultMaxJobs);
}

// The range is 1 to 86400 seconds. Unlike MaxJobs, a bad or absent value leaves the field without
// a value, so the reader of the settings can tell that no timeout was set.
TEST(SiteSettings, RequestTimeoutInWholeSecondsWithinItsRange) {
    struct Case {
        std::string value;
        std::optional<std::chrono::seconds> expected;
    };
    // The text must be a number from end to end once the blanks around it are gone: 1.5 and 2m are
    // refused, not cut to 1 and 2.
    for (const auto& c : {
             Case{"1", std::chrono::seconds(1)},
             Case{" 300 ", std::chrono::seconds(300)},
             Case{"86400", SiteSettings::maxRequestTimeout},
             Case{"86401", std::nullopt},
             Case{"0", std::nullopt},
             Case{"-5", std::nullopt},
             Case{"1.5", std::nullopt},
             Case{"2m", std::nullopt},
             Case{"", std::nullopt},
             Case{"99999999999999999999", std::nullopt},
         }) {
        const TempIni ini("[Site]\nHost=site.ru\nRequestTimeout=" + c.value + "\n");
        EXPECT_EQ(loadSiteSettings(ini.path()).RequestTimeout, c.expected) << c.value;
    }
    const TempIni without("[Site]\nHost=site.ru\n");
    EXPECT_EQ(loadSiteSettings(without.path()).RequestTimeout, std::nullopt);
}

// StuckDays and RefreshMinutes live in [List]; the same keys in [Site] are not them.
TEST(SiteSettings, TheListSectionsKeysWithinTheirRanges) {
    constexpr int kStuck = SiteSettings::DefaultStuckDays;
    constexpr int kRefresh = SiteSettings::DefaultRefreshMinutes;
    struct Case {
        std::string file;
        int stuckDays;
        int refreshMinutes;
    };
    // StuckDays runs from 1 to 3650 and RefreshMinutes from 0 to 10080. The two are judged apart:
    // with both set to 0, StuckDays falls back to its default while RefreshMinutes stays 0.
    // Section and key names match in either case, and [List] may stand before or after [Site].
    for (const auto& c : {
             Case{"[Site]\nHost=site.ru\n", kStuck, kRefresh},
             Case{"[List]\nStuckDays=14\nRefreshMinutes=60\n[Site]\nHost=site.ru\n", 14, 60},
             Case{"[Site]\nHost=site.ru\n[list]\n stuckdays = 1 \n refreshminutes = 1 \n", 1, 1},
             Case{"[List]\nStuckDays=3650\nRefreshMinutes=10080\n", 3650, 10080},
             Case{"[List]\nStuckDays=3651\nRefreshMinutes=10081\n", kStuck, kRefresh},
             Case{"[List]\nStuckDays=0\nRefreshMinutes=0\n", kStuck, 0},
             Case{"[List]\nStuckDays=seven\nRefreshMinutes=6h\n", kStuck, kRefresh},
             Case{"[List]\nStuckDays=-1\nRefreshMinutes=-5\n", kStuck, kRefresh},
             Case{"[List]\nRefreshMinutes=\n", kStuck, kRefresh},
             Case{"[Site]\nStuckDays=3\nRefreshMinutes=30\n", kStuck, kRefresh},
         }) {
        const TempIni ini(c.file);
        const SiteSettings settings = loadSiteSettings(ini.path());
        EXPECT_EQ(settings.StuckDays, c.stuckDays) << c.file;
        EXPECT_EQ(settings.RefreshMinutes, c.refreshMinutes) << c.file;
    }
    // Keys of [List] are not taken for the site's.
    const TempIni ini("[List]\nHost=other.ru\n[Site]\nHost=site.ru\n");
    EXPECT_EQ(loadSiteSettings(ini.path()).SiteHost, u"site.ru");
}

// Labels outside ASCII are turned into their xn-- form, with capitals folded, and the port is put
// back after them. A plain ASCII host keeps its spelling, as Site.RU:8080 does. An empty label, a
// blank or a leading hyphen gives no value, not a half-converted name.
TEST(SiteHost, FormOnTheWire) {
    struct Case {
        std::u16string host;
        std::optional<std::string> wire;
    };
    for (const auto& c : {
             Case{u"tracking.pochta.ru", "tracking.pochta.ru"},
             Case{u"Site.RU:8080", "Site.RU:8080"},
             Case{u"сайт.рф", "xn--80aswg.xn--p1ai"},
             Case{u"Почта.РФ:8080", "xn--80a1acny.xn--p1ai:8080"},
             Case{u"bücher.example.", "xn--bcher-kva.example."},
             Case{u"my_host.example", "my_host.example"},
             Case{u"[::1]:81", "[::1]:81"},
             Case{u"сайт..рф", std::nullopt},
             Case{u"сайт рф", std::nullopt},
             Case{u"-сайт.рф", std::nullopt},
         }) {
        // The host goes into the message as UTF-8, so a Cyrillic case can be recognised when it
        // fails.
        EXPECT_EQ(siteHostForConnection(c.host), c.wire) << text::toUtf8(c.host);
    }
}

TEST(SiteHost, Validity) {
    struct Case {
        std::u16string host;
        bool valid;
    };
    // The case with a zero character gives its length, 8, explicitly; without it the string would
    // end at site and pass as a valid name.
    for (const auto& c : {
             Case{u"tracking.pochta.ru", true},
             Case{u"localhost", true},
             Case{u"my-site.example", true},
             Case{u"_service.my_site.example", true},
             Case{u"site.ru.", true},
             Case{u"site.ru.:8080", true},
             Case{u"сайт.рф", true},
             Case{u"xn--80aswg.xn--p1ai", true},
             Case{u"127.0.0.1", true},
             Case{u"127.0.0.1:8080", true},
             Case{u"site.ru:1", true},
             Case{u"site.ru:65535", true},
             Case{u"[::1]", true},
             Case{u"[::1]:8080", true},
             Case{u"[2001:db8::ff00:42:8329]", true},
             Case{u"[::ffff:192.0.2.1]:80", true},
             Case{u"", false},
             Case{u"site.ru:", false},
             Case{u"site.ru:0", false},
             Case{u"site.ru:65536", false},
             Case{u"site.ru:80:80", false},
             Case{u"site.ru:-1", false},
             Case{u"http://site.ru", false},
             Case{u"site.ru/path", false},
             Case{u"user@site.ru", false},
             Case{u"site .ru", false},
             Case{u" site.ru", false},
             Case{u"site.ru\n", false},
             Case{std::u16string(u"site\0.ru", 8), false},
             Case{u"-site.ru", false},
             Case{u"site..ru", false},
             Case{u".", false},
             Case{u"site.ru..", false},
             Case{u"1.2.3.4.", false},
             Case{u"site-.ru", false},
             Case{u"site.ru/", false},
             Case{u"256.1.1.1", false},
             Case{u"1.2.3", false},
             Case{u"::1", false},
             Case{u"[::1", false},
             Case{u"[site.ru]", false},
             Case{u"[1:2:3:4:5:6:7:8:9]", false},
             Case{u"[1::2::3]", false},
             Case{u"https://site.ru", true},
             Case{u"https://site.ru:8443", true},
             Case{u"https://[::1]:443", true},
             Case{u"https://127.0.0.1", true},
             Case{u"https://", false},
             Case{u"https://site.ru/", false},
             Case{u"https://site.ru:0", false},
             Case{u"https://https://site.ru", false},
             Case{u"https:site.ru", false},
             Case{u" https://site.ru", false},
         }) {
        EXPECT_EQ(isValidSiteHost(c.host), c.valid) << std::string(c.host.begin(), c.host.end());
    }
}

// The value is compared without regard to case, and the blanks around the equals sign do not
// count.
TEST(SiteSettings, KeychainNoKeepsThePasswordInTheFile) {
    const TempIni ini("[Site]\nKeychain = No\n");
    EXPECT_FALSE(loadSiteSettings(ini.path()).keychainAllowed);
    const TempIni other("[Site]\nKeychain=yes\n");
    EXPECT_TRUE(loadSiteSettings(other.path()).keychainAllowed);
}

// The three changes that the writing tests apply. No value for the password means that its line is
// removed from the file, which is different from writing an empty one.
std::vector<SiteSettingChange> dialogChanges(std::optional<std::u16string> password) {
    return {{"Host", u"track.example.ru:8080"}, {"Login", u"abcd"}, {"Password", std::move(password)}};
}

// Compares whole texts, so an unwanted change to a comment, a blank line or a line end shows up
// too.
TEST(SiteSettingsWriting, ChangesOnlyTheSiteKeys) {
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::u16string> password;
        std::string after;
    };
    // A key found in the section is rewritten on its own line in the spelling of the change, so "
    // host = old.example " becomes Host=..., while the header [site] stays as typed. New lines
    // take the line end the file already uses. A final line without an end stays so unless
    // something is added after it: [Other] x=1 keeps its form after an edited [Site], but
    // MaxJobs=2 gets a line end before Host.
    for (const auto& c : {
             Case{"no file", "", std::nullopt, "[Site]\nHost=track.example.ru:8080\nLogin=abcd\n"},
             Case{"no file, password", "", u"Ab3dEf7h",
                  "[Site]\nHost=track.example.ru:8080\nLogin=abcd\nPassword=Ab3dEf7h\n"},
             Case{"keys replaced in place, password removed, the rest kept",
                  "\xEF\xBB\xBF; the tracker\r\n[Other]\r\nHost=keep.example\r\n[site]\r\n# the site\r\n"
                  "  host = old.example \r\nPassword=Old12345\r\nMaxJobs=4\r\nLOGIN=zzzz\r\n\r\n"
                  "; later\r\n[Later]\r\nLogin=keep\r\n",
                  std::nullopt,
                  "\xEF\xBB\xBF; the tracker\r\n[Other]\r\nHost=keep.example\r\n[site]\r\n# the site\r\n"
                  "Host=track.example.ru:8080\r\nMaxJobs=4\r\nLogin=abcd\r\n\r\n"
                  "; later\r\n[Later]\r\nLogin=keep\r\n"},
             Case{"a new key after the section's last key, later duplicates dropped",
                  "[Site]\nHost=a.example\nHost=b.example\n; note\n[Other]\nx=1", u"Ab3dEf7h",
                  "[Site]\nHost=track.example.ru:8080\nLogin=abcd\nPassword=Ab3dEf7h\n; note\n[Other]\nx=1"},
             Case{"a section added at the end", "[Other]\nx=1", std::nullopt,
                  "[Other]\nx=1\n\n[Site]\nHost=track.example.ru:8080\nLogin=abcd\n"},
             Case{"a key on the file's last line without a line end", "[Site]\nMaxJobs=2", std::nullopt,
                  "[Site]\nMaxJobs=2\nHost=track.example.ru:8080\nLogin=abcd\n"},
             Case{"a key of the BOM's line", "\xEF\xBB\xBFHost=x\n[Site]\nHost=y\n", std::nullopt,
                  "\xEF\xBB\xBFHost=x\n[Site]\nHost=track.example.ru:8080\nLogin=abcd\n"},
         }) {
        // In the case with two Host lines the first is replaced and the second dropped; Login and
        // Password then follow it, ahead of the note. The Host on the BOM's line stands before any
        // section, so it is left as it is.
        EXPECT_EQ(withSiteSettings(c.before, dialogChanges(c.password)), c.after) << c.name;
    }
}

// The same rules applied to [List]. StuckDays=3 inside [Site] must survive, since a key belongs to
// its section and not to its name.
TEST(ListSettingsWriting, ChangesOnlyTheListKeys) {
    const std::vector<SiteSettingChange> changes{{"StuckDays", u"14"}, {"RefreshMinutes", u"60"}};
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // In the last case StuckDays is replaced where it stands, and RefreshMinutes goes after
    // Other=1, the section's last key, not after the blank line that separates [Site].
    for (const auto& c : {
             Case{"no file", "", "[List]\nStuckDays=14\nRefreshMinutes=60\n"},
             Case{"a section added at the end, [Site] kept", "[Site]\r\nHost=site.ru\r\nStuckDays=3\r\n",
                  "[Site]\r\nHost=site.ru\r\nStuckDays=3\r\n\r\n[List]\r\nStuckDays=14\r\nRefreshMinutes="
                  "60\r\n"},
             Case{"a key replaced in place, a new one after the section's last key",
                  "; mine\n[list]\n stuckdays = 7 \n# refresh\nOther=1\n\n[Site]\nHost=site.ru",
                  "; mine\n[list]\nStuckDays=14\n# "
                  "refresh\nOther=1\nRefreshMinutes=60\n\n[Site]\nHost=site.ru"},
         }) {
        EXPECT_EQ(withListSettings(c.before, changes), c.after) << c.name;
    }
    // A change without a value removes that key and leaves its neighbours; a key not named in the
    // changes is not touched.
    EXPECT_EQ(
        withListSettings("[List]\nRefreshMinutes=60\nStuckDays=3\n", {{"RefreshMinutes", std::nullopt}}),
        "[List]\nStuckDays=3\n");
}

TEST(ListSettingsWriting, WhatIsWrittenReadsBackTheSame) {
    const TempIni ini("[Site]\nHost=site.ru\nLogin=abcd\n");
    // The save functions return an error code, which is false on success; this is why success is
    // asserted with ASSERT_FALSE.
    ASSERT_FALSE(saveListSettings(ini.path(), {{"StuckDays", u"10"}, {"RefreshMinutes", u"0"}}));
    // Zero must come back as 0 and not as the default, and the [Site] keys must have survived the
    // rewriting.
    const auto settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.StuckDays, 10);
    EXPECT_EQ(settings.RefreshMinutes, 0);
    EXPECT_EQ(settings.SiteHost, u"site.ru");
    EXPECT_EQ(settings.SiteLogin, u"abcd");
}

// [Store] Database: the shared database's connection string, as the file gives it; nowhere else.
TEST(StoreSettings, TheDatabaseIsReadFromTheStoreSectionOnly) {
    struct Case {
        std::string file;
        std::u16string database;
    };
    // The value starts after the first equals sign, so host=db.example.ru dbname='my list' keeps
    // its own equals signs, quotes and inner blank; just the blanks at its ends are cut. An absent
    // key and an empty value both give an empty string.
    for (const auto& c : {
             Case{"[Site]\nHost=site.ru\n", u""},
             Case{"[Store]\nDatabase=postgresql://tracker@db.example.ru/tracking?sslmode=verify-full\n",
                  u"postgresql://tracker@db.example.ru/tracking?sslmode=verify-full"},
             Case{"[Site]\nHost=site.ru\r\n[store]\r\n database = host=db.example.ru dbname='my list' \r\n",
                  u"host=db.example.ru dbname='my list'"},
             Case{"[Store]\nDatabase=\n", u""},
             Case{"[Site]\nDatabase=host=db.example.ru\n[List]\nDatabase=host=db.example.ru\n", u""},
         }) {
        const TempIni ini(c.file);
        EXPECT_EQ(loadSiteSettings(ini.path()).Database, c.database) << c.file;
    }
}

TEST(StoreSettingsWriting, ChangesOnlyTheStoreKeyAndReadsBackTheSame) {
    const std::u16string database = u"postgresql://tracker@db.example.ru/tracking?sslmode=verify-full";
    const std::string written = "Database=" + text::toUtf8(database);
    // Stands before the [Store] section in three cases and must come out unchanged, with its BOM,
    // its \r\n line ends and a password that this change does not concern.
    const std::string rest = "\xEF\xBB\xBF; the tracker\r\n[Site]\r\nHost=site.ru\r\nPassword=Ab3dEf7h\r\n"
                             "[List]\r\nStuckDays=14\r\n";
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::u16string> value;
        std::string after;
    };
    for (const auto& c : {
             Case{"no file", "", database, "[Store]\n" + written + "\n"},
             Case{"a section added at the end, the others kept byte for byte", rest, database,
                  rest + "\r\n[Store]\r\n" + written + "\r\n"},
             Case{"replaced in place, comments kept",
                  rest + "[store]\r\n# shared\r\n database = host=old.example \r\nOther=1\r\n", database,
                  rest + "[store]\r\n# shared\r\n" + written + "\r\nOther=1\r\n"},
             Case{"removed, the section and its other keys kept",
                  rest + "[Store]\r\nDatabase=host=old.example\r\nOther=1\r\n", std::nullopt,
                  rest + "[Store]\r\nOther=1\r\n"},
         }) {
        // Each case runs twice, as a change of text and as a save to a file, so that the written
        // form is also shown to be readable. In the removal case the loaded value is empty.
        EXPECT_EQ(withStoreSettings(c.before, {{"Database", c.value}}), c.after) << c.name;
        const TempIni ini(c.before);
        ASSERT_FALSE(saveStoreSettings(ini.path(), {{"Database", c.value}})) << c.name;
        const SiteSettings settings = loadSiteSettings(ini.path());
        EXPECT_EQ(settings.Database, c.value.value_or(u"")) << c.name;
        // The first case starts from an empty file, which has no host to keep.
        EXPECT_EQ(settings.SiteHost, c.before.empty() ? u"" : u"site.ru") << c.name;
    }
}

// [Window]: the window's own keys, read in lower case as written, and written beside the other sections.
TEST(WindowSettings, AreTheWindowSectionsOwnAndWrittenBesideTheOthers) {
    const std::string rest = "[Site]\r\nHost=site.ru\r\n[List]\r\nStuckDays=14\r\n";
    const TempIni ini(rest);
    // The folder has Cyrillic letters, so it passes through UTF-8 on its way into the file and
    // back.
    ASSERT_FALSE(saveWindowSettings(ini.path(), {{"ListWidth", u"420"}, {"Folder", u"/home/Иванов/Отчёты"}}));
    SiteSettings settings = loadSiteSettings(ini.path());
    // The map holds whatever keys the section has, under lower-case names. Look them up as
    // listwidth, not ListWidth, even though the file keeps the spelling with capitals.
    EXPECT_EQ(settings.Window, (std::map<std::u16string, std::u16string>{
                                   {u"listwidth", u"420"}, {u"folder", u"/home/Иванов/Отчёты"}}));
    EXPECT_EQ(settings.SiteHost, u"site.ru");
    EXPECT_EQ(settings.StuckDays, 14);
    // Saves over an existing [Window] section, unlike the first save, which had to add one.
    ASSERT_FALSE(saveWindowSettings(ini.path(), {{"ListWidth", u"106"}}));
    // The text form starts from rest, without a [Window]: the section is added after a blank line,
    // with the \r\n that rest uses.
    EXPECT_EQ(withWindowSettings(rest, {{"ListWidth", u"106"}}), rest + "\r\n[Window]\r\nListWidth=106\r\n");
    settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.Window.at(u"listwidth"), u"106");
    // Keys of the same name elsewhere are not the window's.
    const TempIni other("[Site]\nListWidth=300\n");
    EXPECT_TRUE(loadSiteSettings(other.path()).Window.empty());
}

TEST(ApiSettings, TheApiSectionsKeysWithTheirDefaultsAndRanges) {
    struct Case {
        std::string file;
        ApiMode mode;
        std::u16string login;
        std::u16string host;
        int dailyLimit;
        int ticketWait;
    };
    // An empty Host= line gives this default just as an absent one does.
    const std::u16string operatorHost(ApiSettings::DefaultHost);
    // Each key falls back by itself. DailyLimit=0 is kept, while -1 and 1000000 give 100; a
    // TicketWaitSeconds of 5 is kept, while 0 and 86401 give 900. Mode ignores case, and an
    // unknown word such as both means off. Mode and Login in [Site] or [Store] do not reach the
    // API settings.
    for (const auto& c : {
             Case{"[Site]\nHost=site.ru\nLogin=site\n", ApiMode::off, u"", operatorHost, 100, 900},
             Case{"[Api]\nMode=batch\nLogin=shop\nHost=http://127.0.0.1:18090\nDailyLimit=0\n"
                  "TicketWaitSeconds=5\n",
                  ApiMode::batch, u"shop", u"http://127.0.0.1:18090", 0, 5},
             Case{"[api]\r\n mode = Single \r\nlogin=shop\r\nHost=\r\nDailyLimit=3000\r\n", ApiMode::single,
                  u"shop", operatorHost, 3000, 900},
             Case{"[Api]\nMode=both\nDailyLimit=-1\nTicketWaitSeconds=0\n", ApiMode::off, u"", operatorHost,
                  100, 900},
             Case{"[Api]\nDailyLimit=1000000\nTicketWaitSeconds=86401\n", ApiMode::off, u"", operatorHost,
                  100, 900},
             Case{"[Site]\nMode=batch\nLogin=site\n[Store]\nLogin=x\n", ApiMode::off, u"", operatorHost, 100,
                  900},
         }) {
        const TempIni ini(c.file);
        const SiteSettings settings = loadSiteSettings(ini.path());
        const ApiSettings& api = settings.Api;
        EXPECT_EQ(api.Mode, c.mode) << c.file;
        EXPECT_EQ(api.Login, c.login) << c.file;
        EXPECT_EQ(api.Host, c.host) << c.file;
        EXPECT_EQ(api.DailyLimit, c.dailyLimit) << c.file;
        EXPECT_EQ(api.TicketWaitSeconds, c.ticketWait) << c.file;
        // The site's keys are the site's own.
        EXPECT_EQ(settings.SiteLogin, c.file.starts_with("[Site]") ? u"site" : u"") << c.file;
    }
}

TEST(ApiSettings, ThePasswordOfAFileOthersCanReadIsIgnoredAsTheSitesIs) {
    using fs::perms;
    // Each section has its own password, so each flag can be checked for itself.
    const std::string file = "[Site]\nPassword=Site1234\n[Api]\nLogin=shop\nPassword=Api12345\n";
    const TempIni own(file);
    EXPECT_EQ(loadSiteSettings(own.path()).Api.Password, u"Api12345");
    EXPECT_FALSE(loadSiteSettings(own.path()).Api.passwordIgnored);
    // Mode 0640: both passwords are in the shared file, so both are dropped and both flags are
    // set.
    const TempIni shared(file, perms::owner_read | perms::owner_write | perms::group_read);
    const SiteSettings settings = loadSiteSettings(shared.path());
    EXPECT_EQ(settings.Api.Password, u"");
    EXPECT_TRUE(settings.Api.passwordIgnored);
    EXPECT_TRUE(settings.passwordIgnored);
    // Only the section that holds a password is refused for it.
    const TempIni apiOnly("[Site]\nHost=site.ru\n[Api]\nPassword=Api12345\n",
                          perms::owner_read | perms::others_read);
    EXPECT_TRUE(loadSiteSettings(apiOnly.path()).Api.passwordIgnored);
    // The file has no site password, so there is nothing to refuse for the site, although others
    // can read the file.
    EXPECT_FALSE(loadSiteSettings(apiOnly.path()).passwordIgnored);
}

TEST(ApiSettingsWriting, ChangesOnlyTheApiKeysAndReadsBackTheSame) {
    const std::string rest = "[Site]\nHost=site.ru\nLogin=site\n[Store]\nDatabase=host=db.example\n";
    const TempIni ini(rest);
    // rest has no [Api] section, so this save creates it and writes six keys of different kinds;
    // reading back shows that each is stored in a form the loader accepts.
    ASSERT_FALSE(saveApiSettings(ini.path(), {{"Mode", u"batch"},
                                              {"Login", u"shop"},
                                              {"Password", u"Api12345"},
                                              {"Host", u"http://127.0.0.1:18090"},
                                              {"DailyLimit", u"500"},
                                              {"TicketWaitSeconds", u"60"}}));
    SiteSettings settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.Api.Mode, ApiMode::batch);
    EXPECT_EQ(settings.Api.Login, u"shop");
    EXPECT_EQ(settings.Api.Password, u"Api12345");
    EXPECT_EQ(settings.Api.Host, u"http://127.0.0.1:18090");
    EXPECT_EQ(settings.Api.DailyLimit, 500);
    EXPECT_EQ(settings.Api.TicketWaitSeconds, 60);
    // Both [Site] and [Api] have a Login; the site's must not be overwritten by shop.
    EXPECT_EQ(settings.SiteLogin, u"site");
    EXPECT_EQ(settings.Database, u"host=db.example");
    // The password leaves the file once the keychain keeps it; the rest stays as it was.
    ASSERT_FALSE(saveApiSettings(ini.path(), {{"Mode", u"single"}, {"Password", std::nullopt}}));
    // Two of the six keys were named in the second save. Mode has changed and Password is gone;
    // Login, not named, is still there.
    settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.Api.Mode, ApiMode::single);
    EXPECT_EQ(settings.Api.Password, u"");
    EXPECT_EQ(settings.Api.Login, u"shop");
    EXPECT_EQ(withApiSettings(rest, {{"Mode", u"single"}}), rest + "\n[Api]\nMode=single\n");
}

TEST(ApiHost, SchemeAndTheOperatorsDefault) {
    struct Case {
        std::u16string host;
        bool valid;
        bool tls;
        std::string wire;
    };
    for (const auto& c : {
             Case{std::u16string(ApiSettings::DefaultHost), true, true, "tracking.russianpost.ru"},
             Case{u"127.0.0.1:18090", true, false, "127.0.0.1:18090"},
             Case{u"http://127.0.0.1:18090", true, false, "127.0.0.1:18090"},
             Case{u"http://https://localhost", false, false, ""},
             Case{u"https://api.example.ru:8443", true, true, "api.example.ru:8443"},
             Case{u"http://127.0.0.1:18090/rtm34", false, false, ""},
             Case{u"ftp://api.example.ru", false, false, ""},
             Case{u"", false, false, ""},
         }) {
        const auto address = parseApiHost(c.host);
        ASSERT_EQ(address.has_value(), c.valid) << text::toUtf8(c.host);
        // For the invalid cases the assertion above passes with an empty result, which must not be
        // dereferenced.
        if (address) {
            EXPECT_EQ(address->tls, c.tls) << text::toUtf8(c.host);
            EXPECT_EQ(address->wireHostAndPort, c.wire) << text::toUtf8(c.host);
        }
    }
}

// The lines outside every [Site] section, in order, without their line ends.
std::vector<std::string> linesOutsideSite(std::string_view content) {
    std::vector<std::string> outside;
    bool inSite = false;
    // Takes one line per pass off the front of the view. The flag first is true during the first
    // pass alone, where a BOM may stand. A final line end adds no empty line: "a\n" gives just
    // "a".
    for (bool first = true; !content.empty(); first = false) {
        const auto end = content.find('\n');
        std::string line(content.substr(0, end));
        // The last line may have no line end; the view is then emptied, which ends the loop.
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        // The BOM's 3 bytes are skipped for the comparison alone, so a [Site] right after it is
        // recognised. The line itself keeps them and is compared with them later.
        const std::string_view header =
            std::string_view(line).substr(first && line.starts_with("\xEF\xBB\xBF") ? 3 : 0);
        if (header.starts_with("[")) {
            // Knows just the two spellings that the random test uses. The flag changes before the
            // line is stored, so the header of [Site] is left out with its section, while another
            // header is kept.
            inSite = header == "[Site]" || header == "[site]";
        }
        if (!inSite) {
            outside.push_back(line);
        }
    }
    return outside;
}

// Builds 500 random files and applies the same changes to each. Two things must hold whatever the
// mix: the loader reads back the values set, and the lines outside the section are the same as
// before.
TEST(SiteSettingsWriting, AnyMixOfLinesReadsBackAsSetAndKeepsEverythingOutsideTheSection) {
    // Single lines that may fall in any order: repeated and differently spelled sections and keys,
    // keys before any section, and lines such as garbage and Login that have no equals sign.
    static const std::vector<std::string> pieces = {"[Site]",
                                                    "[site]",
                                                    "[Other]",
                                                    "Host=old.example",
                                                    " host = older.example ",
                                                    "Login=olds",
                                                    "Password=Old12345",
                                                    "MaxJobs=3",
                                                    "; comment",
                                                    "# comment",
                                                    "",
                                                    "garbage",
                                                    "Login"};
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 500; ++round) {
        // One line end for the whole file; a BOM starts about one file in four, and the file has 0
        // to 11 lines.
        const std::string lineEnd = random() % 2 ? "\r\n" : "\n";
        std::string content = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const auto count = random() % 12;
        for (std::uint32_t line = 0; line < count; ++line) {
            content += pieces[random() % pieces.size()];
            // A line end follows each line but the last, which gets one about half the time, so
            // that adding to an unfinished last line is tried as well.
            if (line + 1 < count || random() % 2) {
                content += lineEnd;
            }
        }
        const TempIni ini(content);
        ASSERT_FALSE(saveSiteSettings(ini.path(), dialogChanges(std::nullopt))) << content;
        const auto settings = loadSiteSettings(ini.path());
        EXPECT_EQ(settings.SiteHost, u"track.example.ru:8080") << content;
        EXPECT_EQ(settings.SiteLogin, u"abcd") << content;
        // Password lines inside [Site] have to go, even when there are several of them or the
        // section occurs more than once.
        EXPECT_TRUE(settings.SitePassword.empty()) << content;
        EXPECT_FALSE(settings.passwordIgnored) << content;

        // Reads the raw bytes, since the loader would not show what happened to comments and
        // foreign sections.
        std::ifstream in(ini.path(), std::ios::binary);
        const std::string written(std::istreambuf_iterator<char>(in), {});
        auto before = linesOutsideSite(content);
        auto after = linesOutsideSite(written);
        // A section added at the end brings a blank line before it.
        if (after.size() == before.size() + 1 && after.back().empty()) {
            after.pop_back();
        }
        // The opposite allowance: one blank line at the end of the old text may be missing from
        // the new one. Any other difference still fails.
        if (!before.empty() && !after.empty() && before.back().empty() && after.size() + 1 == before.size()) {
            before.pop_back();
        }
        EXPECT_EQ(after, before) << content;
    }
}

// The login is outside ASCII and the password has a blank inside; just blanks at the ends of a
// value would be lost in reading.
TEST(SiteSettingsWriting, WhatIsWrittenReadsBackTheSame) {
    const TempIni ini("[Site]\nHost=old.example\n");
    ASSERT_FALSE(saveSiteSettings(
        ini.path(), {{"Host", u"127.0.0.1:8080"}, {"Login", u"пётр"}, {"Password", u"Ab3d Ef7h"}}));
    const auto settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.SiteHost, u"127.0.0.1:8080");
    EXPECT_EQ(settings.SiteLogin, u"пётр");
    EXPECT_EQ(settings.SitePassword, u"Ab3d Ef7h");
}

TEST(SiteSettingsWriting, AValueTheFileCannotHoldIsRefused) {
    // Blanks at an end would be trimmed when read, a line break would start a new line of the
    // file, and a lone surrogate has no UTF-8 form. Refusing them keeps the rule that what is
    // written reads back the same.
    for (const std::u16string value : {u" lead", u"trail ", u"two\nlines", u"tab\there", u"\xD800"}) {
        EXPECT_THROW(withSiteSettings("", {{"Login", value}}), std::invalid_argument);
    }
    // The key is checked as well as the value: a blank inside it is refused.
    EXPECT_THROW(withSiteSettings("", {{"Bad key", u"x"}}), std::invalid_argument);
    const TempIni ini("[Site]\nHost=old.example\n");
    // The same refusal reaches the caller of a save function as an error code, where the text
    // function throws.
    EXPECT_EQ(saveSiteSettings(ini.path(), {{"Login", u"two\nlines"}}), std::errc::invalid_argument);
}

TEST(SiteSettingsWriting, TheNewFileIsTheOwnersOnlyAndNothingElseIsLeft) {
    const fs::path folder =
        fs::temp_directory_path() / ("site-settings-folder-" + std::to_string(::getpid()));
    // Clears what an earlier, broken run with the same process id may have left; the count of
    // files below relies on an empty folder.
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path file = folder / "rpo-tracker.ini";
    std::ofstream(file, std::ios::binary) << "; mine\n[Site]\nHost=old.example\n";
    // Mode 0644 before the save. The result must be 0600 and not the old mode, since this file may
    // hold a password.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

    ASSERT_FALSE(saveSiteSettings(file, dialogChanges(std::nullopt)));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "; mine\n[Site]\nHost=track.example.ru:8080\nLogin=abcd\n");
    // The settings file alone is counted; a temporary file left beside it would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(SiteSettingsWriting, ALinkedFileIsWrittenThroughItsLinksAndTheLinksStay) {
    const fs::path folder = fs::temp_directory_path() / ("site-settings-link-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "deployed");
    fs::create_directories(folder / "program");
    const fs::path deployed = folder / "deployed" / "company.ini";
    std::ofstream(deployed, std::ios::binary) << "; deployed\n[Site]\nHost=old.example\n";
    // program/rpo-tracker.ini -> program/middle.ini -> ../deployed/company.ini (relative links)
    fs::create_symlink("middle.ini", folder / "program" / "rpo-tracker.ini");
    // A relative link counts from the folder the link is in, here program, so both links must be
    // resolved from there and not from the current folder.
    fs::create_symlink("../deployed/company.ini", folder / "program" / "middle.ini");

    ASSERT_FALSE(saveSiteSettings(folder / "program" / "rpo-tracker.ini", dialogChanges(std::nullopt)));
    // Had the save replaced the path it was given, the link would now be an ordinary file and the
    // deployed file would still have its old host.
    EXPECT_TRUE(fs::is_symlink(folder / "program" / "rpo-tracker.ini"));
    EXPECT_TRUE(fs::is_symlink(folder / "program" / "middle.ini"));
    std::ifstream in(deployed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "; deployed\n[Site]\nHost=track.example.ru:8080\nLogin=abcd\n");
    // One file in deployed and two links in program: no temporary file stays in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "deployed"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "program"), fs::directory_iterator()), 2);

    // A loop of links is an error, and leaves the links alone.
    fs::create_symlink("loop-b.ini", folder / "program" / "loop-a.ini");
    fs::create_symlink("loop-a.ini", folder / "program" / "loop-b.ini");
    // loop-a leads to loop-b and back, so there is no file at the end to write. The save must stop
    // with an error instead of following the links for ever or replacing one.
    EXPECT_TRUE(saveSiteSettings(folder / "program" / "loop-a.ini", dialogChanges(std::nullopt)));
    EXPECT_TRUE(fs::is_symlink(folder / "program" / "loop-a.ini"));
    fs::remove_all(folder);
}

TEST(SiteSettingsWriting, AFileThatCannotBeReadIsLeftAlone) {
    // Root is not held back by file modes, so the save would succeed and the test would say
    // nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    // A file that exists but cannot be read must not be taken for an empty one: the save would
    // then write a new text without keep=1.
    const TempIni ini("[Other]\nkeep=1\n", fs::perms::none);
    EXPECT_TRUE(saveSiteSettings(ini.path(), dialogChanges(std::nullopt)));
    // The owner gets reading back so that the test itself can look at the content.
    fs::permissions(ini.path(), fs::perms::owner_read);
    std::ifstream in(ini.path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Other]\nkeep=1\n");
}

// Loading from a folder quietly gives empty settings, but a save has to report that nothing was
// written.
TEST(SiteSettingsWriting, AFolderInThePlaceOfTheFileIsAnError) {
    EXPECT_TRUE(saveSiteSettings(fs::temp_directory_path(), dialogChanges(std::nullopt)));
}

// Without a scheme the connection is plain. In both cases hostAndPort has the port and no scheme,
// so the choice of TLS is found in the flag alone.
TEST(SiteHost, SchemeSelectsTlsAndLeavesHostAndPort) {
    const auto plain = parseSiteHost(u"site.ru:8080");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->tls);
    EXPECT_EQ(plain->hostAndPort, u"site.ru:8080");
    const auto secure = parseSiteHost(u"https://site.ru:8443");
    ASSERT_TRUE(secure);
    EXPECT_TRUE(secure->tls);
    EXPECT_EQ(secure->hostAndPort, u"site.ru:8443");
}

// A relative path is joined to the folder of the settings file, so it does not depend on where the
// program was started. An absolute one is kept, and without the key the field stays empty instead
// of naming the folder.
TEST(SiteSettings, CAFileIsTakenFromTheSettingsFolderUnlessAbsolute) {
    const TempIni relative("[Site]\nCAFile = certs/company.pem\n");
    EXPECT_EQ(loadSiteSettings(relative.path()).CAFile,
              (relative.path().parent_path() / "certs/company.pem").u16string());
    const TempIni absolute("[Site]\nCAFile=/etc/company/ca.pem\n");
    EXPECT_EQ(loadSiteSettings(absolute.path()).CAFile, u"/etc/company/ca.pem");
    const TempIni none("[Site]\nHost=site.ru\n");
    EXPECT_TRUE(loadSiteSettings(none.path()).CAFile.empty());
}

} // namespace
