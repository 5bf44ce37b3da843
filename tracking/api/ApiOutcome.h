#pragma once

#include <string>
#include <vector>

#include "api/ApiAnswers.h"
#include "api/ApiClient.h"
#include "page/ResultPage.h"

namespace api {

// What one item's search through the API comes to, as the job side records it.
struct ItemOutcome {
    // The service answered about the item: its history, or that it knows nothing of it (an answer, as a
    // site's "не найдена" notice is, not a failure).
    bool answered = false;
    // The network or HTTP failed (refused, a time limit, TLS, a 5xx answer without a SOAP fault): to be
    // tried again as the site's failures are. Its words are in fault.serviceText.
    bool transportFailure = false;
    Fault fault; // why it was not answered: a refusal of the service, or the transport's failure
    ItemAnswer item;
    std::vector<PaymentEvent> events;
    history::CodState cod;
    PageResult page; // when answered: the result page, as a site's search gives it

    // One line for the user: the fault's words in Russian, or the transport's failure.
    std::u16string failureWords() const;
};

// The outcome of a single access search.
ItemOutcome outcomeOf(const HistoryCall& call);
// The outcome of one item of a ticket's answer.
ItemOutcome outcomeOf(const ItemAnswer& item);
// The outcome of every item of a ticket's call for the barcodes asked: a refusal of the whole ticket or a
// transport failure comes to each of them; an item the answer lacks is not answered (kind other).
std::vector<ItemOutcome> outcomesOf(const BatchCall& call, const std::vector<std::u16string>& barcodes);

} // namespace api
