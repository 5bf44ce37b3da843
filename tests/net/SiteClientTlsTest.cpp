#include "net/SiteClient.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include "../support/RecordingServer.h"
#include "SiteWire.h"
#include "ThrowawayAuthority.h"
#include "net/HttpConnection.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;
using namespace site_wire;
namespace ssl = boost::asio::ssl;

constexpr std::chrono::seconds day = 24h;

// A site's TLS identity: a certificate from authority for names, valid from..until relative to now.
std::shared_ptr<ssl::context> siteContext(const ThrowawayAuthority& authority,
                                          const std::vector<std::string>& names = {"127.0.0.1", "localhost"},
                                          std::chrono::seconds from = -day,
                                          std::chrono::seconds until = day) {
    const auto issued = authority.issue(names, from, until);
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->use_certificate_chain(boost::asio::buffer(issued.certificatePem));
    context->use_private_key(boost::asio::buffer(issued.privateKeyPem), ssl::context::pem);
    return context;
}

// One authority for the binary, its certificate in a file that the clients name as their CAFile.
class SiteClientTls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        authority_ = std::make_unique<ThrowawayAuthority>();
        caFile_ = std::filesystem::temp_directory_path() /
                  ("site-client-tls-" + std::to_string(::getpid()) + "-authority.pem");
        std::ofstream(caFile_, std::ios::binary) << authority_->certificatePem();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove(caFile_, ignored);
        authority_.reset();
    }

    static const ThrowawayAuthority& authority() { return *authority_; }
    static std::u16string caFile() { return text::fromUtf8(caFile_.string()); }
    static std::string caFilePath() { return caFile_.string(); }

    static TSiteClient clientFor(const std::string& host, SiteClientLimits limits = {5s, 5s, 5s}) {
        return TSiteClient(text::fromUtf8(host), u"abcd", u"Ab3dEf7H", u"ra123456789ru", limits, caFile());
    }

    static std::string tlsHost(const RecordingServer& server) { return "https://" + server.host(); }

private:
    static inline std::unique_ptr<ThrowawayAuthority> authority_;
    static inline std::filesystem::path caFile_;
};

// Login, search and details against server, the requests as it received them with its address as {HOST}.
std::vector<std::string> threeRequests(RecordingServer& server, const std::string& host,
                                       std::u16string caFile) {
    server.script(okPage("welcome", "Set-Cookie: JSESSIONID=s1; Path=/\r\n"));
    server.script(keptAlivePage("results"));
    server.script(okPage("details"));
    TSiteClient client(text::fromUtf8(host), u"abcd", u"Ab3dEf7H", u"ra123456789ru", {5s, 5s, 5s},
                       std::move(caFile));
    const auto found = client.LoginAndSearch();
    EXPECT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
    EXPECT_EQ(found.text, u"results");
    const auto details = client.GetCodDetails();
    EXPECT_TRUE(details.ok) << utf8(details.text);

    std::vector<std::string> requests;
    for (auto request : server.requests()) {
        for (auto at = request.bytes.find(server.host()); at != std::string::npos;
             at = request.bytes.find(server.host(), at))
            request.bytes.replace(at, server.host().size(), "{HOST}");
        requests.push_back(std::move(request.bytes));
    }
    return requests;
}

TEST_F(SiteClientTls, SendsTheSameRequestsAsOverHttpButForTheRefererScheme) {
    RecordingServer plain;
    RecordingServer secure(siteContext(authority()));
    const auto overHttp = threeRequests(plain, plain.host(), {});
    const auto overTls = threeRequests(secure, tlsHost(secure), caFile());

    // The plain requests are checked byte for byte elsewhere; over TLS only the Referer's scheme differs.
    ASSERT_EQ(overHttp.size(), 3u);
    ASSERT_EQ(overTls.size(), 3u);
    EXPECT_NE(overHttp[0].find("\r\nReferer: {HOST}/jsp/index.jsp\r\n"), std::string::npos);
    for (std::size_t i = 0; i < overHttp.size(); ++i) {
        auto expected = overHttp[i];
        constexpr std::string_view plainReferer = "\r\nReferer: http://";
        if (const auto at = expected.find(plainReferer); at != std::string::npos)
            expected.replace(at, plainReferer.size(), "\r\nReferer: https://");
        EXPECT_EQ(overTls[i], expected);
    }
}

