#include "net/HttpConnection.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/verify_mode.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "net/TlsFailure.h"
#include "net/TlsTrust.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using boost::system::error_code;

namespace {

// The peer's side of the connection is gone: what was received so far is all there is.
bool isPeerClose(const error_code& ec) {
    // A TLS peer that closes without its closing alert truncates the stream; the answer still ends there,
    // as it would over plain HTTP.
    return ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::connection_aborted || ec == asio::error::broken_pipe ||
           ec == ssl::error::stream_truncated;
}

std::optional<asio::ip::address> numericAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec)
        return std::nullopt;
    return address;
}

// "15 seconds", "1 second", "0.2 seconds".
std::string seconds(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    std::string text = std::to_string(count / 1000);
    if (count % 1000 != 0) {
        std::string fraction = std::to_string(1000 + count % 1000).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.' + fraction;
    }
    return text + (count == 1000 ? " second" : " seconds");
}

// What a lookup running in the background shares with the connection that may have stopped waiting.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    error_code ec;
    asio::ip::tcp::resolver::results_type results;
};

error_code lastSystemError() {
    return error_code(errno, boost::system::system_category());
}

} // namespace

error_code HttpConnection::systemLookup(const std::string& host, std::uint16_t port,
                                        asio::ip::tcp::resolver::results_type& results) {
    // A synchronous lookup calls getaddrinfo on this thread; it needs a context only to exist.
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    error_code ec;
    results = resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service, ec);
    return ec;
}

HttpConnection::HttpConnection(asio::io_context& context, Limits limits, std::string caFile,
                               NameLookup lookup)
    : context_(context), limits_(limits), caFile_(std::move(caFile)), lookup_(std::move(lookup)) {}

HttpConnection::~HttpConnection() {
    close();
}

template <class Start> error_code HttpConnection::runStep(Start&& start) {
    std::optional<error_code> result;
    start([&result](error_code ec) { result = ec; });
    context_.restart();
    while (!result && context_.run_one() != 0) {
    }
    // Let cancelled timers and other leftovers finish so the next step starts from a quiet context.
    context_.restart();
    context_.poll();
    return result.value_or(asio::error::operation_aborted);
}

template <class Operation> void HttpConnection::onStream(Operation&& operation) {
    if (auto* tls = std::get_if<TlsStream>(&stream_))
        operation(*tls);
    else
        operation(std::get<PlainStream>(stream_));
}

beast::tcp_stream& HttpConnection::tcp() {
    if (auto* tls = std::get_if<TlsStream>(&stream_))
        return beast::get_lowest_layer(*tls);
    return std::get<PlainStream>(stream_);
}

void HttpConnection::beginRequest() {
    requestDeadline_ = std::chrono::steady_clock::now() + limits_.request;
}

HttpConnection::Deadline HttpConnection::deadlineFor(std::chrono::milliseconds step, Limit limit) const {
    const auto stepEnd = std::chrono::steady_clock::now() + step;
    if (requestDeadline_ < stepEnd)
        return {requestDeadline_, Limit::request};
    return {stepEnd, limit};
}

error_code HttpConnection::noteTimeout(const error_code& ec, Limit limit) {
    if (ec == beast::error::timeout)
        lastTimeout_ = limit;
    return ec;
}

std::string HttpConnection::describe(const error_code& ec) const {
    if (ec != beast::error::timeout)
        return ec.message();
    switch (lastTimeout_) {
    case Limit::connect:
        return "No connection to the site within " + seconds(limits_.connect);
    case Limit::progress:
        return "The site did not respond for " + seconds(limits_.progress);
    case Limit::handshake:
        return make_error_code(TlsFailure::handshakeTimeout).message();
    case Limit::request:
        break;
    }
    return "The site did not complete its answer within " + seconds(limits_.request);
}

error_code HttpConnection::lookUp(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                  asio::ip::tcp::resolver::results_type& endpoints) {
    // The system resolver cannot be interrupted: the lookup runs on a thread of its own, which keeps the
    // shared state alive, and this side stops waiting at the deadline.
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, lookup = lookup_, host, port] {
            asio::ip::tcp::resolver::results_type results;
            error_code ec;
            try {
                ec = lookup(host, port, results);
            } catch (...) {
                ec = asio::error::no_memory;
            }
            const std::lock_guard lock(pending->mutex);
            pending->ec = ec;
            pending->results = std::move(results);
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return error_code(e.code().value(), boost::system::system_category());
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_until(lock, deadline.at, [&] { return pending->done; }))
        return noteTimeout(beast::error::timeout, deadline.limit);
    endpoints = std::move(pending->results);
    return pending->ec;
}

