#include "net/SiteClient.h"

#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <gtest/gtest.h>

#include "../support/RecordingServer.h"
#include "SiteSimulator.h"
#include "SiteWire.h"
#include "net/HttpSession.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;
using Reply = RecordingServer::Reply;
using namespace site_wire;

TSiteClient makeClient(const RecordingServer& server, std::u16string barcode = u"ra123456789ru",
                       SiteClientLimits limits = {5s, 5s}) {
    return TSiteClient(text::fromUtf8(server.host()), u"abcd", u"Ab3dEf7H", std::move(barcode), limits);
}

// The target of a request: the second word of its request line.
std::string targetOf(const std::string& request) {
    const auto start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

// The body of a request: everything after its header block.
std::string bodyOf(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}

template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SiteClient, SendsLoginSearchAndDetailsByteForByte) {
    RecordingServer server;
    server.script(okPage("welcome", "Set-Cookie: JSESSIONID=s1; Path=/\r\n"));
    server.script(keptAlivePage("results"));
    server.script(okPage("details"));
    auto client = makeClient(server);

    const auto found = client.LoginAndSearch();
    ASSERT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
    EXPECT_EQ(found.text, u"results");
    const auto details = client.GetCodDetails();
    ASSERT_TRUE(details.ok) << utf8(details.text);
    EXPECT_EQ(details.text, u"details");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].bytes, withHost(std::string("POST /servlet/user HTTP/1.0\r\n"
                                                      "Connection: Keep-Alive\r\n"
                                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                                      "Content-Length: 51\r\n"
                                                      "Host: {HOST}\r\n") +
                                              commonFields + "Referer: {HOST}/jsp/index.jsp\r\n" + userAgent +
                                              "\r\n" + loginBody,
                                          server.host()));
    EXPECT_EQ(requests[1].bytes,
              withHost(std::string("POST /servlet/track_post_item HTTP/1.0\r\n"
                                   "Connection: Keep-Alive\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: 118\r\n"
                                   "Host: {HOST}\r\n") +
                           commonFields + "Referer: http://{HOST}/servlet/track_post_item\r\n" + userAgent +
                           "Cookie: JSESSIONID=s1\r\n"
                           "\r\n"
                           "action=search&searchType=barCode&show_form=yes&barCode=RA123456789RU&page=1&"
                           "barCodeSearchBtn=%25CF%25EE%25E8%25F1%25EA",
                       server.host()));
    EXPECT_EQ(requests[2].bytes,
              withHost(std::string("GET /servlet/ESPPTrackingServlet?barcode=RA123456789RU HTTP/1.1\r\n"
                                   "Connection: Keep-Alive\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Host: {HOST}\r\n") +
                           commonFields + "Referer: http://{HOST}/servlet/track_post_item\r\n" + userAgent +
                           "Cookie: JSESSIONID=s1\r\n"
                           "\r\n",
                       server.host()));
    // Each post opens a connection of its own; the details reuse the one the search answer kept open.
    EXPECT_EQ(requests[0].connection, 0u);
    EXPECT_EQ(requests[1].connection, 1u);
    EXPECT_EQ(requests[2].connection, 1u);
}

TEST(SiteClient, AsksOnceMoreWhenTheSiteStillWantsTheLogin) {
    struct Case {
        const char* name;
        const char* firstSearch;
        const char* secondSearch;
        std::u16string expected;
    };
    for (const auto& c :
         {Case{"accepted the second time", "<b>Авторизация</b>", "found", u"found"},
          Case{"never accepted", "<b>Авторизация</b> 1", "<b>Авторизация</b> 2", u"<b>Авторизация</b> 2"}}) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.script(okPage("", "Set-Cookie: JSESSIONID=s1; Path=/\r\n"));
        server.script(okPage(c.firstSearch));
        server.script(okPage(""));
        server.script(okPage(c.secondSearch));
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::None);
        EXPECT_EQ(found.text, c.expected);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 4u); // two attempts, never a third
        EXPECT_EQ(targetOf(requests[2].bytes), "/servlet/user");
        EXPECT_NE(requests[2].bytes.find("\r\nCookie: JSESSIONID=s1\r\n"), std::string::npos);
        EXPECT_EQ(requests[0].bytes.find("Cookie:"), std::string::npos);
    }
}

