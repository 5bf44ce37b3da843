// What a connection string names, and the same connection with a password merged in: no server needed.

#include "store/PgTarget.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <pg_config_manual.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using store::pg::describeConnection;
using store::pg::withoutPassword;
using store::pg::withPassword;

// Sets or clears libpq's environment for the test, and puts it back after.
class Environment {
public:
    Environment(std::optional<std::string> host, std::optional<std::string> user) {
        for (const char* name : {"PGHOST", "PGHOSTADDR", "PGUSER", "PGDATABASE", "PGSERVICE"}) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        if (host) {
            ::setenv("PGHOST", host->c_str(), 1);
        }
        if (user) {
            ::setenv("PGUSER", user->c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Every option the string sets, as libpq reads it.
std::map<std::string, std::string> options(const std::string& conninfo) {
    std::map<std::string, std::string> set;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), nullptr);
    EXPECT_NE(parsed, nullptr) << conninfo;
    for (const PQconninfoOption* option = parsed; option != nullptr && option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            set[option->keyword] = option->val;
        }
    }
    PQconninfoFree(parsed);
    return set;
}

std::string systemUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

TEST(ConnectionTarget, NamesTheHostUserAndDatabaseWithLibpqsDefaultsForWhatTheStringLeavesOut) {
    const Environment environment("pg.from-environment.example", "env_user");
    struct Case {
        std::string conninfo;
        std::string host;
        std::string user;
        std::string database;
        bool holdsPassword;
    };
    for (const auto& c : {
             Case{"postgresql://tracker@db.example.ru/tracking?sslmode=verify-full", "db.example.ru",
                  "tracker", "tracking", false},
             Case{"host=db.example.ru port=5433 user=tracker dbname=tracking sslmode=verify-full "
                  "sslrootcert=/etc/ssl/tracking-ca.pem",
                  "db.example.ru", "tracker", "tracking", false},
             Case{"postgres://db1.example.ru:5432,db2.example.ru:5433/tracking?user=desk",
                  "db1.example.ru,db2.example.ru", "desk", "tracking", false},
             Case{"postgresql:///tracking?host=/run/postgresql", "/run/postgresql", "env_user", "tracking",
                  false},
             Case{"hostaddr=192.0.2.7 dbname=tracking", "pg.from-environment.example", "env_user", "tracking",
                  false},
             Case{"dbname=tracking", "pg.from-environment.example", "env_user", "tracking", false},
             Case{"", "pg.from-environment.example", "env_user", "env_user", false},
             Case{"postgresql://tracker:s3cr%40t@db.example.ru/tracking", "db.example.ru", "tracker",
                  "tracking", true},
             Case{"host=db.example.ru user=tracker password='two words'", "db.example.ru", "tracker",
                  "tracker", true},
             Case{"host=db.example.ru password=", "db.example.ru", "env_user", "env_user", false},
         }) {
        const auto target = describeConnection(c.conninfo);
        EXPECT_TRUE(target.valid) << c.conninfo << ": " << target.error;
        EXPECT_TRUE(target.error.empty()) << c.conninfo;
        EXPECT_EQ(target.host, c.host) << c.conninfo;
        EXPECT_EQ(target.user, c.user) << c.conninfo;
        EXPECT_EQ(target.database, c.database) << c.conninfo;
        EXPECT_EQ(target.holdsPassword, c.holdsPassword) << c.conninfo;
    }
}

TEST(ConnectionTarget, WithoutAnEnvironmentTheSocketFolderAndTheSystemUser) {
    const Environment environment(std::nullopt, std::nullopt);
    const auto target = describeConnection("dbname=tracking");
    ASSERT_TRUE(target.valid) << target.error;
    const std::string socketFolder = DEFAULT_PGSOCKET_DIR;
    EXPECT_EQ(target.host, socketFolder.empty() ? "localhost" : socketFolder);
    EXPECT_EQ(target.user, systemUser());
    EXPECT_FALSE(target.user.empty());
    // An address without a name is the host.
    EXPECT_EQ(describeConnection("hostaddr=192.0.2.7").host, "192.0.2.7");
}

TEST(ConnectionTarget, AStringLibpqCannotReadIsInvalidWithItsWordsButNoPieceOfAPassword) {
    struct Case {
        std::string conninfo;
        std::vector<std::string> secrets; // never in the message
    };
    for (const auto& c : {
             Case{"host=db.example.ru dbname", {}},
             Case{"host=db.example.ru sslmod=require", {}},
             Case{"host='db.example.ru", {}},
             Case{"postgresql://db.example.ru/tracking?sslmode", {}},
             Case{"postgresql://tracker:Secret99@db.example.ru/tracking?sslmod=require", {"Secret99"}},
             Case{"postgresql://tracker:Secret99@[::1/tracking", {"Secret99"}},
             Case{"host=db.example.ru password=Secret 99x", {"Secret", "99x"}},
             Case{"postgresql://db.example.ru/tracking?password=Secret%zz", {"Secret", "%zz"}},
         }) {
        const auto target = describeConnection(c.conninfo);
        EXPECT_FALSE(target.valid) << c.conninfo;
        EXPECT_FALSE(target.error.empty()) << c.conninfo;
        EXPECT_EQ(target.error.find('\n'), std::string::npos) << target.error;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(target.error.find(secret), std::string::npos) << c.conninfo << ": " << target.error;
        }
    }
    // Without a password anywhere, libpq's words are given whole: they name the piece at fault.
    EXPECT_NE(describeConnection("host=db.example.ru sslmod=require").error.find("\"sslmod\""),
              std::string::npos);
}

