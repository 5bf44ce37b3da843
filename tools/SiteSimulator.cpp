#include "SiteSimulator.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "GzipEncoding.h"
#include "SimulatorState.h"
#include "SitePages.h"
#include "SitePictures.h"
#include "ThrowawayAuthority.h"
#include "text/AsciiText.h"

// Faults, applied to the answers for SimulatorOptions::faultPath (every path when it is empty):
//   status:<code>   the answer gets that status (with its standard reason phrase) and a short error page
//   redirects:<n>   n answers "302 Found" whose Location is the same target with a growing "redirect=<k>"
//                   query parameter, then the real answer
//   gzip            the body is sent gzip-compressed with "Content-Encoding: gzip"
//   chunked         the body is sent with chunked transfer coding
//   close           the header announces the whole body, half of it is sent, then the connection closes
//   silence         the request is read and never answered; the connection stays open until the peer
//                   closes it
// Hostile faults, answers no real site sends, for the client's bounds:
//   trickle:<ms>    the answer goes out one byte at a time, <ms> milliseconds apart
//   interim         interim answers "100 Continue", one every few milliseconds, for ever
//   cookies:<n>     n Set-Cookie fields (c0=1 ... c<n-1>=1) ahead of the answer's own fields
//   linebreaks:<n>  n line feeds in the body, ahead of the line with the closing phrase of a results
//                   page (at the end of any other page)
//   bigheader:<n>   a field "X-Filler" whose value is n bytes long
//   redirectloop    "302 Found" to the same target on the other name of this host (127.0.0.1 and
//                   localhost in turn), for ever

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

using ascii::trimBlanks;

constexpr std::string_view loginPath = "/servlet/user";
constexpr std::string_view searchPath = "/servlet/track_post_item";
constexpr std::string_view detailsPath = "/servlet/ESPPTrackingServlet";
constexpr std::string_view imagesPrefix = "/images/";
constexpr std::string_view sessionCookie = "JSESSIONID";
// The charset has to agree with the windows-1251 bytes that site_pages produces.
constexpr std::string_view htmlType = "text/html; charset=windows-1251";
// Bounds the TLS handshake and the reading of each request, including the pause between two
// requests on a kept connection.
constexpr auto idleLimit = std::chrono::seconds(60);
// Bounds a single write. A trickled answer starts it anew for every byte, so the whole answer may
// take far longer.
constexpr auto writeLimit = std::chrono::seconds(30);

// The parsed form of SimulatorOptions::fault. A server has just one, so the fault branches in
// Session exclude one another.
struct Fault {
    enum class Kind {
        none,
        status,
        redirects,
        gzip,
        chunked,
        close,
        silence,
        trickle,
        interim,
        cookies,
        linebreaks,
        bigheader,
        redirectloop
    };
    Kind kind = Kind::none;
    // The number after the colon: a status code, a count, a length or milliseconds, depending on
    // kind. It stays 0 for faults without a number.
    unsigned value = 0;
};

// Reads the whole of digits as an unsigned decimal number. Comparing end with the end of the text
// rejects trailing characters, so "12x" throws just as an empty, negative or overflowing number
// does. whole serves only the message.
unsigned parseCount(std::string_view digits, const std::string& whole) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        throw std::invalid_argument("bad fault: " + whole);
    }
    return value;
}

// Turns the option text into a Fault, or throws std::invalid_argument, which makes the
// construction of the server fail. Faults without a number must match the whole text, so "gzip:1"
// is unknown, while "redirects:3" becomes {redirects, 3}. An empty text means no fault.
Fault parseFault(const std::string& fault) {
    const std::string_view text{fault};
    if (text.empty()) {
        return {};
    }
    if (text.starts_with("status:")) {
        const unsigned code = parseCount(text.substr(7), fault);
        // Keeps the code at the three digits an HTTP status line requires.
        if (code < 100 || code > 999) {
            throw std::invalid_argument("bad fault status: " + fault);
        }
        return {Fault::Kind::status, code};
    }
    if (text.starts_with("redirects:")) {
        return {Fault::Kind::redirects, parseCount(text.substr(10), fault)};
    }
    if (text == "gzip") {
        return {Fault::Kind::gzip, 0};
    }
    if (text == "chunked") {
        return {Fault::Kind::chunked, 0};
    }
    if (text == "close") {
        return {Fault::Kind::close, 0};
    }
    if (text == "silence") {
        return {Fault::Kind::silence, 0};
    }
    if (text == "interim") {
        return {Fault::Kind::interim, 0};
    }
    if (text == "redirectloop") {
        return {Fault::Kind::redirectloop, 0};
    }
    static constexpr std::pair<std::string_view, Fault::Kind> counted[] = {
        {"trickle:", Fault::Kind::trickle},
        {"cookies:", Fault::Kind::cookies},
        {"linebreaks:", Fault::Kind::linebreaks},
        {"bigheader:", Fault::Kind::bigheader},
    };
    for (const auto& [prefix, kind] : counted) {
        if (text.starts_with(prefix)) {
            return {kind, parseCount(text.substr(prefix.size()), fault)};
        }
    }
    throw std::invalid_argument("unknown fault: " + fault);
}

// One answer before it goes on the wire; Content-Length/Transfer-Encoding and Connection are added then.
struct Answer {
    unsigned status = 200;
    // Kept as an ordered list rather than a map, because a name such as Set-Cookie may occur
    // several times and the order is the one sent.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
};

