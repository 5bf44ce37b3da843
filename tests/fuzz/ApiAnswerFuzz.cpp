// Feeds the API's answer readers arbitrary bodies and checks what they promise of any answer; then
// re-reads the page made of what they read.
// Input: one byte that picks the reader (its value modulo 4: getOperationHistory, PostalOrderEventsForMail,
// getTicket, getResponseByTicket), then the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/ApiAnswers.h"
#include "api/ApiPage.h"
#include "history/ItemHistory.h"
#include "page/ResultPage.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkItem(const api::ItemAnswer& item, const std::vector<api::PaymentEvent>& events) {
    check(item.history.operations.size() <= api::kMaxOperations);
    for (const auto& operation : item.history.operations) {
        check(operation.operation.size() <= api::kMaxTextUnits &&
              operation.place.size() <= api::kMaxTextUnits);
    }
    (void)api::codStateOf(item, events);
    // The page made of the item holds its history table with every operation, read back by the site's
    // history reader.
    const std::u16string answer = api::siteStyleAnswer(item, events);
    if (!item.fault.failed() && !item.history.operations.empty()) {
        check(history::readHistory(ResultBlockOf(answer)).operations.size() ==
              item.history.operations.size());
    }
    check(api::buildApiPage(item, events).ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        const auto answer = api::readOperationHistory(body);
        checkItem(answer.item, {});
        break;
    }
    case 1: {
        const auto answer = api::readPostalOrderEvents(body);
        check(answer.events.size() <= api::kMaxPaymentEvents);
        check(!answer.fault.failed() || answer.events.empty());
        checkItem(api::ItemAnswer{}, answer.events);
        break;
    }
    case 2: {
        const auto answer = api::readTicket(body);
        check(answer.fault.failed() == answer.ticket.empty());
        check(answer.ticket.size() <= api::kMaxTextUnits);
        break;
    }
    default: {
        const auto answer = api::readAnswerByTicket(body);
        check(answer.items.size() <= api::kMaxItems);
        check(!answer.truncated || answer.items.size() == api::kMaxItems);
        check(!answer.fault.failed() || answer.items.empty());
        for (const auto& item : answer.items) {
            checkItem(item, {});
        }
        break;
    }
    }
    return 0;
}
