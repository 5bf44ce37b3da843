#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/DateTime.h"
#include "history/ItemHistory.h"
#include "history/ItemStatus.h"
#include "list/ListCsv.h"

namespace summary {

// What the summary shows of one entry of the list: the store's record of its item, copied in by the
// window, so that the summary does not depend on the store. Every field has its default, so that an entry can
// be written with only the fields that matter.
struct SummaryEntry {
    std::u16string identifier = {};
    history::ItemStatus status = history::ItemStatus::noData; // from the latest operation
    std::optional<history::Operation> latest = {};
    history::CodState cod = {};
    std::optional<std::int64_t> lastSearchAt = {}; // seconds since 1970 UTC when the last search ended
    bool lastSearchFailed = false;
    std::u16string failureReason = {}; // of the last search, when it failed
    int failedSearchesInRow = 0;       // the searches that failed since the last that did not
    bool isNew = false;                // an operation the user has not seen yet
    std::u16string note = {};          // the user's own words about the item; empty when none
};

// Seconds since 1970 UTC as the local wall-clock time, where the program's own times are shown.
using LocalTime = std::function<history::DateTime(std::int64_t unixSeconds)>;

// The entry's status and, for a moving item whose latest operation is more than stuckDays old, the whole
// days since it, at the wall-clock time now (the clock of the site's dates).
history::StatusReading readEntryStatus(const SummaryEntry& entry, const history::DateTime& now,
                                       int stuckDays);

// Fills the item's columns of the entry's spreadsheet row: status in words with the days without
// movement, the latest operation with its attribute, its date and place, the cash on delivery.
void fillItemColumns(ListCsvRow& row, const SummaryEntry& entry, const history::DateTime& now, int stuckDays);

// The printable summary of the whole list, as UTF-8 HTML: a page of its own (no scripts, nothing loaded
// from elsewhere, A4 landscape) with the time it was made (now), the count of entries of each status,
// the count and sum of the cash on delivery in each of its states (where the list has any), and a table
// of one row per entry, its note beside its identifier: first the group "Требуют внимания", the entries
// that attentionOf names, by reason in the order of Attention, the reason under the status where the
// status's words do not say it; then the others grouped by status, the most urgent first (not
// delivered, awaiting the recipient, returning, in transit, no data, delivered, returned to sender,
// lost); in list order within a group. Every text from outside is escaped. Linear in the entries'
// total length. localTime: shows when the last searches ended; without one they are shown in UTC.
std::string buildSummaryPage(const std::vector<SummaryEntry>& entriesInListOrder,
                             const history::DateTime& now, int stuckDays, const LocalTime& localTime);

} // namespace summary
