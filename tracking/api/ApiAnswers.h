#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/ApiFault.h"
#include "history/DateTime.h"
#include "history/ItemHistory.h"

// The answers of the API read into the core's types. Every reader takes the body as it came (UTF-8 XML),
// reads it through libxml2 without network, DTD loading or entity substitution, within the bounds below,
// and matches elements by namespace URI and local name, never by prefix. Anything it cannot read is a
// Fault of kind other, never a crash.
namespace api {

// Bounds of one answer: larger or deeper answers, or more operations or items, are refused or cut.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024; // one item's: the HTTP layer's body limit
// A ticket's answer of 3,000 items of some thirty operations each is about 12 MiB.
inline constexpr std::size_t kMaxBatchAnswerBytes = 32 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxItems = 3000;                         // items of one ticket's answer
inline constexpr std::size_t kMaxOperations = history::kMaxOperations; // operations of one item
inline constexpr std::size_t kMaxPaymentEvents = 200;
inline constexpr std::size_t kMaxTextUnits = 1000; // UTF-16 units of one text kept

// One event of the cash on delivery's way back (PostalOrderEvent).
struct PaymentEvent {
    std::u16string number;                 // of the postal order
    std::optional<history::DateTime> when; // local wall-clock time of the event
    std::optional<int> type;               // EventType
    std::u16string name;                   // EventName
    std::u16string indexTo;
    std::u16string indexEvent;
    std::optional<std::int64_t> sumKopecks; // SumPaymentForward

    friend bool operator==(const PaymentEvent&, const PaymentEvent&) = default;
};

// What the API says of one item. Operations are in the answer's order and carry their type and attribute
// codes beside their words (Operation::typeCode, attributeCode); their dates are the local wall-clock
// time of the place, as the site's pages give them.
struct ItemAnswer {
    std::u16string barcode;
    history::ItemHistory history;
    std::optional<std::int64_t> massGrams;    // ItemParameters/Mass of the latest record that has one
    std::optional<std::int64_t> codKopecks;   // FinanceParameters/Payment: the cash on delivery, if above 0
    std::optional<std::int64_t> valueKopecks; // FinanceParameters/Value: the declared value, if above 0
    std::u16string mailType;                  // ItemParameters/MailType/Name, e.g. "Посылка"
    std::u16string mailCategory;              // ItemParameters/MailCtg/Name
    std::u16string sender;                    // UserParameters/Sndr
    std::u16string recipient;                 // UserParameters/Rcpn
    Fault fault; // of this item alone (batch: an Error element; single: the answer's fault)

    friend bool operator==(const ItemAnswer&, const ItemAnswer&) = default;
};

// getOperationHistory: the item, or the fault (AuthorizationFault, OperationHistoryFault, LanguageFault,
// or any other SOAP fault). An item without any historyRecord has no operations and no fault.
struct HistoryAnswer {
    Fault fault;
    ItemAnswer item;
};
HistoryAnswer readOperationHistory(std::string_view body);

// PostalOrderEventsForMail.
struct PaymentAnswer {
    Fault fault;
    std::vector<PaymentEvent> events; // in the answer's order
};
PaymentAnswer readPostalOrderEvents(std::string_view body);

// getTicket: the ticket, or the fault (an error element with ErrorTypeID, or a SOAP fault).
struct TicketAnswer {
    Fault fault;
    std::u16string ticket;
};
TicketAnswer readTicket(std::string_view body);

// getResponseByTicket: the items (each with its own fault, as for an unknown identifier), or the fault
// of the whole answer (not ready, expired, authorization ...).
struct BatchAnswer {
    Fault fault;
    std::vector<ItemAnswer> items; // in the answer's order
    bool truncated = false;        // more than kMaxItems items; later ones not read
};
BatchAnswer readAnswerByTicket(std::string_view body);

// The cash on delivery as the store and the page keep it: the amount in roubles ("2 340,00 руб.") from
// the item's Payment or, without it, from the events; the state from the latest event's name. Empty when
// neither says anything.
history::CodState codStateOf(const ItemAnswer& item, const std::vector<PaymentEvent>& events);

// "1,52 кг" / "281 г".
std::u16string massWords(std::int64_t grams);
// "2 340,00 руб."
std::u16string roublesWords(std::int64_t kopecks);

} // namespace api
