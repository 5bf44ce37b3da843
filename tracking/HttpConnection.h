#pragma once

#include "HttpAnswerReader.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

// At most one TCP connection to a site, driven step by step on the owner's io_context: each step starts
// one asynchronous operation under a deadline and runs the context until it completes, so a silent
// peer ends in a timeout instead of blocking the job for ever.
class HttpConnection {
public:
    struct Limits {
        std::chrono::milliseconds connect;  // resolving and connecting together
        std::chrono::milliseconds progress; // each send or receive step
    };

    HttpConnection(boost::asio::io_context& context, Limits limits);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool isOpen() const;
    // Whether the open connection goes to host:port and the peer has not closed it meanwhile.
    bool isUsableFor(const std::string& host, std::uint16_t port);

    // Closes any open connection, then resolves host and connects to port.
    boost::system::error_code open(const std::string& host, std::uint16_t port);
    boost::system::error_code
    send(const boost::beast::http::request<boost::beast::http::string_body>& request);
    // Feeds received bytes into reader until its answer is complete or failed. Bytes that follow the
    // answer are kept for the next one. An error means nothing usable arrived (including a close
    // before the end of the answer header).
    boost::system::error_code receive(HttpAnswerReader& reader);

    void close() noexcept;

private:
    // Runs the context until the operation started by start has called its completion.
    template <class Start> boost::system::error_code runStep(Start&& start);

    boost::asio::io_context& context_;
    Limits limits_;
    boost::beast::tcp_stream stream_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string pending_; // received but not yet used
};
