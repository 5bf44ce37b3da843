#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The requests of the operator's tracking API as its public documentation's examples write them (the
// envelopes, namespaces and their prefixes, the order of the elements, the AuthorizationHeader), as the
// exact bytes that go on the wire: single access (SOAP 1.2 at /rtm34: getOperationHistory,
// PostalOrderEventsForMail) and batch access (SOAP 1.1 at /fc: getTicket, getResponseByTicket). Every
// value is escaped for XML.
namespace api {

// The operator's API, as the Host setting of [Api] takes it by default.
inline constexpr std::u16string_view kDefaultHost = u"https://tracking.russianpost.ru";
inline constexpr std::string_view kSinglePath = "/rtm34";
inline constexpr std::string_view kBatchPath = "/fc";
// Identifiers one ticket may ask for.
inline constexpr std::size_t kMaxTicketItems = 3000;

// The login and password of API access (not the business site's).
struct ApiAccess {
    std::u16string login;
    std::u16string password;
};

// One request as it goes on the wire: a POST of body to path on the API's host.
struct WireRequest {
    std::string path;        // kSinglePath or kBatchPath
    std::string contentType; // the Content-Type field's value
    std::string soapAction;  // the SOAPAction field's value (SOAP 1.1); empty: no such field
    std::string body;        // UTF-8
};

// getOperationHistory for one identifier: MessageType 0 (the item itself), Language RUS, the
// AuthorizationHeader with soapenv:mustUnderstand="1".
WireRequest operationHistoryRequest(std::u16string_view barcode, const ApiAccess& access);

// PostalOrderEventsForMail: the cash on delivery's way back to the sender, Language RUS.
WireRequest postalOrderEventsRequest(std::u16string_view barcode, const ApiAccess& access);

// getTicket for up to kMaxTicketItems identifiers (the caller splits longer lists), Language RUS.
WireRequest ticketRequest(const std::vector<std::u16string>& barcodes, const ApiAccess& access);

// getResponseByTicket for a ticket that getTicket gave.
WireRequest answerByTicketRequest(std::u16string_view ticket, const ApiAccess& access);

// UTF-8 of text with & < > " ' escaped, for element text and attribute values alike. Characters that XML
// 1.0 cannot carry (controls other than tab, line feed and carriage return; lone surrogates) are dropped.
std::string escapeXml(std::u16string_view text);

} // namespace api
