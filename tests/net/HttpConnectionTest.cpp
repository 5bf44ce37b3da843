#include "net/HttpConnection.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <gtest/gtest.h>

#include "../support/RecordingServer.h"

namespace {

using namespace std::chrono_literals;
using Results = boost::asio::ip::tcp::resolver::results_type;

// A name lookup that hangs until it is let go, as the system's does when its servers do not answer.
struct HangingLookup {
    std::mutex mutex;
    std::condition_variable changed;
    bool letGo = false;
    bool finished = false;

    HttpConnection::NameLookup lookup(const std::shared_ptr<HangingLookup>& self) {
        return [self](const std::string&, std::uint16_t, Results&) {
            std::unique_lock lock(self->mutex);
            self->changed.wait(lock, [&] { return self->letGo; });
            self->finished = true;
            self->changed.notify_all();
            return boost::system::error_code(boost::asio::error::host_not_found);
        };
    }
};

// A listener whose queue of connections waiting to be accepted is full: the system answers no further
// connection attempt, as a site behind a dead route does.
class FullListener {
public:
    FullListener() : acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.listen(0); // room for one waiting connection, which the filler takes
        filler_.connect(acceptor_.local_endpoint());
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket filler_{context_};
};

// A lookup that finds 127.0.0.1 at once.
boost::system::error_code loopbackLookup(const std::string&, std::uint16_t port, Results& results) {
    results = Results::create({boost::asio::ip::make_address("127.0.0.1"), port}, "", "");
    return {};
}

// Whichever of the connect and the request limit runs out first ends the connection attempt, and the
// failure text names that limit with its own figure.
TEST(HttpConnection, ConnectionThatHangsEndsAtTheEarlierLimitAndNamesIt) {
    enum class Hang { lookup, connect };
    struct Case {
        Hang hang;
        HttpConnection::Limits limits;
        std::string expected;
    };
    for (const auto& c : {
             Case{Hang::lookup, {200ms, 30s, 30s, 30s}, "No connection to the site within 0.2 seconds"},
             Case{Hang::lookup,
                  {15s, 30s, 30s, 300ms},
                  "The site did not complete its answer within 0.3 seconds"},
             Case{Hang::connect, {200ms, 30s, 30s, 30s}, "No connection to the site within 0.2 seconds"},
             Case{Hang::connect,
                  {15s, 30s, 30s, 300ms},
                  "The site did not complete its answer within 0.3 seconds"},
         }) {
        SCOPED_TRACE(c.expected + (c.hang == Hang::lookup ? " (lookup)" : " (connect)"));
        auto hanging = std::make_shared<HangingLookup>();
        FullListener listener;
        boost::asio::io_context context;
        HttpConnection connection(context, c.limits, {},
                                  c.hang == Hang::lookup ? hanging->lookup(hanging) : loopbackLookup);
        connection.beginRequest();

        const auto ec = connection.open(false, "hanging.example", listener.port());

        EXPECT_EQ(ec, boost::beast::error::timeout);
        EXPECT_EQ(connection.describe(ec), c.expected);
        if (c.hang == Hang::lookup) {
            std::unique_lock lock(hanging->mutex);
            EXPECT_FALSE(hanging->finished); // the connection stopped waiting; the lookup goes on
            hanging->letGo = true;
            hanging->changed.notify_all();
            hanging->changed.wait(lock, [&] { return hanging->finished; });
        }
    }
}

TEST(HttpConnection, ConnectsToWhatTheLookupFound) {
    RecordingServer server;
    boost::asio::io_context context;
    const auto port = server.port();
    HttpConnection connection(context, {5s, 5s, 5s, 5s}, {}, loopbackLookup);

    EXPECT_FALSE(connection.open(false, "site.example", port));
    EXPECT_TRUE(connection.isOpen());
}

} // namespace
