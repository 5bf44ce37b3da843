#include "RecordingServer.h"

#include <array>
#include <optional>

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Length of the first complete request in buffer (header block plus Content-Length body), if any.
std::optional<std::size_t> requestLength(const std::string& buffer) {
    const auto headerEnd = buffer.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return std::nullopt;
    const auto header = lower(buffer.substr(0, headerEnd + 2));
    std::size_t bodyLength = 0;
    const auto field = header.find("\r\ncontent-length:");
    if (field != std::string::npos)
        bodyLength = std::stoul(header.substr(field + 17, header.find("\r\n", field + 2) - field - 17));
    const auto total = headerEnd + 4 + bodyLength;
    if (buffer.size() < total)
        return std::nullopt;
    return total;
}

} // namespace

class RecordingServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(RecordingServer& server, tcp::socket socket, std::size_t index)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()), index_(index) {
        if (server_.tls_)
            tls_.emplace(socket_, *server_.tls_);
    }

    void start() {
        if (!tls_) {
            read();
            return;
        }
        tls_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
            if (!ec)
                self->read();
        });
    }

private:
    void read() {
        auto done = [self = shared_from_this()](error_code ec, std::size_t n) { self->onRead(ec, n); };
        if (tls_)
            tls_->async_read_some(asio::buffer(chunk_), std::move(done));
        else
            socket_.async_read_some(asio::buffer(chunk_), std::move(done));
    }

    void onRead(error_code ec, std::size_t n) {
        {
            std::lock_guard lock(server_.mutex_);
            server_.received_[index_].append(chunk_.data(), n);
            if (ec)
                server_.closedByPeer_[index_] = true;
        }
        if (ec)
            return;
        buffer_.append(chunk_.data(), n);
        answerNext();
        read();
    }

    void answerNext() {
        if (busy_)
            return;
        const auto length = requestLength(buffer_);
        if (!length)
            return;
        auto request = buffer_.substr(0, *length);
        buffer_.erase(0, *length);
        reply_ = server_.nextReply(index_, std::move(request));
        busy_ = true;
        if (reply_.silent)
            return; // stays busy: never answers on this connection again
        timer_.expires_after(reply_.delay);
        timer_.async_wait([self = shared_from_this()](error_code) { self->send(); });
    }

    auto afterSend() {
        return [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec || self->reply_.closeAfter) {
                error_code ignored;
                self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
                self->socket_.close(ignored);
                std::lock_guard lock(self->server_.mutex_);
                self->server_.closedByServer_[self->index_] = true;
                return;
            }
            self->busy_ = false;
            self->answerNext();
        };
    }

    void send() {
        if (tls_)
            asio::async_write(*tls_, asio::buffer(reply_.bytes), afterSend());
        else
            asio::async_write(socket_, asio::buffer(reply_.bytes), afterSend());
    }

    RecordingServer& server_;
    tcp::socket socket_;
    std::optional<asio::ssl::stream<tcp::socket&>> tls_;
    asio::steady_timer timer_;
    std::size_t index_;
    std::array<char, 8192> chunk_{};
    std::string buffer_;
    Reply reply_;
    bool busy_ = false;
};

RecordingServer::RecordingServer(std::shared_ptr<asio::ssl::context> tls)
    : tls_(std::move(tls)), acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { context_.run(); });
}

RecordingServer::~RecordingServer() {
    context_.stop();
    thread_.join();
}

std::string RecordingServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void RecordingServer::script(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::vector<RecordingServer::Request> RecordingServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RecordingServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::string RecordingServer::received(std::size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < received_.size() ? received_[connection] : std::string();
}

bool RecordingServer::closedByPeer(std::size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < closedByPeer_.size() && closedByPeer_[connection];
}

bool RecordingServer::closedByServer(std::size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < closedByServer_.size() && closedByServer_[connection];
}

void RecordingServer::accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec)
            return;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = received_.size();
            received_.emplace_back();
            closedByPeer_.push_back(false);
            closedByServer_.push_back(false);
        }
        std::make_shared<Connection>(*this, std::move(socket), index)->start();
        accept();
    });
}

RecordingServer::Reply RecordingServer::nextReply(std::size_t connection, std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back({connection, std::move(request)});
    if (replies_.empty())
        return Reply{"HTTP/1.1 599 Unscripted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", {}, true};
    auto reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}