// Beast maps a number it does not know to a status whose reason is "<unknown-status>"; that text
// is replaced here, so status:799 is sent as "799 Unknown".
std::string reasonOf(unsigned status) {
    const std::string_view reason = http::obsolete_reason(http::int_to_status(status));
    return reason == "<unknown-status>" ? "Unknown" : std::string{reason};
}

std::string hex(std::size_t value) {
    // A 64-bit value needs at most 16 hex digits. std::to_chars writes no terminating zero, so the
    // string is built from the returned end pointer.
    char buffer[20]{};
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, 16);
    return {std::begin(buffer), result.ptr};
}

// Builds the status line and all header fields up to the blank line. The length comes from the
// complete body in answer, even when the caller then sends only half of it or, for HEAD, none.
std::string headerOf(const Answer& answer, bool keepAlive, bool chunked) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
    out += "Server: Apache-Coyote/1.1\r\n";
    for (const auto& [name, value] : answer.fields) {
        out += name + ": " + value + "\r\n";
    }
    // Exactly one of the two framings is announced, and respond must write the body in that same
    // form.
    out += chunked ? std::string{"Transfer-Encoding: chunked\r\n"}
                   : "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

// Splits the body into pieces, each preceded by its length in hex. A body of 1500 bytes goes out
// as chunks of 2bc, 2bc and 64 (700, 700 and 100 bytes). The zero chunk ends the body and is all
// that an empty one produces.
std::string chunkedBody(std::string_view body) {
    constexpr std::size_t chunkSize = 700; // several chunks for every page
    std::string out;
    for (std::size_t offset = 0; offset < body.size(); offset += chunkSize) {
        const std::string_view chunk = body.substr(offset, chunkSize);
        out += hex(chunk.size()) + "\r\n";
        out += chunk;
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

// The body with count line feeds ahead of the line that holds the closing phrase, or at its end.
std::string withLineBreaks(const std::string& body, std::size_t count) {
    static const std::string closing = site_pages::toWindows1251("Информация предоставлена");
    const std::size_t phrase = body.find(closing);
    // When no line feed precedes the phrase, rfind gives npos and adding 1 wraps to 0, so the
    // breaks go to the very start of the body.
    const std::size_t at = phrase == std::string::npos ? body.size() : body.rfind('\n', phrase) + 1;
    std::string out;
    out.reserve(body.size() + count);
    out.append(body, 0, at).append(count, '\n').append(body, at);
    return out;
}

Answer htmlAnswer(unsigned status, std::string body) {
    return {status, {{"Content-Type", std::string{htmlType}}}, std::move(body)};
}

// The status line's text doubles as title and heading, for example "404 Not Found".
Answer errorAnswer(unsigned status) {
    const std::string line = std::to_string(status) + " " + reasonOf(status);
    return htmlAnswer(status, "<html><head><title>" + line + "</title></head>\r\n<body><h1>" + line +
                                  "</h1></body></html>\r\n");
}

// Returns -1 for a character that is no hex digit, which formDecode uses to tell a real escape
// from a stray percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes form encoding byte by byte: "a+b%20c" becomes "a b c", and a UTF-8 character sent as
// several escapes comes back as its bytes. An incomplete or malformed escape such as "%2" at the
// end or "%zz" is kept as it stands.
std::string formDecode(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The decoded value of the first field with this name in a form body or query, if any.
std::optional<std::string> formField(std::string_view form, std::string_view name) {
    while (!form.empty()) {
        const std::size_t amp = form.find('&');
        const std::string_view pair = form.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // The name is decoded before comparing, and the first match wins. In "a=1&b" the field b
        // yields an empty string, whereas a missing c yields nullopt.
        if (formDecode(pair.substr(0, eq)) == name) {
            return eq == std::string_view::npos ? std::string{} : formDecode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        form.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Collects every value sent under the name, since a client may send the same cookie more than
// once, for example for different paths. Names and values are trimmed but not decoded, and a part
// without "=" is skipped. The value runs from the first "=", so it may contain further ones.
std::vector<std::string> cookieValues(std::string_view cookieField, std::string_view name) {
    std::vector<std::string> values;
    while (!cookieField.empty()) {
        const std::size_t semicolon = cookieField.find(';');
        const std::string_view pair = trimBlanks(cookieField.substr(0, semicolon));
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && trimBlanks(pair.substr(0, eq)) == name) {
            values.emplace_back(trimBlanks(pair.substr(eq + 1)));
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        cookieField.remove_prefix(semicolon + 1);
    }
    return values;
}

// The query without its "redirect" parameter, and that parameter's value (0 when absent).
std::pair<std::string, unsigned> splitRedirectStep(std::string_view query) {
    std::string rest;
    unsigned step = 0;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Matched without decoding, as respond itself writes this parameter. "x=1&redirect=2"
        // splits into "x=1" and 2.
        if (pair.starts_with("redirect=")) {
            const std::string_view digits = pair.substr(9);
            // std::from_chars leaves step unchanged when there is no number, so a malformed value
            // counts as no redirect yet.
            std::from_chars(digits.data(), digits.data() + digits.size(), step);
        } else if (!pair.empty()) {
            rest += (rest.empty() ? "" : "&") + std::string{pair};
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return {rest, step};
}

// The TLS side of the site: the authority made at start and the server's context with its certificate.
struct TlsIdentity {
    ThrowawayAuthority authority;
    ssl::context context{ssl::context::tls_server};

    // Issues a fresh certificate for this run. "on" gives one valid for both loopback names from a
    // day ago to 30 days ahead; "wrong-name" changes only the names, and "expired" only the
    // period, which then ended a day ago, so a client meets one certificate error at a time.
    // Another mode throws.
    explicit TlsIdentity(const std::string& mode) {
        using namespace std::chrono_literals;
        constexpr std::chrono::seconds day = 24h;
        std::vector<std::string> names{"127.0.0.1", "localhost"};
        std::chrono::seconds from = -day;
        std::chrono::seconds until = 30 * day;
        if (mode == "wrong-name") {
            names = {"wrong-name.invalid"};
        } else if (mode == "expired") {
            from = -60 * day;
            until = -day;
        } else if (mode != "on") {
            throw std::invalid_argument("unknown TLS mode: " + mode);
        }
        const auto issued = authority.issue(names, from, until);
        SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
        context.use_certificate_chain(asio::buffer(issued.certificatePem));
        // Loaded after the certificate, so OpenSSL can check that the key belongs to it.
        context.use_private_key(asio::buffer(issued.privateKeyPem), ssl::context::pem);
    }
};

// Opens, binds and listens, throwing on failure so that a busy port ends the server's
// construction. Port 0 lets the system choose a free one, which is why the constructor reads the
// port back from the socket.
tcp::acceptor listenOnLoopback(asio::io_context& context, std::uint16_t port) {
    tcp::acceptor acceptor(context);
    const tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), port};
    acceptor.open(endpoint.protocol());
    // Has to be set before bind, and lets a restarted simulator take a port whose old connections
    // still linger.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
}

// The listening sockets, the io threads and the site's state: sessions, holds and counters.
class Server {
public:
    explicit Server(SimulatorOptions options)
        : options_(std::move(options)), fault_(parseFault(options_.fault)),
          tls_(options_.tls.empty() ? nullptr : std::make_unique<TlsIdentity>(options_.tls)),
          acceptor_(listenOnLoopback(ioc_, options_.port)), random_(std::random_device{}()) {
        // Stored before the io threads exist and unchanged afterwards, so it is read without the
        // mutex.
        port_ = acceptor_.local_endpoint().port();
        if (!options_.stateFile.empty()) {
            // A sighting of an earlier run lies as far back on this run's steady clock as on the system's.
            const auto steadyNow = std::chrono::steady_clock::now();
            const std::int64_t systemNow = systemSeconds();
            for (const auto& [identifier, seen] : readSimulatorState(options_.stateFile)) {
                // A sighting 600 seconds old by the system clock is placed 600 seconds back on the
                // steady clock. If the system clock has been set back since, the difference is
                // negative and counts as zero.
                const auto ago = std::chrono::seconds(std::max<std::int64_t>(0, systemNow - seen.system));
                firstSeen_.emplace(identifier, FirstSight{steadyNow - ago, seen.wall, seen.system});
            }
        }
        if (tls_ && !options_.caFile.empty()) {
            std::ofstream file(options_.caFile, std::ios::binary | std::ios::trunc);
            file << tls_->authority.certificatePem();
            // Also catches a file that could not be opened, since the stream is then already in a
            // failed state. The file is complete by the time the constructor returns, so a client
            // can be pointed at it straight away.
            if (!file.flush()) {
                throw std::runtime_error("cannot write the authority's certificate to " + options_.caFile);
            }
        }
        if (tls_ && options_.plainRedirect) {
            plainAcceptor_.emplace(listenOnLoopback(ioc_, options_.plainPort));
            plainPort_ = plainAcceptor_->local_endpoint().port();
            accept(*plainAcceptor_, true);
        }
        if (options_.api) {
            // The callback may lock mutex_ through stageOf, and that mutex is not recursive, so
            // the service must be called without the lock held, as answerFor does.
            api_ = std::make_unique<ApiService>(options_.apiOptions, [this](const std::string& identifier) {
                return options_.progress.count() > 0 ? stageOf(identifier) : finishedStage(identifier);
            });
        }
        accept(acceptor_, false);
        const int threadCount = std::max(1, options_.threads);
        // The threads start last, once everything they read has been set up. An exception from an
        // earlier step therefore leaves no running thread to join.
        for (int i = 0; i < threadCount; ++i) {
            threads_.emplace_back([this] { ioc_.run(); });
        }
    }

    ~Server() {
        // Held and silent requests are pending handlers: stopping drops them instead of waiting.
        work_.reset();
        // Makes each run() return after its current handler. The joins that follow guarantee that
        // no handler touches the members while they are destroyed.
        ioc_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
        const std::lock_guard lock{mutex_};
        waiters_.clear();
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint16_t plainPort() const { return plainPort_; }
    std::string authorityPem() const { return tls_ ? tls_->authority.certificatePem() : std::string{}; }
    bool secure() const { return tls_ != nullptr; }
    std::uint64_t logins() const { return logins_.load(); }
    std::pair<std::string, std::string> lastLogin() const {
        const std::lock_guard lock{mutex_};
        return lastLogin_;
    }
    std::uint64_t searches() const { return searches_.load(); }
    std::uint64_t details() const { return details_.load(); }
    // path is compared without its query. The second count covers requests that carried any Cookie
    // field, not just a session's.
    std::uint64_t requests(const std::string& path, bool withCookie) const {
        const std::lock_guard lock{mutex_};
        const auto& counts = withCookie ? requestsWithCookie_ : requests_;
        const auto found = counts.find(path);
        return found == counts.end() ? 0 : found->second;
    }
    const SimulatorOptions& options() const { return options_; }
    std::uint64_t apiCalls(const std::string& method) const { return api_ ? api_->calls(method) : 0; }
    void countBytes(std::size_t received, std::size_t sent) {
        bytesReceived_ += received;
        bytesSent_ += sent;
    }
    std::uint64_t bytesReceived() const { return bytesReceived_.load(); }
    std::uint64_t bytesSent() const { return bytesSent_.load(); }
    const Fault& fault() const { return fault_; }

    // Compares the whole path, without the query; a prefix does not match.
    bool faultApplies(std::string_view path) const {
        return fault_.kind != Fault::Kind::none && (options_.faultPath.empty() || options_.faultPath == path);
    }

    // Affects searches that arrive from now on; one that has already passed waitForRelease is
    // answered as usual. The identifier must equal the decoded barCode field exactly.
    void hold(const std::string& identifier) {
        const std::lock_guard lock{mutex_};
        held_.insert(identifier);
    }

    // Forgets the hold and collects its waiting requests under one lock, so a search arriving
    // meanwhile either is in the released list or finds no hold. The timers are woken after the
    // lock is given up.
    void release(const std::string& identifier) {
        std::vector<std::shared_ptr<asio::steady_timer>> released;
        {
            const std::lock_guard lock{mutex_};
            held_.erase(identifier);
            if (const auto found = waiters_.find(identifier); found != waiters_.end()) {
                released = std::move(found->second);
                waiters_.erase(found);
            }
        }
        wake(released);
    }

    void releaseAll() {
        std::vector<std::shared_ptr<asio::steady_timer>> released;
        {
            const std::lock_guard lock{mutex_};
            held_.clear();
            for (auto& [identifier, timers] : waiters_) {
                released.insert(released.end(), timers.begin(), timers.end());
            }
            waiters_.clear();
        }
        wake(released);
    }

    std::uint64_t searchesOf(const std::string& identifier) const {
        const std::lock_guard lock{mutex_};
        const auto found = searchesOf_.find(identifier);
        return found == searchesOf_.end() ? 0 : found->second;
    }

    // Counts waiting requests, not held identifiers: two searches for one held identifier count as
    // two, and a hold nobody has searched for counts as none.
    std::size_t heldSearches() const {
        const std::lock_guard lock{mutex_};
        std::size_t count = 0;
        for (const auto& [identifier, timers] : waiters_) {
            count += timers.size();
        }
        return count;
    }

    // A timer that fires when the identifier is released, or nullptr when it is not held. The caller must
    // start waiting on it in the same handler on its executor, so that a release posted there follows.
    std::shared_ptr<asio::steady_timer> waiterFor(const std::string& identifier,
                                                  const asio::any_io_executor& executor) {
        const std::lock_guard lock{mutex_};
        if (!held_.contains(identifier)) {
            return nullptr;
        }
        // With the latest possible expiry, cancelling is what ends the wait.
        auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        waiters_[identifier].push_back(timer);
        return timer;
    }

    // Picks the answer by method and path and updates the counters on the way. It runs on several
    // io threads at once, so it takes mutex_ only in short blocks; the functions it calls lock it
    // themselves and would deadlock if it were held across them.
    Answer answerFor(const http::request<http::string_body>& request, std::string_view path,
                     std::string_view query, bool redirecting) {
        {
            const std::lock_guard lock{mutex_};
            // Counted before the choice of answer, so unknown paths and redirected requests are
            // included. Requests that a fault answers without calling this function are not.
            ++requests_[std::string(path)];
            if (request.find(http::field::cookie) != request.end())
                ++requestsWithCookie_[std::string(path)];
        }
        if (redirecting) {
            // The plain port of a TLS site: every request goes to the same target over TLS.
            Answer moved = htmlAnswer(301, "<html><body>Moved</body></html>\r\n");
            moved.fields.emplace_back("Location", "https://127.0.0.1:" + std::to_string(port_) +
                                                      std::string{request.target()});
            return moved;
        }
        const bool post = request.method() == http::verb::post;
        // HEAD gets the same answer as GET; respond then leaves out the body but keeps its length.
        const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
        // API calls need no session cookie. With the API switched off, such a request falls
        // through to the site's own paths and ends as 404 if none fits.
        if (api_ && post && ApiService::serves(path)) {
            const auto type = request.find(http::field::content_type);
            const bool action = request.find("SOAPAction") != request.end();
            ApiService::Reply reply = api_->answer(
                path, type == request.end() ? std::string_view() : std::string_view(type->value()), action,
                request.body());
            return {reply.status, {{"Content-Type", std::move(reply.contentType)}}, std::move(reply.body)};
        }
        if (post && path == loginPath) {
            return login(request.body(), secure());
        }
        if (post && path == searchPath) {
            // Counts searches without a session too, unlike searchesOf_ below, which starts after
            // the sign-in check. A search answered with the login form thus raises only this
            // total.
            ++searches_;
            if (!signedIn(request)) {
                return htmlAnswer(200, site_pages::loginFormPage());
            }
            const std::string identifier = formField(request.body(), "barCode").value_or("");
            {
                const std::lock_guard lock{mutex_};
                ++searchesOf_[identifier];
            }
            if (options_.progress.count() > 0) {
                return htmlAnswer(200, site_pages::searchResultPage(identifier, stageOf(identifier)));
            }
            return htmlAnswer(200, site_pages::searchResultPage(identifier));
        }
        if (get && path == detailsPath) {
            ++details_;
            if (!signedIn(request)) {
                return htmlAnswer(200, site_pages::loginFormPage());
            }
            // The barcode goes into the target as it stands, without percent-encoding.
            const auto barcode = formField(query, "barcode");
            return htmlAnswer(200, site_pages::codDetailsFragment(barcode.value_or("")));
        }
        if (get && (path == "/" || path == "/jsp/index.jsp")) {
            return htmlAnswer(200, site_pages::loginFormPage());
        }
        if (get && path.starts_with(imagesPrefix)) {
            // An empty picture stands for an unknown name and falls through to the 404 below.
            if (std::string picture = site_pictures::gifNamed(path.substr(imagesPrefix.size()));
                !picture.empty()) {
                // A cookie, as many sites set with their images: whoever keeps cookies sends it back.
                return {200,
                        {{"Content-Type", "image/gif"}, {"Set-Cookie", "seen=1; Path=/"}},
                        std::move(picture)};
            }
        }
        return errorAnswer(404);
    }

private:
    // redirecting: the plain port whose every answer sends the client to the TLS port.
    void accept(tcp::acceptor& acceptor, bool redirecting) {
        // Each connection gets its own strand, so its handlers do not overlap although several
        // threads run the context. Each acceptor has one accept pending at a time: the handler
        // starts the next one.
        acceptor.async_accept(asio::make_strand(ioc_), [this, &acceptor, redirecting](beast::error_code error,
                                                                                      tcp::socket socket) {
            // The acceptor was closed or cancelled, so the loop ends here instead of retrying.
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                startSession(std::move(socket), redirecting);
                accept(acceptor, redirecting);
                return;
            }
            // Out of descriptors and the like: try again shortly instead of spinning.
            auto retry = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(50));
            retry->async_wait(
                [this, &acceptor, redirecting, retry](beast::error_code) { accept(acceptor, redirecting); });
        });
    }

    // Defined after Session, which in turn needs the complete Server.
    void startSession(tcp::socket socket, bool redirecting);

    // A timer must not be used from two threads at once, so the cancel is posted to the strand of
    // the connection that waits on it. The copied pointer keeps the timer alive until then.
    static void wake(const std::vector<std::shared_ptr<asio::steady_timer>>& timers) {
        for (const auto& timer : timers) {
            asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        }
    }

    // secure: the session cookie is set over TLS and is to go back over TLS only.
    Answer login(const std::string& body, bool secure) {
        // Attempts are counted and remembered even when they fail for want of a name or password.
        // Any pair in which both are non-empty starts a session.
        ++logins_;
        const std::string name = formField(body, "login").value_or("");
        const std::string password = formField(body, "password").value_or("");
        {
            const std::lock_guard lock{mutex_};
            lastLogin_ = {name, password};
        }
        if (name.empty() || password.empty()) {
            return htmlAnswer(200, site_pages::loginFormPage());
        }
        std::string id;
        {
            // The generator is shared by all io threads, so drawing from it needs the lock as much
            // as the insertion does.
            const std::lock_guard lock{mutex_};
            // Two 64-bit numbers of 16 hex digits each, plus the terminating zero.
            char buffer[33]{};
            std::snprintf(buffer, sizeof buffer, "%016llX%016llX", static_cast<unsigned long long>(random_()),
                          static_cast<unsigned long long>(random_()));
            id = buffer;
            sessions_.insert(id);
        }
        Answer answer = htmlAnswer(200, site_pages::welcomePage(name));
        answer.fields.emplace_back("Set-Cookie", std::string{sessionCookie} + "=" + id + "; Path=/" +
                                                     (secure ? "; Secure" : ""));
        return answer;
    }

    // Where the identifier's story stands now: one more operation per interval since it was first seen.
    site_pages::Stage stageOf(const std::string& identifier) {
        const auto now = std::chrono::steady_clock::now();
        const std::int64_t wallNow = localWallSeconds();
        FirstSight first;
        {
            const std::lock_guard lock{mutex_};
            // try_emplace keeps an existing entry, so a repeated search does not restart the
            // story.
            const auto [at, added] =
                firstSeen_.try_emplace(identifier, FirstSight{now, wallNow, systemSeconds()});
            first = at->second;
            // Only a new identifier changes the file, which is then rewritten from the whole map.
            // This happens under the lock, so two threads cannot write it at once or store an
            // older map over a newer one.
            if (added && !options_.stateFile.empty()) {
                SimulatorState state;
                for (const auto& [known, sight] : firstSeen_) {
                    state.emplace(known, FirstSeenAt{sight.system, sight.wall});
                }
                writeSimulatorState(options_.stateFile, state);
            }
        }
        // Measured on the steady clock, so setting the system clock during a run does not move
        // stories forwards or backwards.
        const auto elapsed = now - first.steady;
        site_pages::Stage stage;
        // The first operation shows at once. With an interval of 60 seconds and 150 seconds gone,
        // the division gives 2 and three operations are shown.
        stage.shown = 1 + static_cast<std::size_t>(elapsed / options_.progress);
        stage.firstSeen = first.wall;
        // An interval below one second rounds down to 0 whole seconds; 1 is used instead so that
        // successive operations still get different times.
        stage.interval = std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(options_.progress).count());
        stage.now = first.wall + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        return stage;
    }

    // Without progress: the whole story, from 01.12.2026 10:15 on, an operation every six hours.
    static site_pages::Stage finishedStage(const std::string& identifier) {
        site_pages::Stage stage;
        stage.shown = site_pages::storyLength(identifier);
        stage.firstSeen = 1'796'120'100; // 01.12.2026 10:15
        stage.interval = 6 * 3600;
        // One interval past the last operation. With four operations the last is dated 18 hours
        // after the first and the page's own time is 24 hours after it.
        stage.now = stage.firstSeen + static_cast<std::int64_t>(stage.shown) * stage.interval;
        return stage;
    }

    static std::int64_t systemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

    // The local clock's wall time, as the site dates its operations.
    static std::int64_t localWallSeconds() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Adding the zone's offset makes the number read as local time when it is split up as UTC.
        // In a zone three hours ahead of UTC that adds 10800.
        return static_cast<std::int64_t>(now) + local.tm_gmtoff;
    }

    bool signedIn(const http::request<http::string_body>& request) const {
        const std::lock_guard lock{mutex_};
        // A request may carry several Cookie fields and several values of the session cookie; one
        // known value among them is enough.
        const auto [first, last] = request.equal_range(http::field::cookie);
        for (auto field = first; field != last; ++field) {
            for (const auto& value : cookieValues(field->value(), sessionCookie)) {
                if (sessions_.contains(value)) {
                    return true;
                }
            }
        }
        return false;
    }

    // The declaration order matters here: the fault, the TLS identity and the acceptor are
    // initialised from the options, so these come first.
    const SimulatorOptions options_;
    const Fault fault_;
    // Declared before ioc_ and therefore destroyed after it, when the context has already dropped
    // the TLS sessions that still hung on pending handlers.
    const std::unique_ptr<TlsIdentity> tls_;
    std::unique_ptr<ApiService> api_;
    asio::io_context ioc_;
    // Keeps run() from returning while no handler is pending. It is optional so that the
    // destructor can give it up early.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{ioc_.get_executor()};
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::optional<tcp::acceptor> plainAcceptor_;
    std::uint16_t plainPort_ = 0;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_; // guards what follows
    std::mt19937_64 random_;
    // Session ids are only ever added, so a login stays valid for as long as the server lives.
    std::set<std::string> sessions_;
    std::set<std::string> held_;
    // The timers of requests waiting for a release, by identifier. An entry goes when its
    // identifier is released.
    std::map<std::string, std::vector<std::shared_ptr<asio::steady_timer>>> waiters_;
    std::pair<std::string, std::string> lastLogin_;
    std::map<std::string, std::uint64_t> requests_;
    std::map<std::string, std::uint64_t> requestsWithCookie_;
    std::map<std::string, std::uint64_t> searchesOf_; // answered searches, by identifier as searched
    struct FirstSight {
        std::chrono::steady_clock::time_point steady;
        std::int64_t wall = 0;
        std::int64_t system = 0; // the system clock's seconds, for the state file
    };
    std::map<std::string, FirstSight> firstSeen_; // by identifier, with progress only

    std::atomic<std::uint64_t> bytesReceived_{0}; // of the requests read, header and body
    // Added before the write starts, so an answer the peer stops reading still counts in full.
    std::atomic<std::uint64_t> bytesSent_{0};     // of the answers, as they go on the wire
    // These totals are independent of the guarded members, so they are atomics and need no lock.
    std::atomic<std::uint64_t> logins_{0};
    std::atomic<std::uint64_t> searches_{0};
    std::atomic<std::uint64_t> details_{0};
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection, plain or TLS: reads requests one after the other and answers each after the latency
// and any hold.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
    using std::enable_shared_from_this<Session<Stream>>::shared_from_this;

public:
    // streamArguments: the socket, and for TLS the context.
    template <class... StreamArguments>
    Session(Server& site, bool redirecting, StreamArguments&&... streamArguments)
        : site_(site), redirecting_(redirecting), stream_(std::forward<StreamArguments>(streamArguments)...),
          latency_(stream_.get_executor()) {}

    // Starts the work on the connection's strand. It is separate from the constructor because
    // shared_from_this works only once a shared_ptr owns the session. From here on, the pending
    // handler keeps the session alive.
    void start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if constexpr (std::is_same_v<Stream, TlsStream>) {
                self->tcp().expires_after(idleLimit);
                // On a failed or overdue handshake the handler starts nothing new, so the last
                // pointer to the session goes and the connection closes with it.
                self->stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code error) {
                    if (!error) {
                        self->readRequest();
                    }
                });
            } else {
                self->readRequest();
            }
        });
    }

