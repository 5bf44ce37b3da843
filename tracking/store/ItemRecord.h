#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/ItemHistory.h"
#include "history/ItemSource.h"
#include "history/ItemStatus.h"

namespace store {

// Seconds since 1970-01-01 00:00 UTC on the program's own clock: when searches ended. Not the site's
// wall-clock dates, which carry no time zone (history::DateTime).
using UnixSeconds = std::int64_t;

// What one ended search of an item brings to the store.
struct SearchOutcome {
    std::u16string identifier; // the entry's identifier, trimmed: the key of the item
    UnixSeconds endedAt = 0;
    bool succeeded = false;
    std::u16string failureReason; // why it failed, in words; empty when it succeeded
    history::ItemHistory history; // what the site's answer held, when it succeeded
    history::CodState cod;        // the cash-on-delivery details, when the answer had them
    history::ItemSource source = history::ItemSource::site;

    friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

// What the store knows of one item.
struct ItemRecord {
    std::u16string identifier;
    // From the latest operation of the latest successful search; noData before any.
    history::ItemStatus status = history::ItemStatus::noData;
    std::optional<history::Operation> latest;
    history::CodState cod; // the site's words, and the amount in kopecks where they hold one
    // Where the last successful search read the item's history.
    history::ItemSource source = history::ItemSource::site;
    std::optional<UnixSeconds> lastSuccessAt; // the last search that succeeded
    std::optional<UnixSeconds> lastSearchAt;  // the last search, whatever its outcome
    bool lastSearchFailed = false;
    std::u16string failureReason; // of the last search, when it failed
    // A search brought an operation not known before, and the user has not yet seen the item's page
    // since. Never set by the first successful search of an item.
    bool isNew = false;
    // What this desk's user last saw of the item (seenMark); kept only by the desk's own store, so that
    // a record another desk's search made new is not new here again for what was seen here.
    std::u16string seen;
    // The user's own words about the item (an addressee, an order); empty when there are none. Searches
    // never change it.
    std::u16string note;
    // When the note was last changed here: Unix milliseconds of the desk's clock; kept only by the desk's
    // own store, none for a note kept by an older program.
    std::optional<std::int64_t> noteChangedAt;

    // Whether any search of the item ever ended.
    bool known() const { return lastSearchAt.has_value(); }
    friend bool operator==(const ItemRecord&, const ItemRecord&) = default;
};

} // namespace store
