#include "list/ListSummary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QPointer>

#include "files/AtomicFile.h"
#include "list/EntryMarks.h"
#include "list/ItemStatuses.h"
#include "list/TrackingList.h"

namespace {

// The local wall-clock time of the searches' ends. The system's conversion looks at the time zone's file
// on every call, a large part of the page's time for ten thousand entries; searches end close together,
// so the offset from UTC is asked once per quarter of an hour, and again where it changes within one.
class LocalTimes {
public:
    history::DateTime operator()(std::int64_t unixSeconds) {
        const std::int64_t slot = unixSeconds - unixSeconds % kSlot;
        if (!Known || slot != Slot) {
            Known = true;
            Slot = slot;
            const int start = QDateTime::fromSecsSinceEpoch(slot).offsetFromUtc();
            Offset = start == QDateTime::fromSecsSinceEpoch(slot + kSlot - 1).offsetFromUtc()
                         ? std::optional<int>(start)
                         : std::nullopt;
        }
        return Offset ? history::DateTime::fromWallSeconds(unixSeconds + *Offset)
                      : wallTimeOf(QDateTime::fromSecsSinceEpoch(unixSeconds));
    }

private:
    static constexpr std::int64_t kSlot = 15 * 60;
    bool Known = false;
    std::int64_t Slot = 0;
    std::optional<int> Offset;
};

} // namespace

summary::SummaryEntry summaryEntryOf(const store::ItemRecord& record, int failedSearchesInRow) {
    return {.identifier = record.identifier,
            .status = record.status,
            .latest = record.latest,
            .cod = record.cod,
            .lastSearchAt = record.lastSearchAt,
            .lastSearchFailed = record.lastSearchFailed,
            .failureReason = record.failureReason,
            .failedSearchesInRow = failedSearchesInRow,
            .isNew = record.isNew,
            .note = record.note};
}

TListSummary::TListSummary(const TTrackingList& list, TItemStatuses& statuses, QObject* parent)
    : QObject(parent), List(list), Statuses(statuses) {}

void TListSummary::Make() {
    // The records as the entries show them: with a shared list, they hold what other desks' searches
    // brought, which this desk's own store never saw.
    const std::vector<std::u16string> keys = List.StoreKeys();
    std::vector<summary::SummaryEntry> entries;
    entries.reserve(keys.size());
    for (const std::u16string& key : keys) {
        const TListEntry* entry = List.EntryOf(key);
        entries.push_back(entry && entry->Record ? summaryEntryOf(*entry->Record, entry->FailuresInRow)
                                                 : summary::SummaryEntry{.identifier = key});
    }
    const QString file = Folder + QLatin1Char('/') + FileName();
    const int stuckDays = List.StuckDays();
    const history::DateTime now = wallClockNow();
    QPointer<TListSummary> self(this);
    // The page is made and written on the store's thread: a list of thousands keeps the window free.
    Statuses.Query(
        {}, [self, entries = std::move(entries), file, stuckDays, now](std::vector<store::ItemRecord>) {
            using std::filesystem::perms;
            const std::error_code error =
                replaceFileAtomically(std::filesystem::path(file.toStdU16String()),
                                      summary::buildSummaryPage(entries, now, stuckDays, LocalTimes()),
                                      perms::owner_read | perms::owner_write, false);
            return std::function<void()>([self, file, error] {
                if (!self)
                    return;
                if (error)
                    emit self->failed(QString::fromLocal8Bit(error.message()));
                else
                    emit self->ready(file);
            });
        });
}
