#include "SiteSettings.h"

#include <atomic>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An INI file of its own in the temporary folder, removed at the end.
class TempIni {
public:
    explicit TempIni(const std::string& content,
                     fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("site-settings-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                 std::to_string(counter++) + ".ini");
        std::ofstream(path_, std::ios::binary) << content;
        fs::permissions(path_, mode);
    }
    ~TempIni() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TempIni(const TempIni&) = delete;
    TempIni& operator=(const TempIni&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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

TEST(SiteSettings, Utf8ValuesBecomeText) {
    const TempIni ini("[Site]\nLogin=пётр\n");
    EXPECT_EQ(loadSiteSettings(ini.path()).SiteLogin, u"пётр");
}

TEST(SiteSettings, MissingFileGivesEmptySettings) {
    const auto settings =
        loadSiteSettings(fs::temp_directory_path() / "site-settings-that-does-not-exist.ini");
    EXPECT_TRUE(settings.SiteHost.empty());
    EXPECT_TRUE(settings.SiteLogin.empty());
    EXPECT_TRUE(settings.SitePassword.empty());
    EXPECT_FALSE(settings.passwordIgnored);
}

TEST(SiteSettings, AFolderGivesEmptySettings) {
    EXPECT_TRUE(loadSiteSettings(fs::temp_directory_path()).SiteHost.empty());
}

TEST(SiteSettings, PasswordOfAFileOthersCanReadIsIgnored) {
    using fs::perms;
    const TempIni ini("[Site]\nHost=site.ru\nLogin=abcd\nPassword=Ab3dEf7h\n",
                      perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    const auto settings = loadSiteSettings(ini.path());
    EXPECT_EQ(settings.SiteHost, u"site.ru");
    EXPECT_EQ(settings.SiteLogin, u"abcd");
    EXPECT_TRUE(settings.SitePassword.empty());
    EXPECT_TRUE(settings.passwordIgnored);

    const TempIni groupOnly("[Site]\nPassword=Ab3dEf7h\n", perms::owner_read | perms::group_read);
    EXPECT_TRUE(loadSiteSettings(groupOnly.path()).passwordIgnored);
}

TEST(SiteHost, Validity) {
    struct Case {
        std::u16string host;
        bool valid;
    };
    for (const auto& c : {
             Case{u"tracking.pochta.ru", true},
             Case{u"localhost", true},
             Case{u"my-site.example", true},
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
             Case{u"site.ru.", false},
             Case{u"сайт.рф", false},
             Case{u"256.1.1.1", false},
             Case{u"1.2.3", false},
             Case{u"::1", false},
             Case{u"[::1", false},
             Case{u"[site.ru]", false},
             Case{u"[1:2:3:4:5:6:7:8:9]", false},
             Case{u"[1::2::3]", false},
         }) {
        EXPECT_EQ(isValidSiteHost(c.host), c.valid) << std::string(c.host.begin(), c.host.end());
    }
}

} // namespace
