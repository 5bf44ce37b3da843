#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/ApiAnswers.h"
#include "api/ApiRequests.h"
#include "net/SiteClient.h"

namespace api {

// How one call went on the wire. A failure of the network or of HTTP (no connection, a time limit, a TLS
// failure, a 5xx answer without a SOAP fault in it) is transport; an answer of the service, a refusal
// included, is not: its Fault says what it was.
struct Transport {
    bool ok = false;
    std::u16string errorText; // when !ok: the failure in the net library's words
    int httpStatus = 0;       // of the final answer, 0 when none came
};

struct HistoryCall {
    Transport transport;
    HistoryAnswer answer;   // when transport.ok
    PaymentAnswer payments; // asked only when the item has cash on delivery
    bool paymentsAsked = false;
};

struct TicketCall {
    Transport transport;
    TicketAnswer answer;
};

struct BatchCall {
    Transport transport;
    BatchAnswer answer;
};

// Where the API is and who asks it.
struct ApiEndpoint {
    std::u16string host =
        std::u16string(kDefaultHost); // as the Host setting: "https://name[:port]" or "name:port"
    ApiAccess access;
    std::u16string caFile; // further trusted authorities for TLS, as the site's CAFile
    SiteClientLimits limits;
};

// The client of one job on the API, over the net library (the same time limits, TLS trust and answer
// bounds as the site's requests). Made and used on one thread only, a worker's, never the window's.
class ApiClient {
public:
    explicit ApiClient(ApiEndpoint endpoint);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // getOperationHistory for one identifier and, when the item has cash on delivery,
    // PostalOrderEventsForMail (one request more). Each request counts against single access's daily limit.
    HistoryCall getOperationHistory(const std::u16string& barcode);
    // getTicket for up to kMaxTicketItems identifiers; more are refused without sending anything.
    TicketCall getTicket(const std::vector<std::u16string>& barcodes);
    BatchCall getResponseByTicket(const std::u16string& ticket);

    // Requests sent so far (for the daily count).
    int requestsSent() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace api
