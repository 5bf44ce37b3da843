#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/ItemHistory.h"
#include "store/ItemRecord.h"
#include "store/StoreFailure.h"

namespace store {

// The program's memory of items, behind one interface so that a desk's own file and a shared database
// server serve it alike. Calls come from one thread at a time (the store's worker); implementations need
// not lock. A call whose storage fails throws StoreFailure, and its changes are undone.
class ItemStore {
public:
    virtual ~ItemStore() = default;

    // Records the ended searches in one transaction, in order, and returns one record for each outcome, in
    // the same order: the item's record as it stands after that outcome. A successful search adds the
    // operations not known before (by date, operation, attribute and place; each kept with the time it was
    // first seen) and sets the status, the latest operation and the cash-on-delivery details; a failed one
    // keeps them and records the failure.
    virtual std::vector<ItemRecord> Record(const std::vector<SearchOutcome>& outcomes) = 0;

    // The records of the identifiers that the store knows, in the order asked; unknown ones are left out.
    virtual std::vector<ItemRecord> Find(const std::vector<std::u16string>& identifiers) = 0;

    // Every operation known of the item, in the order first seen (within one search, the table's order).
    virtual std::vector<history::Operation> Operations(std::u16string_view identifier) = 0;

    // The user has seen the item's page: it is no longer new. seen: what the page showed (seenMark), kept
    // as the record's seen mark by a store that keeps one, the item added for it when not known; empty:
    // none, and an unknown item is left unknown.
    virtual void MarkSeen(std::u16string_view identifier, std::u16string_view seen) = 0;

    // Sets the item's note, adding the item when the store does not know it yet (a note may come before
    // any search); an empty note removes the one there is.
    virtual void SetNote(std::u16string_view identifier, std::u16string_view note) = 0;
};

} // namespace store
