#pragma once

#include "net/HttpAnswerReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

// At most one connection to a site, plain TCP or TLS over TCP as chosen when it opens, driven step by
// step on the owner's io_context: each step starts one asynchronous operation under a deadline and runs
// the context until it completes, so a silent peer ends in a timeout instead of blocking the job for
// ever. The callers see the same operations whichever stream is in use.
class HttpConnection {
public:
    struct Limits {
        std::chrono::milliseconds connect;   // resolving and connecting together
        std::chrono::milliseconds progress;  // each send or receive step
        std::chrono::milliseconds handshake; // the TLS handshake
        std::chrono::milliseconds request;   // everything between beginRequest and the next one
    };
    // A blocking name lookup. It runs on a thread of its own and may outlive the connection, so it must
    // not refer to anything the connection owns.
    using NameLookup = std::function<boost::system::error_code(
        const std::string& host, std::uint16_t port, boost::asio::ip::tcp::resolver::results_type& results)>;

    // The system's resolver (getaddrinfo).
    static boost::system::error_code systemLookup(const std::string& host, std::uint16_t port,
                                                  boost::asio::ip::tcp::resolver::results_type& results);

    // caFile: a PEM file of authorities trusted for TLS beside the system's; empty for none.
    HttpConnection(boost::asio::io_context& context, Limits limits, std::string caFile = {},
                   NameLookup lookup = systemLookup);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Starts the clock of a whole request (connect, send, interim answers, answer, redirects): from now
    // on no step runs past the request limit.
    void beginRequest();

    bool isOpen() const;
    // Whether the open connection goes to host:port with the same security and the peer has not closed
    // it meanwhile.
    bool isUsableFor(bool tls, const std::string& host, std::uint16_t port);

    // Closes any open connection, then resolves host and connects to port. With tls, the handshake
    // follows: TLS 1.2 or newer, the peer's chain verified and its name checked against host. A name
    // lookup that outlasts the connect limit is left to finish in the background.
    boost::system::error_code open(bool tls, const std::string& host, std::uint16_t port);
    boost::system::error_code
    send(const boost::beast::http::request<boost::beast::http::string_body>& request);
    // Feeds received bytes into reader until its answer is complete or failed. Bytes that follow the
    // answer are kept for the next one. An error means nothing usable arrived (including a close
    // before the end of the answer header).
    boost::system::error_code receive(HttpAnswerReader& reader);

    void close() noexcept;

    // The text for an error of the last step: which limit ran out, in plain words, for a time-out.
    std::string describe(const boost::system::error_code& ec) const;

private:
    using PlainStream = boost::beast::tcp_stream;
    using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    enum class Limit { connect, progress, handshake, request };
    struct Deadline {
        std::chrono::steady_clock::time_point at;
        Limit limit;
    };

    // The earlier of now + step and the request's deadline.
    Deadline deadlineFor(std::chrono::milliseconds step, Limit limit) const;
    // Waits until the socket is ready for events (POLLIN, POLLOUT) or the deadline has passed.
    boost::system::error_code waitFor(short events, const Deadline& deadline);
    // Connects the stream's socket to the first of endpoints that accepts.
    boost::system::error_code connect(const boost::asio::ip::tcp::resolver::results_type& endpoints,
                                      const Deadline& deadline);
    // Reads what has arrived, waiting for at least one byte under the deadline.
    boost::system::error_code readSome(char* data, std::size_t size, const Deadline& deadline,
                                       std::size_t& received);
    boost::system::error_code lookUp(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                     boost::asio::ip::tcp::resolver::results_type& endpoints);
    // A time-out from beast becomes the same code, with the limit that ran out remembered for describe.
    boost::system::error_code noteTimeout(const boost::system::error_code& ec, Limit limit);
    // Runs the context until the operation started by start has called its completion.
    template <class Start> boost::system::error_code runStep(Start&& start);
    // Calls operation with the stream in use; there must be one.
    template <class Operation> void onStream(Operation&& operation);
    boost::beast::tcp_stream& tcp();
    boost::system::error_code handshake(TlsStream& stream, const std::string& host);
    boost::system::error_code makeTlsContext();

    boost::asio::io_context& context_;
    Limits limits_;
    std::string caFile_;
    NameLookup lookup_;
    std::chrono::steady_clock::time_point requestDeadline_ = std::chrono::steady_clock::time_point::max();
    Limit lastTimeout_ = Limit::progress;
    std::unique_ptr<boost::asio::ssl::context> tlsContext_; // made for the first TLS connection
    std::variant<std::monostate, PlainStream, TlsStream> stream_;
    bool tls_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string pending_; // received but not yet used
};
