#pragma once

#include <optional>

#include "history/ItemStatus.h"

namespace history {

// The status an operation puts an item in by its codes, as the operator's dictionary of operation types
// (OperType, OperTypeID) and their attributes (OperAttr, OperCtgID) names them: a code does not change
// when the operation's words do. nullopt for a type the table does not know, which then falls to the
// words rule. An attribute the table does not know for a known type takes the type's status.
std::optional<ItemStatus> statusOfCodes(int type, std::optional<int> attribute);

// The status of one operation: by its codes where it has them and the table knows them, otherwise by
// its words (statusOfOperation). Whoever keeps operations must keep their codes as well, or keep the
// status found beside them (readStatusWithStuckRule): an operation that lost its codes reads by its
// words again.
ItemStatus statusOf(const Operation& operation);

} // namespace history
