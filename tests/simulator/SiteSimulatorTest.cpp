#include "SiteSimulator.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <boost/beast/zlib.hpp>
#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include "SimulatorClient.h"
#include "SitePages.h"
#include "TempFolder.h"

namespace {

using namespace simulator_test;

TEST(SiteSimulator, LoginSetsASessionCookieAndHonoursKeepAlive) {
    SiteSimulator site;
    Client client{site.port()};
    const Response login = client.exchange(loginRequest());
    EXPECT_EQ(login.result_int(), 200u);
    const std::string setCookie{login[http::field::set_cookie]};
    EXPECT_TRUE(setCookie.starts_with("JSESSIONID=")) << setCookie;
    EXPECT_TRUE(setCookie.ends_with("; Path=/")) << setCookie;
    EXPECT_EQ(login[http::field::connection], "keep-alive");
    EXPECT_EQ(site.logins(), 1u);

    // The same connection carries the next request; an HTTP/1.0 request without keep-alive is closed.
    const Response search = client.exchange(makeRequest(http::verb::post, "/servlet/track_post_item",
                                                        "barCode=" + withCod, sessionCookieOf(login), false));
    EXPECT_NE(search.body().find(results), std::string::npos);
    EXPECT_EQ(search[http::field::connection], "close");
    beast::error_code error;
    client.receive(error);
    EXPECT_EQ(error, http::error::end_of_stream);
}

TEST(SiteSimulator, SearchWithoutSessionAnswersTheLoginForm) {
    SiteSimulator site;
    for (const std::string cookie : {"", "JSESSIONID=forged"}) {
        Client client{site.port()};
        const Response answer = client.exchange(searchRequest(withCod, cookie));
        EXPECT_EQ(answer.result_int(), 200u);
        EXPECT_NE(answer.body().find(authorisation), std::string::npos) << cookie;
        EXPECT_EQ(answer.body().find(results), std::string::npos) << cookie;
    }
}

TEST(SiteSimulator, SearchAnswerHoldsTheResultBlockInWindows1251) {
    SiteSimulator site;
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    const Response answer = client.exchange(searchRequest(withCod, cookie));
    const std::string& body = answer.body();
    EXPECT_EQ(answer[http::field::content_type], htmlType);

    const auto start = body.find(results);
    const auto table = body.find(explanation);
    const auto cod = body.find(cashOnDelivery);
    const auto stop = body.find(provided);
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(body.find(withCod), std::string::npos);
    EXPECT_EQ(body.find(authorisation), std::string::npos);
    EXPECT_GT(body.rfind("\r\n", start), 0u) << "page lines come before the result block";
    EXPECT_LT(start, table);
    EXPECT_LT(table, cod);
    EXPECT_LT(cod, stop);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(body.find("</html>", stop), std::string::npos) << "page lines follow the closing line";

    const auto rates = body.find(":ShowRatesInfo('", start);
    ASSERT_NE(rates, std::string::npos);
    EXPECT_LT(rates, table);
    const std::string arguments = body.substr(rates + 15, body.find(')', rates) - rates - 15);
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), ','), 3) << arguments;
    EXPECT_NE(body.find("src=\"/images/", start), std::string::npos);

    const Response plain = client.exchange(searchRequest(withoutCod, cookie));
    EXPECT_NE(plain.body().find(results), std::string::npos);
    EXPECT_EQ(plain.body().find(cashOnDelivery), std::string::npos);
    EXPECT_EQ(site.searches(), 2u);
}

TEST(SiteSimulator, CashOnDeliveryRule) {
    struct Case {
        std::string identifier;
        bool expected;
    };
    for (const auto& c : {Case{withCod, true}, Case{withoutCod, false}, Case{"12345678901230", true},
                          Case{"12345678901231", false}, Case{"ABCDEFGHIJKLM", false}, Case{"RA4", false}}) {
        EXPECT_EQ(SiteSimulator::hasCashOnDelivery(c.identifier), c.expected) << c.identifier;
    }
}

