#include "HttpConnection.h"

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

TEST(HttpConnection, HangingNameLookupEndsAtTheEarlierLimit) {
    struct Case {
        HttpConnection::Limits limits;
        std::string expected;
    };
    for (const auto& c : {
             Case{{200ms, 30s, 30s, 30s}, "No connection to the site within 0.2 seconds"},
             Case{{30s, 30s, 30s, 300ms}, "The site did not complete its answer within 0.3 seconds"},
         }) {
        SCOPED_TRACE(c.expected);
        auto hanging = std::make_shared<HangingLookup>();
        boost::asio::io_context context;
        HttpConnection connection(context, c.limits, {}, hanging->lookup(hanging));
        connection.beginRequest();

        const auto ec = connection.open(false, "hanging.example", 80);

        EXPECT_EQ(ec, boost::beast::error::timeout);
        EXPECT_EQ(connection.describe(ec), c.expected);
        std::unique_lock lock(hanging->mutex);
        EXPECT_FALSE(hanging->finished); // the connection stopped waiting; the lookup goes on
        hanging->letGo = true;
        hanging->changed.notify_all();
        hanging->changed.wait(lock, [&] { return hanging->finished; });
    }
}

TEST(HttpConnection, ConnectsToWhatTheLookupFound) {
    RecordingServer server;
    boost::asio::io_context context;
    const auto port = server.port();
    HttpConnection connection(
        context, {5s, 5s, 5s, 5s}, {}, [](const std::string&, std::uint16_t lookedUpPort, Results& results) {
            results = Results::create({boost::asio::ip::make_address("127.0.0.1"), lookedUpPort}, "", "");
            return boost::system::error_code();
        });

    EXPECT_FALSE(connection.open(false, "site.example", port));
    EXPECT_TRUE(connection.isOpen());
}

} // namespace
