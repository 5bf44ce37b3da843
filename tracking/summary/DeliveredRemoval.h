#pragma once

#include "history/ItemHistory.h"
#include "history/ItemStatus.h"

namespace summary {

// What "Убрать вручённые" does with an entry whose item is known so.
enum class DeliveredRemoval {
    stays,      // not delivered nor returned: not the action's business
    removed,    // delivered, or returned to its sender
    keptForCod, // delivered, but its cash on delivery is not yet paid to the sender: the user still has
                // to see it paid (the same rule as Attention::codNotPaid)
};

DeliveredRemoval deliveredRemovalOf(history::ItemStatus status, const history::CodState& cod);

} // namespace summary