TEST(SiteClient, RepostsTheLoginOnRedirectAndStoresItsCookies) {
    RecordingServer server;
    server.script(redirect(302, "/servlet/user2", "Set-Cookie: moved=1; Path=/\r\n"));
    server.script(okPage(""));
    server.script(okPage("results"));
    auto client = makeClient(server);

    ASSERT_EQ(client.LoginAndSearch().text, u"results");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bytes, withHost(std::string("POST /servlet/user2 HTTP/1.0\r\n"
                                                      "Connection: Keep-Alive\r\n"
                                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                                      "Content-Length: 51\r\n"
                                                      "Host: {HOST}\r\n") +
                                              commonFields + "Referer: {HOST}/jsp/index.jsp\r\n" + userAgent +
                                              "Cookie: moved=1\r\n\r\n" + loginBody,
                                          server.host()));
}

TEST(SiteClient, FollowsSeeOtherWithAGetWithoutBody) {
    RecordingServer server;
    server.script(redirect(303, "http://" + server.host() + "/jsp/welcome.jsp?from=login"));
    server.script(okPage(""));
    server.script(okPage("results"));
    auto client = makeClient(server);

    ASSERT_EQ(client.LoginAndSearch().text, u"results");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bytes,
              withHost(std::string("GET /jsp/welcome.jsp?from=login HTTP/1.0\r\n"
                                   "Connection: Keep-Alive\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Host: {HOST}\r\n") +
                           commonFields + "Referer: {HOST}/jsp/index.jsp\r\n" + userAgent + "\r\n",
                       server.host()));
}

TEST(SiteClient, FollowsFourteenRedirectsAndTakesTheFifteenthAsAnEmptyAnswer) {
    struct Case {
        int redirects;
        std::u16string expected;
    };
    for (const auto& c : {Case{14, u"results"}, Case{15, u""}}) {
        SCOPED_TRACE(c.redirects);
        RecordingServer server;
        server.script(okPage(""));
        for (int i = 1; i <= c.redirects; ++i)
            server.script(redirect(302, "/hop" + std::to_string(i)));
        if (c.redirects < 15)
            server.script(okPage("results"));
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::None);
        EXPECT_EQ(found.text, c.expected);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u + 15u); // the login, the search and its redirects; no second attempt
        EXPECT_EQ(targetOf(requests.back().bytes), "/hop14");
        EXPECT_EQ(bodyOf(requests.back().bytes), bodyOf(requests[1].bytes));
    }
}

TEST(SiteClient, ErrorAnswersFailWithTheirStatusLine) {
    struct Case {
        bool atLogin;
        std::string reply;
        std::u16string expected;
    };
    const Case cases[] = {
        {false, answer("HTTP/1.1 404 Not Found", "", "<h1>missing</h1>"), u"HTTP/1.1 404 Not Found"},
        {false, answer("HTTP/1.0 500 Internal  Server Error", "", ""),
         u"HTTP/1.0 500 Internal  Server Error"},
        {true, answer("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n", ""),
         u"HTTP/1.1 401 Unauthorized"},
        {true, answer("HTTP/1.1 304 Not Modified", "Location: /x\r\n", ""), u"HTTP/1.1 304 Not Modified"},
        {false, answer("HTTP/1.1 302 Found", "", ""), u"HTTP/1.1 302 Found"},
        {false, answer("HTTP/1.1 404", "", ""), u"HTTP/1.1 404"},
        // Over the size limits, an error answer is still known by its status line.
        {false, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 999999999\r\n\r\nxx",
         u"HTTP/1.1 500 Internal Server Error"},
        {false, "HTTP/1.1 502 Bad Gateway\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffff\r\nxx",
         u"HTTP/1.1 502 Bad Gateway"},
        {true,
         "HTTP/1.1 503 Service Unavailable\r\nX-Filler: " + std::string((1 << 20) + 1, 'a') + "\r\n\r\n",
         u"HTTP/1.1 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.expected));
        RecordingServer server;
        if (!c.atLogin)
            server.script(okPage(""));
        server.script(c.reply);
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, c.atLogin ? SearchResult::Failed::Login : SearchResult::Failed::Search);
        EXPECT_EQ(found.text, c.expected);
        EXPECT_EQ(server.requests().size(), c.atLogin ? 1u : 2u); // no retry after a failure
    }
}

