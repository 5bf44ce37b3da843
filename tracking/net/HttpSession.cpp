#include "net/HttpSession.h"

#include <algorithm>
#include <optional>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/url/parse.hpp>

#include "text/TextRules.h"

namespace http = boost::beast::http;
namespace urls = boost::urls;

namespace {

constexpr std::uint16_t plainPort = 80;
constexpr std::uint16_t tlsPort = 443;

bool isTls(const urls::url_view& url) {
    return url.scheme_id() == urls::scheme::https;
}

std::uint16_t defaultPortOf(const urls::url_view& url) {
    return isTls(url) ? tlsPort : plainPort;
}

// One character per byte, so that nothing of a status line or header value is lost or replaced.
std::u16string latin1(std::string_view bytes) {
    std::u16string result;
    result.reserve(bytes.size());
    for (unsigned char c : bytes)
        result.push_back(c);
    return result;
}

HttpOutcome failure(std::u16string text) {
    HttpOutcome outcome;
    outcome.errorText = std::move(text);
    return outcome;
}

HttpOutcome failure(const HttpConnection& connection, const boost::system::error_code& ec) {
    return failure(text::fromUtf8(connection.describe(ec)));
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return lowerAscii(std::string(a)) == lowerAscii(std::string(b));
}

std::optional<std::uint16_t> portOf(const urls::url_view& url) {
    if (!url.has_port() || url.port().empty())
        return defaultPortOf(url);
    if (url.port_number() == 0)
        return std::nullopt;
    return url.port_number();
}

// The Host field: the URL's host, with the port when it is not the default one.
std::string hostField(const urls::url_view& url, std::uint16_t port) {
    std::string host(url.encoded_host());
    if (port != defaultPortOf(url))
        host += ':' + std::string(url.port());
    return host;
}

std::string pathOf(const urls::url_view& url) {
    const std::string path(url.encoded_path());
    return path.empty() ? "/" : path;
}

std::string targetOf(const urls::url_view& url) {
    auto target = pathOf(url);
    if (url.has_query())
        target += '?' + std::string(url.encoded_query());
    return target;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Servers put blanks, non-ASCII bytes and stray percent signs into Location; escape them the way
// browsers do so that the reference can be parsed.
std::string escapeLocation(std::string_view location) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view unsafe = "\"<>\\^`{|} ";
    std::string escaped;
    for (std::size_t i = 0; i < location.size(); ++i) {
        const auto byte = static_cast<unsigned char>(location[i]);
        const bool strayPercent = byte == '%' && (i + 2 >= location.size() || !isHexDigit(location[i + 1]) ||
                                                  !isHexDigit(location[i + 2]));
        if (byte <= 0x20 || byte >= 0x7f || unsafe.find(static_cast<char>(byte)) != std::string_view::npos ||
            strayPercent) {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0x0f];
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

// The absolute http or https URL a Location refers to, resolved against the URL of the request that got it.
std::optional<urls::url> resolveLocation(const urls::url& base, std::string_view location) {
    const std::string escaped = escapeLocation(location); // the parsed view points into it
    const auto reference = urls::parse_uri_reference(escaped);
    if (!reference)
        return std::nullopt;
    urls::url resolved;
    if (!urls::resolve(base, *reference, resolved))
        return std::nullopt;
    const auto scheme = resolved.scheme_id();
    if ((scheme != urls::scheme::http && scheme != urls::scheme::https) || !resolved.has_authority() ||
        resolved.encoded_host().empty())
        return std::nullopt;
    resolved.remove_fragment();
    resolved.remove_userinfo();
    return resolved;
}

bool isSafeFieldValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

HttpSession::HttpSession(HttpConnection& connection, CookieStore& cookies)
    : connection_(connection), cookies_(cookies) {}

HttpOutcome HttpSession::perform(HttpRequest request) {
    connection_.beginRequest();
    int redirects = 0;
    while (true) {
        HttpAnswer answer;
        auto outcome = exchange(request, answer);
        if (!outcome.ok)
            return outcome;

        const int status = answer.status;
        outcome.status = status;
        if (status / 100 == 2) {
            outcome.body = std::move(answer.body);
            outcome.contentType = std::string(answer.field("Content-Type").value_or(""));
            return outcome;
        }
        const auto location = answer.field("Location");
        if (status / 100 == 3 && status != 304 && location) {
            if (++redirects > maxRedirectsFollowed)
                return outcome; // the site keeps redirecting: an empty answer, not a failure
            auto next = resolveLocation(request.url, *location);
            if (!next)
                return failure(u"Invalid redirect location: " + latin1(*location));
            // What went encrypted must not be sent again in the clear.
            if (isTls(request.url) && !isTls(*next) && (request.carriesPassword || sentSecureCookie_))
                return failure(
                    u"The site tried to move the password or session to an unencrypted connection");
            if (status == 303) {
                request.post = false;
                request.body.clear();
                std::erase_if(request.fields,
                              [](const HttpField& f) { return equalsIgnoreCase(f.name, "Content-Length"); });
            }
            request.url = std::move(*next);
            continue;
        }
        auto failed = failure(latin1(answer.statusLine));
        failed.status = status;
        failed.body = std::move(answer.body);
        failed.contentType = std::string(answer.field("Content-Type").value_or(""));
        return failed;
    }
}

HttpOutcome HttpSession::exchange(const HttpRequest& request, HttpAnswer& answer) {
    const auto port = portOf(request.url);
    if (!port)
        return failure(u"Invalid port in URL: " + latin1(request.url.buffer()));
    const bool tls = isTls(request.url);
    const std::string host = request.url.host_address();
    // example.ru. and example.ru are one site to its cookies.
    std::string cookieHost = lowerAscii(host);
    if (cookieHost.size() > 1 && cookieHost.back() == '.')
        cookieHost.pop_back();
    const std::string cookiePath = pathOf(request.url);

    http::request<http::string_body> message;
    message.method(request.post ? http::verb::post : http::verb::get);
    message.target(targetOf(request.url));
    message.version(request.version);
    for (const auto& f : request.fields) {
        std::string value = f.value;
        if (equalsIgnoreCase(f.name, "Host"))
            value = hostField(request.url, *port);
        else if (equalsIgnoreCase(f.name, "Content-Length"))
            value = std::to_string(request.body.size());
        if (!isSafeFieldValue(value))
            return failure(u"Invalid value of the request field " + latin1(f.name));
        message.insert(f.name, value);
    }
    const auto sentAt = CookieStore::Clock::now();
    const auto cookie = cookies_.header(cookieHost, cookiePath, tls, sentAt);
    sentSecureCookie_ = tls && cookie != cookies_.header(cookieHost, cookiePath, false, sentAt);
    if (!cookie.empty()) {
        if (!isSafeFieldValue(cookie))
            return failure(u"Invalid value of the request field Cookie");
        message.insert("Cookie", cookie);
    }
    message.body() = request.body;

    if (request.post)
        connection_.close(); // form posts always go over a fresh connection
    if (!connection_.isUsableFor(tls, host, *port)) {
        if (const auto ec = connection_.open(tls, host, *port))
            return failure(connection_, ec);
    }
    if (const auto ec = connection_.send(message))
        return failure(connection_, ec);

    for (int interim = 0;; ++interim) {
        if (interim > maxInterimAnswers) {
            connection_.close();
            return failure(u"The site sent more than " + text::fromUtf8(std::to_string(maxInterimAnswers)) +
                           u" interim answers");
        }
        HttpAnswerReader::Limits limits;
        if (request.maxAnswerBodyBytes > 0)
            limits.maxBodyBytes = request.maxAnswerBodyBytes;
        HttpAnswerReader reader(limits);
        if (const auto ec = connection_.receive(reader)) {
            connection_.close();
            return failure(connection_, ec);
        }
        if (reader.progress() == HttpAnswerReader::Progress::Failed) {
            connection_.close();
            // An error answer is known by its status line, even when the rest of it is out of bounds.
            const int status = reader.answer().status;
            if (status >= 300 && !reader.answer().statusLine.empty())
                return failure(latin1(reader.answer().statusLine));
            return failure(text::fromUtf8(reader.error()));
        }
        answer = reader.takeAnswer();
        const auto now = CookieStore::Clock::now();
        for (const auto& f : answer.fields)
            if (equalsIgnoreCase(f.name, "Set-Cookie"))
                cookies_.store(f.value, cookieHost, cookiePath, now);
        // Interim answers (100 Continue and the like) precede the real one; 101 would switch protocols.
        if (answer.status / 100 != 1 || answer.status == 101)
            break;
    }

    const bool keepAlive = !answer.bodyEndedByClose && !answer.bodyDropped &&
                           (request.version == 10 ? answer.fieldHasToken("Connection", "keep-alive")
                                                  : !answer.fieldHasToken("Connection", "close"));
    if (!keepAlive)
        connection_.close();
    HttpOutcome outcome;
    outcome.ok = true;
    return outcome;
}
