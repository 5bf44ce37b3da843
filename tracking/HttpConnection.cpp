/*
 * Turns asynchronous socket operations into calls that return an error code: open, send and
 * receive each hand their operations to runStep, which runs the context until the handler has
 * fired. A successful open records host and port, which isUsableFor compares before a connection
 * is reused. Bytes that arrive early or follow an answer wait in pending_, and receive feeds them
 * to the reader before it reads the socket again. Closing drops all of this, so nothing from one
 * connection reaches the next.
 */
#include "HttpConnection.h"

#include <array>
#include <optional>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

// The peer's side of the connection is gone: what was received so far is all there is.
bool isPeerClose(const error_code& ec) {
    // A reset counts like an orderly end here; receive then asks the reader whether the answer can
    // stand.
    return ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::connection_aborted || ec == asio::error::broken_pipe;
}

// Gives the address when host is written as one, and nothing for a name. URL brackets are removed
// first because make_address does not accept them: "[::1]" is parsed as "::1".
std::optional<asio::ip::address> numericAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec)
        return std::nullopt;
    return address;
}

} // namespace

HttpConnection::HttpConnection(asio::io_context& context, Limits limits)
    : context_(context), limits_(limits), stream_(context) {}

HttpConnection::~HttpConnection() {
    close();
}

template <class Start> error_code HttpConnection::runStep(Start&& start) {
    std::optional<error_code> result;
    start([&result](error_code ec) { result = ec; });
    // A context that ran out of work stays stopped, and run_one would return 0 at once without
    // this restart. If the work runs out before the completion is called, the step reports
    // operation_aborted.
    context_.restart();
    while (!result && context_.run_one() != 0) {
    }
    // Let cancelled timers and other leftovers finish so the next step starts from a quiet context.
    context_.restart();
    // Runs only handlers that are ready and does not wait. In open, the cancelled timer's handler
    // refers to locals of that call, so it has to run before they are gone.
    context_.poll();
    return result.value_or(asio::error::operation_aborted);
}

bool HttpConnection::isOpen() const {
    return stream_.socket().is_open();
}

// Probes with a read that cannot block. A mismatch of host or port leaves the connection as it is,
// while an end-of-file or a read error closes it.
bool HttpConnection::isUsableFor(const std::string& host, std::uint16_t port) {
    if (!isOpen() || host != host_ || port != port_)
        return false;
    // A peer that closed a kept-alive connection has left an end-of-file to read; look without waiting.
    auto& socket = stream_.socket();
    error_code ec;
    socket.non_blocking(true, ec);
    std::array<char, 4096> chunk{};
    const auto received = socket.read_some(asio::buffer(chunk), ec);
    error_code ignored;
    socket.non_blocking(false, ignored);
    // Nothing to read and no end-of-file: the connection is idle and still open.
    if (ec == asio::error::would_block || ec == asio::error::try_again)
        return true;
    if (!ec && received > 0) {
        // The probe has taken these bytes from the socket, so they are kept for receive, which
        // would otherwise miss them.
        pending_.append(chunk.data(), received);
        return true;
    }
    close();
    return false;
}

// One deadline covers lookup and connecting: with a limit of 10 seconds, a lookup that takes 4
// leaves 6 for the connection.
error_code HttpConnection::open(const std::string& host, std::uint16_t port) {
    close();
    const auto deadline = std::chrono::steady_clock::now() + limits_.connect;

    asio::ip::tcp::resolver::results_type endpoints;
    bool timedOut = false;
    error_code ec;
    // An address needs no name lookup, and skipping it spares the lookup thread the resolver starts.
    if (const auto address = numericAddress(host)) {
        endpoints = asio::ip::tcp::resolver::results_type::create(asio::ip::tcp::endpoint(*address, port),
                                                                  host, std::to_string(port));
    } else {
        asio::ip::tcp::resolver resolver(context_);
        asio::steady_timer timer(context_);
        timer.expires_at(deadline);
        ec = runStep([&](auto done) {
            // The resolver has no deadline of its own, so the timer cancels it. When the lookup
            // finishes first, its handler cancels the timer, whose wait then ends with an error
            // and leaves timedOut false.
            timer.async_wait([&](error_code timerError) {
                if (!timerError) {
                    timedOut = true;
                    resolver.cancel();
                }
            });
            resolver.async_resolve(
                host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
                [&, done](error_code resolveError, asio::ip::tcp::resolver::results_type results) {
                    timer.cancel();
                    endpoints = std::move(results);
                    done(resolveError);
                });
        });
    }
    // Tested before ec, because a cancelled lookup reports only that it was aborted, which would
    // hide the timeout.
    if (timedOut)
        return beast::error::timeout;
    if (ec)
        return ec;

    stream_.expires_at(deadline);
    ec = runStep([&](auto done) {
        stream_.async_connect(endpoints, [done](error_code connectError, const asio::ip::tcp::endpoint&) {
            done(connectError);
        });
    });
    if (ec) {
        close();
        return ec;
    }
    // Lifts the connect deadline, which would otherwise stay set on the stream for later
    // operations.
    stream_.expires_never();
    error_code ignored;
    // Small requests go out without delay. A failure costs only speed, so it is ignored.
    stream_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    host_ = host;
    port_ = port;
    return {};
}

error_code HttpConnection::send(const beast::http::request<beast::http::string_body>& request) {
    // One limit spans the whole write, however many pieces it takes.
    stream_.expires_after(limits_.progress);
    const auto ec = runStep([&](auto done) {
        beast::http::async_write(stream_, request,
                                 [done](error_code writeError, std::size_t) { done(writeError); });
    });
    stream_.expires_never();
    // A partly written request cannot be taken up again, so the connection is given up.
    if (ec)
        close();
    return ec;
}

error_code HttpConnection::receive(HttpAnswerReader& reader) {
    std::array<char, 16384> chunk{};
    while (true) {
        if (!pending_.empty()) {
            const auto used = reader.feed(pending_);
            pending_.erase(0, used);
        }
        // Both a complete and a failed answer end the loop without an error, so the caller has to
        // ask the reader which it was.
        if (reader.progress() != HttpAnswerReader::Progress::NeedMore)
            return {};
        if (!isOpen())
            return asio::error::not_connected;

        std::size_t received = 0;
        // The limit starts anew for each read, so a long answer may take longer in total as long
        // as bytes keep coming.
        stream_.expires_after(limits_.progress);
        const auto ec = runStep([&](auto done) {
            stream_.async_read_some(asio::buffer(chunk),
                                    [&received, done](error_code readError, std::size_t n) {
                                        received = n;
                                        done(readError);
                                    });
        });
        stream_.expires_never();
        // Added before the error is examined, so that bytes delivered together with it are not
        // lost.
        pending_.append(chunk.data(), received);
        if (!ec)
            continue;
        if (isPeerClose(ec)) {
            // The reader must get the remaining bytes before close, which clears pending_.
            const auto used = reader.feed(pending_);
            pending_.erase(0, used);
            close();
            if (reader.progress() != HttpAnswerReader::Progress::NeedMore)
                return {};
            if (!reader.headerComplete())
                return ec;
            // The header is complete, so the reader is told that no more bytes will come, and the
            // outcome is left in its state.
            reader.close();
            return {};
        }
        close();
        return ec;
    }
}

// The error_code overloads keep socket failures from throwing, such as a shutdown after the peer
// has gone. The fields are cleared even when the socket is already closed.
void HttpConnection::close() noexcept {
    error_code ignored;
    auto& socket = stream_.socket();
    if (socket.is_open()) {
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
    pending_.clear();
    host_.clear();
    port_ = 0;
}
