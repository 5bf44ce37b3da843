#include "summary/DeliveredRemoval.h"

#include "history/CodPayment.h"

namespace summary {

DeliveredRemoval deliveredRemovalOf(history::ItemStatus status, const history::CodState& cod) {
    switch (status) {
    case history::ItemStatus::delivered:
        return history::owedToSender(cod) ? DeliveredRemoval::keptForCod : DeliveredRemoval::removed;
    case history::ItemStatus::returnedToSender:
        // The addressee never had it, so nothing was paid nor is owed.
        return DeliveredRemoval::removed;
    default:
        return DeliveredRemoval::stays;
    }
}

} // namespace summary
