#include "summary/Attention.h"

#include "history/Folding.h"

namespace summary {

using history::ItemStatus;

namespace {

// The operator says so in the attribute of the item's latest operation ("Истёк срок хранения").
bool storagePeriodOver(const history::Operation& latest) {
    return history::holdsWord(latest.attribute, u"истек срок хранения") ||
           history::holdsWord(latest.operation, u"истек срок хранения");
}

// A delivered item's cash on delivery waits for its way back to the sender until the site says it was
// paid to the sender.
bool codOwedToSender(const history::CodState& cod) {
    return cod.known() && !history::holdsWord(cod.state, u"отправител");
}

} // namespace

Attention attentionOf(const SummaryEntry& entry, const history::DateTime& now, int stuckDays) {
    switch (entry.status) {
    case ItemStatus::notDelivered:
        return Attention::notDelivered;
    case ItemStatus::returning:
        return Attention::returning;
    case ItemStatus::lost:
        return Attention::lost;
    default:
        break;
    }
    if (entry.latest && storagePeriodOver(*entry.latest)) {
        return Attention::storageExpired;
    }
    if (readEntryStatus(entry, now, stuckDays).daysWithoutMovement) {
        return Attention::noMovement;
    }
    if (entry.status == ItemStatus::delivered && codOwedToSender(entry.cod)) {
        return Attention::codNotPaid;
    }
    if (entry.lastSearchFailed && entry.failedSearchesInRow >= kFailingSearchesInRow) {
        return Attention::failing;
    }
    return Attention::none;
}

std::u16string_view attentionWords(Attention attention) {
    switch (attention) {
    case Attention::none:
        return u"";
    case Attention::notDelivered:
        return u"не вручено";
    case Attention::storageExpired:
        return u"истёк срок хранения";
    case Attention::returning:
        return u"возвращается";
    case Attention::noMovement:
        return u"нет движения";
    case Attention::lost:
        return u"утрачено";
    case Attention::codNotPaid:
        return u"наложенный платёж не перечислен отправителю";
    case Attention::failing:
        return u"поиск не удаётся";
    }
    return u"";
}

} // namespace summary
