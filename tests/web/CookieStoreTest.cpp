#include "web/CookieStore.h"

#include <gtest/gtest.h>

namespace {

using Clock = CookieStore::Clock;
using std::chrono::hours;
using std::chrono::seconds;

// 2026-06-01 12:00:00 UTC, the fixed "now" of every row; dates in the rows lie around it.
const Clock::time_point start = Clock::from_time_t(1780315200);

struct Received {
    std::string setCookie, host, path;
    seconds at{0}; // when the answer arrived, after start
};

struct Row {
    std::string what;
    std::vector<Received> received;
    std::string host, path;
    bool secure;
    seconds at; // when the request goes out, after start
    std::string expected;
};

TEST(CookieStore, Table) {
    const std::vector<Row> rows = {
        {"no cookies", {}, "site.ru", "/", false, seconds{0}, ""},
        {"host-only", {{"a=1", "site.ru", "/"}}, "site.ru", "/", false, seconds{0}, "a=1"},
        {"host-only not sent to subdomain",
         {{"a=1", "site.ru", "/"}},
         "www.site.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"host name case ignored", {{"a=1", "Site.RU", "/"}}, "site.ru", "/x", false, seconds{0}, "a=1"},
        {"domain cookie to subdomain",
         {{"a=1; Domain=site.ru", "site.ru", "/"}},
         "www.site.ru",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"leading dot ignored",
         {{"a=1; domain=.SITE.ru", "www.site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"domain not a suffix at a dot",
         {{"a=1; Domain=site.ru", "site.ru", "/"}},
         "mysite.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"foreign domain rejected",
         {{"a=1; Domain=other.ru", "site.ru", "/"}},
         "other.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"subdomain of request host rejected",
         {{"a=1; Domain=www.site.ru", "site.ru", "/"}},
         "www.site.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"address host is host-only",
         {{"a=1; Domain=127.0.0.1", "127.0.0.1", "/"}},
         "127.0.0.1",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"address cannot take a shorter domain",
         {{"a=1; Domain=0.0.1", "127.0.0.1", "/"}},
         "127.0.0.1",
         "/",
         false,
         seconds{0},
         ""},
        {"default path is the folder",
         {{"a=1", "site.ru", "/dir/page.php"}},
         "site.ru",
         "/dir/x",
         false,
         seconds{0},
         "a=1"},
        {"default path not sent above it",
         {{"a=1", "site.ru", "/dir/page.php"}},
         "site.ru",
         "/other",
         false,
         seconds{0},
         ""},
        {"default path of a top page",
         {{"a=1", "site.ru", "/page.php?x=/y/z"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"relative path attribute means default",
         {{"a=1; Path=sub", "site.ru", "/dir/page"}},
         "site.ru",
         "/dir/page",
         false,
         seconds{0},
         "a=1"},
        {"/a matches /a/b", {{"a=1; Path=/a", "site.ru", "/"}}, "site.ru", "/a/b", false, seconds{0}, "a=1"},
        {"/a does not match /ab",
         {{"a=1; Path=/a", "site.ru", "/"}},
         "site.ru",
         "/ab",
         false,
         seconds{0},
         ""},
        {"/a/ matches /a/b",
         {{"a=1; Path=/a/", "site.ru", "/"}},
         "site.ru",
         "/a/b",
         false,
         seconds{0},
         "a=1"},
        {"/a/ does not match /a",
         {{"a=1; Path=/a/", "site.ru", "/"}},
         "site.ru",
         "/a",
         false,
         seconds{0},
         ""},
        {"query is not part of the path",
         {{"a=1; Path=/a", "site.ru", "/"}},
         "site.ru",
         "/a?b=1",
         false,
         seconds{0},
         "a=1"},
        {"session cookie", {{"a=1", "site.ru", "/"}}, "site.ru", "/", false, seconds{365 * 86400}, "a=1"},
        {"max-age alive", {{"a=1; Max-Age=60", "site.ru", "/"}}, "site.ru", "/", false, seconds{59}, "a=1"},
        {"max-age ran out", {{"a=1; Max-Age=60", "site.ru", "/"}}, "site.ru", "/", false, seconds{60}, ""},
        {"max-age 0 expires at once",
         {{"a=1; Max-Age=0", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"max-age negative", {{"a=1; Max-Age=-5", "site.ru", "/"}}, "site.ru", "/", false, seconds{0}, ""},
        {"malformed max-age ignored",
         {{"a=1; Max-Age=5s", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{3600},
         "a=1"},
        {"huge max-age",
         {{"a=1; Max-Age=99999999999999999999999", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"expires in the future",
         {{"a=1; Expires=Mon, 01 Jun 2026 13:00:00 GMT", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{3599},
         "a=1"},
        {"expires reached",
         {{"a=1; Expires=Mon, 01 Jun 2026 13:00:00 GMT", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{3600},
         ""},
        {"expires in the past",
         {{"a=1; expires=Thu, 01-Jan-1970 00:00:01 GMT", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"two-digit year and odd order",
         {{"a=1; Expires=13:00:00 Jun 01 26", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{3599},
         "a=1"},
        {"far future year",
         {{"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "a=1"},
        {"bad date ignored",
         {{"a=1; Expires=Feb 30 2020 00:00:00", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{86400},
         "a=1"},
        {"max-age wins over expires",
         {{"a=1; Max-Age=7200; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{3600},
         "a=1"},
        {"max-age wins whatever the order",
         {{"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT; Max-Age=10", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{10},
         ""},
        {"secure only over a secure request",
         {{"a=1; Secure", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         ""},
        {"secure sent when secure",
         {{"a=1; secure; HttpOnly", "site.ru", "/"}},
         "site.ru",
         "/",
         true,
         seconds{0},
         "a=1"},
        {"replacement keeps the place",
         {{"a=1", "site.ru", "/"}, {"b=2", "site.ru", "/"}, {"a=3", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "a=3; b=2"},
        {"same name other path is another cookie",
         {{"a=1", "site.ru", "/"}, {"a=2; Path=/x", "site.ru", "/"}},
         "site.ru",
         "/x",
         false,
         seconds{0},
         "a=2; a=1"},
        {"expired cookie removes the old one",
         {{"a=1", "site.ru", "/"}, {"b=2", "site.ru", "/"}, {"a=gone; Max-Age=0", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "b=2"},
        {"longer paths first, then older first",
         {{"c=3", "site.ru", "/"},
          {"b=2; Path=/a/b", "site.ru", "/"},
          {"a=1", "site.ru", "/", seconds{1}},
          {"d=4; Path=/a", "site.ru", "/"}},
         "site.ru",
         "/a/b/c",
         false,
         seconds{2},
         "b=2; d=4; c=3; a=1"},
        {"expiry measured with the clock of the answer",
         {{"a=1; Max-Age=10", "site.ru", "/", seconds{100}}},
         "site.ru",
         "/",
         false,
         seconds{109},
         "a=1"},
        {"value with equals sign and blanks",
         {{"  sid = x=y z ; Path=/", "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         "sid=x=y z"},
        {"empty value kept", {{"a=", "site.ru", "/"}}, "site.ru", "/", false, seconds{0}, "a="},
        {"no equals sign ignored", {{"justtext", "site.ru", "/"}}, "site.ru", "/", false, seconds{0}, ""},
        {"empty name ignored", {{"=v", "site.ru", "/"}}, "site.ru", "/", false, seconds{0}, ""},
        {"control character ignored",
         {{std::string("a=1\x01", 4), "site.ru", "/"}},
         "site.ru",
         "/",
         false,
         seconds{0},
         ""},
    };
    for (const auto& row : rows) {
        CookieStore store;
        for (const auto& r : row.received) {
            store.store(r.setCookie, r.host, r.path, start + r.at);
        }
        EXPECT_EQ(store.header(row.host, row.path, row.secure, start + row.at), row.expected) << row.what;
    }
}

std::string numbered(const std::string& prefix, std::size_t i) {
    return prefix + std::to_string(i);
}

TEST(CookieStore, KeepsFiftyPerDomainDroppingTheLeastRecentlyUsed) {
    CookieStore store;
    for (std::size_t i = 0; i < CookieStore::maxPerDomain; ++i) {
        ASSERT_NE(store.store(numbered("c", i) + "=1", "site.ru", "/", start), nullptr);
    }
    store.store("other=1", "www.site.ru", "/", start); // another domain does not count
    store.store("c0=2", "site.ru", "/", start);        // replaced: c0 is the most recently used now
    EXPECT_EQ(store.countInDomain("site.ru"), CookieStore::maxPerDomain);

    store.store("c50=1", "site.ru", "/", start);
    EXPECT_EQ(store.countInDomain("site.ru"), CookieStore::maxPerDomain);
    EXPECT_EQ(store.find("c1", "site.ru", "/"), nullptr);
    EXPECT_EQ(store.find("c0", "site.ru", "/")->value, "2");
    EXPECT_NE(store.find("c50", "site.ru", "/"), nullptr);
    EXPECT_NE(store.find("other", "www.site.ru", "/"), nullptr);
}

TEST(CookieStore, EvictsExpiredCookiesFirstThenTheLeastRecentlyUsed) {
    CookieStore store;
    store.store("old=1", "site.ru", "/", start);
    store.store("brief=1; Max-Age=5", "site.ru", "/", start);
    for (std::size_t i = 2; i < CookieStore::maxPerDomain; ++i) {
        store.store(numbered("c", i) + "=1", "site.ru", "/", start);
    }
    store.store("old=2", "site.ru", "/", start); // replaced: used after the others

    // brief has expired: it goes, nothing else does.
    store.store("new=1", "site.ru", "/", start + seconds{10});
    EXPECT_EQ(store.countInDomain("site.ru"), CookieStore::maxPerDomain);
    EXPECT_EQ(store.find("brief", "site.ru", "/"), nullptr);
    EXPECT_NE(store.find("old", "site.ru", "/"), nullptr);

    // Nothing has expired: the least recently used goes, which is c2.
    store.store("newer=1", "site.ru", "/", start + seconds{10});
    EXPECT_EQ(store.find("c2", "site.ru", "/"), nullptr);
    EXPECT_NE(store.find("old", "site.ru", "/"), nullptr);
    EXPECT_NE(store.find("newer", "site.ru", "/"), nullptr);
}

TEST(CookieStore, KeepsThreeThousandInAll) {
    CookieStore store;
    const std::size_t domains = CookieStore::maxCookies / CookieStore::maxPerDomain;
    for (std::size_t d = 0; d < domains; ++d) {
        for (std::size_t i = 0; i < CookieStore::maxPerDomain; ++i) {
            store.store(numbered("c", i) + "=1", numbered("d", d) + ".site.ru", "/", start);
        }
    }
    EXPECT_EQ(store.size(), CookieStore::maxCookies);
    // Sending d0's cookies counts as their use: d1's first cookie is the least recently used then.
    EXPECT_FALSE(store.header("d0.site.ru", "/", false, start).empty());
    store.store("one=more", "site.ru", "/", start);
    EXPECT_EQ(store.size(), CookieStore::maxCookies);
    EXPECT_EQ(store.find("c0", "d1.site.ru", "/"), nullptr);
    EXPECT_NE(store.find("c0", "d0.site.ru", "/"), nullptr);
    EXPECT_NE(store.find("c1", "d1.site.ru", "/"), nullptr);
    EXPECT_NE(store.find("one", "site.ru", "/"), nullptr);
}

TEST(CookieStore, RefusesOversizedCookies) {
    CookieStore store;
    const std::string name = "n";
    const std::string fits(CookieStore::maxCookieBytes - name.size(), 'v');
    EXPECT_NE(store.store(name + "=" + fits, "site.ru", "/", start), nullptr);
    EXPECT_EQ(store.store(name + "=" + fits + "v", "site.ru", "/", start), nullptr);
    EXPECT_EQ(store.find("n", "site.ru", "/")->value, fits);
}

TEST(CookieStore, SendsTheCookiesOfTheHostAndOfTheDomainsAboveIt) {
    CookieStore store;
    store.store("top=1; Domain=site.ru", "a.b.site.ru", "/", start);
    store.store("mid=1; Domain=b.site.ru", "a.b.site.ru", "/", start);
    store.store("own=1", "a.b.site.ru", "/", start);
    store.store("sibling=1", "c.b.site.ru", "/", start);
    store.store("hostonly=1", "site.ru", "/", start);
    EXPECT_EQ(store.header("a.b.site.ru", "/", false, start), "top=1; mid=1; own=1");
    EXPECT_EQ(store.header("site.ru", "/", false, start), "top=1; hostonly=1");
}

TEST(CookieStore, ExpiredCookiesAreDropped) {
    CookieStore store;
    store.store("a=1; Max-Age=1", "site.ru", "/", start);
    store.store("b=2", "site.ru", "/", start + hours{1});
    EXPECT_EQ(store.size(), 1u);
}

} // namespace