TEST(SiteClient, DetailsFailureCarriesTheStatusLine) {
    RecordingServer server;
    server.script(okPage(""));
    server.script(okPage("results"));
    server.script(answer("HTTP/1.1 503 Service Unavailable", "", "busy"));
    auto client = makeClient(server);
    ASSERT_EQ(client.LoginAndSearch().failed, SearchResult::Failed::None);

    const auto details = client.GetCodDetails();

    EXPECT_FALSE(details.ok);
    EXPECT_EQ(details.text, u"HTTP/1.1 503 Service Unavailable");
}

TEST(SiteClient, RefusedConnectionFailsTheLogin) {
    std::string host;
    {
        RecordingServer gone;
        host = gone.host();
    }
    TSiteClient client(text::fromUtf8(host), u"abcd", u"Ab3dEf7H", u"RA123456789RU", {5s, 5s});

    const auto found = client.LoginAndSearch();

    EXPECT_EQ(found.failed, SearchResult::Failed::Login);
    EXPECT_EQ(utf8(found.text), boost::system::error_code(boost::asio::error::connection_refused).message());
}

TEST(SiteClient, ClosingBeforeTheStatusLineFailsTheSearch) {
    RecordingServer server;
    server.script(okPage(""));
    server.script(Reply{"", {}, true});
    auto client = makeClient(server);

    const auto found = client.LoginAndSearch();

    EXPECT_EQ(found.failed, SearchResult::Failed::Search);
    EXPECT_EQ(utf8(found.text), boost::system::error_code(boost::asio::error::eof).message());
}

TEST(SiteClient, SilentSiteRunsIntoTheTimeLimit) {
    for (const auto& silentAfter :
         {std::string(), std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12")}) {
        SCOPED_TRACE(silentAfter);
        RecordingServer server;
        server.script(Reply{silentAfter, {}, false, silentAfter.empty()});
        auto client = makeClient(server, u"RA123456789RU", {5s, 200ms});

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::Login);
        EXPECT_EQ(utf8(found.text), "The site did not respond for 0.2 seconds");
    }
}

TEST(SiteClient, TricklingSiteRunsIntoTheRequestLimit) {
    SimulatorOptions options;
    options.fault = "trickle:20"; // a page of some KiB takes a minute
    SiteSimulator site(options);
    TSiteClient client(text::fromUtf8(site.host()), u"abcd", u"Ab3dEf7H", u"RA123456789RU",
                       {.connect = 5s, .progress = 2s, .request = 1s});

    const auto found = client.LoginAndSearch();

    EXPECT_EQ(found.failed, SearchResult::Failed::Login);
    EXPECT_EQ(utf8(found.text), "The site did not complete its answer within 1 second");
}

TEST(SiteClient, InterimAnswersAreCappedPerRequest) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    for (const int count : {HttpSession::maxInterimAnswers, HttpSession::maxInterimAnswers + 1}) {
        SCOPED_TRACE(count);
        RecordingServer server;
        std::string interims;
        for (int i = 0; i < count; ++i)
            interims += interim;
        server.script(interims + okPage("welcome"));
        server.script(okPage("results"));
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        if (count <= HttpSession::maxInterimAnswers) {
            EXPECT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
        } else {
            EXPECT_EQ(found.failed, SearchResult::Failed::Login);
            EXPECT_EQ(found.text, u"The site sent more than 16 interim answers");
        }
    }
}

