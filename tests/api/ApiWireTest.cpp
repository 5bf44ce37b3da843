// The API's requests byte for byte, as a recording server receives them from the client.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingServer.h"
#include "api/ApiClient.h"

namespace {

// Content-Length is taken from the body's size in bytes, not letters, which matters for Cyrillic
// text in UTF-8. The connection is kept alive, so this length is what tells the client where the
// reply ends.
std::string answer(std::string_view type, std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A well-formed answer with no record in it: neither an operation nor a payment, so nothing leads
// the client to a second request. The prefixes ns3 and ns7 are declared here, while another answer
// below uses d and a for the same namespaces, so the client cannot rely on fixed prefixes.
constexpr std::string_view kEmptyHistory =
    "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>"
    "<ns7:getOperationHistoryResponse xmlns:ns3=\"http://russianpost.org/operationhistory/data\" "
    "xmlns:ns7=\"http://russianpost.org/operationhistory\"><ns3:OperationHistoryData/>"
    "</ns7:getOperationHistoryResponse></S:Body></S:Envelope>";

// The head of a request as the client sends it; {HOST}, {LENGTH} filled in.
std::string head(std::string_view path, std::string_view typeAndAction, const std::string& host,
                 std::size_t length) {
    // The order and spelling of the headers are part of what is compared. typeAndAction must end
    // with its own line break, because Content-Length is joined directly to it.
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\n" + std::string(typeAndAction) +
           "Content-Length: " + std::to_string(length) +
           "\r\nAccept: application/soap+xml, text/xml\r\nUser-Agent: rpo-tracker\r\nConnection: "
           "keep-alive\r\n\r\n";
}

// The password holds all five characters that XML reserves: both angle brackets, the ampersand,
// the double quote and the apostrophe. Each request body below therefore also shows how they are
// escaped.
api::ApiEndpoint endpointOf(const RecordingServer& server) {
    api::ApiEndpoint endpoint;
    const std::string host = server.host();
    endpoint.host = u"http://" + std::u16string(host.begin(), host.end());
    endpoint.access = {u"my_login", u"pa<s>&\"word'"};
    return endpoint;
}

// Checks the single-access request whole, head and body, so a changed space, indent or header
// order fails it as surely as a wrong value.
TEST(ApiWire, GetOperationHistoryGoesAsTheDocumentationWritesIt) {
    RecordingServer server;
    // The reply has to be scripted before the client calls, since the call waits for it.
    server.script(answer("application/soap+xml;charset=utf-8", kEmptyHistory));
    api::ApiClient client(endpointOf(server));
    const auto call = client.getOperationHistory(u"RA644000001RU");
    ASSERT_TRUE(call.transport.ok) << std::string(call.transport.errorText.begin(),
                                                  call.transport.errorText.end());

    // Lines end in CR LF and the indents are spaces. The size of this text also gives the expected
    // Content-Length, so a change here moves the head along with it.
    const std::string body = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:oper=\"http://russianpost.org/operationhistory\" "
                             "xmlns:data=\"http://russianpost.org/operationhistory/data\" "
                             "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                             "   <soap:Header/>\r\n"
                             "   <soap:Body>\r\n"
                             "      <oper:getOperationHistory>\r\n"
                             "         <data:OperationHistoryRequest>\r\n"
                             "            <data:Barcode>RA644000001RU</data:Barcode>\r\n"
                             "            <data:MessageType>0</data:MessageType>\r\n"
                             "            <data:Language>RUS</data:Language>\r\n"
                             "         </data:OperationHistoryRequest>\r\n"
                             "         <data:AuthorizationHeader soapenv:mustUnderstand=\"1\">\r\n"
                             "            <data:login>my_login</data:login>\r\n"
                             "            <data:password>pa&lt;s&gt;&amp;&quot;word&apos;</data:password>\r\n"
                             "         </data:AuthorizationHeader>\r\n"
                             "      </oper:getOperationHistory>\r\n"
                             "   </soap:Body>\r\n"
                             "</soap:Envelope>\r\n";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes,
              head("/rtm34",
                   "Content-Type: application/soap+xml;charset=UTF-8;action=\"getOperationHistory\"\r\n",
                   server.host(), body.size()) +
                  body);
    // The client's own count must agree with what the server recorded.
    EXPECT_EQ(client.requestsSent(), 1);
    EXPECT_FALSE(call.paymentsAsked); // no cash on delivery, no second request
}

// One call to getOperationHistory sends both requests: the payment in the first answer makes the
// client ask for the postal order events of the same barcode.
TEST(ApiWire, PostalOrderEventsFollowOnlyForCashOnDelivery) {
    RecordingServer server;
    // Replies are given in the order they are scripted, so the history comes first. Its single
    // record carries nothing but a payment of 234000, which shows that the sum alone sets off the
    // second request.
    server.script(
        answer("application/soap+xml",
               "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>"
               "<a:getOperationHistoryResponse xmlns:a=\"http://russianpost.org/operationhistory\" "
               "xmlns:d=\"http://russianpost.org/operationhistory/data\"><d:OperationHistoryData>"
               "<d:historyRecord><d:FinanceParameters><d:Payment>234000</d:Payment></d:FinanceParameters>"
               "</d:historyRecord></d:OperationHistoryData></a:getOperationHistoryResponse>"
               "</S:Body></S:Envelope>"));
    // An output element without events: the payments count as asked for and not failed, only
    // empty.
    server.script(
        answer("application/soap+xml",
               "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>"
               "<ns7:PostalOrderEventsForMailResponse xmlns:ns7=\"http://russianpost.org/operationhistory\" "
               "xmlns:ns6=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\">"
               "<ns6:PostalOrderEventsForMaiOutput/></ns7:PostalOrderEventsForMailResponse>"
               "</S:Body></S:Envelope>"));
    api::ApiClient client(endpointOf(server));
    const auto call = client.getOperationHistory(u"14102192069353");
    ASSERT_TRUE(call.paymentsAsked);
    EXPECT_FALSE(call.payments.fault.failed());

    // Differs from the history request in two ways: the envelope declares a fifth namespace,
    // data1, and the authorization header stands before the input instead of after it. The barcode
    // and language are attributes here, not elements.
    const std::string body =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:oper=\"http://russianpost.org/operationhistory\" "
        "xmlns:data=\"http://russianpost.org/operationhistory/data\" "
        "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:data1=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\">\r\n"
        "   <soap:Header/>\r\n"
        "   <soap:Body>\r\n"
        "      <oper:PostalOrderEventsForMail>\r\n"
        "         <data:AuthorizationHeader soapenv:mustUnderstand=\"1\">\r\n"
        "            <data:login>my_login</data:login>\r\n"
        "            <data:password>pa&lt;s&gt;&amp;&quot;word&apos;</data:password>\r\n"
        "         </data:AuthorizationHeader>\r\n"
        "         <data1:PostalOrderEventsForMailInput Barcode=\"14102192069353\" Language=\"RUS\"/>\r\n"
        "      </oper:PostalOrderEventsForMail>\r\n"
        "   </soap:Body>\r\n"
        "</soap:Envelope>\r\n";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests go to the same path; the action inside Content-Type is what names the second
    // operation.
    EXPECT_EQ(requests[1].bytes,
              head("/rtm34",
                   "Content-Type: application/soap+xml;charset=UTF-8;action=\"PostalOrderEventsForMail\"\r\n",
                   server.host(), body.size()) +
                  body);
    EXPECT_EQ(client.requestsSent(), 2);
}

// Batch access speaks SOAP 1.1, where the type is text/xml and the action has a header of its own,
// SOAPAction. Single access above uses SOAP 1.2, which puts the action inside Content-Type.
TEST(ApiWire, GetTicketAndGetResponseByTicketGoAsSoap11) {
    RecordingServer server;
    server.script(
        answer("text/xml;charset=utf-8",
               "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
               "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\">"
               "<value>20150917162048476MY_LOGIN</value></ns2:ticketResponse></S:Body></S:Envelope>"));
    server.script(
        answer("text/xml;charset=utf-8",
               "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
               "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\">"
               "<value/></ns2:answerByTicketResponse></S:Body></S:Envelope>"));
    api::ApiClient client(endpointOf(server));
    // The angle bracket in the second barcode shows that attribute values are escaped as well as
    // element text; unescaped, it would make the request malformed XML.
    const auto ticket = client.getTicket({u"RA123456788RU", u"RA12345678<RU"});
    // Stops the test on a mismatch, because this ticket is sent back in the next request and
    // written out in the expected body.
    ASSERT_EQ(ticket.answer.ticket, u"20150917162048476MY_LOGIN");
    const auto batch = client.getResponseByTicket(ticket.answer.ticket);
    // An empty value element is an answer with no items, not a fault.
    EXPECT_FALSE(batch.answer.fault.failed());

    // Items keep the order in which they were given. The barcodes sit in elements with the fcl
    // prefix, while request, login, password and language have no prefix at all.
    const std::string ticketBody =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:pos=\"http://fclient.russianpost.org/postserver\" "
        "xmlns:fcl=\"http://fclient.russianpost.org\">\r\n"
        "   <soapenv:Header/>\r\n"
        "   <soapenv:Body>\r\n"
        "      <pos:ticketRequest>\r\n"
        "         <request>\r\n"
        "            <fcl:Item Barcode=\"RA123456788RU\"/>\r\n"
        "            <fcl:Item Barcode=\"RA12345678&lt;RU\"/>\r\n"
        "         </request>\r\n"
        "         <login>my_login</login>\r\n"
        "         <password>pa&lt;s&gt;&amp;&quot;word&apos;</password>\r\n"
        "         <language>RUS</language>\r\n"
        "      </pos:ticketRequest>\r\n"
        "   </soapenv:Body>\r\n"
        "</soapenv:Envelope>\r\n";
    // Shorter than the ticket request: it declares no fcl namespace, since it names no items, and
    // sends no language.
    const std::string answerBody =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:pos=\"http://fclient.russianpost.org/postserver\">\r\n"
        "   <soapenv:Header/>\r\n"
        "   <soapenv:Body>\r\n"
        "      <pos:answerByTicketRequest>\r\n"
        "         <ticket>20150917162048476MY_LOGIN</ticket>\r\n"
        "         <login>my_login</login>\r\n"
        "         <password>pa&lt;s&gt;&amp;&quot;word&apos;</password>\r\n"
        "      </pos:answerByTicketRequest>\r\n"
        "   </soapenv:Body>\r\n"
        "</soapenv:Envelope>\r\n";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes,
              head("/fc", "Content-Type: text/xml;charset=UTF-8\r\nSOAPAction: \"getTicket\"\r\n",
                   server.host(), ticketBody.size()) +
                  ticketBody);
    EXPECT_EQ(requests[1].bytes,
              head("/fc", "Content-Type: text/xml;charset=UTF-8\r\nSOAPAction: \"getResponseByTicket\"\r\n",
                   server.host(), answerBody.size()) +
                  answerBody);
}

