#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

// A plain synchronous client of the simulator and the phrases its pages hold, for the simulator's tests.
// Its code sits in a source of its own: Beast's templates are compiled once, not in every test.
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

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Request makeRequest(http::verb method, std::string target, std::string body, const std::string& cookie,
                    bool keepAlive = true);
Request searchRequest(const std::string& identifier, const std::string& cookie);
Request loginRequest();

// A connection of a plain synchronous client.
struct Client {
    explicit Client(std::uint16_t port);

    void send(const Request& request);
    // Reads one answer; a peer that stays silent past the limit ends it with beast::error::timeout.
    Response receive(beast::error_code& error, std::chrono::milliseconds limit = std::chrono::seconds(30));
    Response receive();
    Response exchange(const Request& request);

    asio::io_context ioc;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
};

std::string sessionCookieOf(const Response& login);
std::string signIn(std::uint16_t port);
bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(20));

} // namespace simulator_test