bool HttpConnection::isOpen() const {
    if (const auto* tls = std::get_if<TlsStream>(&stream_))
        return beast::get_lowest_layer(*tls).socket().is_open();
    if (const auto* plain = std::get_if<PlainStream>(&stream_))
        return plain->socket().is_open();
    return false;
}

bool HttpConnection::isUsableFor(bool tls, const std::string& host, std::uint16_t port) {
    if (!isOpen() || tls != tls_ || host != host_ || port != port_)
        return false;
    // A peer that closed a kept-alive connection has left an end-of-file to read; look without waiting.
    // Over TLS the bytes belong to the TLS layer, so they are only peeked at: anything there after a
    // complete answer is the peer's closing alert.
    // The socket does not block (see open).
    error_code ec;
    std::array<char, 4096> chunk; // only what arrives is read back
    const auto flags = tls ? asio::socket_base::message_peek : asio::socket_base::message_flags{0};
    const auto received = tcp().socket().receive(asio::buffer(chunk), flags, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again)
        return true;
    if (!ec && received > 0 && !tls) {
        pending_.append(chunk.data(), received);
        return true;
    }
    close();
    return false;
}

error_code HttpConnection::makeTlsContext() {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    if (const auto ec = trustAuthorities(context->native_handle(), caFile_))
        return ec;
    context->set_verify_mode(ssl::verify_peer);
    tlsContext_ = std::move(context);
    return {};
}

error_code HttpConnection::handshake(TlsStream& stream, const std::string& host) {
    SSL* const session = stream.native_handle();
    // OpenSSL checks the name while it verifies the chain (RFC 6125 rules, no partial wildcards), so a
    // mismatch shows in the verification result like any other reason the chain is refused.
    X509_VERIFY_PARAM* const check = SSL_get0_param(session);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    // "name." is "name" written in full: certificates and Server Name Indication carry names without
    // the root's dot, and OpenSSL compares them as given.
    if (bare.size() >= 2 && bare.back() == '.')
        bare.pop_back();
    if (numericAddress(bare)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, bare.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(check, bare.c_str(), bare.size());
        // Server Name Indication: names only, never an address.
        // (SSL_set_tlsext_host_name spelled out: the macro casts in the old style.)
        SSL_ctrl(session, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, bare.data());
    }
    // The handshake's own limit has a text among the TLS failures; the request's, when it ends first, is
    // named as for any other step.
    const auto deadline = deadlineFor(limits_.handshake, Limit::handshake);
    beast::get_lowest_layer(stream).expires_at(deadline.at);
    const auto ec = runStep([&](auto done) {
        stream.async_handshake(ssl::stream_base::client,
                               [done](error_code handshakeError) { done(handshakeError); });
    });
    beast::get_lowest_layer(stream).expires_never();
    if (ec == beast::error::timeout && deadline.limit == Limit::request)
        return noteTimeout(ec, Limit::request);
    if (ec)
        return describeHandshakeFailure(ec, SSL_get_verify_result(session));
    return {};
}

error_code HttpConnection::waitFor(short events, const Deadline& deadline) {
    pollfd watched{tcp().socket().native_handle(), events, 0};
    while (true) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline.at - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return beast::error::timeout;
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (ready > 0)
            return {}; // readable, writable, or an error that the next call reports
        if (ready < 0 && errno != EINTR)
            return lastSystemError();
    }
}

error_code HttpConnection::connect(const asio::ip::tcp::resolver::results_type& endpoints,
                                   const Deadline& deadline) {
    // Each address in turn, as the resolver gave them, until one accepts.
    error_code ec = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        const auto endpoint = entry.endpoint();
        auto& socket = tcp().socket();
        error_code ignored;
        socket.close(ignored);
        if (socket.open(endpoint.protocol(), ec))
            continue;
        // Reads, writes and this connect return at once instead of blocking; poll waits under the deadline.
        socket.non_blocking(true, ignored);
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0)
            return {};
        if (errno != EINPROGRESS && errno != EINTR) {
            ec = lastSystemError();
            continue;
        }
        if ((ec = waitFor(POLLOUT, deadline)))
            return ec; // a time-out ends the connect; the other addresses would have no time left
        int connectError = 0;
        socklen_t size = sizeof connectError;
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &connectError, &size) != 0)
            connectError = errno;
        if (connectError == 0)
            return {};
        ec = error_code(connectError, boost::system::system_category());
    }
    return ec;
}