TEST(SiteSimulator, DetailsFragmentNeedsTheSession) {
    SiteSimulator site;
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    const Response details = client.exchange(
        makeRequest(http::verb::get, "/servlet/ESPPTrackingServlet?barcode=" + withCod, "", cookie));
    EXPECT_EQ(details.result_int(), 200u);
    EXPECT_EQ(details[http::field::content_type], htmlType);
    EXPECT_NE(details.body().find(withCod), std::string::npos);
    EXPECT_NE(details.body().find(cashOnDelivery), std::string::npos);
    EXPECT_GE(std::count(details.body().begin(), details.body().end(), '\n'), 3);

    const Response anonymous = client.exchange(
        makeRequest(http::verb::get, "/servlet/ESPPTrackingServlet?barcode=" + withCod, "", ""));
    EXPECT_NE(anonymous.body().find(authorisation), std::string::npos);
    EXPECT_EQ(site.details(), 2u);
}

TEST(SiteSimulator, ImagesAreServedOrMissing) {
    SiteSimulator site;
    Client client{site.port()};
    const Response image = client.exchange(makeRequest(http::verb::get, "/images/rates.gif", "", ""));
    EXPECT_EQ(image.result_int(), 200u);
    EXPECT_TRUE(image.body().starts_with("GIF89a"));
    EXPECT_EQ(client.exchange(makeRequest(http::verb::get, "/images/nothing.gif", "", "")).result_int(),
              404u);
    client.exchange(makeRequest(http::verb::get, "/images/rates.gif", "", "seen=1"));
    EXPECT_EQ(site.requests("/images/rates.gif"), 2u);
    EXPECT_EQ(site.requestsWithCookie("/images/rates.gif"), 1u);
    EXPECT_EQ(site.requests("/images/nothing.gif"), 1u);
    EXPECT_EQ(site.requests("/images/other.gif"), 0u);

    // Pictures of the simulator's own, of the sizes the pages give them.
    struct Picture {
        const char* path;
        int width;
        int height;
    };
    for (const auto& [path, width, height] :
         {Picture{"/images/logo.gif", 180, 60}, Picture{"/images/rates.gif", 16, 16},
          Picture{"/images/barcode.gif", 190, 40}, Picture{"/images/spacer.gif", 1, 1}}) {
        const std::string gif = client.exchange(makeRequest(http::verb::get, path, "", "")).body();
        ASSERT_GT(gif.size(), 13u) << path;
        const auto word = [&](std::size_t at) {
            return static_cast<unsigned char>(gif[at]) | static_cast<unsigned char>(gif[at + 1]) << 8;
        };
        EXPECT_TRUE(gif.starts_with("GIF89a")) << path;
        EXPECT_EQ(word(6), width) << path;
        EXPECT_EQ(word(8), height) << path;
        EXPECT_TRUE(gif.ends_with(";")) << path;
    }
}

SimulatorOptions faulty(std::string fault, std::string path = "/servlet/track_post_item") {
    SimulatorOptions options;
    options.fault = std::move(fault);
    options.faultPath = std::move(path);
    return options;
}

TEST(SiteSimulatorFaults, StatusAppliesOnlyToItsPath) {
    SiteSimulator site{faulty("status:500")};
    Client client{site.port()};
    const Response login = client.exchange(loginRequest());
    EXPECT_EQ(login.result_int(), 200u);
    const Response search = client.exchange(searchRequest(withCod, sessionCookieOf(login)));
    EXPECT_EQ(search.result_int(), 500u);
    EXPECT_EQ(search.reason(), "Internal Server Error");
}

