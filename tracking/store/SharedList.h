#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ItemRecord.h"
#include "store/StoreFailure.h"

namespace store {

// One entry of a list that desks share: the identifier, and the user's note, which lives with the item
// (ItemStore::SetNote) and so stays when the entry is removed.
struct SharedEntry {
    std::u16string identifier;
    std::u16string note;
    // When the note was changed (Unix milliseconds), where a desk's own store knows it: a merge writes it
    // only over an older note.
    std::optional<std::int64_t> noteChangedAt = {};
    friend bool operator==(const SharedEntry&, const SharedEntry&) = default;
};

// A list of identifiers that several desks keep together: any desk adds and removes entries, and each
// claims the entries that fall due before it searches them, so that no two desks search the same entry at
// once. Calls come from one thread at a time; a call whose storage fails throws StoreFailure, and its
// changes are undone.
class SharedList {
public:
    virtual ~SharedList() = default;

    // Every entry, in the list's order.
    virtual std::vector<SharedEntry> Entries() = 0;

    // Adds the identifiers that the list does not hold yet at its end, in the order given; returns how
    // many were added.
    virtual int Add(const std::vector<std::u16string>& identifiers) = 0;

    // Removes the identifiers' entries (the items' histories and notes stay); returns how many went.
    virtual int Remove(const std::vector<std::u16string>& identifiers) = 0;

    // Claims for the desk at most limit entries that are due, and returns them: entries never searched or
    // last searched before dueBefore (the item's last search, whichever desk made it), that no desk holds
    // a claim on, or only one that has run out; never a final item's (delivered, returned, lost). Never
    // searched first, then the oldest search, then the list's order. The claim holds for lease, or until the
    // desk releases it.
    virtual std::vector<std::u16string> ClaimDue(std::u16string_view desk, int limit, UnixSeconds dueBefore,
                                                 std::chrono::milliseconds lease) = 0;

    // Gives up the desk's claim on the entry, its search having ended; false when the desk held none
    // (never claimed, or its lease ran out and another desk claimed the entry).
    virtual bool Release(std::u16string_view identifier, std::u16string_view desk) = 0;

    // Claims these entries for the desk whether due or not, for searches its user asked for: those that no
    // other desk holds a live claim on (a desk's own claim is renewed); returns them. Gone entries are
    // passed over.
    virtual std::vector<std::u16string> Hold(std::u16string_view desk,
                                             const std::vector<std::u16string>& identifiers,
                                             std::chrono::milliseconds lease) = 0;
};

} // namespace store
