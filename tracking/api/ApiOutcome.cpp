/*
 * Converts the client's calls into one ItemOutcome per item. Each outcomeOf and outcomesOf path
 * ends either in failed, which keeps the barcode and the reason, or in answeredWith, which also
 * works out the cash-on-delivery state and builds the result page. Transport failures are checked
 * before the service's own faults, since an answer means nothing without a transport that worked.
 */
#include "api/ApiOutcome.h"

#include <map>
#include <utility>

#include "api/ApiPage.h"

namespace api {
namespace {

ItemOutcome failed(std::u16string barcode, Fault fault, bool transport) {
    ItemOutcome outcome;
    outcome.item.barcode = std::move(barcode);
    outcome.fault = std::move(fault);
    outcome.transportFailure = transport;
    return outcome;
}

ItemOutcome answeredWith(ItemAnswer item, std::vector<PaymentEvent> events) {
    ItemOutcome outcome;
    // An unknown identifier passes on as an answer: outcome.fault stays empty, so failureWords
    // returns nothing, and the page carries the "не найдена" notice from item.fault.
    if (item.fault.failed() && item.fault.kind != FaultKind::unknownIdentifier) {
        return failed(item.barcode, item.fault, false);
    }
    outcome.answered = true;
    // The state and the page are made from item and events before the two are moved into the
    // outcome below; after the moves they would be read empty.
    outcome.cod = codStateOf(item, events);
    outcome.page = buildApiPage(item, events);
    outcome.item = std::move(item);
    outcome.events = std::move(events);
    return outcome;
}

Fault transportFault(const Transport& transport) {
    return {FaultKind::other, std::nullopt, transport.errorText};
}

} // namespace

std::u16string ItemOutcome::failureWords() const {
    // Tested first because a transport failure also has a fault, of kind other, whose words()
    // would blame the API and not the connection.
    if (transportFailure) {
        return u"Нет связи с API отслеживания: " + fault.serviceText;
    }
    return fault.failed() ? fault.words() : std::u16string();
}

ItemOutcome outcomeOf(const HistoryCall& call) {
    if (!call.transport.ok) {
        return failed(call.answer.item.barcode, transportFault(call.transport), true);
    }
    ItemAnswer item = call.answer.item;
    // The call's fault is copied onto the item, since answeredWith looks only at the item's own.
    if (call.answer.fault.failed()) {
        item.fault = call.answer.fault;
    }
    // The payment events are extra: without them the history stands.
    return answeredWith(std::move(item),
                        call.payments.fault.failed() ? std::vector<PaymentEvent>{} : call.payments.events);
}

ItemOutcome outcomeOf(const ItemAnswer& item) {
    return answeredWith(item, {});
}

std::vector<ItemOutcome> outcomesOf(const BatchCall& call, const std::vector<std::u16string>& barcodes) {
    std::vector<ItemOutcome> outcomes;
    outcomes.reserve(barcodes.size());
    if (!call.transport.ok || call.answer.fault.failed()) {
        const bool transport = !call.transport.ok;
        const Fault fault = transport ? transportFault(call.transport) : call.answer.fault;
        for (const auto& barcode : barcodes) {
            outcomes.push_back(failed(barcode, fault, transport));
        }
        return outcomes;
    }
    // The pointers lead into call.answer.items, which outlives the map. emplace keeps the first
    // item when the answer repeats a barcode.
    std::map<std::u16string, const ItemAnswer*> byBarcode;
    for (const ItemAnswer& item : call.answer.items) {
        byBarcode.emplace(item.barcode, &item);
    }
    // Walking the barcodes asked, not the items received, keeps the outcomes in the caller's order
    // and equal in number, repeated barcodes included.
    for (const auto& barcode : barcodes) {
        const auto found = byBarcode.find(barcode);
        outcomes.push_back(
            found == byBarcode.end()
                ? failed(barcode, {FaultKind::other, std::nullopt, u"Ответ по билету без этого отправления"},
                         false)
                : outcomeOf(*found->second));
    }
    return outcomes;
}

} // namespace api