// Sends an answer of the greatest size through the whole path, from the socket to the parsed
// items, to show that batch answers have a higher limit than a page.
TEST(ApiWire, ATicketsAnswerMayBeLargerThanAPage) {
    // 3,000 items of fifteen operations: about 5 MiB, past the body limit of a page.
    std::string items;
    for (int i = 0; i < 3000; ++i) {
        // Starting from 100000000 keeps the number at nine digits for every i, from RA100000000RU
        // to RA100002999RU.
        items += "<ns3:Item Barcode=\"RA" + std::to_string(100000000 + i) + "RU\">";
        for (int k = 0; k < 15; ++k) {
            items += "<ns3:Operation OperTypeID=\"8\" OperCtgID=\"1\" OperName=\"Обработка\" "
                     "DateOper=\"12.09.2015 09:26:00\" IndexOper=\"107258\"/>";
        }
        items += "</ns3:Item>";
    }
    const std::string body =
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
        "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
        "xmlns:ns3=\"http://fclient.russianpost.org\"><value>" +
        items + "</value></ns2:answerByTicketResponse></S:Body></S:Envelope>";
    // Guards the test itself: if the generated items shrank, it would pass without proving
    // anything. An operation takes 125 bytes and the tags of an item 45, so 3000 items of 15
    // operations make 5,760,000 bytes, against the 4,194,304 required here.
    ASSERT_GT(body.size(), std::size_t{4} << 20);
    RecordingServer server;
    server.script(answer("text/xml;charset=utf-8", body));
    api::ApiClient client(endpointOf(server));
    const auto call = client.getResponseByTicket(u"20150917162048476MY_LOGIN");
    ASSERT_TRUE(call.transport.ok);
    EXPECT_FALSE(call.answer.fault.failed());
    // The full count, together with the fifteen operations of the last item, shows that the body
    // was read to its end and not cut at some limit.
    ASSERT_EQ(call.answer.items.size(), 3000u);
    EXPECT_EQ(call.answer.items.back().history.operations.size(), 15u);
}

