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

// What a record shows of the item for its seen mark: its latest operation, whole. Empty without one.
std::u16string seenMark(const ItemRecord& record);

// "New" is each desk's own: a record from elsewhere (the shared database, whose mark is set by whichever
// desk's search brought an operation) is not new here while its latest operation is the one this desk's
// user saw (here: this desk's own record of the item).
void applySeenHere(ItemRecord& shown, const ItemRecord& here);

} // namespace store
