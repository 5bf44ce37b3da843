/*
 * Checks how a job's host, login and password are chosen from the settings file and the keychain's
 * answer, first for the site and then for the API. Each table gives settings and a keychain state
 * to credentialsForJob or credentialsForApi and expects one of two outcomes: usable credentials
 * with an empty refusal, or a refusal text with no password. A pending keychain is reported by a
 * flag of its own beside the refusal.
 */
#include "settings/JobCredentials.h"

#include <gtest/gtest.h>

namespace {

using State = KeychainPassword::State;

// Settings as if loaded from a file, with a fixed login so that a case differs in host and
// password alone. For a file others can read, pass an empty password and ignored = true, the pair
// that the loader leaves behind.
SiteSettings fileSettings(std::u16string host, std::u16string password, bool ignored = false) {
    SiteSettings settings;
    settings.SiteHost = std::move(host);
    settings.SiteLogin = u"abcd";
    settings.SitePassword = std::move(password);
    settings.passwordIgnored = ignored;
    return settings;
}

// The order of the checks shows in the cases: a missing or unusable host refuses even with a
// password at hand, and an ignored file password refuses although the keychain holds Keys1234. The
// keychain is turned to when the file simply has no password.
TEST(JobCredentials, TheFilesPasswordWinsElseTheKeychainsElseNoLogin) {
    // The keychain's answer as plain fields: a table of KeychainPasswords makes GCC 12 at -O3 warn
    // falsely that destroying a partly built table may read uninitialised strings.
    struct Keychain {
        State state;
        // Null in the case that gives no keychain values; it becomes an empty string before use.
        const char16_t* password;
    };
    struct Case {
        const char* name;
        SiteSettings settings;
        Keychain keychain;
        std::u16string password;     // when the job may log in
        // Just the beginning of the message; an empty string here marks a case that must succeed.
        std::u16string refusalStart; // when it may not
    };
    const std::u16string missing = u"Не заданы настройки сайта";
    for (const auto& c : {
             Case{"file",
                  fileSettings(u"site.ru", u"File1234"),
                  {State::Answered, u"Keys1234"},
                  u"File1234",
                  {}},
             Case{"keychain", fileSettings(u"site.ru", u""), {State::Answered, u"Keys1234"}, u"Keys1234", {}},
             Case{"no file", SiteSettings{}, {State::Answered, u"Keys1234"}, {}, missing},
             Case{"unusable host", fileSettings(u"http://site.ru/x", u"File1234"), {}, {}, missing},
             Case{"file readable by others",
                  fileSettings(u"site.ru", u"", true),
                  {State::Answered, u"Keys1234"},
                  {},
                  u"Пароль из файла настроек не использован: файл /opt/rpo-tracker.ini могут читать другие "
                  u"пользователи. Защитите его командой chmod 600 /opt/rpo-tracker.ini"},
             Case{"no password anywhere",
                  fileSettings(u"site.ru", u""),
                  {State::Answered, u""},
                  {},
                  u"Не задан пароль"},
             Case{
                 "no keychain", fileSettings(u"site.ru", u""), {State::NotUsed, u""}, {}, u"Не задан пароль"},
             Case{"keychain not answered yet",
                  fileSettings(u"site.ru", u""),
                  {State::Pending, u""},
                  {},
                  u"Пароль ещё не получен"},
         }) {
        const KeychainPassword keychain{c.keychain.state, c.keychain.password ? c.keychain.password : u""};
        const JobCredentials credentials = credentialsForJob(c.settings, keychain, u"/opt/rpo-tracker.ini");
        // Pending is told apart from a plain lack of a password, so a caller can tell an answer
        // still to come from a final refusal.
        EXPECT_EQ(credentials.keychainPending, c.keychain.state == State::Pending) << c.name;
        if (c.refusalStart.empty()) {
            EXPECT_TRUE(credentials.refusal.empty()) << c.name;
            EXPECT_EQ(credentials.Host, c.settings.SiteHost) << c.name;
            EXPECT_EQ(credentials.Login, u"abcd") << c.name;
            EXPECT_EQ(credentials.Password, c.password) << c.name;
        } else {
            // A refusal must come without a password, even where the file or the keychain had one.
            EXPECT_TRUE(credentials.refusal.starts_with(c.refusalStart)) << c.name;
            EXPECT_TRUE(credentials.Password.empty()) << c.name;
        }
    }
}

// Compares the whole text, where the table above checks beginnings. The path given as the third
// argument has to appear in it, so the user learns which file to edit.
TEST(JobCredentials, TheMissingSettingsNoteSaysHowToSetThem) {
    EXPECT_EQ(credentialsForJob(SiteSettings{}, {}, u"/opt/rpo-tracker.ini").refusal,
              u"Не заданы настройки сайта: адрес сайта, логин и пароль. Задайте их в окне «Настройки» "
              u"(команда «Настройки…» в меню списка или клавиши Ctrl+,) или в разделе [Site] файла "
              u"/opt/rpo-tracker.ini.");
}

// The site part is complete and has the password Site1234. If that password were ever used for the
// API, the cases without an API password would succeed instead of being refused.
SiteSettings apiSettings(std::u16string login, std::u16string password, bool ignored = false) {
    SiteSettings settings = fileSettings(u"site.ru", u"Site1234");
    settings.Api.Mode = ApiMode::single;
    settings.Api.Login = std::move(login);
    settings.Api.Password = std::move(password);
    settings.Api.passwordIgnored = ignored;
    return settings;
}

// The service's password follows the site's rules, from its own section: the site's password never
// stands in for it.
TEST(ApiCredentials, TheFilesPasswordWinsElseTheKeychainsElseNoRequest) {
    struct Case {
        const char* name;
        SiteSettings settings;
        State state;
        // Must not be null here: it goes straight into the KeychainPassword, without the
        // replacement that the site's table needs.
        const char16_t* keychain;
        std::u16string password;     // when requests may go out
        std::u16string refusalStart; // when they may not
    };
    const std::u16string missing = u"Не заданы настройки доступа к API";
    // The login and password are good, so the refusal can come from the host alone: it has a path
    // after the port.
    SiteSettings wrongHost = apiSettings(u"shop", u"Api12345");
    wrongHost.Api.Host = u"http://127.0.0.1:18090/fc";
    for (const auto& c : {
             Case{"file", apiSettings(u"shop", u"Api12345"), State::Answered, u"Keys1234", u"Api12345", {}},
             Case{"keychain", apiSettings(u"shop", u""), State::Answered, u"Keys1234", u"Keys1234", {}},
             Case{"no login", apiSettings(u"", u"Api12345"), State::Answered, u"Keys1234", {}, missing},
             Case{"unusable host", wrongHost, State::Answered, u"Keys1234", {}, missing},
             Case{"file readable by others",
                  apiSettings(u"shop", u"", true),
                  State::Answered,
                  u"Keys1234",
                  {},
                  u"Пароль API из файла настроек не использован"},
             Case{"no password anywhere",
                  apiSettings(u"shop", u""),
                  State::Answered,
                  u"",
                  {},
                  u"Не задан пароль доступа к API"},
             Case{"keychain not answered yet",
                  apiSettings(u"shop", u""),
                  State::Pending,
                  u"",
                  {},
                  u"Пароль ещё не получен"},
         }) {
        const JobCredentials credentials =
            credentialsForApi(c.settings, {c.state, c.keychain}, u"/opt/rpo-tracker.ini");
        EXPECT_EQ(credentials.keychainPending, c.state == State::Pending) << c.name;
        if (c.refusalStart.empty()) {
            EXPECT_TRUE(credentials.refusal.empty()) << c.name;
            // The host is compared with the API's own setting; apiSettings leaves that at its
            // default, apart from the mode, login and password it fills in.
            EXPECT_EQ(credentials.Host, c.settings.Api.Host) << c.name;
            EXPECT_EQ(credentials.Login, u"shop") << c.name;
            EXPECT_EQ(credentials.Password, c.password) << c.name;
        } else {
            EXPECT_TRUE(credentials.refusal.starts_with(c.refusalStart)) << c.name;
            EXPECT_TRUE(credentials.Password.empty()) << c.name;
        }
    }
}

} // namespace
