#include "net/SiteClient.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "SiteSimulator.h"
#include "text/TextRules.h"

namespace {

using namespace std::chrono_literals;

// A simulator over TLS whose authority's certificate it writes to a file of the test's own.
class TlsSimulator {
public:
    explicit TlsSimulator(std::string mode, bool plainRedirect = false)
        : caFile_(std::filesystem::temp_directory_path() /
                  ("simulator-authority-" + std::to_string(::getpid()) + "-" + mode + ".pem")),
          simulator_(options(std::move(mode), plainRedirect, caFile_)) {}
    ~TlsSimulator() {
        std::error_code ignored;
        std::filesystem::remove(caFile_, ignored);
    }
    TlsSimulator(const TlsSimulator&) = delete;
    TlsSimulator& operator=(const TlsSimulator&) = delete;

    SiteSimulator& site() { return simulator_; }
    const std::filesystem::path& caFile() const { return caFile_; }

    TSiteClient client(const std::string& host, std::u16string barcode = u"ra123456785ru") const {
        return TSiteClient(text::fromUtf8(host), u"demo", u"Demo1234", std::move(barcode), {5s, 5s, 5s},
                           text::fromUtf8(caFile_.string()));
    }

private:
    static SimulatorOptions options(std::string mode, bool plainRedirect,
                                    const std::filesystem::path& caFile) {
        SimulatorOptions options;
        options.tls = std::move(mode);
        options.plainRedirect = plainRedirect;
        options.caFile = caFile.string();
        return options;
    }

    std::filesystem::path caFile_;
    SiteSimulator simulator_;
};

constexpr std::u16string_view resultsPhrase = u"РЕЗУЛЬТАТЫ ПОИСКА";

TEST(SiteSimulatorTls, ServesTheSamePagesOverTlsWithTheAuthorityItWrote) {
    TlsSimulator tls("on");
    std::ifstream written(tls.caFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), tls.site().authorityPem());
    ASSERT_TRUE(tls.site().host().starts_with("https://127.0.0.1:"));
    auto client = tls.client(tls.site().host(), u"ra123456784ru");

    const auto found = client.LoginAndSearch();
    ASSERT_EQ(found.failed, SearchResult::Failed::None) << text::toUtf8(found.text);
    EXPECT_TRUE(text::contains(found.text, resultsPhrase));
    const auto details = client.GetCodDetails();
    ASSERT_TRUE(details.ok) << text::toUtf8(details.text);
    EXPECT_FALSE(text::contains(details.text, u"Авторизация"));
    EXPECT_EQ(tls.site().logins(), 1u);
    EXPECT_EQ(tls.site().details(), 1u);
}

TEST(SiteSimulatorTls, PlainPortSendsTheLoginAndSearchOnToTls) {
    TlsSimulator tls("on", true);
    ASSERT_FALSE(tls.site().plainHost().empty());
    auto client = tls.client(tls.site().plainHost());

    const auto found = client.LoginAndSearch();

    ASSERT_EQ(found.failed, SearchResult::Failed::None) << text::toUtf8(found.text);
    EXPECT_TRUE(text::contains(found.text, resultsPhrase));
    // One login and one search each, both over TLS: the session cookie is Secure, so a search that
    // reached the site without it would have been answered with the login form and tried again.
    EXPECT_EQ(tls.site().logins(), 1u);
    EXPECT_EQ(tls.site().searches(), 1u);
}

TEST(SiteSimulatorTls, FaultyCertificatesFailTheLogin) {
    for (const auto& [mode, text] : {
             std::pair{"wrong-name", "The site's certificate is issued for another host name"},
             std::pair{"expired", "The site's certificate has expired"},
         }) {
        SCOPED_TRACE(mode);
        TlsSimulator tls(mode);
        auto client = tls.client(tls.site().host());

        const auto found = client.LoginAndSearch();

        EXPECT_EQ(found.failed, SearchResult::Failed::Login);
        EXPECT_EQ(text::toUtf8(found.text), text);
        EXPECT_EQ(tls.site().logins(), 0u);
    }
}

} // namespace
