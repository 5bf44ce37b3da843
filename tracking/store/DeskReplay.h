#pragma once

#include <functional>
#include <vector>

#include "store/DeskJournal.h"
#include "store/StoreFailure.h"

namespace store {

class PgSharedList;
class PgStore;

// One change sent to the database as the desk's user makes it: an add or a removal to the list, a note
// written over whatever note the item has (one of unknown time, kUndated, only over a note of none), an
// ended search recorded.
void sendChange(const DeskChange& change, PgSharedList& list, PgStore& items);

// Sends the journal's changes to the database, in order, as changes meet when a desk comes back: a note
// is written only over a note changed no later than it was typed, and an ended search older than the
// item's last search in the database is dropped. What the server refuses is told (refused) and dropped,
// or the journal would never empty; a lost connection throws, and the journal waits for the next try
// (what was sent already is sent again then, to the same end).
void replayJournal(const std::vector<DeskChange>& journal, PgSharedList& list, PgStore& items,
                   const std::function<void(const StoreFailure&)>& refused);

} // namespace store
