/*
 * Builds the SOAP requests of the tracking API as ready HTTP parts: path, content type, SOAPAction
 * and body. Single access requests use a SOAP 1.2 envelope and go through single; batch requests
 * use SOAP 1.1 and go through batch. The bodies are put together as text, so each value from
 * outside passes through escapeXml, which also converts it from UTF-16 to UTF-8. An opening and
 * its closing constant are separate strings and have to be changed together.
 */
#include "api/ApiRequests.h"

#include <cstdint>

namespace api {
namespace {

// SOAP 1.2 names the action in the Content-Type; SOAP 1.1 in the SOAPAction field.
constexpr std::string_view kSoap12Type = "application/soap+xml;charset=UTF-8;action=\"";
constexpr std::string_view kSoap11Type = "text/xml;charset=UTF-8";

// The single access envelope's opening, as the documentation's examples write it; extra names the
// namespace of PostalOrderEventsForMailInput where it is needed.
std::string singleEnvelopeOpening(std::string_view extra) {
    // Both SOAP namespaces are declared: soap (1.2) for the envelope itself and soapenv (1.1) for
    // the mustUnderstand attribute in authorizationHeader. Without the second, that prefix would
    // be unbound and the XML invalid.
    std::string out = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                      "xmlns:oper=\"http://russianpost.org/operationhistory\" "
                      "xmlns:data=\"http://russianpost.org/operationhistory/data\" "
                      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"";
    // extra lands straight after the last attribute, so it must begin with a space and be a whole
    // attribute, or be empty.
    out += extra;
    out += ">\r\n   <soap:Header/>\r\n   <soap:Body>\r\n";
    return out;
}

constexpr std::string_view kSingleEnvelopeClosing = "   </soap:Body>\r\n</soap:Envelope>\r\n";

std::string authorizationHeader(const ApiAccess& access, std::string_view indent) {
    std::string out;
    // Despite its name, this element goes inside the operation's element in the Body; the
    // envelope's own Header stays empty. indent affects the layout alone.
    out.append(indent).append("<data:AuthorizationHeader soapenv:mustUnderstand=\"1\">\r\n");
    out.append(indent).append("   <data:login>").append(escapeXml(access.login)).append("</data:login>\r\n");
    out.append(indent)
        .append("   <data:password>")
        .append(escapeXml(access.password))
        .append("</data:password>\r\n");
    out.append(indent).append("</data:AuthorizationHeader>\r\n");
    return out;
}

WireRequest single(std::string_view action, std::string body) {
    // kSoap12Type ends inside an open quote, and the quote added here closes it: the result ends
    // in action="getOperationHistory". soapAction stays empty, which tells ApiClient to send no
    // such field.
    return {
        std::string(kSinglePath), std::string(kSoap12Type) + std::string(action) + "\"", {}, std::move(body)};
}

WireRequest batch(std::string_view action, std::string body) {
    // The quotes are part of the value: SOAP 1.1 has the action sent as a quoted string, so
    // getTicket goes out with quotes around it.
    return {std::string(kBatchPath), std::string(kSoap11Type), "\"" + std::string(action) + "\"",
            std::move(body)};
}

constexpr std::string_view kBatchEnvelopeClosing = "   </soapenv:Body>\r\n</soapenv:Envelope>\r\n";

// Whether XML 1.0 can carry the code point.
bool allowedInXml(char32_t c) {
    // Leaves out most control characters, the surrogates D800 to DFFF, and FFFE and FFFF. A
    // document holding one of these is not well-formed, and a parser must reject it whole.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that allowedInXml has accepted, as surrogates and values above 10FFFF are
// not checked here. For example "о", U+043E, takes the two-byte branch: 0xC0 | 0x10 gives D0 and
// 0x80 | 0x3E gives BE.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// Works by code point, not by UTF-16 unit, so that characters beyond FFFF become one four-byte
// sequence and not two broken ones.
std::string escapeXml(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The step
            // of i then skips the low half. A surrogate without its partner stays as it is and is
            // dropped by the check below.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        switch (c) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        // Quotes matter because barcodes are also written into attributes: a raw one would end the
        // Barcode value early.
        case U'"':
            out += "&quot;";
            break;
        case U'\'':
            out += "&apos;";
            break;
        default:
            // A character XML cannot carry is left out without notice, so the text sent may be
            // shorter than the text given.
            if (allowedInXml(c)) {
                appendUtf8(out, c);
            }
        }
    }
    return out;
}

WireRequest operationHistoryRequest(std::u16string_view barcode, const ApiAccess& access) {
    std::string body = singleEnvelopeOpening({});
    body += "      <oper:getOperationHistory>\r\n"
            "         <data:OperationHistoryRequest>\r\n"
            "            <data:Barcode>";
    body += escapeXml(barcode);
    body += "</data:Barcode>\r\n"
            "            <data:MessageType>0</data:MessageType>\r\n"
            "            <data:Language>RUS</data:Language>\r\n"
            "         </data:OperationHistoryRequest>\r\n";
    // In this request the credentials follow the query element; in postalOrderEventsRequest they
    // come before it.
    body += authorizationHeader(access, "         ");
    body += "      </oper:getOperationHistory>\r\n";
    body += kSingleEnvelopeClosing;
    return single("getOperationHistory", std::move(body));
}

WireRequest postalOrderEventsRequest(std::u16string_view barcode, const ApiAccess& access) {
    std::string body =
        singleEnvelopeOpening(" xmlns:data1=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\"");
    body += "      <oper:PostalOrderEventsForMail>\r\n";
    body += authorizationHeader(access, "         ");
    body += "         <data1:PostalOrderEventsForMailInput Barcode=\"";
    body += escapeXml(barcode);
    body += "\" Language=\"RUS\"/>\r\n"
            "      </oper:PostalOrderEventsForMail>\r\n";
    body += kSingleEnvelopeClosing;
    return single("PostalOrderEventsForMail", std::move(body));
}

WireRequest ticketRequest(const std::vector<std::u16string>& barcodes, const ApiAccess& access) {
    std::string body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "xmlns:pos=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:fcl=\"http://fclient.russianpost.org\">\r\n"
                       "   <soapenv:Header/>\r\n"
                       "   <soapenv:Body>\r\n"
                       "      <pos:ticketRequest>\r\n"
                       "         <request>\r\n";
    // Nothing here limits the number of items, and an empty list would give an empty request
    // element; ApiClient's ticket checks both bounds before calling.
    for (const auto& barcode : barcodes) {
        body += "            <fcl:Item Barcode=\"";
        body += escapeXml(barcode);
        body += "\"/>\r\n";
    }
    body += "         </request>\r\n"
            "         <login>";
    // Batch access takes the login and password as plain elements after the request, not in an
    // AuthorizationHeader.
    body += escapeXml(access.login);
    body += "</login>\r\n"
            "         <password>";
    body += escapeXml(access.password);
    body += "</password>\r\n"
            "         <language>RUS</language>\r\n"
            "      </pos:ticketRequest>\r\n";
    body += kBatchEnvelopeClosing;
    return batch("getTicket", std::move(body));
}

// Asks for the answer to a ticket obtained earlier with ticketRequest. No item is named here, so
// the caller has to keep the barcodes to match them with the answer, as outcomesOf does.
WireRequest answerByTicketRequest(std::u16string_view ticket, const ApiAccess& access) {
    std::string body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "xmlns:pos=\"http://fclient.russianpost.org/postserver\">\r\n"
                       "   <soapenv:Header/>\r\n"
                       "   <soapenv:Body>\r\n"
                       "      <pos:answerByTicketRequest>\r\n"
                       "         <ticket>";
    body += escapeXml(ticket);
    body += "</ticket>\r\n"
            "         <login>";
    body += escapeXml(access.login);
    body += "</login>\r\n"
            "         <password>";
    body += escapeXml(access.password);
    body += "</password>\r\n"
            "      </pos:answerByTicketRequest>\r\n";
    body += kBatchEnvelopeClosing;
    return batch("getResponseByTicket", std::move(body));
}

} // namespace api
