/*
 * Turns SOAP answers of the postal tracking API into plain values, and words sums, masses and the
 * state of a payment. Each reader gives the raw bytes to openBody, which parses them, finds the
 * Body of the expected SOAP version and diverts a fault; the reader then walks the payload and
 * copies its texts out of the tree. The parsed document lives in the reader's own frame, so no
 * node pointer may leave it. Lookups are chained without checks between them, which requires the
 * xml helpers to accept a null node.
 */
#include "api/ApiAnswers.h"

#include <array>
#include <utility>

#include "api/XmlDocument.h"
#include "history/Folding.h"
#include "text/TextRules.h"

namespace api {
namespace {

// Names to compare with, not places to fetch from. The two SOAP ones also serve as the version
// switch passed to openBody and soapFault.
constexpr std::string_view kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kOperationHistory = "http://russianpost.org/operationhistory";
constexpr std::string_view kHistoryData = "http://russianpost.org/operationhistory/data";
constexpr std::string_view kOrderData = "http://www.russianpost.org/RTM/DataExchangeESPP/Data";
constexpr std::string_view kPostServer = "http://fclient.russianpost.org/postserver";
constexpr std::string_view kBatchData = "http://fclient.russianpost.org";

using xml::child;

std::u16string textOf(const xmlNode* node) {
    return xml::text(node, kMaxTextUnits);
}

std::u16string attributeOf(const xmlNode* node, std::string_view name) {
    return xml::attribute(node, name, kMaxTextUnits);
}

// Numbers outside 0 to 1,000,000 count as absent, which also makes the cast to int lossless.
std::optional<int> smallNumber(std::u16string_view text) {
    const auto value = xml::number(text);
    if (!value || *value < 0 || *value > 1'000'000) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Shared by every reader, so malformed XML, a foreign envelope and a missing response element look
// the same to the caller.
Fault unreadable() {
    return {FaultKind::other, std::nullopt, u"Ответ API не удалось прочитать"};
}

// The kind of a fault that gives no code, by what it is called and what it says.
FaultKind kindOfFault(std::string_view detailName, std::u16string_view words) {
    // The order of the tests decides when several match: an AuthorizationFault whose words mention
    // a limit is of kind limit. The fragments are cut to stems so that inflected Russian forms
    // match as well, "авторизац" covering both "авторизация" and "авторизации".
    const std::u16string folded = history::foldForMatching(words);
    const auto holds = [&folded](std::u16string_view word) { return text::contains(folded, word); };
    if (holds(u"лимит") || holds(u"превышен") || holds(u"limit") || holds(u"exceed")) {
        return FaultKind::limit;
    }
    if (detailName == "AuthorizationFault" || holds(u"авторизац") || holds(u"authoriz")) {
        return FaultKind::authorization;
    }
    if (holds(u"не найден") || holds(u"отсутству") || holds(u"not found")) {
        return FaultKind::unknownIdentifier;
    }
    return FaultKind::other;
}

// The SOAP fault in body, if it holds one: 1.2's Reason/Text and Detail, or 1.1's faultstring and detail.
std::optional<Fault> soapFault(const xmlNode* body, std::string_view soap) {
    const xmlNode* fault = child(body, soap, "Fault");
    if (!fault) {
        return std::nullopt;
    }
    // SOAP 1.2 puts the children of Fault into its namespace, while 1.1 leaves them unqualified,
    // hence the empty namespace in the other branch.
    const bool v12 = soap == kSoap12;
    const std::u16string reason = v12 ? textOf(child(child(fault, soap, "Reason"), soap, "Text"))
                                      : textOf(child(fault, {}, "faultstring"));
    // The first element inside the detail names the type of the fault; that name and its text feed
    // kindOfFault.
    const xmlNode* detail =
        xml::firstElement(v12 ? child(fault, soap, "Detail") : child(fault, {}, "detail"));
    const std::u16string detailText = textOf(detail);
    Fault out;
    // The detail's text is preferred as the more specific one, with the general reason as
    // fallback. The kind is judged from both, so a telling word in either counts.
    out.serviceText = detailText.empty() ? reason : detailText;
    out.kind = kindOfFault(xml::localName(detail), reason + u" " + detailText);
    return out;
}

// The Body of an envelope of the SOAP version, or nullptr.
const xmlNode* bodyOf(const xml::Document& document, std::string_view soap) {
    const xmlNode* root = document.root();
    return xml::is(root, soap, "Envelope") ? child(root, soap, "Body") : nullptr;
}

// The Body of the answer in bytes when it is a SOAP envelope of the version without a fault; otherwise
// nullptr, and fault says why. document keeps what the body points into.
const xmlNode* openBody(std::string_view bytes, std::string_view soap, std::optional<xml::Document>& document,
                        Fault& fault, std::size_t maxBytes = kMaxAnswerBytes) {
    document = xml::Document::parse(bytes, maxBytes, kMaxDepth);
    // An envelope of the other SOAP version finds no match here and ends as unreadable, even when
    // it carries a fault.
    const xmlNode* body = document ? bodyOf(*document, soap) : nullptr;
    if (!body) {
        fault = unreadable();
        return nullptr;
    }
    // A fault sits in an otherwise proper Body, so it has to be ruled out before a reader looks
    // for its response element; otherwise its message would be lost to the general "unreadable"
    // one.
    if (auto carried = soapFault(body, soap)) {
        fault = std::move(*carried);
        return nullptr;
    }
    return body;
}

// An error element of batch access (ErrorTypeID, ErrorName).
Fault batchError(const xmlNode* error) {
    Fault fault;
    // An attribute that is missing, not a number or out of range leaves the code empty, and the
    // name alone then decides the kind.
    fault.code = smallNumber(attributeOf(error, "ErrorTypeID"));
    fault.serviceText = attributeOf(error, "ErrorName");
    fault.kind = fault.code ? kindOfBatchError(*fault.code) : FaultKind::other;
    if (fault.kind == FaultKind::other) {
        // An unlisted code, or none: the words may still say what it is.
        fault.kind = kindOfFault({}, fault.serviceText);
    }
    return fault;
}

// "2015-07-09T18:08:00.000+03:00": the local wall-clock time as written, the offset only checked.
std::optional<history::DateTime> isoDateTime(std::u16string_view text) {
    // The length test comes first because it guards the fixed positions after it. Only separators
    // are compared here; digits and ranges are left to parseDateTime.
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        return std::nullopt;
    }
    // Reorders the parts into the dotted form: "2015-07-09T18:08:00" becomes "09.07.2015
    // 18:08:00". Whatever follows the first 19 units is dropped, so the offset does not shift the
    // time.
    std::u16string dotted;
    dotted.append(text.substr(8, 2)).append(u".").append(text.substr(5, 2)).append(u".");
    dotted.append(text.substr(0, 4)).append(u" ").append(text.substr(11, 8));
    return history::parseDateTime(dotted);
}

// Zero is treated as "not stated", so a record with 0 cannot overwrite what an earlier record
// gave.
std::optional<std::int64_t> positive(std::optional<std::int64_t> value) {
    return value && *value > 0 ? value : std::nullopt;
}

// One historyRecord of getOperationHistory into an operation; the item's parameters it carries go into item.
void readHistoryRecord(const xmlNode* record, ItemAnswer& item) {
    const auto data = [](const xmlNode* parent, std::string_view name) {
        return child(parent, kHistoryData, name);
    };
    const xmlNode* parameters = data(record, "OperationParameters");
    history::Operation operation;
    const xmlNode* type = data(parameters, "OperType");
    const xmlNode* attribute = data(parameters, "OperAttr");
    operation.typeCode = smallNumber(textOf(data(type, "Id")));
    operation.attributeCode = smallNumber(textOf(data(attribute, "Id")));
    operation.operation = textOf(data(type, "Name"));
    operation.attribute = textOf(data(attribute, "Name"));
    operation.when = isoDateTime(textOf(data(parameters, "OperDate")));
    const xmlNode* address = data(data(record, "AddressParameters"), "OperationAddress");
    operation.index = textOf(data(address, "Index"));
    operation.place = textOf(data(address, "Description"));
    // Each record adds one operation, even when its fields came out empty, so the list keeps the
    // answer's order and the callers' limit counts records.
    item.history.operations.push_back(std::move(operation));

    const xmlNode* itemParameters = data(record, "ItemParameters");
    // The barcode stays with the first record that has one. The fields below do the opposite and
    // take the last usable value: masses of 281, 1520 and 0 in turn leave 1520.
    if (item.barcode.empty()) {
        item.barcode = textOf(data(itemParameters, "Barcode"));
    }
    if (const auto mass = positive(xml::number(textOf(data(itemParameters, "Mass"))))) {
        item.massGrams = mass;
    }
    if (auto name = textOf(data(data(itemParameters, "MailType"), "Name")); !name.empty()) {
        item.mailType = std::move(name);
    }
    if (auto name = textOf(data(data(itemParameters, "MailCtg"), "Name")); !name.empty()) {
        item.mailCategory = std::move(name);
    }
    const xmlNode* finance = data(record, "FinanceParameters");
    if (const auto payment = positive(xml::number(textOf(data(finance, "Payment"))))) {
        item.codKopecks = payment;
    }
    if (const auto value = positive(xml::number(textOf(data(finance, "Value"))))) {
        item.valueKopecks = value;
    }
    const xmlNode* user = data(record, "UserParameters");
    if (auto sender = textOf(data(user, "Sndr")); !sender.empty()) {
        item.sender = std::move(sender);
    }
    if (auto recipient = textOf(data(user, "Rcpn")); !recipient.empty()) {
        item.recipient = std::move(recipient);
    }
}

// One Item of a ticket's answer.
ItemAnswer readBatchItem(const xmlNode* node) {
    ItemAnswer item;
    item.barcode = attributeOf(node, "Barcode");
    for (const xmlNode* entry = xml::firstElement(node); entry; entry = xml::nextElement(entry)) {
        // An Error does not end the walk, so operations beside it are kept; of several errors the
        // last one stands.
        if (xml::is(entry, kBatchData, "Error")) {
            item.fault = batchError(entry);
        } else if (xml::is(entry, kBatchData, "Operation")) {
            // Tested only when a further operation turns up, so an item with exactly
            // kMaxOperations is not marked as truncated. Leaving the loop also leaves a later
            // Error unread.
            if (item.history.operations.size() >= kMaxOperations) {
                item.history.truncated = true;
                break;
            }
            history::Operation operation;
            operation.typeCode = smallNumber(attributeOf(entry, "OperTypeID"));
            // This form fills the attribute's code but neither its words nor the place, unlike
            // readHistoryRecord.
            operation.attributeCode = smallNumber(attributeOf(entry, "OperCtgID"));
            operation.operation = attributeOf(entry, "OperName");
            // The date goes to parseDateTime as it stands, without the reordering that isoDateTime
            // does for the other services.
            operation.when = history::parseDateTime(attributeOf(entry, "DateOper"));
            operation.index = attributeOf(entry, "IndexOper");
            item.history.operations.push_back(std::move(operation));
        }
    }
    return item;
}

} // namespace

HistoryAnswer readOperationHistory(std::string_view body) {
    HistoryAnswer answer;
    std::optional<xml::Document> document;
    const xmlNode* soapBody = openBody(body, kSoap12, document, answer.fault);
    if (!soapBody) {
        // Repeated in the item so that code which keeps only the ItemAnswer still learns why it is
        // empty.
        answer.item.fault = answer.fault;
        return answer;
    }
    const xmlNode* response = child(soapBody, kOperationHistory, "getOperationHistoryResponse");
    // May be null even when the response is there; the loop then has nothing to read and the item
    // comes back without operations and without a fault.
    const xmlNode* data = child(response, kHistoryData, "OperationHistoryData");
    if (!response) {
        answer.fault = unreadable();
        return answer;
    }
    for (const xmlNode* record = xml::firstElement(data); record; record = xml::nextElement(record)) {
        if (!xml::is(record, kHistoryData, "historyRecord")) {
            continue;
        }
        // Records past the limit are dropped whole, so their mass, sums and names do not reach the
        // item either.
        if (answer.item.history.operations.size() >= kMaxOperations) {
            answer.item.history.truncated = true;
            break;
        }
        readHistoryRecord(record, answer.item);
    }
    return answer;
}

PaymentAnswer readPostalOrderEvents(std::string_view body) {
    PaymentAnswer answer;
    std::optional<xml::Document> document;
    const xmlNode* soapBody = openBody(body, kSoap12, document, answer.fault);
    if (!soapBody) {
        return answer;
    }
    const xmlNode* response = child(soapBody, kOperationHistory, "PostalOrderEventsForMailResponse");
    if (!response) {
        answer.fault = unreadable();
        return answer;
    }
    // The documentation spells the output element so; the correct spelling is taken as well.
    const xmlNode* output = child(response, kOrderData, "PostalOrderEventsForMaiOutput");
    if (!output) {
        output = child(response, kOrderData, "PostalOrderEventsForMailOutput");
    }
    for (const xmlNode* node = xml::firstElement(output); node; node = xml::nextElement(node)) {
        // The event is accepted both unqualified and in the order namespace. Other elements are
        // skipped and do not count towards the limit.
        if (!xml::is(node, {}, "PostalOrderEvent") && !xml::is(node, kOrderData, "PostalOrderEvent")) {
            continue;
        }
        // Events are kept from the start of the answer, so codStateOf chooses among the first
        // kMaxPaymentEvents only.
        if (answer.events.size() >= kMaxPaymentEvents) {
            break;
        }
        PaymentEvent event;
        event.number = attributeOf(node, "Number");
        event.when = isoDateTime(attributeOf(node, "EventDateTime"));
        event.type = smallNumber(attributeOf(node, "EventType"));
        event.name = attributeOf(node, "EventName");
        event.indexTo = attributeOf(node, "IndexTo");
        event.indexEvent = attributeOf(node, "IndexEvent");
        // Not passed through positive, so a sum of 0 is kept as 0 here, unlike the sums of an
        // item.
        event.sumKopecks = xml::number(attributeOf(node, "SumPaymentForward"));
        answer.events.push_back(std::move(event));
    }
    return answer;
}

TicketAnswer readTicket(std::string_view body) {
    TicketAnswer answer;
    std::optional<xml::Document> document;
    const xmlNode* soapBody = openBody(body, kSoap11, document, answer.fault);
    if (!soapBody) {
        return answer;
    }
    const xmlNode* response = child(soapBody, kPostServer, "ticketResponse");
    // The children are unqualified although the response element has a namespace. The error is
    // looked for first, so that its code and words are reported instead of a missing value.
    if (const xmlNode* error = child(response, {}, "error")) {
        answer.fault = batchError(error);
        return answer;
    }
    answer.ticket = textOf(child(response, {}, "value"));
    // A missing response element ends here too, as no text can be found in it. A ticket is
    // therefore never returned together with a fault.
    if (answer.ticket.empty()) {
        answer.fault = unreadable();
    }
    return answer;
}

BatchAnswer readAnswerByTicket(std::string_view body) {
    BatchAnswer answer;
    std::optional<xml::Document> document;
    const xmlNode* soapBody = openBody(body, kSoap11, document, answer.fault, kMaxBatchAnswerBytes);
    if (!soapBody) {
        return answer;
    }
    const xmlNode* response = child(soapBody, kPostServer, "answerByTicketResponse");
    const xmlNode* value = child(response, {}, "value");
    const xmlNode* error = child(response, {}, "error");
    // The error may stand beside value or inside it; the outer one is taken first.
    if (!error) {
        error = child(value, {}, "error");
    }
    if (error) {
        answer.fault = batchError(error);
        return answer;
    }
    // Comes after the error checks because an answer with only an error has no value and must keep
    // the fault it states.
    if (!value) {
        answer.fault = unreadable();
        return answer;
    }
    for (const xmlNode* node = xml::firstElement(value); node; node = xml::nextElement(node)) {
        if (!xml::is(node, kBatchData, "Item")) {
            continue;
        }
        if (answer.items.size() >= kMaxItems) {
            answer.truncated = true;
            break;
        }
        // A fault of one item stays in that item and leaves answer.fault alone, so one unknown
        // barcode does not spoil the others.
        answer.items.push_back(readBatchItem(node));
    }
    return answer;
}

std::u16string roublesWords(std::int64_t kopecks) {
    const bool negative = kopecks < 0;
    // Negating the smallest 64-bit value would overflow, so 1 is added before the sign changes and
    // once more in unsigned arithmetic: -5 gives 4, then 5.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(kopecks + 1)) + 1 : static_cast<std::uint64_t>(kopecks);
    std::string whole = std::to_string(magnitude / 100);
    // Works from the right, so an inserted blank never moves the positions still to come:
    // "1234567" gets one at 4 and then at 1, giving "1 234 567". Three digits or fewer stay as
    // they are.
    for (std::size_t at = whole.size(); at > 3; at -= 3) {
        whole.insert(at - 3, " ");
    }
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    // The kopecks are padded to two digits: 234005 becomes "2 340,05" and -5 becomes "-0,05".
    std::string out = (negative ? "-" : "") + whole + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
    return text::fromUtf8(out) + u" руб.";
}

std::u16string massWords(std::int64_t grams) {
    if (grams < 1000) {
        return text::fromUtf8(std::to_string(grams)) + u" г";
    }
    // Rounds to the nearest ten grams, halves upwards: 1515 gives 152 and so "1,52", 1999 gives
    // 200 and so "2,00". The unit is chosen before rounding, so 999 stays in grams.
    const std::int64_t hundredths = (grams + 5) / 10;
    std::string out = std::to_string(hundredths / 100) + ",";
    const auto rest = hundredths % 100;
    // Without the padding 1050 grams, which is 105 hundredths, would read "1,5" instead of "1,05".
    out += (rest < 10 ? "0" : "") + std::to_string(rest);
    return text::fromUtf8(out) + u" кг";
}

history::CodState codStateOf(const ItemAnswer& item, const std::vector<PaymentEvent>& events) {
    history::CodState state;
    // Points into events, which are not assumed to be sorted; null means there are none. An
    // undated event never displaces a dated one, while an undated choice gives way to whatever
    // follows. Given no date, 5 May, no date and 5 May, the fourth is chosen.
    const PaymentEvent* latest = nullptr;
    for (const PaymentEvent& event : events) {
        // The latest by date; of equal dates (or none), the later one.
        if (!latest || !latest->when || (event.when && !(*event.when < *latest->when))) {
            latest = &event;
        }
    }
    // The item's own sum outranks the events. Without it only the latest event is asked: sums are
    // neither added up nor searched for in earlier events.
    if (item.codKopecks) {
        state.amount = roublesWords(*item.codKopecks);
    } else if (latest && latest->sumKopecks) {
        state.amount = roublesWords(*latest->sumKopecks);
    }
    if (latest) {
        state.state = latest->name;
        if (latest->when) {
            // Ten units are the length of a date such as "09.07.2015", so the time of day is left
            // out.
            state.state.append(u" ").append(history::formatDateTime(*latest->when).substr(0, 10));
        }
    }
    return state;
}

} // namespace api
