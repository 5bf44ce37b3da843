/*
 * Builds the list's summary page and writes it to a file off the window's thread. Make first
 * gathers all the page needs (entries, path, stuck days, the time), then hands copies to a task
 * run through Statuses.Query. The task writes the file and returns a second function, which emits
 * ready or failed.
 */
#include "list/ListSummary.h"

#include <filesystem>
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

summary::SummaryEntry summaryEntryOf(const store::ItemRecord& record) {
    return {.identifier = record.identifier,
            .status = record.status,
            .latest = record.latest,
            .cod = record.cod,
            .lastSearchAt = record.lastSearchAt,
            .lastSearchFailed = record.lastSearchFailed,
            .failureReason = record.failureReason,
            .isNew = record.isNew,
            .note = record.note};
}

TListSummary::TListSummary(const TTrackingList& list, TItemStatuses& statuses, QObject* parent)
    : QObject(parent), List(list), Statuses(statuses) {}

void TListSummary::Make() {
    // The records as the entries show them: with a shared list, they hold what other desks' searches
    // brought, which this desk's own store never saw.
    std::vector<summary::SummaryEntry> entries;
    for (const std::u16string& key : List.StoreKeys()) {
        const TListEntry* entry = List.EntryOf(key);
        // An entry without a record still gets its place on the page, with its identifier alone.
        entries.push_back(entry && entry->Record ? summaryEntryOf(*entry->Record)
                                                 : summary::SummaryEntry{.identifier = key});
    }
    const QString file = Folder + QLatin1Char('/') + FileName();
    const int stuckDays = List.StuckDays();
    // Taken now, so the page tells the time of the request even if the task waits its turn.
    const history::DateTime now = wallClockNow();
    // The summary object may be gone when the result comes back, so the returned function tests
    // this pointer before it emits. The task itself works on its captured copies alone and ignores
    // the records the query brings.
    QPointer<TListSummary> self(this);
    // The page is made and written on the store's thread: a list of thousands keeps the window free.
    Statuses.Query(
        {}, [self, entries = std::move(entries), file, stuckDays, now](std::vector<store::ItemRecord>) {
            using std::filesystem::perms;
            // The file is readable and writable by its owner only; a failure comes back as an
            // error code and travels on to failed.
            const std::error_code error = replaceFileAtomically(
                std::filesystem::path(file.toStdU16String()),
                summary::buildSummaryPage(entries, now, stuckDays,
                                          [](std::int64_t unixSeconds) {
                                              return wallTimeOf(QDateTime::fromSecsSinceEpoch(unixSeconds));
                                          }),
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