TEST_F(SiteClientTls, LoginRedirectedFromHttpToHttpsIsPostedAgainOverTls) {
    RecordingServer secure(siteContext(authority()));
    RecordingServer plain;
    plain.script(redirect(301, tlsHost(secure) + "/servlet/user"));
    // The session cookie is Secure: the search over http goes without it, is sent to https and there
    // carries it.
    secure.script(okPage("welcome", "Set-Cookie: JSESSIONID=s1; Path=/; Secure\r\n"
                                    "Set-Cookie: lang=ru; Path=/\r\n"));
    plain.script(redirect(301, tlsHost(secure) + "/servlet/track_post_item"));
    secure.script(okPage("results"));
    auto client = clientFor(plain.host());

    const auto found = client.LoginAndSearch();
    ASSERT_EQ(found.failed, SearchResult::Failed::None) << utf8(found.text);
    EXPECT_EQ(found.text, u"results");

    const auto overTls = secure.requests();
    const auto overHttp = plain.requests();
    ASSERT_EQ(overTls.size(), 2u);
    ASSERT_EQ(overHttp.size(), 2u);
    // The login form is posted again as it was, to the new address.
    const auto& first = overHttp[0].bytes;
    const auto& again = overTls[0].bytes;
    EXPECT_EQ(again.substr(0, again.find("\r\nHost: ")), first.substr(0, first.find("\r\nHost: ")));
    EXPECT_NE(again.find("\r\nHost: " + secure.host() + "\r\n"), std::string::npos);
    EXPECT_EQ(again.substr(again.find("\r\nAccept: ")), first.substr(first.find("\r\nAccept: ")));
    EXPECT_NE(overHttp[1].bytes.find("\r\nCookie: lang=ru\r\n"), std::string::npos) << overHttp[1].bytes;
    EXPECT_NE(overTls[1].bytes.find("\r\nCookie: JSESSIONID=s1; lang=ru\r\n"), std::string::npos)
        << overTls[1].bytes;
}

TEST_F(SiteClientTls, RedirectBackToHttpIsRefusedForThePasswordAndSecureCookies) {
    constexpr auto refusal = "The site tried to move the password or session to an unencrypted connection";
    struct Case {
        const char* name;
        bool loginMoves;         // the login answer redirects to http, else the search answer does
        const char* loginCookie; // Set-Cookie of the login answer
        SearchResult::Failed failed;
    };
    for (const auto& c : {
             Case{"login form", true, "lang=ru", SearchResult::Failed::Login},
             Case{"Secure cookie", false, "JSESSIONID=s1; Secure", SearchResult::Failed::Search},
             Case{"plain cookie only", false, "lang=ru", SearchResult::Failed::None},
         }) {
        SCOPED_TRACE(c.name);
        RecordingServer secure(siteContext(authority()));
        RecordingServer plain;
        const auto moved = redirect(302, "http://" + plain.host() + "/elsewhere");
        const auto welcome = okPage("welcome", "Set-Cookie: " + std::string(c.loginCookie) + "\r\n");
        secure.script(c.loginMoves ? moved : welcome);
        secure.script(moved);
        plain.script(okPage("results"));
        auto client = clientFor(tlsHost(secure));

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, c.failed);
        if (c.failed == SearchResult::Failed::None) {
            EXPECT_EQ(found.text, u"results");
            EXPECT_EQ(plain.requests().size(), 1u);
        } else {
            EXPECT_EQ(utf8(found.text), refusal);
            EXPECT_EQ(plain.connectionCount(), 0u);
        }
    }
}

TEST_F(SiteClientTls, CertificateFailuresEndTheLoginWithTheirTextAndSendNothing) {
    const ThrowawayAuthority stranger;
    struct Case {
        const char* name;
        std::shared_ptr<ssl::context> site;
        std::u16string caFile;
        const char* text;
    };
    for (const auto& c : {
             Case{"untrusted authority", siteContext(stranger), caFile(),
                  "The site's certificate is not issued by a trusted authority"},
             Case{"system authorities only", siteContext(authority()), u"",
                  "The site's certificate is not issued by a trusted authority"},
             Case{"wrong name", siteContext(authority(), {"wrong.example"}), caFile(),
                  "The site's certificate is issued for another host name"},
             Case{"expired", siteContext(authority(), {"127.0.0.1"}, -30 * day, -day), caFile(),
                  "The site's certificate has expired"},
             Case{"not yet valid", siteContext(authority(), {"127.0.0.1"}, day, 30 * day), caFile(),
                  "The site's certificate is not valid yet"},
             Case{"unreadable CAFile", siteContext(authority()), u"/nonexistent/authority.pem",
                  "The certificate authority file named by CAFile cannot be read"},
         }) {
        SCOPED_TRACE(c.name);
        RecordingServer server(c.site);
        server.script(okPage("welcome"));
        TSiteClient client(text::fromUtf8(tlsHost(server)), u"abcd", u"Ab3dEf7H", u"ra123456789ru",
                           {5s, 5s, 5s}, c.caFile);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::Login);
        EXPECT_EQ(utf8(found.text), c.text);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(server.received(0).empty());
    }
}

