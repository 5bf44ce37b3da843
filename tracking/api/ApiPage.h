#pragma once

#include <string>
#include <vector>

#include "api/ApiAnswers.h"
#include "page/ResultPage.h"

namespace api {

// The result page of an item the API searched, made by the page builder from an answer in the site's
// markup (the results block, the history table, mass, cash on delivery and its payment events), so that
// it is written to the scratch folder, shown and printed as a site's page is. An item with a fault gets
// the site's notice with the fault's words.
PageResult buildApiPage(const ItemAnswer& item, const std::vector<PaymentEvent>& events);

// The search answer in the site's markup that buildApiPage hands to the page builder.
std::u16string siteStyleAnswer(const ItemAnswer& item, const std::vector<PaymentEvent>& events);

} // namespace api
