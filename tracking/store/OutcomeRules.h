#pragma once

#include "store/ItemRecord.h"

namespace store {

// What an ended search does to the item's record, whatever keeps it. broughtNewOperation: the search
// succeeded and brought an operation the store did not know before.
//
// A success takes the status, the latest operation and the cash-on-delivery details from the answer
// (an answer without them leaves none), and clears the failure. It makes the item new when it brought
// an operation and the item had a successful search before: the first one only fills the list. A
// failure keeps what the item was known to be and records why.
void applyOutcome(ItemRecord& record, const SearchOutcome& outcome, bool broughtNewOperation);

} // namespace store