// The client refuses by itself: the fault is of the same kind as the service's daily limit, but no
// request reaches the server and the counter stays at 0.
TEST(ApiWire, ATicketOfMoreThan3000IsRefusedWithoutSending) {
    RecordingServer server;
    api::ApiClient client(endpointOf(server));
    // One more than 3000, all the same barcode, so it is the length of the list that counts, not
    // the number of different items.
    const auto call = client.getTicket(std::vector<std::u16string>(3001, u"RA123456788RU"));
    EXPECT_EQ(call.answer.fault.kind, api::FaultKind::limit);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(client.requestsSent(), 0);
}

// escapeXml takes UTF-16 and gives UTF-8, so the expected values are written as bytes.
TEST(ApiWire, TextThatXmlCannotCarryIsDroppedAndSurrogatePairsKept) {
    // XML 1.0 forbids the control characters U+0001 and U+0008 even as references, so they can
    // only be left out; tab and line feed are allowed and stay.
    EXPECT_EQ(api::escapeXml(u"a\u0001b\u0008c\td\n"), "ab"
                                                       "c\td\n");
    // The two UTF-16 units D83D and DCE6 must join into one code point, U+1F4E6, and so into one
    // sequence of four bytes. Encoding each unit by itself would give two three-byte sequences,
    // which is not valid UTF-8.
    EXPECT_EQ(api::escapeXml(u"\U0001F4E6"), "\xF0\x9F\x93\xA6");
    // Only the unpaired unit is dropped; the letter after it must not be swallowed as its missing
    // half.
    EXPECT_EQ(api::escapeXml(std::u16string(1, u'\xD800') + u"x"), "x"); // a lone surrogate
    // Cyrillic letters take two bytes each, so four letters give eight: U+0401 becomes D0 81.
    EXPECT_EQ(api::escapeXml(u"Ёлка"), "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0");
}

} // namespace
