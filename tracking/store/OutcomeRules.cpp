#include "store/OutcomeRules.h"

#include "history/ItemStatus.h"

namespace store {

void applyOutcome(ItemRecord& record, const SearchOutcome& outcome, bool broughtNewOperation) {
    record.lastSearchAt = outcome.endedAt;
    if (!outcome.succeeded) {
        record.lastSearchFailed = true;
        record.failureReason = outcome.failureReason;
        return;
    }
    if (broughtNewOperation && record.lastSuccessAt) {
        record.isNew = true;
    }
    if (const history::Operation* latest = outcome.history.latest()) {
        record.status = history::statusOfOperation(latest->operation, latest->attribute);
        record.latest = *latest;
    } else {
        record.status = history::ItemStatus::noData;
        record.latest.reset();
    }
    record.cod = outcome.cod;
    record.lastSuccessAt = outcome.endedAt;
    record.lastSearchFailed = false;
    record.failureReason.clear();
}

} // namespace store
