#include "SiteSimulator.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SimulatorClient.h"

namespace {

using namespace simulator_test;

// A thousand connections open at once, each with a held search, then all released and answered.
TEST(SiteSimulatorLoad, ThousandConcurrentConnections) {
    constexpr std::size_t connections = 1000;
    SiteSimulator::raiseOpenFileLimit();
    SimulatorOptions options;
    options.threads = 2;
    SiteSimulator site{options};
    const std::string cookie = signIn(site.port());
    site.hold(withCod);

    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<Client>(site.port()));
        clients.back()->send(searchRequest(withCod, cookie));
    }
    ASSERT_TRUE(eventually([&] { return site.heldSearches() == connections; }, std::chrono::seconds(120)));
    site.releaseAll();

    std::size_t answered = 0;
    for (auto& client : clients) {
        beast::error_code error;
        const Response answer = client->receive(error);
        answered += !error && answer.body().find(results) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(answered, connections);
    EXPECT_EQ(site.searches(), connections);
}

} // namespace