TEST(SiteClient, ReadsBodiesOfEveryFraming) {
    // The Reply is built in the loop: a table of Replies makes GCC 12 at -O3 warn falsely that
    // destroying a partly built table may read uninitialised strings (-Wmaybe-uninitialized).
    struct Case {
        const char* name;
        const char* answer;
        bool closeAfter;
        std::u16string expected;
    };
    const Case cases[] = {
        {"chunked",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;ext=1\r\nfound\r\n1\r\n \r\n6\r\nафы\r\n0\r\nX-Trailer: t\r\n\r\n",
         false, u"found афы"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true, u"partial"},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npart\r\n9\r\nial",
         true, u"partial"},
        {"up to the close", "HTTP/1.0 200 OK\r\n\r\nwhole page", true, u"whole page"},
        {"no content", "HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n", false, u""},
        {"after an interim answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone", false, u"done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.script(okPage(""));
        server.script(Reply{c.answer, {}, c.closeAfter});
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
        EXPECT_EQ(found.text, c.expected);
    }
}

TEST(SiteClient, GzipBodyIsTakenAsItsBytes) {
    // gzip of a page that holds "Авторизация" twice: decoded, it would ask for a second attempt.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xb3\x49\xca\x4f\xa9\xb4"
        "\xb3\x29\xb0\xbb\x30\xe1\xc2\xa6\x8b\x4d\x17\xf6\x5d\x6c\xb8\xb0\xe3\xc2\xf6\x0b\x1b\x2e"
        "\xb6\x5d\xd8\x71\xb1\xdf\x46\xbf\x80\x80\xa4\x3e\xc4\x00\x7d\xb0\x69\x00\xf2\x50\x37\x6c"
        "\x54\x00\x00\x00",
        70);
    RecordingServer server;
    server.script(okPage(""));
    server.script(okPage(gzipped, "Content-Encoding: gzip\r\n"));
    auto client = makeClient(server);

    const auto found = client.LoginAndSearch();

    EXPECT_EQ(found.failed, SearchResult::Failed::None);
    EXPECT_FALSE(found.text.empty());
    EXPECT_FALSE(text::contains(found.text, u"Авторизация"));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SiteClient, PageMetaCharsetWinsOverAHeaderWithoutOne) {
    // "Отправление" in windows-1251, declared by the page only.
    const std::string body =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=windows-1251\"></head><body>\xCE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE8\xE5"
        "</body></html>";
    RecordingServer server;
    server.script(okPage(""));
    server.script(answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", body));
    auto client = makeClient(server);

    const auto found = client.LoginAndSearch();

    ASSERT_EQ(found.failed, SearchResult::Failed::None);
    EXPECT_TRUE(text::contains(found.text, u"<body>Отправление</body>")) << utf8(found.text);
}

// A request is written straight to the socket as far as the socket takes it; one far larger than the
// socket's buffer goes out whole, the rest under the step's deadline.
TEST(SiteClient, ARequestLargerThanTheSocketTakesAtOnceGoesOutWhole) {
    RecordingServer server;
    server.script(okPage("welcome"));
    server.script(okPage("results"));
    const std::u16string password(8 * 1024 * 1024, u'x');
    TSiteClient client(text::fromUtf8(server.host()), u"abcd", password, u"RA123456789RU", {5s, 5s});

    const auto found = client.LoginAndSearch();
    ASSERT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(bodyOf(requests[0].bytes),
              "action=login&login=abcd&password=" + std::string(password.size(), 'x') + "&submit=OK");
}

TEST(SiteClient, IdentifierIsUpperCasedAndEscapedInTheDetailsTarget) {
    struct Case {
        std::u16string barcode;
        std::string searchField; // as it ends the barCode field of the search body
        std::string detailsTarget;
    };
    const Case cases[] = {
        {u"ra123456789ru", "barCode=RA123456789RU", "/servlet/ESPPTrackingServlet?barcode=RA123456789RU"},
        {u"A B", "barCode=A+B", "/servlet/ESPPTrackingServlet?barcode=A%20B"},
        {u"x&y=1", "barCode=X%26Y%3D1", "/servlet/ESPPTrackingServlet?barcode=X%26Y%3D1"},
        {u"a\r\nHost: evil", "barCode=A%0D%0AHOST%3A+EVIL",
         "/servlet/ESPPTrackingServlet?barcode=A%0D%0AHOST%3A%20EVIL"},
        {u"/../", "barCode=%2F..%2F", "/servlet/ESPPTrackingServlet?barcode=%2F..%2F"},
        {u"ра12-3._~", "barCode=%D0%A0%D0%9012-3._%7E",
         "/servlet/ESPPTrackingServlet?barcode=%D0%A0%D0%9012-3._~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detailsTarget);
        RecordingServer server;
        server.script(okPage(""));
        server.script(keptAlivePage("results"));
        server.script(okPage("details"));
        auto client = makeClient(server, c.barcode);

        ASSERT_EQ(client.LoginAndSearch().failed, SearchResult::Failed::None);
        ASSERT_TRUE(client.GetCodDetails().ok);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_NE(bodyOf(requests[1].bytes).find("&" + c.searchField + "&page=1&"), std::string::npos)
            << bodyOf(requests[1].bytes);
        EXPECT_EQ(requests[2].bytes.substr(0, requests[2].bytes.find("\r\n")),
                  "GET " + c.detailsTarget + " HTTP/1.1");
        EXPECT_EQ(requests[2].bytes.find("\r\nHOST"), std::string::npos);
    }
}

TEST(SiteClient, DetailsReuseTheConnectionOnlyWhenTheSearchAnswerKeptItOpen) {
    struct Case {
        const char* connectionField;
        std::size_t expectedConnections;
    };
    for (const auto& c : {Case{"Connection: keep-alive\r\n", 2}, Case{"Connection: KEEP-ALIVE\r\n", 2},
                          Case{"", 3}, Case{"Connection: close\r\n", 3}}) {
        SCOPED_TRACE(c.connectionField);
        RecordingServer server;
        server.script(okPage("", "Connection: keep-alive\r\n"));
        server.script(okPage("results", c.connectionField));
        server.script(okPage("details"));
        auto client = makeClient(server);

        ASSERT_EQ(client.LoginAndSearch().failed, SearchResult::Failed::None);
        const auto details = client.GetCodDetails();

        EXPECT_TRUE(details.ok) << utf8(details.text);
        EXPECT_EQ(server.connectionCount(), c.expectedConnections);
    }
}

TEST(SiteClient, DetailsReconnectWhenTheSiteDroppedTheKeptConnection) {
    RecordingServer server;
    server.script(okPage(""));
    server.script(Reply{keptAlivePage("results"), {}, true});
    server.script(okPage("details"));
    auto client = makeClient(server);
    ASSERT_EQ(client.LoginAndSearch().failed, SearchResult::Failed::None);
    ASSERT_TRUE(eventually([&] { return server.closedByServer(1); }));

    const auto details = client.GetCodDetails();

    EXPECT_TRUE(details.ok) << utf8(details.text);
    EXPECT_EQ(details.text, u"details");
    EXPECT_EQ(server.connectionCount(), 3u);
}

TEST(SiteClient, DisconnectClosesTheKeptConnection) {
    RecordingServer server;
    server.script(okPage(""));
    server.script(keptAlivePage("results"));
    auto client = makeClient(server);
    ASSERT_EQ(client.LoginAndSearch().failed, SearchResult::Failed::None);

    client.Disconnect();
    client.Disconnect(); // harmless when nothing is open

    EXPECT_TRUE(eventually([&] { return server.closedByPeer(1); }));
}

TEST(SiteClient, InvalidHostSettingFailsTheLoginWithoutSending) {
    RecordingServer server;
    const auto host = text::fromUtf8(server.host()) + u"/servlet?x=1 y";
    TSiteClient client(host, u"abcd", u"Ab3dEf7H", u"RA123456789RU", {5s, 5s});

    const auto found = client.LoginAndSearch();
    const auto details = client.GetCodDetails();

    EXPECT_EQ(found.failed, SearchResult::Failed::Login);
    EXPECT_EQ(found.text, u"Invalid site host setting: " + host);
    EXPECT_FALSE(details.ok);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(SiteClient, UnusableRedirectLocationFails) {
    for (const auto* location : {"ftp://secure.example/", "http://[::1", "mailto:x@y"}) {
        SCOPED_TRACE(location);
        RecordingServer server;
        server.script(redirect(301, location));
        auto client = makeClient(server);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::Login);
        EXPECT_EQ(utf8(found.text), std::string("Invalid redirect location: ") + location);
    }
}

} // namespace