private:
    beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }

    // Waits for the next request. On an error, be it the peer's close, the time limit or a
    // malformed request, no further handler is started and the session ends without an answer.
    void readRequest() {
        // A Beast parser takes one message only, so each request gets a new one. buffer_ is kept,
        // since it may already hold the start of the next request.
        parser_.emplace();
        // One mebibyte; a longer body makes the read fail and so ends the connection.
        parser_->body_limit(1024 * 1024);
        tcp().expires_after(idleLimit);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t received) {
                             if (!error) {
                                 self->site_.countBytes(received, 0);
                                 self->onRequest();
                             }
                         });
    }

    void onRequest() {
        request_ = parser_->release();
        const std::string_view target = request_.target();
        const std::size_t question = target.find('?');
        path_ = std::string{target.substr(0, question)};
        query_ =
            question == std::string_view::npos ? std::string{} : std::string{target.substr(question + 1)};
        faulty_ = site_.faultApplies(path_);
        // The idle limit must not cut off the phases that follow: a hold or a silent answer may
        // last as long as it likes.
        tcp().expires_never();

        // Silence and interim branch off before the latency and any hold, and their requests do
        // not reach answerFor, so no counter but the received bytes sees them.
        if (faulty_ && site_.fault().kind == Fault::Kind::silence) {
            waitForClose();
            return;
        }
        if (faulty_ && site_.fault().kind == Fault::Kind::interim) {
            sendInterim();
            return;
        }
        if (site_.options().latency.count() > 0) {
            latency_.expires_after(site_.options().latency);
            latency_.async_wait([self = shared_from_this()](beast::error_code error) {
                if (!error) {
                    self->waitForRelease();
                }
            });
            return;
        }
        waitForRelease();
    }

    void waitForRelease() {
        if (request_.method() == http::verb::post && path_ == searchPath) {
            // Decoded just as answerFor does it, so a hold and the search it stops agree on the
            // identifier. The hold comes before the sign-in check and therefore also stops
            // searches without a session.
            const std::string identifier = formField(request_.body(), "barCode").value_or("");
            if (auto timer = site_.waiterFor(identifier, stream_.get_executor())) {
                // Released means cancelled; the timer never expires on its own.
                timer->async_wait([self = shared_from_this(), timer](beast::error_code) { self->respond(); });
                return;
            }
        }
        respond();
    }

    // Gets the answer, applies the one configured fault to it and puts the result on the wire.
    // Faults that replace the answer, such as status and redirectloop, still call answerFor first,
    // so logins and searches take effect and are counted.
    void respond() {
        const Fault& fault = site_.fault();
        Answer answer;
        if (faulty_ && fault.kind == Fault::Kind::redirects) {
            const auto [rest, step] = splitRedirectStep(query_);
            // With redirects:2, a request for "?x=1" is sent to "?x=1&redirect=1", then to
            // "?x=1&redirect=2"; there the step equals the count and the real answer is given for
            // "x=1". The state lives in the query, so parallel clients do not disturb each other.
            if (step < fault.value) {
                answer = htmlAnswer(302, "<html><body>Moved</body></html>\r\n");
                answer.fields.emplace_back("Location", path_ + "?" + rest + (rest.empty() ? "" : "&") +
                                                           "redirect=" + std::to_string(step + 1));
            } else {
                answer = site_.answerFor(request_, path_, rest, redirecting_);
            }
        } else {
            answer = site_.answerFor(request_, path_, query_, redirecting_);
        }
        if (faulty_ && fault.kind == Fault::Kind::status) {
            answer = errorAnswer(fault.value);
        }
        if (faulty_ && fault.kind == Fault::Kind::gzip) {
            // Compressed before headerOf runs, so Content-Length is that of the compressed bytes.
            answer.body = gzipEncode(answer.body);
            answer.fields.emplace_back("Content-Encoding", "gzip");
        }
        if (faulty_ && fault.kind == Fault::Kind::redirectloop) {
            const std::string_view host = request_[http::field::host];
            // A request without a Host field is sent to localhost.
            const std::string other = host.starts_with("localhost") ? "127.0.0.1" : "localhost";
            answer = htmlAnswer(302, "<html><body>Moved</body></html>\r\n");
            answer.fields.emplace_back("Location", "http://" + other + ":" + std::to_string(site_.port()) +
                                                       std::string{request_.target()});
        }
        if (faulty_ && fault.kind == Fault::Kind::cookies) {
            std::vector<std::pair<std::string, std::string>> fields;
            // The answer's own fields come after the additional ones, so a login's session cookie
            // is the last Set-Cookie the client reads.
            fields.reserve(fault.value + answer.fields.size());
            for (unsigned i = 0; i < fault.value; ++i) {
                fields.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=1");
            }
            fields.insert(fields.end(), answer.fields.begin(), answer.fields.end());
            answer.fields = std::move(fields);
        }
        if (faulty_ && fault.kind == Fault::Kind::linebreaks) {
            answer.body = withLineBreaks(answer.body, fault.value);
        }
        if (faulty_ && fault.kind == Fault::Kind::bigheader) {
            answer.fields.emplace_back("X-Filler", std::string(fault.value, 'a'));
        }

        const bool closeEarly = faulty_ && fault.kind == Fault::Kind::close;
        // The early close must also show in the header and end the connection in onWritten, hence
        // the shared flag.
        keepAlive_ = request_.keep_alive() && !closeEarly;
        const bool chunked = faulty_ && fault.kind == Fault::Kind::chunked;
        // wire_ is a member because the asynchronous write refers to its bytes without copying
        // them; it must stay unchanged until the write has finished.
        wire_ = headerOf(answer, keepAlive_, chunked);
        if (request_.method() != http::verb::head) {
            if (chunked) {
                wire_ += chunkedBody(answer.body);
            } else {
                // headerOf has already announced the full length, so with the close fault a body
                // of 1001 bytes is announced as 1001 and cut off after 500.
                wire_ += closeEarly ? answer.body.substr(0, answer.body.size() / 2) : answer.body;
            }
        }

        site_.countBytes(0, wire_.size());
        if (faulty_ && fault.kind == Fault::Kind::trickle) {
            trickle(0);
            return;
        }
        tcp().expires_after(writeLimit);
        asio::async_write(
            stream_, asio::buffer(wire_),
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    // Sends wire_ from offset on, one byte per step.
    void trickle(std::size_t offset) {
        if (offset == wire_.size()) {
            onWritten({});
            return;
        }
        tcp().expires_after(writeLimit);
        asio::async_write(
            stream_, asio::buffer(wire_.data() + offset, 1),
            [self = shared_from_this(), offset](beast::error_code error, std::size_t) {
                if (error) {
                    self->onWritten(error);
                    return;
                }
                self->latency_.expires_after(std::chrono::milliseconds(self->site_.fault().value));
                self->latency_.async_wait([self, offset](beast::error_code) { self->trickle(offset + 1); });
            });
    }

    // Interim answers until the peer goes away.
    void sendInterim() {
        // Static, so the bytes outlive each asynchronous write.
        static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
        tcp().expires_after(writeLimit);
        asio::async_write(stream_, asio::buffer(interim.data(), interim.size()),
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) {
                                  self->onWritten(error);
                                  return;
                              }
                              self->latency_.expires_after(std::chrono::milliseconds(5));
                              self->latency_.async_wait([self](beast::error_code) { self->sendInterim(); });
                          });
    }

    // The common end of every answer: it reads the next request on a kept connection and otherwise
    // closes. A write error closes whatever keepAlive_ says.
    void onWritten(beast::error_code error) {
        if (!error && keepAlive_) {
            readRequest();
            return;
        }
        // Over TLS without a closing alert: the answer's length already tells the client where it ends.
        beast::error_code ignored;
        // Errors are ignored, as the peer may have gone already.
        tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        tcp().close();
    }

    // A silent answer: keep the connection until the peer gives up.
    void waitForClose() {
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    if (!error) {
                                        self->waitForClose();
                                    }
                                });
    }

    // The server outlives its sessions: their handlers belong to its io_context, whose threads are
    // joined before its members go.
    Server& site_;
    const bool redirecting_;
    // Declared before latency_, which takes its executor in the constructor.
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    std::string path_;
    std::string query_;
    bool faulty_ = false;
    bool keepAlive_ = false;
    // Serves the latency, the pause between trickled bytes and that between interim answers. These
    // phases do not overlap within a request; a hold uses a timer of its own.
    asio::steady_timer latency_;
    std::string wire_;
    std::array<char, 512> discard_{};
};

