#include "ScriptedSite.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "text/TextRules.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::size_t contentLength(const std::string& head) {
    const std::string lower = lowerCase(head);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return static_cast<std::size_t>(std::stoul(head.substr(at + 17)));
}

std::string requestPath(const std::string& head) {
    const auto first = head.find(' ');
    const auto second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return {};
    }
    std::string target = head.substr(first + 1, second - first - 1);
    return target.substr(0, target.find('?'));
}

struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    asio::streambuf buffer;
    std::string answer;
};

} // namespace

class ScriptedSite::Impl {
public:
    Impl() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Impl() {
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    void answer(const std::string& path, std::vector<std::string> answers) {
        std::lock_guard lock(mutex_);
        scripts_[path] = std::move(answers);
    }

    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_[path];
    }

    void release(const std::string& path) {
        asio::post(io_, [this, path] {
            std::vector<std::shared_ptr<Connection>> waiting;
            {
                std::lock_guard lock(mutex_);
                auto found = held_.find(path);
                if (found == held_.end()) {
                    return;
                }
                waiting = std::move(found->second);
                held_.erase(found);
            }
            for (auto& connection : waiting) {
                send(connection);
            }
        });
    }

    std::size_t requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(path);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    void accept() {
        auto connection = std::make_shared<Connection>(io_);
        acceptor_.async_accept(connection->socket, [this, connection](boost::system::error_code error) {
            if (error) {
                return;
            }
            readHead(connection);
            accept();
        });
    }

    void readHead(const std::shared_ptr<Connection>& connection) {
        asio::async_read_until(connection->socket, connection->buffer, "\r\n\r\n",
                               [this, connection](boost::system::error_code error, std::size_t headSize) {
                                   if (error) {
                                       return;
                                   }
                                   const std::string head(asio::buffers_begin(connection->buffer.data()),
                                                          asio::buffers_begin(connection->buffer.data()) +
                                                              static_cast<std::ptrdiff_t>(headSize));
                                   connection->buffer.consume(headSize);
                                   const std::size_t body = contentLength(head);
                                   const std::size_t have = connection->buffer.size();
                                   readBody(connection, requestPath(head), body > have ? body - have : 0);
                               });
    }

    void readBody(const std::shared_ptr<Connection>& connection, std::string path, std::size_t missing) {
        asio::async_read(connection->socket, connection->buffer, asio::transfer_exactly(missing),
                         [this, connection, path](boost::system::error_code error, std::size_t) {
                             if (!error) {
                                 received(connection, path);
                             }
                         });
    }

    void received(const std::shared_ptr<Connection>& connection, const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            const std::size_t index = counts_[path]++;
            const auto script = scripts_.find(path);
            if (script == scripts_.end() || script->second.empty()) {
                connection->answer = page("HTTP/1.1 404 Not Found", "text/plain", "");
            } else {
                connection->answer = script->second[std::min(index, script->second.size() - 1)];
            }
            const auto held = held_.find(path);
            if (held != held_.end()) {
                held->second.push_back(connection);
                return;
            }
        }
        send(connection);
    }

    void send(const std::shared_ptr<Connection>& connection) {
        asio::async_write(connection->socket, asio::buffer(connection->answer),
                          [connection](boost::system::error_code, std::size_t) {
                              boost::system::error_code ignored;
                              connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
                              connection->socket.close(ignored);
                          });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> scripts_;
    std::map<std::string, std::vector<std::shared_ptr<Connection>>> held_;
    std::map<std::string, std::size_t> counts_;
};

ScriptedSite::ScriptedSite() : impl_(std::make_unique<Impl>()) {}

ScriptedSite::~ScriptedSite() = default;

std::u16string ScriptedSite::host() const {
    return text::fromUtf8("127.0.0.1:" + std::to_string(impl_->port()));
}

void ScriptedSite::answer(const std::string& path, std::vector<std::string> answers) {
    impl_->answer(path, std::move(answers));
}

void ScriptedSite::hold(const std::string& path) {
    impl_->hold(path);
}

void ScriptedSite::release(const std::string& path) {
    impl_->release(path);
}

std::size_t ScriptedSite::requests(const std::string& path) const {
    return impl_->requests(path);
}

std::string ScriptedSite::page(const std::string& statusLine, const std::string& contentType,
                               const std::string& body) {
    return statusLine + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
