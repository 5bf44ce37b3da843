#include "ListSummary.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QPointer>

#include "EntryMarks.h"
#include "ItemStatuses.h"
#include "TrackingList.h"
#include "files/AtomicFile.h"

summary::SummaryEntry summaryEntryOf(const store::ItemRecord& record) {
    return {record.identifier,       record.status,        record.latest, record.cod, record.lastSearchAt,
            record.lastSearchFailed, record.failureReason, record.isNew,  record.note};
}

TListSummary::TListSummary(const TTrackingList& list, TItemStatuses& statuses, QObject* parent)
    : QObject(parent), List(list), Statuses(statuses) {}

void TListSummary::Make() {
    std::vector<std::u16string> keys = List.StoreKeys();
    const QString file = Folder + QLatin1Char('/') + FileName();
    const int stuckDays = List.StuckDays();
    const history::DateTime now = wallClockNow();
    QPointer<TListSummary> self(this);
    // The page is made and written on the store's thread: a list of thousands keeps the window free.
    Statuses.Query(keys, [self, keys, file, stuckDays, now](std::vector<store::ItemRecord> records) {
        std::unordered_map<std::u16string, const store::ItemRecord*> byKey;
        for (const store::ItemRecord& record : records)
            byKey.emplace(record.identifier, &record);
        std::vector<summary::SummaryEntry> entries;
        entries.reserve(keys.size());
        for (const std::u16string& key : keys) {
            const auto found = byKey.find(key);
            entries.push_back(found == byKey.end() ? summary::SummaryEntry{.identifier = key}
                                                   : summaryEntryOf(*found->second));
        }
        using std::filesystem::perms;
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