TEST(ConnectionTarget, WithPasswordKeepsEveryOptionAndQuotesThePasswordAsLibpqReadsIt) {
    struct Case {
        std::string conninfo;
        std::string password;
    };
    for (const auto& c : {
             Case{"postgresql://tracker@db.example.ru:5433/tracking?sslmode=verify-full&sslrootcert=/etc/ssl/"
                  "tracking-ca.pem",
                  "Secret99"},
             Case{"host=db.example.ru user=tracker dbname='my tracking' sslmode=verify-ca "
                  "sslrootcert='/home/desk/ca files/ca.pem' application_name=''",
                  "it's a \\ pass word"},
             Case{"host=db.example.ru user=tracker password=old", "new'"},
             Case{"postgresql://tracker:old@db.example.ru/tracking", "\\'\\"},
         }) {
        const std::string merged = withPassword(c.conninfo, c.password);
        auto expected = options(c.conninfo);
        expected["password"] = c.password;
        EXPECT_EQ(options(merged), expected) << merged;
        EXPECT_EQ(describeConnection(merged).host, describeConnection(c.conninfo).host);

        auto without = options(c.conninfo);
        without.erase("password");
        EXPECT_EQ(options(withoutPassword(merged)), without) << withoutPassword(merged);
    }
    // The options in libpq's own order, the password last.
    EXPECT_EQ(withPassword("host=db user=tracker", "it's \\x"),
              "user='tracker' host='db' password='it\\'s \\\\x'");
}

TEST(ConnectionTarget, NothingToMergeOrToTakeOutLeavesTheStringAsItIs) {
    for (const std::string conninfo : {"postgresql://tracker@db.example.ru/tracking?sslmode=verify-full",
                                       "host=db.example.ru password=old", "host='db.example.ru", ""}) {
        EXPECT_EQ(withPassword(conninfo, ""), conninfo);
    }
    EXPECT_EQ(withPassword("host='db.example.ru", "Secret99"), "host='db.example.ru");
    for (const std::string conninfo : {"postgresql://tracker@db.example.ru/tracking?sslmode=verify-full",
                                       "host=db.example.ru password=", "host='db.example.ru password=x"}) {
        EXPECT_EQ(withoutPassword(conninfo), conninfo);
    }
}

} // namespace
