#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

// A plain synchronous client of the simulator and the phrases its pages hold, for the simulator's tests.
namespace simulator_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The phrases the program looks for, as windows-1251 bytes.
inline const std::string results = "\xD0\xC5\xC7\xD3\xCB\xDC\xD2\xC0\xD2\xDB \xCF\xCE\xC8\xD1\xCA\xC0";
inline const std::string authorisation = "\xC0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xFF";
inline const std::string explanation =
    "\xCF\xEE\xFF\xF1\xED\xE5\xED\xE8\xFF \xEA \xF2\xE0\xE1\xEB\xE8\xF6\xE5:";
inline const std::string cashOnDelivery =
    "\xED\xE0\xEB\xEE\xE6\xE5\xED\xED\xEE\xE3\xEE \xEF\xEB\xE0\xF2\xE5\xE6\xE0";
inline const std::string provided =
    "\xC8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFF \xEF\xF0\xE5\xE4\xEE\xF1\xF2\xE0\xE2\xEB\xE5\xED\xE0";
inline const std::string htmlType = "text/html; charset=windows-1251";

inline const std::string withCod = "RA123456784RU";
inline const std::string withoutCod = "RA123456785RU";

using Response = http::response<http::string_body>;

inline http::request<http::string_body> makeRequest(http::verb method, std::string target, std::string body,
                                                    const std::string& cookie, bool keepAlive = true) {
    http::request<http::string_body> request{method, target, method == http::verb::get ? 11 : 10};
    if (keepAlive) {
        request.set(http::field::connection, "Keep-Alive");
    }
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    if (method == http::verb::post) {
        request.set(http::field::content_length, std::to_string(body.size()));
    }
    request.set(http::field::host, "127.0.0.1");
    if (!cookie.empty()) {
        request.set(http::field::cookie, cookie);
    }
    request.body() = std::move(body);
    return request;
}

inline http::request<http::string_body> searchRequest(const std::string& identifier,
                                                      const std::string& cookie) {
    return makeRequest(http::verb::post, "/servlet/track_post_item",
                       "action=search&searchType=barCode&show_form=yes&barCode=" + identifier + "&page=1",
                       cookie);
}

inline http::request<http::string_body> loginRequest() {
    return makeRequest(http::verb::post, "/servlet/user",
                       "action=login&login=demo&password=Demo1234&submit=OK", "");
}

// A connection of a plain synchronous client.
struct Client {
    explicit Client(std::uint16_t port) : stream(ioc) {
        stream.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port});
    }

    void send(const http::request<http::string_body>& request) { http::write(stream, request); }

    // Reads one answer; a peer that stays silent past the limit ends it with beast::error::timeout.
    Response receive(beast::error_code& error, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        stream.expires_after(limit);
        http::async_read(stream, buffer, parser,
                         [&](beast::error_code result, std::size_t) { error = result; });
        ioc.restart();
        ioc.run();
        return parser.release();
    }

    Response receive() {
        beast::error_code error;
        Response response = receive(error);
        EXPECT_FALSE(error) << error.message();
        return response;
    }

    Response exchange(const http::request<http::string_body>& request) {
        send(request);
        return receive();
    }

    asio::io_context ioc;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
};

inline std::string sessionCookieOf(const Response& login) {
    const std::string setCookie{login[http::field::set_cookie]};
    return setCookie.substr(0, setCookie.find(';'));
}

inline std::string signIn(std::uint16_t port) {
    Client client{port};
    return sessionCookieOf(client.exchange(loginRequest()));
}

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace simulator_test