TEST(SiteSimulatorFaults, RedirectChainEndsInTheRealAnswer) {
    SiteSimulator site{faulty("redirects:3")};
    const std::string cookie = signIn(site.port());
    std::string target = "/servlet/track_post_item";
    int redirects = 0;
    for (;; ++redirects) {
        ASSERT_LT(redirects, 10);
        Client client{site.port()};
        auto request = searchRequest(withCod, cookie);
        request.target(target);
        const Response answer = client.exchange(request);
        if (answer.result_int() != 302) {
            EXPECT_EQ(answer.result_int(), 200u);
            EXPECT_NE(answer.body().find(results), std::string::npos);
            break;
        }
        target = std::string{answer[http::field::location]};
    }
    EXPECT_EQ(redirects, 3);
    EXPECT_EQ(site.searches(), 1u);
}

TEST(SiteSimulatorFaults, GzipBodyInflatesToThePage) {
    SiteSimulator site{faulty("gzip")};
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    const Response answer = client.exchange(searchRequest(withCod, cookie));
    EXPECT_EQ(answer[http::field::content_encoding], "gzip");
    const std::string& gz = answer.body();
    ASSERT_GT(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    EXPECT_EQ(gz.find(results), std::string::npos) << "the phrases are not readable in the compressed bytes";

    beast::zlib::inflate_stream inflater;
    beast::zlib::z_params stream;
    std::string page(1 << 20, '\0');
    stream.next_in = gz.data() + 10;
    stream.avail_in = gz.size() - 18;
    stream.next_out = page.data();
    stream.avail_out = page.size();
    beast::error_code error;
    inflater.write(stream, beast::zlib::Flush::finish, error);
    EXPECT_EQ(error, beast::zlib::error::end_of_stream);
    page.resize(stream.total_out);
    EXPECT_NE(page.find(results), std::string::npos);

    boost::crc_32_type crc;
    crc.process_bytes(page.data(), page.size());
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(gz[i]));
    };
    const std::size_t trailer = gz.size() - 8;
    EXPECT_EQ(byte(trailer) | byte(trailer + 1) << 8 | byte(trailer + 2) << 16 | byte(trailer + 3) << 24,
              crc.checksum());
    EXPECT_EQ(byte(trailer + 4) | byte(trailer + 5) << 8, page.size() & 0xFFFF);
}

TEST(SiteSimulatorFaults, ChunkedBodyCarriesThePage) {
    SiteSimulator site{faulty("chunked")};
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    const Response answer = client.exchange(searchRequest(withCod, cookie));
    EXPECT_TRUE(answer.chunked());
    EXPECT_FALSE(answer.has_content_length());
    EXPECT_NE(answer.body().find(provided), std::string::npos);
}

TEST(SiteSimulatorFaults, CloseCutsTheBodyShort) {
    SiteSimulator site{faulty("close")};
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    client.send(searchRequest(withCod, cookie));
    beast::error_code error;
    const Response answer = client.receive(error);
    EXPECT_EQ(error, http::error::partial_message);
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_LT(answer.body().size(), std::stoul(std::string{answer[http::field::content_length]}));
    EXPECT_NE(answer.body().find(results), std::string::npos);
}

TEST(SiteSimulatorFaults, SilenceNeverAnswers) {
    SiteSimulator site{faulty("silence")};
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    client.send(searchRequest(withCod, cookie));
    beast::error_code error;
    client.receive(error, std::chrono::milliseconds(300));
    EXPECT_EQ(error, beast::error::timeout);
    EXPECT_EQ(site.searches(), 0u);
}

TEST(SiteSimulator, UnknownFaultIsRefused) {
    EXPECT_THROW(SiteSimulator{faulty("explode")}, std::invalid_argument);
    EXPECT_THROW(SiteSimulator{faulty("status:abc")}, std::invalid_argument);
}

TEST(SiteSimulatorHold, HeldSearchWaitsForItsRelease) {
    SimulatorOptions options;
    options.threads = 2; // the release comes from another thread than the ones serving
    SiteSimulator site{options};
    const std::string cookie = signIn(site.port());
    site.hold(withCod);
    Client held{site.port()};
    held.send(searchRequest(withCod, cookie));
    ASSERT_TRUE(eventually([&] { return site.heldSearches() == 1; }));

    // Other identifiers pass meanwhile.
    Client other{site.port()};
    EXPECT_NE(other.exchange(searchRequest(withoutCod, cookie)).body().find(results), std::string::npos);
    EXPECT_EQ(site.searches(), 1u);

    site.release(withCod);
    EXPECT_NE(held.receive().body().find(results), std::string::npos);
    EXPECT_EQ(site.heldSearches(), 0u);
    EXPECT_EQ(site.searches(), 2u);
}

