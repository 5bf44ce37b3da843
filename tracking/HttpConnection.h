#pragma once

#include "HttpAnswerReader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/io_context.hpp>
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
    };

    // caFile: a PEM file of authorities trusted for TLS beside the system's; empty for none.
    HttpConnection(boost::asio::io_context& context, Limits limits, std::string caFile = {});
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool isOpen() const;
    // Whether the open connection goes to host:port with the same security and the peer has not closed
    // it meanwhile.
    bool isUsableFor(bool tls, const std::string& host, std::uint16_t port);

    // Closes any open connection, then resolves host and connects to port. With tls, the handshake
    // follows: TLS 1.2 or newer, the peer's chain verified and its name checked against host.
    boost::system::error_code open(bool tls, const std::string& host, std::uint16_t port);
    boost::system::error_code
    send(const boost::beast::http::request<boost::beast::http::string_body>& request);
    // Feeds received bytes into reader until its answer is complete or failed. Bytes that follow the
    // answer are kept for the next one. An error means nothing usable arrived (including a close
    // before the end of the answer header).
    boost::system::error_code receive(HttpAnswerReader& reader);

    void close() noexcept;

private:
    using PlainStream = boost::beast::tcp_stream;
    using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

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
    std::unique_ptr<boost::asio::ssl::context> tlsContext_; // made for the first TLS connection
    std::variant<std::monostate, PlainStream, TlsStream> stream_;
    bool tls_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string pending_; // received but not yet used
};
