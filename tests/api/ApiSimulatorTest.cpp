// The client against the simulator's API: single and batch access round trips, the pages made of them,
// and each fault the simulator can play.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SiteSimulator.h"
#include "api/ApiClient.h"
#include "api/ApiOutcome.h"
#include "api/ApiPage.h"
#include "history/ItemStatus.h"
#include "page/ResultPage.h"

namespace {

using namespace std::chrono_literals;
using api::FaultKind;

// The simulator takes its options when it is constructed, so a test that needs a limit, a wait or
// a fault changes this copy first.
SimulatorOptions apiOptions() {
    SimulatorOptions options;
    options.api = true;
    return options;
}

// Host bytes are widened one by one, which is right only for ASCII. The default password is the
// one the simulator accepts; any test of a refusal passes another.
api::ApiEndpoint endpointOf(const SiteSimulator& simulator, std::u16string password = u"secret") {
    api::ApiEndpoint endpoint;
    const std::string host = simulator.host();
    endpoint.host = u"http://" + std::u16string(host.begin(), host.end());
    endpoint.access = {u"shop", std::move(password)};
    return endpoint;
}

// Passes midnight of 10 December 2026 as the present moment instead of reading the clock, so the
// same history gives the same status on whichever day the tests run.
history::ItemStatus statusOf(const history::ItemHistory& item) {
    return history::readStatus(item, history::DateTime{2026, 12, 10, 0, 0, 0}).status;
}

// One client call makes both requests here: the history first, then the payment events, because
// the history shows cash on delivery. The simulator's own counters confirm one of each.
TEST(ApiSimulator, SingleAccessGivesTheStoryWithCodesAndItsCashOnDelivery) {
    SiteSimulator simulator(apiOptions());
    api::ApiClient client(endpointOf(simulator));
    // Last digit 0: delivered, and an even digit carries cash on delivery.
    const auto call = client.getOperationHistory(u"RA000000010RU");
    // Transport and fault are checked apart: the first says whether the HTTP exchange went
    // through, the second what the service answered.
    ASSERT_TRUE(call.transport.ok);
    ASSERT_FALSE(call.answer.fault.failed());
    const auto& item = call.answer.item;
    // Must hold before back() is called, which is undefined on an empty vector.
    ASSERT_EQ(item.history.operations.size(), 5u);
    EXPECT_EQ(item.history.operations.back().typeCode, 2);
    EXPECT_EQ(statusOf(item.history), history::ItemStatus::delivered);
    EXPECT_TRUE(item.massGrams);
    ASSERT_TRUE(call.paymentsAsked);
    ASSERT_EQ(call.payments.events.size(), 2u);
    EXPECT_EQ(call.payments.events[1].name, u"Оплата");
    EXPECT_EQ(simulator.apiCalls("getOperationHistory"), 1u);
    EXPECT_EQ(simulator.apiCalls("PostalOrderEventsForMail"), 1u);

    // The page shows the history table, mass and cash on delivery as a site's page would.
    const auto page = api::buildApiPage(item, call.payments.events);
    ASSERT_TRUE(page.ok);
    const std::u16string text = page.page.text();
    EXPECT_EQ(history::readHistory(ResultBlockOf(text)).operations.size(), 5u);
    EXPECT_NE(text.find(u"Вручение адресату"), std::u16string::npos);
    EXPECT_NE(text.find(u"Вес: "), std::u16string::npos);
    const auto cod = history::readCodDetails(text);
    // The state read out of the page's text must equal the one computed straight from the item and
    // its events, so building the page and reading it back loses nothing.
    EXPECT_EQ(cod, api::codStateOf(item, call.payments.events));
    EXPECT_NE(cod.state.find(u"Оплата"), std::u16string::npos);
}

// The digit before RU picks the story: 1 in RA000000011RU ends in a return, 3 in RA000000013RU in
// a failed delivery.
TEST(ApiSimulator, EachEndingReadsAsItsStatusByCodes) {
    SiteSimulator simulator(apiOptions());
    api::ApiClient client(endpointOf(simulator));
    const std::pair<std::u16string, history::ItemStatus> cases[] = {
        {u"RA000000011RU", history::ItemStatus::returnedToSender},
        {u"RA000000012RU", history::ItemStatus::awaitingRecipient},
        {u"RA000000013RU", history::ItemStatus::notDelivered},
        {u"RA000000016RU", history::ItemStatus::lost},
        {u"RA000000015RU", history::ItemStatus::noData},
    };
    for (const auto& [identifier, status] : cases) {
        const auto call = client.getOperationHistory(identifier);
        // Holds for the unknown item too. In single access it comes as a history that reads as
        // noData, without a fault, while a batch answer marks it with unknownIdentifier.
        EXPECT_FALSE(call.answer.fault.failed());
        EXPECT_EQ(statusOf(call.answer.item.history), status)
            << std::string(identifier.begin(), identifier.end());
    }
    // An unknown item's page is the site's notice.
    const auto unknown = client.getOperationHistory(u"RA000000015RU");
    EXPECT_NE(api::buildApiPage(unknown.answer.item, {}).page.text().find(u"не найдена"),
              std::u16string::npos);
}

// Follows a ticket from its request through the not-ready answers to the items, which come in the
// order they were asked for.
TEST(ApiSimulator, BatchAccessGivesEveryItemOfTheTicketOnceItIsReady) {
    SimulatorOptions options = apiOptions();
    // Has to outlast the gap between getTicket and the first getResponseByTicket below, or that
    // request would find the ticket ready and the not-ready check would fail.
    options.apiOptions.ticketWait = 300ms;
    SiteSimulator simulator(options);
    api::ApiClient client(endpointOf(simulator));
    // The fourteen-digit number has no letters, so its very last digit, 1, picks the story:
    // returned to the sender, as for RA000000011RU.
    const auto ticket = client.getTicket({u"RA000000010RU", u"RA000000015RU", u"12345678901231"});
    ASSERT_FALSE(ticket.answer.fault.failed());
    // The ticket ends with the login in capitals: shop becomes SHOP.
    EXPECT_TRUE(ticket.answer.ticket.ends_with(u"SHOP"));

    EXPECT_EQ(client.getResponseByTicket(ticket.answer.ticket).answer.fault.kind, FaultKind::ticketNotReady);
    api::BatchCall ready;
    // Asks again every 50 ms, so a wait of 300 ms takes about six rounds. After 10 seconds the
    // loop ends with the last not-ready answer still in ready, and the assertion below fails
    // instead of the test hanging.
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until;) {
        ready = client.getResponseByTicket(ticket.answer.ticket);
        if (ready.answer.fault.kind != FaultKind::ticketNotReady) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(ready.answer.fault.failed());
    ASSERT_EQ(ready.answer.items.size(), 3u);
    EXPECT_EQ(statusOf(ready.answer.items[0].history), history::ItemStatus::delivered);
    // A fault of one item stays with that item: the answer as a whole has not failed, and its
    // neighbours keep their histories.
    EXPECT_EQ(ready.answer.items[1].fault.kind, FaultKind::unknownIdentifier);
    EXPECT_EQ(statusOf(ready.answer.items[2].history), history::ItemStatus::returnedToSender);
    EXPECT_TRUE(api::buildApiPage(ready.answer.items[0], {}).ok);
}

// Goes through the three ways an item can end: answered, absent from the answer, and failed on the
// way. Only the last sets transportFailure.
TEST(ApiSimulator, OutcomesSayWhatToRecordAndWhatToTryAgain) {
    SiteSimulator simulator(apiOptions());
    api::ApiClient client(endpointOf(simulator));
    const std::vector<std::u16string> asked{u"RA000000010RU", u"RA000000015RU", u"RA000000017RU"};
    // The ticket holds the first two items while asked names three, so the third has nothing to
    // match in the answer.
    const auto ticket = client.getTicket({asked[0], asked[1]});
    // No wait is set in the options here, and the answer is fetched at once; the checks rely on
    // the default leaving a ticket ready immediately.
    const auto outcomes = api::outcomesOf(client.getResponseByTicket(ticket.answer.ticket), asked);
    // Outcomes are counted by the list asked for, not by the items received: two in the ticket,
    // three outcomes.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].answered);
    EXPECT_TRUE(outcomes[0].page.ok);
    EXPECT_TRUE(outcomes[1].answered);  // unknown to the service: an answer, not a failure
    EXPECT_FALSE(outcomes[2].answered); // not in the ticket
    EXPECT_FALSE(outcomes[2].transportFailure);

    const auto single = api::outcomeOf(client.getOperationHistory(u"RA000000010RU"));
    EXPECT_TRUE(single.answered);
    EXPECT_FALSE(single.cod.amount.empty());
    // A refused login leaves the item unanswered, unlike an unknown item, which counts as
    // answered.
    EXPECT_FALSE(api::outcomeOf(api::ApiClient(endpointOf(simulator, u"wrong")).getOperationHistory(asked[0]))
                     .answered);

    // No API there: every item of the ticket failed on the way, to be tried again later.
    api::ApiEndpoint nowhere;
    // Port 1 of the local machine, where normally nothing listens, so the connection fails without
    // a simulator being stopped.
    nowhere.host = u"http://127.0.0.1:1";
    api::ApiClient unreachable(nowhere);
    const auto down = api::outcomesOf(unreachable.getResponseByTicket(u"T"), asked);
    ASSERT_EQ(down.size(), 3u);
    EXPECT_TRUE(down[1].transportFailure);
    // With no answer to read, the barcode can only come from the asked list; without it the caller
    // could not tell which item to try again.
    EXPECT_EQ(down[1].item.barcode, asked[1]);
    EXPECT_FALSE(down[1].failureWords().empty());
    const auto one = api::outcomeOf(unreachable.getOperationHistory(asked[0]));
    EXPECT_TRUE(one.transportFailure);
    EXPECT_EQ(one.item.barcode, asked[0]);
}

// The 5 ms sleep outlasts the 1 ms the ticket is kept. A ticket that was never issued gets the
// same fault, so the client cannot tell the two cases apart.
TEST(ApiSimulator, ATicketKeptPastItsTimeIsExpired) {
    SimulatorOptions options = apiOptions();
    options.apiOptions.ticketKeep = 1ms;
    SiteSimulator simulator(options);
    api::ApiClient client(endpointOf(simulator));
    const auto ticket = client.getTicket({u"RA000000010RU"});
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(client.getResponseByTicket(ticket.answer.ticket).answer.fault.kind, FaultKind::ticketExpired);
    EXPECT_EQ(client.getResponseByTicket(u"20150917162048476NOSUCH").answer.fault.kind,
              FaultKind::ticketExpired);
}

// With a limit of 3, the first item (digit 0, even) takes two requests and the second (digit 1,
// odd) takes one. The count then stands at 3, and the third call is refused at its first request.
TEST(ApiSimulator, TheDailyLimitCountsEveryRequestOfALogin) {
    SimulatorOptions options = apiOptions();
    options.apiOptions.dailyLimit = 3;
    SiteSimulator simulator(options);
    api::ApiClient client(endpointOf(simulator));
    // An item with cash on delivery costs two requests.
    EXPECT_FALSE(client.getOperationHistory(u"RA000000010RU").answer.fault.failed());
    EXPECT_FALSE(client.getOperationHistory(u"RA000000011RU").answer.fault.failed());
    const auto over = client.getOperationHistory(u"RA000000017RU");
    EXPECT_EQ(over.answer.fault.kind, FaultKind::limit);
    EXPECT_TRUE(over.transport.ok); // a refusal of the service, not of the network
    // The service's refusal arrives with HTTP status 500, so the client must read the body of such
    // a reply rather than treat the status as a failure of transport.
    EXPECT_EQ(over.transport.httpStatus, 500);
}

// Plays each fault against single access, the taking of a ticket and the fetching of its answer.
TEST(ApiSimulator, EveryFaultTheSimulatorPlays) {
    struct Case {
        const char* fault;
        std::u16string password;
        FaultKind single;
        FaultKind ticket;
        FaultKind answer; // of a ticket taken before the fault, where the ticket itself succeeds
    };
    // In the last column none means that the answer is not checked, not that it must be free of
    // faults; the limit and internal rows use it.
    const Case cases[] = {
        {"", u"wrong", FaultKind::authorization, FaultKind::authorization, FaultKind::authorization},
        {"authorization", u"secret", FaultKind::authorization, FaultKind::authorization,
         FaultKind::authorization},
        {"limit", u"secret", FaultKind::limit, FaultKind::limit, FaultKind::none},
        {"internal", u"secret", FaultKind::other, FaultKind::other, FaultKind::none},
        {"notready", u"secret", FaultKind::none, FaultKind::none, FaultKind::ticketNotReady},
        {"expired", u"secret", FaultKind::none, FaultKind::none, FaultKind::ticketExpired},
        {"malformed", u"secret", FaultKind::other, FaultKind::other, FaultKind::other},
    };
    // Each row gets its own simulator and client, so no ticket or request count carries over from
    // one fault to the next.
    for (const Case& c : cases) {
        SimulatorOptions options = apiOptions();
        options.apiOptions.fault = c.fault;
        SiteSimulator simulator(options);
        api::ApiClient client(endpointOf(simulator, c.password));
        // An item ending in 1 has no cash on delivery, so this is one request and the fault seen
        // belongs to the history.
        EXPECT_EQ(client.getOperationHistory(u"RA000000011RU").answer.fault.kind, c.single) << c.fault;
        const auto ticket = client.getTicket({u"RA000000011RU"});
        EXPECT_EQ(ticket.answer.fault.kind, c.ticket) << c.fault;
        // Where no ticket was given, a made-up one stands in, so the third request is still sent
        // and its fault can be compared.
        const std::u16string id =
            ticket.answer.fault.failed() ? u"20261201101500000SHOP" : ticket.answer.ticket;
        const auto answer = client.getResponseByTicket(id).answer.fault.kind;
        if (c.answer != FaultKind::none) {
            EXPECT_EQ(answer, c.answer) << c.fault;
        }
    }
}

// With a progress of one hour a fresh simulator shows only the first operation of a story that has
// five in full.
TEST(ApiSimulator, ItemsMoveAsOnTheSitesPagesWithProgress) {
    SimulatorOptions options = apiOptions();
    options.progress = 1h;
    SiteSimulator simulator(options);
    api::ApiClient client(endpointOf(simulator));
    const auto first = client.getOperationHistory(u"RA000000010RU");
    ASSERT_EQ(first.answer.item.history.operations.size(), 1u); // its story has just begun
    EXPECT_EQ(first.answer.item.history.operations[0].typeCode, 1);
    // Accepts both ways of being unpaid: the payments were not asked for, or they were asked for
    // and no event came back.
    EXPECT_FALSE(first.paymentsAsked && !first.payments.events.empty()); // not yet paid
}

} // namespace
