/*
 * Folds one ended search into an item's record, and decides whether that record is still new to
 * this desk's user by comparing a text mark of its latest operation with the mark kept when the
 * user last saw it.
 */
#include "store/OutcomeRules.h"

#include <string>

#include "history/ItemStatus.h"
#include "history/OperationCodes.h"
#include "store/StoredOperation.h"

namespace store {

void applyOutcome(ItemRecord& record, const SearchOutcome& outcome, bool broughtNewOperation) {
    record.lastSearchAt = outcome.endedAt;
    if (!outcome.succeeded) {
        record.lastSearchFailed = true;
        record.failureReason = outcome.failureReason;
        return;
    }
    // Must come before lastSuccessAt is set below, or an item's first successful search would
    // already mark it new.
    if (broughtNewOperation && record.lastSuccessAt) {
        record.isNew = true;
    }
    if (const history::Operation* latest = outcome.history.latest()) {
        record.status = history::statusOf(*latest);
        record.latest = *latest;
    } else {
        record.status = history::ItemStatus::noData;
        record.latest.reset();
    }
    record.source = outcome.source;
    record.cod = outcome.cod;
    record.lastSuccessAt = outcome.endedAt;
    record.lastSearchFailed = false;
    record.failureReason.clear();
}

std::u16string seenMark(const ItemRecord& record) {
    if (!record.latest) {
        return {};
    }
    const history::Operation& latest = *record.latest;
    const std::optional<std::int64_t> date = storedDate(latest);
    std::u16string mark;
    // With no stored date, "-" stands in its place, so the mark of an existing operation is never
    // empty.
    for (const char c : date ? std::to_string(*date) : std::string("-")) {
        mark.push_back(static_cast<char16_t>(c));
    }
    // A separator no operation's words hold.
    for (const std::u16string* part : {&latest.operation, &latest.attribute, &latest.index, &latest.place}) {
        mark += u'\x1f';
        mark += *part;
    }
    return mark;
}

void applySeenHere(ItemRecord& shown, const ItemRecord& here) {
    // An empty mark proves nothing seen: without this test it would equal the mark of a record
    // with no latest operation.
    if (shown.isNew && !here.seen.empty() && here.seen == seenMark(shown)) {
        shown.isNew = false;
    }
}

} // namespace store