error_code HttpConnection::open(bool tls, const std::string& host, std::uint16_t port) {
    close();
    const auto deadline = deadlineFor(limits_.connect, Limit::connect);

    asio::ip::tcp::resolver::results_type endpoints;
    // An address needs no name lookup.
    if (const auto address = numericAddress(host)) {
        endpoints = asio::ip::tcp::resolver::results_type::create(asio::ip::tcp::endpoint(*address, port),
                                                                  host, std::to_string(port));
    } else if (const auto ec = lookUp(host, port, deadline, endpoints)) {
        return ec;
    }

    if (tls) {
        if (!tlsContext_) {
            if (const auto contextError = makeTlsContext())
                return contextError;
        }
        stream_.emplace<TlsStream>(context_, *tlsContext_);
    } else {
        stream_.emplace<PlainStream>(context_);
    }
    if (const auto ec = connect(endpoints, deadline)) {
        close();
        return noteTimeout(ec, deadline.limit);
    }
    if (auto* tlsStream = std::get_if<TlsStream>(&stream_)) {
        if (const auto handshakeError = handshake(*tlsStream, host)) {
            close();
            return handshakeError;
        }
    }
    tls_ = tls;
    host_ = host;
    port_ = port;
    return {};
}

error_code HttpConnection::send(const beast::http::request<beast::http::string_body>& request) {
    if (!isOpen())
        return asio::error::not_connected;
    const auto deadline = deadlineFor(limits_.progress, Limit::progress);
    beast::http::request_serializer<beast::http::string_body> serializer(request);
    error_code ec = asio::error::would_block;
    // A request fits in the socket's send buffer as a rule: written directly it needs no step, timer or
    // turn of the context. Only what the socket does not take at once waits under the deadline. (Over
    // TLS every byte goes through the TLS layer's own steps.)
    if (auto* plain = std::get_if<PlainStream>(&stream_))
        beast::http::write(plain->socket(), serializer, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        tcp().expires_at(deadline.at);
        ec = runStep([&](auto done) {
            onStream([&](auto& stream) {
                beast::http::async_write(stream, serializer,
                                         [done](error_code writeError, std::size_t) { done(writeError); });
            });
        });
        tcp().expires_never();
    }
    if (ec)
        close();
    return noteTimeout(ec, deadline.limit);
}

error_code HttpConnection::readSome(char* data, std::size_t size, const Deadline& deadline,
                                    std::size_t& received) {
    received = 0;
    if (!std::holds_alternative<PlainStream>(stream_)) {
        // TLS records go through the TLS layer's own asynchronous steps.
        tcp().expires_at(deadline.at);
        const auto ec = runStep([&](auto done) {
            onStream([&](auto& stream) {
                stream.async_read_some(asio::buffer(data, size),
                                       [&received, done](error_code readError, std::size_t n) {
                                           received = n;
                                           done(readError);
                                       });
            });
        });
        tcp().expires_never();
        return ec;
    }
    // Plain TCP: read what is there, and only when nothing is, wait for more with poll. A job has its
    // thread to itself, so waiting here costs one call instead of a timer and a turn of the context.
    const int socket = tcp().socket().native_handle();
    while (true) {
        const ssize_t n = ::recv(socket, data, size, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return {};
        }
        if (n == 0)
            return asio::error::eof;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return lastSystemError();
        if (const auto ec = waitFor(POLLIN, deadline))
            return ec;
    }
}

error_code HttpConnection::receive(HttpAnswerReader& reader) {
    // Not cleared: only the bytes that arrive are read back, and clearing it cost more than reading.
    std::array<char, 16384> chunk;
    while (true) {
        if (!pending_.empty()) {
            const auto used = reader.feed(pending_);
            pending_.erase(0, used);
        }
        if (reader.progress() != HttpAnswerReader::Progress::NeedMore)
            return {};
        if (!isOpen())
            return asio::error::not_connected;

        std::size_t received = 0;
        const auto deadline = deadlineFor(limits_.progress, Limit::progress);
        const auto ec = readSome(chunk.data(), chunk.size(), deadline, received);
        pending_.append(chunk.data(), received);
        if (!ec)
            continue;
        if (isPeerClose(ec)) {
            const auto used = reader.feed(pending_);
            pending_.erase(0, used);
            close();
            if (reader.progress() != HttpAnswerReader::Progress::NeedMore)
                return {};
            if (!reader.headerComplete())
                return ec;
            reader.close();
            return {};
        }
        close();
        return noteTimeout(ec, deadline.limit);
    }
}

void HttpConnection::close() noexcept {
    // Over TLS no closing alert is sent: waiting for the peer's would only delay the job, and the site
    // has already sent its whole answer.
    if (isOpen()) {
        // Closing sends the same end of stream that a shutdown would, in one call.
        error_code ignored;
        tcp().socket().close(ignored);
    }
    stream_.emplace<std::monostate>();
    tls_ = false;
    pending_.clear();
    host_.clear();
    port_ = 0;
}