TEST(SiteSimulatorHold, DestructionDropsHeldRequests) {
    std::optional<SiteSimulator> site{std::in_place};
    const std::string cookie = signIn(site->port());
    site->hold(withCod);
    Client held{site->port()};
    held.send(searchRequest(withCod, cookie));
    ASSERT_TRUE(eventually([&] { return site->heldSearches() == 1; }));
    site.reset();
    beast::error_code error;
    held.receive(error);
    EXPECT_TRUE(error);
}

// The rows of a results page's history table.
std::size_t historyRows(const std::string& body) {
    std::size_t rows = 0;
    for (auto at = body.find("<tr valign=\"top\""); at != std::string::npos;
         at = body.find("<tr valign=\"top\"", at + 1)) {
        ++rows;
    }
    return rows;
}

TEST(SiteSimulatorProgress, AnItemGainsAnOperationPerIntervalSinceItWasFirstSearched) {
    using namespace std::chrono;
    constexpr auto interval = milliseconds(400);
    SimulatorOptions options;
    options.progress = interval;
    SiteSimulator site{options};
    const std::string cookie = signIn(site.port());
    Client client{site.port()};
    const auto rowsOf = [&](const std::string& identifier) {
        return historyRows(client.exchange(searchRequest(identifier, cookie)).body());
    };

    const auto start = steady_clock::now();
    const std::string delivered = "12345678901230";
    EXPECT_EQ(rowsOf(delivered), 1u);
    std::this_thread::sleep_until(steady_clock::now() + interval + milliseconds(50));
    const std::size_t later = rowsOf(delivered);
    EXPECT_GE(later, 2u);
    EXPECT_LE(later, 1u + static_cast<std::size_t>((steady_clock::now() - start) / interval));

    // Another identifier has a clock of its own; one that is not found gets the site's notice.
    EXPECT_EQ(rowsOf("12345678901232"), 1u);
    const Response notFound = client.exchange(searchRequest("12345678901235", cookie));
    EXPECT_NE(
        notFound.body().find(site_pages::toWindows1251("К сожалению, информация о почтовом отправлении")),
        std::string::npos);
    EXPECT_EQ(historyRows(notFound.body()), 0u);
}

// A simulator started again with the same state file goes on with its items where they stood, and one
// whose file is damaged or missing starts them anew.
TEST(SiteSimulator, KeepsItsItemsProgressInTheStateFileAcrossARestart) {
    using namespace std::chrono;
    constexpr auto interval = milliseconds(1000);
    const TempFolder folder;
    SimulatorOptions options;
    options.progress = interval;
    options.stateFile = (folder.path() / "simulator-state").string();
    const std::string delivered = "12345678901230";
    const auto rowsOf = [&](const SiteSimulator& site, const std::string& identifier) {
        const std::string cookie = signIn(site.port());
        Client client{site.port()};
        return historyRows(client.exchange(searchRequest(identifier, cookie)).body());
    };
    {
        const SiteSimulator site{options};
        EXPECT_EQ(rowsOf(site, delivered), 1u);
    }
    std::this_thread::sleep_for(interval * 2 + milliseconds(100));
    {
        const SiteSimulator site{options};
        EXPECT_GE(rowsOf(site, delivered), 3u);
        EXPECT_EQ(rowsOf(site, "12345678901232"), 1u); // a new one starts from its first operation
    }
    std::ofstream(options.stateFile) << "garbage\n12345678901232 x y\n";
    const SiteSimulator site{options};
    EXPECT_EQ(rowsOf(site, delivered), 1u);
}

} // namespace