TEST_F(SiteClientTls, SiteWithoutTls12OrNewerIsRefused) {
    auto site = siteContext(authority());
    SSL_CTX_set_max_proto_version(site->native_handle(), TLS1_1_VERSION);
    RecordingServer server(site);
    auto client = clientFor(tlsHost(server));

    const auto found = client.LoginAndSearch();

    EXPECT_EQ(found.failed, SearchResult::Failed::Login);
    EXPECT_EQ(utf8(found.text),
              "The site offers no TLS version or cipher in common with the program (TLS 1.2 or newer)");
    EXPECT_TRUE(server.requests().empty());
}

// Whichever of the handshake's and the request's limit runs out first ends it, and the text names that one.
TEST_F(SiteClientTls, SilentHandshakeRunsIntoTheEarlierTimeLimit) {
    struct Case {
        SiteClientLimits limits;
        std::string expected;
    };
    for (const auto& c : {
             Case{{.connect = 5s, .progress = 5s, .handshake = 200ms, .request = 30s},
                  "The site did not complete the TLS handshake in time"},
             Case{{.connect = 5s, .progress = 5s, .handshake = 15s, .request = 300ms},
                  "The site did not complete its answer within 0.3 seconds"},
         }) {
        SCOPED_TRACE(c.expected);
        RecordingServer silent; // takes the connection and never answers the client's hello
        auto client = clientFor(tlsHost(silent), c.limits);

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::Login);
        EXPECT_EQ(utf8(found.text), c.expected);
    }
}

// The server name a site's TLS layer was asked for in the client's hello (empty when none).
struct NameIndication {
    std::mutex mutex;
    std::string name;

    void watch(ssl::context& site) {
        SSL_CTX_set_tlsext_servername_arg(site.native_handle(), this);
        // (SSL_CTX_set_tlsext_servername_callback spelled out: the macro casts in the old style.)
        SSL_CTX_callback_ctrl(site.native_handle(), SSL_CTRL_SET_TLSEXT_SERVERNAME_CB,
                              reinterpret_cast<void (*)()>(&NameIndication::seen));
    }
    std::string taken() {
        const std::scoped_lock lock(mutex);
        return name;
    }

private:
    static int seen(SSL* session, int*, void* self) {
        auto& indication = *static_cast<NameIndication*>(self);
        const char* name = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
        const std::scoped_lock lock(indication.mutex);
        indication.name = name ? name : "";
        return SSL_TLSEXT_ERR_OK;
    }
};

// A fully qualified name ("name." as written in Host) is the same site as "name": its certificate and
// the name it is asked for carry no trailing dot.
TEST_F(SiteClientTls, TrailingDotOfTheHostIsLeftOutOfTheNameCheckAndTheServerName) {
    struct Case {
        std::string host;
        std::vector<std::string> certified;
        const char* failure; // nullptr when the handshake must succeed
    };
    for (const auto& c : {
             Case{"localhost.", {"localhost"}, nullptr},
             Case{"localhost", {"localhost"}, nullptr},
             Case{"localhost.", {"wrong.example"}, "The site's certificate is issued for another host name"},
         }) {
        SCOPED_TRACE(c.host);
        auto site = siteContext(authority(), c.certified);
        NameIndication indication;
        indication.watch(*site);
        RecordingServer server(site);
        boost::asio::io_context context;
        HttpConnection connection(context, {5s, 5s, 5s, 5s}, caFilePath(),
                                  [](const std::string&, std::uint16_t port,
                                     boost::asio::ip::tcp::resolver::results_type& results) {
                                      results = boost::asio::ip::tcp::resolver::results_type::create(
                                          {boost::asio::ip::make_address("127.0.0.1"), port}, "", "");
                                      return boost::system::error_code();
                                  });
        connection.beginRequest();

        const auto ec = connection.open(true, c.host, server.port());

        if (c.failure)
            EXPECT_EQ(connection.describe(ec), c.failure);
        else
            EXPECT_FALSE(ec) << connection.describe(ec);
        EXPECT_EQ(indication.taken(), "localhost");
    }
}

} // namespace
