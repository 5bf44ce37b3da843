/*
 * Sends the tracking API's requests over one HTTP session and returns the parsed answers together
 * with how the wire behaved. ApiClient forwards to Impl, whose history, ticket and answer build a
 * wire request, pass it to send and parse the body when transport.ok is set. send wraps exchange,
 * so an exception thrown there becomes a failed Transport. exchange checks the host, fills in the
 * HTTP request and lets isServiceAnswer decide whether the body is to be read. The calls share the
 * connection, the cookies and the sent_ counter.
 */
#include "api/ApiClient.h"

#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include "net/HttpConnection.h"
#include "net/HttpSession.h"
#include "net/ThreadIoContext.h"
#include "text/TextRules.h"
#include "web/CookieStore.h"
#include "web/SiteAddress.h"

namespace api {
namespace {

constexpr std::u16string_view kPlainScheme = u"http://";

// The Host setting of [Api]: as the site's, and "http://" in front is plain HTTP, as a simulator serves.
std::optional<SiteAddress> apiAddress(std::u16string_view host) {
    if (host.starts_with(kPlainScheme)) {
        host.remove_prefix(kPlainScheme.size());
    }
    return parseSiteHost(host);
}

std::u16string describeCurrentException() {
    try {
        // Rethrows the exception being handled to sort it by type, so this must be called from
        // inside a catch block: with no active exception, the bare throw ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        return u"Out of memory while talking to the tracking API";
    } catch (const std::exception& e) {
        return text::fromUtf8(e.what());
    } catch (...) {
        return u"Unknown failure while talking to the tracking API";
    }
}

// Whether an answer is the service's, to be read: a success, or an error answer that carries a SOAP
// envelope (faults come with 500, or 400 for the sender's).
bool isServiceAnswer(const HttpOutcome& outcome) {
    if (outcome.ok) {
        return true;
    }
    // A 500 with an envelope in its body is read as a fault; a 500 without one, or a 503 even with
    // one, stays a transport failure.
    return (outcome.status == 500 || outcome.status == 400) &&
           outcome.body.find("Envelope") != std::string::npos;
}

} // namespace

class ApiClient::Impl {
public:
    explicit Impl(ApiEndpoint endpoint)
        : endpoint_(std::move(endpoint)), address_(apiAddress(endpoint_.host)),
          connection_(context_,
                      {endpoint_.limits.connect, endpoint_.limits.progress, endpoint_.limits.handshake,
                       endpoint_.limits.request},
                      text::toUtf8(endpoint_.caFile)),
          session_(connection_, cookies_) {}

    HistoryCall history(const std::u16string& barcode) {
        HistoryCall call;
        std::string body;
        call.transport = send(operationHistoryRequest(barcode, endpoint_.access), body);
        if (call.transport.ok) {
            call.answer = readOperationHistory(body);
        }
        // The barcode is put back even after a failed transport, because outcomeOf names the
        // failed item by it.
        if (call.answer.item.barcode.empty()) {
            call.answer.item.barcode = barcode;
        }
        if (!call.transport.ok) {
            return call;
        }
        if (call.answer.fault.failed() || !call.answer.item.codKopecks) {
            return call;
        }
        call.paymentsAsked = true;
        std::string payments;
        const Transport second = send(postalOrderEventsRequest(barcode, endpoint_.access), payments);
        // The history stands without the payment events: a failure of the second request is said in
        // its fault, not in the call's transport.
        call.payments = second.ok
                            ? readPostalOrderEvents(payments)
                            : PaymentAnswer{Fault{FaultKind::other, std::nullopt, second.errorText}, {}};
        return call;
    }

    TicketCall ticket(const std::vector<std::u16string>& barcodes) {
        TicketCall call;
        if (barcodes.empty() || barcodes.size() > kMaxTicketItems) {
            // transport.ok is set although nothing was sent, so that outcomesOf reports a refusal
            // with this fault's words and not a lost connection.
            call.transport.ok = true;
            call.answer.fault = {FaultKind::limit, std::nullopt, u"В одном билете от 1 до 3000 отправлений"};
            return call;
        }
        std::string body;
        call.transport = send(ticketRequest(barcodes, endpoint_.access), body);
        if (call.transport.ok) {
            call.answer = readTicket(body);
        }
        return call;
    }

