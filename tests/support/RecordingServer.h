#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

// A scripted HTTP server on 127.0.0.1 for client tests. It records every byte each connection sends,
// splits the bytes into requests (header block plus Content-Length body), and answers the requests in
// arrival order with the scripted replies, whatever connection they come on. Given a TLS context, it
// speaks TLS and records the bytes after decryption; a connection whose handshake fails records nothing.
class RecordingServer {
public:
    struct Reply {
        std::string bytes;                  // sent exactly as given
        std::chrono::milliseconds delay{0}; // before sending
        bool closeAfter = false;            // close the connection once the bytes are sent
        bool silent = false;                // send nothing and keep the connection open
    };
    struct Request {
        std::size_t connection = 0; // 0-based, in order of acceptance
        std::string bytes;
    };

    explicit RecordingServer(std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
    ~RecordingServer(); // stops the server thread and joins it
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const; // "127.0.0.1:<port>"

    void script(Reply reply);
    void script(std::string bytes) { script(Reply{std::move(bytes)}); }

    std::vector<Request> requests() const;
    std::size_t connectionCount() const;
    std::string received(std::size_t connection) const; // every byte of one connection
    bool closedByPeer(std::size_t connection) const;
    bool closedByServer(std::size_t connection) const; // after a reply with closeAfter

private:
    class Connection;
    void accept();
    // Called on the server thread for every complete request.
    Reply nextReply(std::size_t connection, std::string request);

    std::shared_ptr<boost::asio::ssl::context> tls_;
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Request> requests_;
    std::vector<std::string> received_;
    std::vector<bool> closedByPeer_;
    std::vector<bool> closedByServer_;
    std::thread thread_;
};
