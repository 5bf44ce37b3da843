#include "net/HttpSession.h"

#include <chrono>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

#include "../support/RecordingServer.h"

namespace {

using namespace std::chrono_literals;
using Results = boost::asio::ip::tcp::resolver::results_type;

// Every name is this machine, as a name server would say for the site's names.
boost::system::error_code loopbackLookup(const std::string&, std::uint16_t port, Results& results) {
    results = Results::create({boost::asio::ip::make_address("127.0.0.1"), port}, "", "");
    return {};
}

HttpRequest getOf(const std::string& url) {
    HttpRequest request;
    request.url = *boost::urls::parse_absolute_uri(url);
    request.fields = {{"Host", ""}};
    return request;
}

TEST(HttpSession, NameWithATrailingDotIsOneSiteWithTheNameWithout) {
    RecordingServer server;
    server.script("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Domain=site.example\r\nSet-Cookie: b=2\r\n"
                  "Content-Length: 0\r\n\r\n");
    server.script("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    server.script("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    boost::asio::io_context context;
    HttpConnection connection(context, {5s, 5s, 5s, 5s}, {}, loopbackLookup);
    CookieStore cookies;
    HttpSession session(connection, cookies);
    const std::string port = std::to_string(server.port());

    EXPECT_TRUE(session.perform(getOf("http://site.example.:" + port + "/")).ok);
    EXPECT_TRUE(session.perform(getOf("http://site.example.:" + port + "/")).ok);
    EXPECT_TRUE(session.perform(getOf("http://www.site.example:" + port + "/")).ok);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].bytes, "GET / HTTP/1.1\r\nHost: site.example.:" + port + "\r\n\r\n");
    EXPECT_EQ(requests[1].bytes,
              "GET / HTTP/1.1\r\nHost: site.example.:" + port + "\r\nCookie: a=1; b=2\r\n\r\n");
    EXPECT_EQ(requests[2].bytes,
              "GET / HTTP/1.1\r\nHost: www.site.example:" + port + "\r\nCookie: a=1\r\n\r\n");
}

} // namespace
