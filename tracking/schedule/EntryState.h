#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/ItemRecord.h"

namespace schedule {

using store::UnixSeconds;

// What the schedule needs to know of an entry from its item's record.
struct EntryState {
    // Nothing more is to happen to the item: the latest successful search gave it a final status. An item
    // never searched successfully is not final, whatever a failed search left.
    bool final = false;
    // When the last search of the item ended, successful or not; none before any.
    std::optional<UnixSeconds> lastEnded;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

EntryState entryState(const store::ItemRecord& record);

// The keys to search when the program starts: every kept entry's key (its identifier trimmed), in the
// list's order, but those whose record says they are final. records: what the store found of them, in
// any order; an entry it does not know is searched.
std::vector<std::u16string> searchesAtStart(const std::vector<std::u16string>& kept,
                                            const std::vector<store::ItemRecord>& records);

} // namespace schedule