    BatchCall answer(const std::u16string& ticket) {
        BatchCall call;
        std::string body;
        call.transport = send(answerByTicketRequest(ticket, endpoint_.access), body, kMaxBatchAnswerBytes);
        if (call.transport.ok) {
            call.answer = readAnswerByTicket(body);
        }
        return call;
    }

    int requestsSent() const { return sent_; }

private:
    // maxBody: above 0, the most an answer's body may hold, when it may be larger than a page.
    Transport send(const WireRequest& wire, std::string& body, std::size_t maxBody = 0) {
        try {
            return exchange(wire, body, maxBody);
        } catch (...) {
            // The connection is closed before the context it runs on is discarded. The description
            // comes last but still inside the handler, as describeCurrentException requires.
            connection_.close();
            threadContext_.discard();
            return {false, describeCurrentException(), 0};
        }
    }

    Transport exchange(const WireRequest& wire, std::string& body, std::size_t maxBody) {
        if (!address_) {
            return {false, u"Invalid API host setting: " + endpoint_.host, 0};
        }
        const std::string address =
            (address_->tls ? "https://" : "http://") + address_->wireHostAndPort + wire.path;
        // The parsed url is a view into address, so address has to be a named string that lives as
        // long as the url is used.
        const auto url = boost::urls::parse_absolute_uri(address);
        if (!url) {
            return {false, u"Invalid API host setting: " + endpoint_.host, 0};
        }
        HttpRequest request;
        request.post = true;
        request.carriesPassword = true;
        request.version = 11;
        request.url = *url;
        request.fields = {{"Host", ""}, {"Content-Type", wire.contentType}};
        // Single access requests name their action in the Content-Type and leave soapAction empty,
        // so this field goes out for batch requests.
        if (!wire.soapAction.empty()) {
            request.fields.push_back({"SOAPAction", wire.soapAction});
        }
        request.fields.insert(request.fields.end(), {{"Content-Length", ""},
                                                     {"Accept", "application/soap+xml, text/xml"},
                                                     {"User-Agent", "rpo-tracker"},
                                                     {"Connection", "keep-alive"}});
        request.body = wire.body;
        request.maxAnswerBodyBytes = maxBody;
        // Counted before sending, so a request that fails or throws still counts, while a bad host
        // setting has returned earlier and does not.
        ++sent_;
        HttpOutcome outcome = session_.perform(std::move(request));
        if (!isServiceAnswer(outcome)) {
            return {false, std::move(outcome.errorText), outcome.status};
        }
        body = std::move(outcome.body);
        return {true, {}, outcome.status};
    }

    // The declaration order matters: address_ is parsed from endpoint_, connection_ needs
    // context_, and session_ needs connection_ and cookies_. Destruction runs the other way, the
    // session first.
    ApiEndpoint endpoint_;
    std::optional<SiteAddress> address_;
    // The thread's context outlives everything that runs on it.
    ThreadIoContext threadContext_;
    boost::asio::io_context& context_ = threadContext_.get();
    CookieStore cookies_;
    HttpConnection connection_;
    HttpSession session_;
    int sent_ = 0;
};

ApiClient::ApiClient(ApiEndpoint endpoint) : impl_(std::make_unique<Impl>(std::move(endpoint))) {}
// Defined here and not in the header, because unique_ptr needs the complete Impl to delete it.
ApiClient::~ApiClient() = default;

HistoryCall ApiClient::getOperationHistory(const std::u16string& barcode) {
    return impl_->history(barcode);
}

TicketCall ApiClient::getTicket(const std::vector<std::u16string>& barcodes) {
    return impl_->ticket(barcodes);
}

BatchCall ApiClient::getResponseByTicket(const std::u16string& ticket) {
    return impl_->answer(ticket);
}

int ApiClient::requestsSent() const {
    return impl_->requestsSent();
}

} // namespace api
