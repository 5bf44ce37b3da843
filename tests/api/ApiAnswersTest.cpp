// The API's answers read into the core's types: the documentation's examples, every fault, the bounds.

#include <gtest/gtest.h>

#include <string>

#include "api/ApiAnswers.h"

namespace {

using api::FaultKind;

// The single access example of the documentation, one record, with other prefixes than it uses: names
// are matched by their namespace, never by prefix.
constexpr std::string_view kHistory =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
    "<q:getOperationHistoryResponse xmlns:q=\"http://russianpost.org/operationhistory\" "
    "xmlns:d=\"http://russianpost.org/operationhistory/data\"><d:OperationHistoryData>"
    "<d:historyRecord>"
    "<d:AddressParameters><d:DestinationAddress><d:Index>663300</d:Index><d:Description>Норильск Почтамт"
    "</d:Description></d:DestinationAddress><d:OperationAddress><d:Index>111555</d:Index>"
    "<d:Description>Москва  555</d:Description></d:OperationAddress></d:AddressParameters>"
    "<d:FinanceParameters><d:Payment>2500000</d:Payment><d:Value>2500000</d:Value><d:MassRate>152000"
    "</d:MassRate></d:FinanceParameters>"
    "<d:ItemParameters><d:Barcode>EA123456789RU</d:Barcode><d:MailType><d:Id>7</d:Id><d:Name>Отправление EMS"
    "</d:Name></d:MailType><d:MailCtg><d:Id>4</d:Id><d:Name>С объявленной ценностью и наложенным платежом"
    "</d:Name></d:MailCtg><d:Mass>2281</d:Mass></d:ItemParameters>"
    "<d:OperationParameters><d:OperType><d:Id>1</d:Id><d:Name>Прием</d:Name></d:OperType><d:OperAttr>"
    "<d:Id>1</d:Id><d:Name>Единичный</d:Name></d:OperAttr><d:OperDate>2015-07-09T18:08:00.000+03:00"
    "</d:OperDate></d:OperationParameters>"
    "<d:UserParameters><d:Sndr>ИВАНОВ И Н</d:Sndr><d:Rcpn>ПЕТРОВ Н И</d:Rcpn></d:UserParameters>"
    "</d:historyRecord>"
    "<d:historyRecord><d:OperationParameters><d:OperType><d:Id>2</d:Id><d:Name>Вручение</d:Name></d:OperType>"
    "<d:OperAttr><d:Id>1</d:Id><d:Name>Вручение адресату</d:Name></d:OperAttr>"
    "<d:OperDate>2015-07-12T10:00:00.000+07:00</d:OperDate></d:OperationParameters></d:historyRecord>"
    "</d:OperationHistoryData></q:getOperationHistoryResponse></env:Body></env:Envelope>";

// The first record carries address, finance, item, operation and user parameters, the second
// nothing but an operation. The item's values are still expected from the first, so reading a
// later, sparser record must not clear what an earlier one gave.
TEST(ApiAnswers, OperationHistoryKeepsCodesBesideWordsAndTheItemsParameters) {
    const auto answer = api::readOperationHistory(kHistory);
    // ASSERT leaves the test here on a fault, since the rest would only report follow-up errors.
    // The service's text is UTF-16, which the failure message cannot take as it stands, so its
    // units are copied one by one into a narrow string.
    ASSERT_FALSE(answer.fault.failed())
        << std::string(answer.fault.serviceText.begin(), answer.fault.serviceText.end());
    const auto& item = answer.item;
    EXPECT_EQ(item.barcode, u"EA123456789RU");
    // The size has to be certain before the records are indexed: EXPECT would go on after a
    // failure and read past the end.
    ASSERT_EQ(item.history.operations.size(), 2u);
    const auto& first = item.history.operations[0];
    // The codes come from the Id beside each Name: OperType gives typeCode and OperAttr gives
    // attributeCode, apart from the words checked below.
    EXPECT_EQ(first.typeCode, 1);
    EXPECT_EQ(first.attributeCode, 1);
    EXPECT_EQ(first.operation, u"Прием");
    EXPECT_EQ(first.attribute, u"Единичный");
    // The record holds two indexes, and the destination's 663300 comes first. The operation must
    // get the one of its own OperationAddress, 111555.
    EXPECT_EQ(first.index, u"111555");
    // The answer has two spaces between the word and the number; the run is reduced to one.
    EXPECT_EQ(first.place, u"Москва 555");
    // The time is optional, so it is checked before the next line dereferences it.
    ASSERT_TRUE(first.when);
    EXPECT_EQ(history::formatDateTime(*first.when), u"09.07.2015 18:08:00"); // the place's own clock
    EXPECT_EQ(item.history.operations[1].typeCode, 2);
    // The mass is the item's Mass, 2281, and not the MassRate of 152000 that stands earlier in the
    // same record, among the finance parameters.
    EXPECT_EQ(item.massGrams, 2281);
    // Amounts stay whole kopecks as the service sends them: 2500000 is 25 000 roubles.
    EXPECT_EQ(item.codKopecks, 2500000);
    EXPECT_EQ(item.valueKopecks, 2500000);
    EXPECT_EQ(item.mailType, u"Отправление EMS");
    EXPECT_EQ(item.sender, u"ИВАНОВ И Н");
    // From a kilogram up the mass is told in kilograms with two decimals and a comma: 2281 g is
    // 2.281 kg, shown as 2,28. The 281 g below stays in whole grams.
    EXPECT_EQ(api::massWords(*item.massGrams), u"2,28 кг");
    EXPECT_EQ(api::massWords(281), u"281 г");
    // 2340000 kopecks divided by 100 give 23400 roubles; the thousands are set apart by a space,
    // and the kopecks keep two digits even when they are zero.
    EXPECT_EQ(api::roublesWords(2340000), u"23 400,00 руб.");
}

TEST(ApiAnswers, PaymentEventsAndTheCashOnDeliveryState) {
    // The event elements carry no prefix and no default namespace is declared, so they are in no
    // namespace although the elements around them are. Their data is in attributes, not in child
    // elements as in the operation history.
    const auto answer = api::readPostalOrderEvents(
        "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>"
        "<ns7:PostalOrderEventsForMailResponse xmlns:ns7=\"http://russianpost.org/operationhistory\" "
        "xmlns:ns6=\"http://www.russianpost.org/RTM/DataExchangeESPP/"
        "Data\"><ns6:PostalOrderEventsForMaiOutput>"
        "<PostalOrderEvent Number=\"96598\" EventDateTime=\"2015-12-11T15:04:37.000+03:00\" EventType=\"1\" "
        "EventName=\"Приём\" IndexTo=\"141021\" IndexEvent=\"298300\" SumPaymentForward=\"234000\" "
        "CountryEventCode=\"RU\" CountryToCode=\"RU\"/>"
        "<PostalOrderEvent Number=\"96598\" EventDateTime=\"2015-12-12T16:49:13.000+03:00\" EventType=\"3\" "
        "EventName=\"Оплата\" IndexTo=\"141021\" IndexEvent=\"141021\" SumPaymentForward=\"234000\" "
        "CountryEventCode=\"RU\" CountryToCode=\"RU\"/>"
        "</ns6:PostalOrderEventsForMaiOutput></ns7:PostalOrderEventsForMailResponse></S:Body></S:Envelope>");
    ASSERT_FALSE(answer.fault.failed());
    ASSERT_EQ(answer.events.size(), 2u);
    EXPECT_EQ(answer.events[1].type, 3);
    EXPECT_EQ(answer.events[1].sumKopecks, 234000);
    // The first event is the one that tells the two indexes apart: IndexEvent is 298300 and
    // IndexTo 141021, while in the second event both are 141021.
    EXPECT_EQ(answer.events[0].indexEvent, u"298300");
    // The item passed in is empty, so the amount can come only from the events: 234000 kopecks
    // become 2 340,00 roubles. The state joins the name of the last event, which is also the later
    // one, with its date and leaves out the time.
    const auto state = api::codStateOf(api::ItemAnswer{}, answer.events);
    EXPECT_EQ(state.amount, u"2 340,00 руб.");
    EXPECT_EQ(state.state, u"Оплата 12.12.2015");
}

// These are the two steps of batch access, a request that yields a ticket and a later one that
// yields the items. The readers share no state: the ticket read first is not needed to read the
// second answer.
TEST(ApiAnswers, TicketAndItsAnswerWithAnUnknownIdentifier) {
    const auto ticket = api::readTicket(
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
        "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
        "xmlns:ns3=\"http://fclient.russianpost.org\"><value>20150917162048476CLIENTID</value>"
        "</ns2:ticketResponse></S:Body></S:Envelope>");
    EXPECT_EQ(ticket.ticket, u"20150917162048476CLIENTID");
    EXPECT_FALSE(ticket.fault.failed());

    // A batch answer gives operations as attributes, with dates written day first and without an
    // offset, unlike the ISO dates of the single access. The second item has an Error where the
    // first has its operations.
    const auto batch = api::readAnswerByTicket(
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
        "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
        "xmlns:ns3=\"http://fclient.russianpost.org\"><value FileName=\"\" FileTypeID=\"2\" FileNumber=\"1\" "
        "RecipientID=\"1\" DatePreparation=\"17.09.2015 17:20:48\">"
        "<ns3:Item Barcode=\"10725878901235\">"
        "<ns3:Operation OperTypeID=\"1\" OperCtgID=\"1\" OperName=\"Прием\" DateOper=\"12.09.2015 09:26:00\" "
        "IndexOper=\"107258\"/>"
        "<ns3:Operation OperTypeID=\"2\" OperCtgID=\"8\" OperName=\"Вручение\" DateOper=\"16.09.2015 "
        "13:45:00\" "
        "IndexOper=\"130203\"/></ns3:Item>"
        "<ns3:Item Barcode=\"RA123456789RU\"><ns3:Error ErrorTypeID=\"12\" ErrorName=\"Сообщение не "
        "найдено\"/>"
        "</ns3:Item></value></ns2:answerByTicketResponse></S:Body></S:Envelope>");
    // The answer as a whole has no fault although one of its items does: an unknown identifier
    // must not cost the caller the other items.
    ASSERT_FALSE(batch.fault.failed());
    ASSERT_EQ(batch.items.size(), 2u);
    EXPECT_EQ(batch.items[0].barcode, u"10725878901235");
    ASSERT_EQ(batch.items[0].history.operations.size(), 2u);
    const auto& delivered = batch.items[0].history.operations[1];
    EXPECT_EQ(delivered.typeCode, 2);
    // OperCtgID takes the place that the OperAttr Id has in the single access, so both ways of
    // asking fill the same attributeCode.
    EXPECT_EQ(delivered.attributeCode, 8);
    EXPECT_EQ(delivered.index, u"130203");
    // The expected text equals the DateOper attribute, so the time goes through parsing and
    // formatting with no shift.
    EXPECT_EQ(history::formatDateTime(*delivered.when), u"16.09.2015 13:45:00");
    // The item's error is put on the item itself, with the service's number 12 kept beside the
    // kind. The item stays in the list under its barcode, with an empty history.
    EXPECT_EQ(batch.items[1].fault.kind, FaultKind::unknownIdentifier);
    EXPECT_EQ(batch.items[1].fault.code, 12);
    EXPECT_TRUE(batch.items[1].history.operations.empty());
}

// Builds a SOAP 1.2 fault. The detail argument becomes the name of the element inside Detail, and
// the words go both there and into the Reason. Nothing is escaped, so the words must hold no
// markup characters or the answer stops being XML.
std::string soap12Fault(std::string_view detail, std::string_view words) {
    return "<S:Envelope "
           "xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body><S:Fault><S:Code><S:Value>"
           "S:Receiver</S:Value></S:Code><S:Reason><S:Text xml:lang=\"ru\">" +
           std::string(words) + "</S:Text></S:Reason><S:Detail><ns3:" + std::string(detail) +
           " xmlns:ns3=\"http://russianpost.org/operationhistory/data\">" + std::string(words) +
           "</ns3:" + std::string(detail) + "></S:Detail></S:Fault></S:Body></S:Envelope>";
}

// Builds a SOAP 1.1 answer whose response element, named by the argument, holds an error instead
// of a value. ErrorName is the same for every code, so a reader can tell the kinds apart only by
// ErrorTypeID.
std::string ticketError(std::string_view response, int code) {
    return "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><ns2:" +
           std::string(response) +
           " xmlns:ns2=\"http://fclient.russianpost.org/postserver\"><error ErrorTypeID=\"" +
           std::to_string(code) + "\" ErrorName=\"text\"/></ns2:" + std::string(response) +
           "></S:Body></S:Envelope>";
}

TEST(ApiAnswers, EveryFaultIsReadAsItsKind) {
    struct Case {
        const char* name;
        FaultKind kind;
        // Filled while the table is built, so all the readers have run before the first
        // comparison.
        FaultKind got;
    };
    // In the single access the element's name is not enough: AuthorizationFault is authorization
    // or limit, and OperationHistoryFault unknownIdentifier or other, depending on the words.
    // Ticket errors go by number, for example 3 for authorization and 18 for limit. What is not
    // the expected answer ends as other; this holds even for a ticket error with code 3 given to
    // the history reader, which must not take it for an authorization fault.
    const Case cases[] = {
        {"single: authorization", FaultKind::authorization,
         api::readOperationHistory(soap12Fault("AuthorizationFault", "Ошибка авторизации")).fault.kind},
        {"single: daily limit", FaultKind::limit,
         api::readOperationHistory(soap12Fault("AuthorizationFault", "Превышен суточный лимит запросов"))
             .fault.kind},
        {"single: unknown identifier", FaultKind::unknownIdentifier,
         api::readOperationHistory(soap12Fault("OperationHistoryFault", "Отправление не найдено"))
             .fault.kind},
        {"single: another error", FaultKind::other,
         api::readOperationHistory(soap12Fault("OperationHistoryFault", "Внутренняя ошибка")).fault.kind},
        {"single: language", FaultKind::other,
         api::readOperationHistory(soap12Fault("LanguageFault", "Заданный язык не поддерживается"))
             .fault.kind},
        {"payments: authorization", FaultKind::authorization,
         api::readPostalOrderEvents(soap12Fault("AuthorizationFault", "Ошибка авторизации")).fault.kind},
        {"ticket: format", FaultKind::other, api::readTicket(ticketError("ticketResponse", 2)).fault.kind},
        {"ticket: authorization", FaultKind::authorization,
         api::readTicket(ticketError("ticketResponse", 3)).fault.kind},
        {"ticket: internal", FaultKind::other, api::readTicket(ticketError("ticketResponse", 16)).fault.kind},
        {"ticket: too many", FaultKind::limit, api::readTicket(ticketError("ticketResponse", 18)).fault.kind},
        {"answer: authorization", FaultKind::authorization,
         api::readAnswerByTicket(ticketError("answerByTicketResponse", 3)).fault.kind},
        {"answer: not ready", FaultKind::ticketNotReady,
         api::readAnswerByTicket(ticketError("answerByTicketResponse", 6)).fault.kind},
        {"answer: expired", FaultKind::ticketExpired,
         api::readAnswerByTicket(ticketError("answerByTicketResponse", 17)).fault.kind},
        {"batch: a SOAP 1.1 fault", FaultKind::other,
         api::readTicket("<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><S:Fault>"
                         "<faultcode>S:Server</faultcode><faultstring>boom</faultstring></S:Fault></S:Body>"
                         "</S:Envelope>")
             .fault.kind},
        {"not XML", FaultKind::other, api::readOperationHistory("<html><body>502</body>").fault.kind},
        {"another envelope", FaultKind::other,
         api::readOperationHistory(ticketError("ticketResponse", 3)).fault.kind},
        {"empty ticket", FaultKind::other,
         api::readTicket(
             "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
             "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\"><value/>"
             "</ns2:ticketResponse></S:Body></S:Envelope>")
             .fault.kind},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch, and the name tells which row
        // failed.
        EXPECT_EQ(c.got, c.kind) << c.name;
    }
}

TEST(ApiAnswers, FaultWordsAreRussianWithTheServicesOwnBeside) {
    // The service's text says the same as the kind's own words, so the result holds the sentence
    // once, with no brackets after it.
    const api::Fault fault{FaultKind::ticketNotReady, 6, u"Ответ по билету ещё не готов"};
    EXPECT_EQ(fault.words(), u"Ответ по билету ещё не готов");
    // Here the service's text differs from the kind's words and follows them in brackets. The
    // missing code does not matter to the wording.
    const api::Fault limit{FaultKind::limit, std::nullopt, u"Превышен суточный лимит запросов"};
    EXPECT_EQ(limit.words(), u"Превышен лимит доступа к API (Превышен суточный лимит запросов)");
    // A kind added to the enumeration has to be added to this list too, as the loop does not find
    // it by itself.
    for (const auto kind : {FaultKind::authorization, FaultKind::limit, FaultKind::unknownIdentifier,
                            FaultKind::ticketNotReady, FaultKind::ticketExpired, FaultKind::other}) {
        EXPECT_FALSE(api::faultKindWords(kind).empty());
    }
}

TEST(ApiAnswers, OutsideInputIsBounded) {
    // An internal subset with an entity is refused before libxml2 sees it, expanded or not.
    const std::string withEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE S:Envelope [<!ENTITY x \"xxxxxxxxxxxxxxxx\">]>"
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
        "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\"><value>&x;</value>"
        "</ns2:ticketResponse></S:Body></S:Envelope>";
    EXPECT_EQ(api::readTicket(withEntity).fault.kind, FaultKind::other);
    // The kind alone would not show that nothing was taken over from the entity; the ticket has to
    // stay empty as well.
    EXPECT_TRUE(api::readTicket(withEntity).ticket.empty());

    // The ticket's text nested in elements: read at a small depth, refused past the bound.
    const auto nested = [](int depth) {
        std::string out =
            "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
            "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\"><value>";
        // As many elements are closed below as are opened here, so the text stays well formed and
        // depth is the only thing that varies. Four elements already stand around them: Envelope,
        // Body, ticketResponse and value.
        for (int i = 0; i < depth; ++i) {
            out += "<a>";
        }
        out += "T";
        for (int i = 0; i < depth; ++i) {
            out += "</a>";
        }
        return out + "</value></ns2:ticketResponse></S:Body></S:Envelope>";
    };
    // The T sits ten elements below value and is still found, so the text is gathered from
    // descendants and not just from direct children.
    EXPECT_EQ(api::readTicket(nested(10)).ticket, u"T");
    // With the four outer elements the T lies deeper than kMaxDepth, whichever way the outermost
    // level is counted.
    EXPECT_EQ(api::readTicket(nested(api::kMaxDepth)).fault.kind, FaultKind::other);

    // One byte over the bound is refused. The batch reader is tried with a bound of its own,
    // kMaxBatchAnswerBytes, on the next line.
    EXPECT_EQ(api::readTicket(std::string(api::kMaxAnswerBytes + 1, ' ')).fault.kind, FaultKind::other);
    EXPECT_EQ(api::readAnswerByTicket(std::string(api::kMaxBatchAnswerBytes + 1, ' ')).fault.kind,
              FaultKind::other);

    // More items than a ticket holds: the first kMaxItems are read, and the answer says it was cut.
    std::string many = "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
                       "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:ns3=\"http://fclient.russianpost.org\"><value>";
    for (std::size_t i = 0; i < api::kMaxItems + 5; ++i) {
        // Counting up from 100000000 keeps the number at nine digits, so the barcodes are distinct
        // and of the usual 13 characters: RA100000000RU, RA100000001RU and so on.
        many += "<ns3:Item Barcode=\"RA" + std::to_string(100000000 + i) + "RU\"/>";
    }
    many += "</value></ns2:answerByTicketResponse></S:Body></S:Envelope>";
    const auto batch = api::readAnswerByTicket(many);
    EXPECT_EQ(batch.items.size(), api::kMaxItems);
    // The five surplus items are dropped, and this flag is what tells a caller that the list is
    // not the whole answer.
    EXPECT_TRUE(batch.truncated);

    // A long text is cut to what the store keeps.
    const auto longName =
        api::readTicket("<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
                        "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\">"
                        "<value>" +
                        std::string(5000, 'T') + "</value></ns2:ticketResponse></S:Body></S:Envelope>");
    // The length is counted in UTF-16 units, and each T is one unit. The 5000 in the input has to
    // stay above kMaxTextUnits: if the bound is raised past it, nothing is cut and the sizes no
    // longer match.
    EXPECT_EQ(longName.ticket.size(), api::kMaxTextUnits);
}

} // namespace
