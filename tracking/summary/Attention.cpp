#include "summary/Attention.h"

#include <array>

#include "history/CodPayment.h"
#include "history/Folding.h"
#include "text/TextRules.h"

namespace summary {

using history::ItemStatus;

namespace {

// How the site says that the post office's storage period is over, in the latest operation or its
// attribute.
constexpr std::array<std::u16string_view, 3> kStorageOver{u"истек срок хранения", u"истечение срока хранения",
                                                          u"срок хранения истек"};

bool storagePeriodOver(const history::Operation& latest) {
    const std::u16string folded = history::foldForMatching(latest.operation + u" " + latest.attribute);
    for (const auto words : kStorageOver) {
        if (text::contains(folded, words)) {
            return true;
        }
    }
    return false;
}

} // namespace

Attention attentionOf(const SummaryEntry& entry, const history::DateTime& now, int stuckDays) {
    switch (entry.status) {
    case ItemStatus::notDelivered:
        return Attention::notDelivered;
    case ItemStatus::returning:
        // Also when its storage ran out: the return is what happens to it now.
        return Attention::returning;
    case ItemStatus::lost:
        return Attention::lost;
    default:
        break;
    }
    // Only while it waits at its post office: a later delivery or return says more than the storage did.
    if (entry.status == ItemStatus::awaitingRecipient && entry.latest && storagePeriodOver(*entry.latest)) {
        return Attention::storageExpired;
    }
    if (readEntryStatus(entry, now, stuckDays).daysWithoutMovement) {
        return Attention::noMovement;
    }
    if (entry.status == ItemStatus::delivered && history::owedToSender(entry.cod)) {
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
        return u"наложенный платёж не выплачен отправителю";
    case Attention::failing:
        return u"поиск не удаётся";
    }
    return u"";
}

} // namespace summary