// On a TLS site, connections to the additional plain port get a plain session that redirects. The
// temporary pointer may go at once, since start hands a copy to its handler.
void Server::startSession(tcp::socket socket, bool redirecting) {
    if (tls_ && !redirecting) {
        std::make_shared<Session<TlsStream>>(*this, false, std::move(socket), tls_->context)->start();
    } else {
        std::make_shared<Session<PlainStream>>(*this, redirecting, std::move(socket))->start();
    }
}

} // namespace

// Lets the public header name a nested type while the server itself stays in the unnamed
// namespace.
class SiteSimulator::Impl : public Server {
public:
    using Server::Server;
};

SiteSimulator::SiteSimulator(SimulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here, where Impl is complete, as std::unique_ptr needs that to delete it. It blocks
// until the io threads have ended.
SiteSimulator::~SiteSimulator() = default;

std::uint16_t SiteSimulator::port() const {
    return impl_->port();
}

std::string SiteSimulator::host() const {
    // Over TLS the scheme is part of the result; without TLS it is just address and port.
    return (impl_->secure() ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(impl_->port());
}

std::uint16_t SiteSimulator::plainPort() const {
    return impl_->plainPort();
}

std::string SiteSimulator::plainHost() const {
    // Port 0 means that no plain port was opened, which needs both TLS and plainRedirect.
    return impl_->plainPort() == 0 ? std::string{} : "127.0.0.1:" + std::to_string(impl_->plainPort());
}

std::string SiteSimulator::authorityPem() const {
    return impl_->authorityPem();
}

void SiteSimulator::hold(const std::string& identifier) {
    impl_->hold(identifier);
}

void SiteSimulator::release(const std::string& identifier) {
    impl_->release(identifier);
}

void SiteSimulator::releaseAll() {
    impl_->releaseAll();
}

std::size_t SiteSimulator::heldSearches() const {
    return impl_->heldSearches();
}

std::uint64_t SiteSimulator::bytesReceived() const {
    return impl_->bytesReceived();
}

std::uint64_t SiteSimulator::bytesSent() const {
    return impl_->bytesSent();
}

std::uint64_t SiteSimulator::apiCalls(const std::string& method) const {
    return impl_->apiCalls(method);
}

std::uint64_t SiteSimulator::logins() const {
    return impl_->logins();
}

std::pair<std::string, std::string> SiteSimulator::lastLogin() const {
    return impl_->lastLogin();
}

std::uint64_t SiteSimulator::searches() const {
    return impl_->searches();
}

std::uint64_t SiteSimulator::searchesOf(const std::string& identifier) const {
    return impl_->searchesOf(identifier);
}

std::uint64_t SiteSimulator::details() const {
    return impl_->details();
}

std::uint64_t SiteSimulator::requests(const std::string& path) const {
    return impl_->requests(path, false);
}

std::uint64_t SiteSimulator::requestsWithCookie(const std::string& path) const {
    return impl_->requests(path, true);
}

bool SiteSimulator::hasCashOnDelivery(const std::string& identifier) {
    return site_pages::hasCashOnDelivery(identifier);
}

// Raises the soft limit of open descriptors to the hard one, which needs no privileges, so that
// many connections can be open at once. It applies to the whole process; if a call fails, the
// limit stays as it was.
void SiteSimulator::raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
