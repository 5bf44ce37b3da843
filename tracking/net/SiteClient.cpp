#include "net/SiteClient.h"

#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include "net/HttpConnection.h"
#include "net/HttpSession.h"
#include "net/ThreadIoContext.h"
#include "text/CharsetDecoding.h"
#include "text/TextRules.h"
#include "web/CookieStore.h"
#include "web/FormEncoding.h"
#include "web/SiteAddress.h"

namespace {

constexpr std::string_view loginPath = "/servlet/user";
constexpr std::string_view searchPath = "/servlet/track_post_item";
constexpr std::string_view detailsPath = "/servlet/ESPPTrackingServlet?barcode=";
constexpr text::Finder authorisationPhrase(u"Авторизация");

// The identifier as it goes into the details URL: unreserved ASCII stays, everything else becomes
// %XX of its UTF-8 bytes, so typed input can neither split the request nor add query parameters.
std::string encodeIdentifierForUrl(std::u16string_view identifier) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char byte : text::toUtf8(identifier)) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0f];
        }
    }
    return encoded;
}

std::u16string describeCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return u"Out of memory while talking to the site";
    } catch (const std::exception& e) {
        return text::fromUtf8(e.what());
    } catch (...) {
        return u"Unknown failure while talking to the site";
    }
}

} // namespace

class TSiteClient::Impl {
public:
    Impl(std::u16string host, std::u16string login, std::u16string password, std::u16string barcode,
         SiteClientLimits limits, const std::u16string& caFile)
        : host_(std::move(host)), address_(parseSiteHost(host_)),
          hostBytes_(address_ ? address_->wireHostAndPort : std::string()),
          scheme_(address_ && address_->tls ? "https://" : "http://"), login_(std::move(login)),
          password_(std::move(password)), searchIdentifier_(text::upperCase(barcode)),
          connection_(context_, {limits.connect, limits.progress, limits.handshake, limits.request},
                      text::toUtf8(caFile)),
          session_(connection_, cookies_) {}

    SearchResult loginAndSearch() {
        SearchResult result;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            auto loginAnswer = runGuarded([this] { return login(); });
            if (!loginAnswer.ok) {
                result.failed = SearchResult::Failed::Login;
                result.text = std::move(loginAnswer.text);
                return result;
            }
            auto searchAnswer = runGuarded([this] { return search(); });
            if (!searchAnswer.ok) {
                result.failed = SearchResult::Failed::Search;
                result.text = std::move(searchAnswer.text);
                return result;
            }
            result.text = std::move(searchAnswer.text);
            // The site still asks for the login: its session was not accepted yet, so log in once more.
            if (!authorisationPhrase.isIn(result.text))
                break;
        }
        return result;
    }

    RequestResult getCodDetails() {
        return runGuarded([this] { return details(); });
    }

    void disconnect() noexcept { connection_.close(); }

private:
    template <class Request> RequestResult runGuarded(Request request) {
        try {
            return request();
        } catch (...) {
            connection_.close();
            threadContext_.discard();
            return {false, describeCurrentException()};
        }
    }

    RequestResult login() {
        return send(
            true, true, loginPath, hostBytes_ + "/jsp/index.jsp",
            encodeForm({u"action=login", u"login=" + login_, u"password=" + password_, u"submit=OK"}));
    }

    RequestResult search() {
        return send(
            true, false, searchPath, searchReferer(),
            encodeForm({u"action=search", u"searchType=barCode", u"show_form=yes",
                        u"barCode=" + searchIdentifier_, u"page=1", u"barCodeSearchBtn=%CF%EE%E8%F1%EA"}));
    }

    RequestResult details() {
        return send(false, false, std::string(detailsPath) + encodeIdentifierForUrl(searchIdentifier_),
                    searchReferer(), {});
    }

    std::string searchReferer() const { return scheme_ + hostBytes_ + std::string(searchPath); }

    RequestResult send(bool post, bool carriesPassword, std::string_view target, std::string referer,
                       std::string body) {
        if (!address_)
            return {false, u"Invalid site host setting: " + host_};
        const std::string address = scheme_ + hostBytes_ + std::string(target);
        const auto url = boost::urls::parse_absolute_uri(address);
        if (!url)
            return {false, u"Invalid site host setting: " + host_};

        HttpRequest request;
        request.post = post;
        request.carriesPassword = carriesPassword;
        request.version = post ? 10 : 11;
        request.url = *url;
        request.fields = {{"Connection", "Keep-Alive"},
                          {"Content-Type", "application/x-www-form-urlencoded"}};
        if (post)
            request.fields.push_back({"Content-Length", ""});
        request.fields.insert(
            request.fields.end(),
            {{"Host", ""},
             {"Accept", "text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/webp, "
                        "image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1"},
             {"Accept-Encoding", "gzip, deflate, identity"},
             {"Accept-Language", "ru-RU,ru;q=0.9,en;q=0.8"},
             {"Referer", std::move(referer)},
             {"User-Agent", "Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16"}});
        request.body = std::move(body);

        auto outcome = session_.perform(std::move(request));
        if (!outcome.ok)
            return {false, std::move(outcome.errorText)};
        return {true, decodeAnswerBody(outcome.body, outcome.contentType)};
    }

    std::u16string host_;
    std::optional<SiteAddress> address_;
    std::string hostBytes_; // host and port as they go on the wire, without the scheme
    std::string scheme_;
    std::u16string login_;
    std::u16string password_;
    std::u16string searchIdentifier_;
    // The thread's context outlives everything that runs on it.
    ThreadIoContext threadContext_;
    boost::asio::io_context& context_ = threadContext_.get();
    CookieStore cookies_;
    HttpConnection connection_;
    HttpSession session_;
};

TSiteClient::TSiteClient(std::u16string host, std::u16string login, std::u16string password,
                         std::u16string barcode, SiteClientLimits limits, std::u16string caFile)
    : impl_(std::make_unique<Impl>(std::move(host), std::move(login), std::move(password), std::move(barcode),
                                   limits, caFile)) {}

TSiteClient::~TSiteClient() = default;

SearchResult TSiteClient::LoginAndSearch() {
    return impl_->loginAndSearch();
}

RequestResult TSiteClient::GetCodDetails() {
    return impl_->getCodDetails();
}

void TSiteClient::Disconnect() noexcept {
    impl_->disconnect();
}
