/*
 * Test-side HTTP client for a server on the loopback address. Free functions build requests, and a
 * client object sends them over one connection and reads the replies. Signing in yields a cookie
 * string that later requests carry, and a polling helper waits for conditions that become true
 * over time.
 */
#include "SimulatorClient.h"

#include <thread>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

namespace simulator_test {

Request makeRequest(http::verb method, std::string target, std::string body, const std::string& cookie,
                    bool keepAlive) {
    // GET goes out as HTTP/1.1, which is persistent by default; other methods use HTTP/1.0, where
    // the connection persists only if the Keep-Alive header is set.
    Request request{method, target, method == http::verb::get ? 11 : 10};
    if (keepAlive) {
        request.set(http::field::connection, "Keep-Alive");
    }
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    if (method == http::verb::post) {
        // The size must be read before body is moved from below.
        request.set(http::field::content_length, std::to_string(body.size()));
    }
    request.set(http::field::host, "127.0.0.1");
    if (!cookie.empty()) {
        request.set(http::field::cookie, cookie);
    }
    request.body() = std::move(body);
    return request;
}

Request searchRequest(const std::string& identifier, const std::string& cookie) {
    return makeRequest(http::verb::post, "/servlet/track_post_item",
                       "action=search&searchType=barCode&show_form=yes&barCode=" + identifier + "&page=1",
                       cookie);
}

Request loginRequest() {
    return makeRequest(http::verb::post, "/servlet/user",
                       "action=login&login=demo&password=Demo1234&submit=OK", "");
}

Client::Client(std::uint16_t port) : stream(ioc) {
    stream.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
}

void Client::send(const Request& request) {
    http::write(stream, request);
}

Response Client::receive(beast::error_code& error, std::chrono::milliseconds limit) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    // The stream's timeout covers only asynchronous operations, hence async_read driven to
    // completion here rather than a blocking read.
    stream.expires_after(limit);
    http::async_read(stream, buffer, parser, [&](beast::error_code result, std::size_t) { error = result; });
    // Once run() has finished its work the context stays stopped; without restart() a second
    // receive would return without reading.
    ioc.restart();
    ioc.run();
    return parser.release();
}

Response Client::receive() {
    beast::error_code error;
    Response response = receive(error);
    // Non-fatal: the test continues with whatever was parsed.
    EXPECT_FALSE(error) << error.message();
    return response;
}

Response Client::exchange(const Request& request) {
    send(request);
    return receive();
}

std::string sessionCookieOf(const Response& login) {
    const std::string setCookie{login[http::field::set_cookie]};
    // "id=7; Path=/" gives "id=7"; with no semicolon the whole value is kept.
    return setCookie.substr(0, setCookie.find(';'));
}

std::string signIn(std::uint16_t port) {
    Client client{port};
    return sessionCookieOf(client.exchange(loginRequest()));
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Checked only after a failed condition, so even a zero limit evaluates it once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace simulator_test
