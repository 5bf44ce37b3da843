/*
 * Keeps two hash indexes over the list box's entries, by store key and by item, and works out each
 * entry's state and the caption's counts from its item's latest job. The indexes are built at
 * construction and then follow the model's signals, so the methods that add or remove entries do
 * not touch them. UpdateMarks notices searches that have ended and emits their outcomes, and
 * ShowRecords brings the store's records to the entries. Keys of new entries gather in Added until
 * the event loop's next turn or until TakeAdded collects them.
 */
#include "list/TrackingList.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <utility>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "files/AtomicFile.h"
#include "list/EntryMarks.h"
#include "list/FailureReason.h"
#include "list/IdentifierForm.h"
#include "list/KeptList.h"
#include "list/ListCsv.h"
#include "list/ListFilter.h"
#include "list/ListModel.h"
#include "list/ListSummary.h"
#include "list/ListXlsx.h"
#include "messages/MessageBoxes.h"
#include "search/Searches.h"
#include "summary/DeliveredRemoval.h"
#include "text/TextRules.h"

namespace {

// How often the entries' marks follow their jobs while any job is unfinished.
constexpr int MarkInterval = 250;

// A failure note is a few lines; a longer file is read only this far for its reason.
constexpr qint64 MaxNoteSize = 64 * 1024;

// Made by StoreKey, so it does more than trim: ByIdentifier has to use the same keys as the
// store's records, or ShowRecords would not find their entries.
QString trimmedIdentifier(const QString& text) {
    return QString::fromStdU16String(TTrackingList::StoreKey(text));
}

// A failed job's reason, from the note at its result path.
QString failureReasonOf(const QString& fileName) {
    // A note that cannot be opened and a note without a reason get different words, so a failed
    // entry has some reason to show in either case.
    QFile note(fileName);
    if (!note.open(QIODevice::ReadOnly))
        return QStringLiteral("результат не записан");
    const QByteArray bytes = note.read(MaxNoteSize);
    const std::u16string reason =
        failureReason(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return reason.empty() ? QStringLiteral("причина не записана") : QString::fromStdU16String(reason);
}

// What an ended search of the entry brings to the store; the job's findings are complete once its end is
// seen.
store::SearchOutcome outcomeOf(const TListEntry& entry, const TJobEnd& job) {
    store::SearchOutcome outcome;
    outcome.identifier = TTrackingList::StoreKey(entry.text());
    outcome.endedAt = entry.CheckedAt.toSecsSinceEpoch();
    // The acquire load comes before Findings is read: what the job's thread wrote before a
    // releasing store of this status is then visible here.
    outcome.succeeded = job.Status.load(std::memory_order_acquire) == bsDone;
    if (!outcome.succeeded) {
        outcome.failureReason = entry.Reason.toStdU16String();
    } else if (job.Findings) {
        outcome.history = job.Findings->History;
        outcome.cod = job.Findings->Cod;
        outcome.source = job.Findings->Source;
    }
    return outcome;
}

} // namespace

TTrackingList::TTrackingList(TListBox& listBox, QTimer& markTimer, const TSearches& searches,
                             const QString& keptListFile, QObject* parent)
    : QObject(parent), List(listBox), MarkTimer(markTimer), Searches(searches), KeptListFile(keptListFile),
      StuckDaysAllowed(history::kDefaultStuckDays) {
    MarkTimer.setInterval(MarkInterval);
    const QAbstractItemModel* model = &List.Entries();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { Indexed(first, last); });
    // The signal before the removal is needed, not the one after it: Unindexing reads the text and
    // item of entries that must still be in their rows.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { Unindexing(first, last); });
    // A reset or a layout change does not say which rows went where, so both indexes are built
    // anew.
    connect(model, &QAbstractItemModel::modelReset, this, &TTrackingList::Reindex);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TTrackingList::Reindex);
    // The caption's "показано" follows what the view shows.
    const QAbstractItemModel* shown = &List.Filter();
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(shown, signal, this, &TTrackingList::ShowCounts);
    connect(shown, &QAbstractItemModel::modelReset, this, &TTrackingList::ShowCounts);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &TTrackingList::ShowCounts);
    // Entries that were in the list box before the connections were made have sent no signal to
    // this object, so they are indexed here.
    Reindex();
}

// Runs once the new rows are in the list. A shot is started only when Added is empty; later
// insertions in the same turn of the event loop join the keys already waiting for it.
void TTrackingList::Indexed(int first, int last) {
    // A list restored or pasted entry by entry asks the store once.
    if (Added.empty() && last >= first)
        QTimer::singleShot(0, this, [this] { emit entriesAdded(std::exchange(Added, {})); });
    for (int row = first; row <= last; ++row) {
        TListEntry* entry = List.Entry(row);
        ByItem.insert(entry->Item().get(), entry);
        const QString key = trimmedIdentifier(entry->text());
        Added.push_back(key.toStdU16String());
        // With an identifier at row 2, a second entry of it inserted at row 0 pushes the first to
        // row 3, and 3 > 0 gives the index to the new one. Inserted at row 5, it leaves the index
        // alone.
        const auto found = ByIdentifier.constFind(key);
        // The first entry of an identifier wins, as a walk of the list would find it.
        if (found == ByIdentifier.cend() || List.row(found.value()) > row)
            ByIdentifier.insert(key, entry);
    }
}

void TTrackingList::Unindexing(int first, int last) {
    QStringList orphaned;
    for (int row = first; row <= last; ++row) {
        TListEntry* entry = List.Entry(row);
        ByItem.remove(entry->Item().get());
        const QString key = trimmedIdentifier(entry->text());
        // Removing a later duplicate orphans nothing, as the index points at the first entry of
        // the key and not at this one.
        if (ByIdentifier.value(key) == entry) {
            ByIdentifier.remove(key);
            orphaned << key;
        }
    }
    // Another entry of the same identifier, outside the removed rows, takes its place: rare enough for a
    // walk.
    for (const QString& key : orphaned) {
        // The rows about to go are still in the list, so the walk has to step over first to last.
        // With a key at rows 1, 4 and 6 and row 1 going, row 4 takes over, being the first one
        // met.
        for (int row = 0; row < List.count(); ++row) {
            if ((row < first || row > last) && trimmedIdentifier(List.item(row)->text()) == key) {
                ByIdentifier.insert(key, List.Entry(row));
                break;
            }
        }
    }
    // Only after the walk is it known which keys have no entry left. Slots called directly by
    // entriesRemoved still see the old rows in the list, though Find already gives -1 for these
    // keys.
    std::vector<std::u16string> gone;
    for (const QString& key : orphaned)
        if (!ByIdentifier.contains(key))
            gone.push_back(key.toStdU16String());
    if (!gone.empty())
        emit entriesRemoved(gone);
}

void TTrackingList::Reindex() {
    // The old index serves for its keys alone: after a reset its entry pointers may point at
    // deleted entries, so they must not be followed.
    const QHash<QString, TListEntry*> before = std::exchange(ByIdentifier, {});
    ByItem.clear();
    // Indexed puts the key of every row into Added again, so a reset or layout change has the
    // store asked about the whole list, not only about new entries.
    if (List.count() > 0)
        Indexed(0, List.count() - 1);
    std::vector<std::u16string> gone;
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry)
        if (!ByIdentifier.contains(entry.key()))
            gone.push_back(entry.key().toStdU16String());
    if (!gone.empty())
        emit entriesRemoved(gone);
}

// The index holds entries and not rows, as a row number changes with each insertion or removal
// above it; the row is asked of the list box at each call.
int TTrackingList::Find(const QString& text) const {
    const auto found = ByIdentifier.constFind(trimmedIdentifier(text));
    return found == ByIdentifier.cend() ? -1 : List.row(found.value());
}

// Does not look for an entry of the same identifier, so a duplicate gets an entry of its own; a
// caller that wants one entry for each identifier calls Find first, as TSelectedEntry::Submit
// does.
int TTrackingList::Add(const QString& text, std::shared_ptr<TBarcods> item) {
    auto* entry = new TListEntry(text, std::move(item));
    entry->CheckMismatch = checkDigit(text::trim(text.toStdU16String())) == CheckDigit::Mismatch;
    // Mark and state are set before the entry joins the list, so whatever the insertion sets off
    // finds them in place.
    showEntryState(*entry, TEntryState::Waiting, StuckDaysAllowed);
    List.addItem(entry);
    return List.count() - 1;
}

void TTrackingList::Remove(int index) {
    List.Entries().Take(index);
}

void TTrackingList::Clear() {
    List.Entries().Clear();
}

void TTrackingList::Insert(int row, std::unique_ptr<TListEntry> entry) {
    List.Entries().Insert(row, std::move(entry));
}

QStringList TTrackingList::Identifiers() const {
    QStringList identifiers;
    identifiers.reserve(List.count());
    for (int index = 0; index < List.count(); ++index)
        identifiers << List.item(index)->text();
    return identifiers;
}

void TTrackingList::WatchJobs() {
    if (!MarkTimer.isActive())
        MarkTimer.start();
}

// Counts everything anew in one walk. Entries whose state stands are skipped, save those whose
// latest job is not the one in EndShown: that job has ended since the last walk, and its end is
// still to be told.
void TTrackingList::UpdateMarks() {
    int done = 0;
    int failed = 0;
    int fresh = 0;
    int searching = 0;
    for (int index = 0; index < List.count(); ++index) {
        TListEntry& entry = *List.Entry(index);
        const TBarcods& item = *entry.Item();
        if (entry.Record && entry.Record->isNew)
            ++fresh;
        TEntryState state = TEntryState::Running;
        switch (EndedStatus(item, item.LatestJob.get())) {
        case bsDone:
            state = TEntryState::Done;
            ++done;
            break;
        case bsFailed:
            state = TEntryState::Failed;
            ++failed;
            break;
        default:
            // Neither done nor failed. The ticket is asked about first, so an item that both calls
            // would claim shows as Ticket.
            state = Searches.WaitsForTicket(item) ? TEntryState::Ticket
                    : Searches.IsWaiting(item)    ? TEntryState::Waiting
                                                  : TEntryState::Running;
            break;
        }
        const bool ended = state == TEntryState::Done || state == TEntryState::Failed;
        // An entry without a job that is not waiting either shows as Running but is left out here.
        // Of five entries, with two done, one failed, one searching and one such entry, Unfinished
        // gives 1 while the caption's "в работе" gives 5 - 2 - 1 = 2.
        if (!ended && (item.LatestJob || state == TEntryState::Waiting || state == TEntryState::Ticket))
            ++searching;
        // A job that ends as the one before it did still brings its own time and reason.
        if (entry.State == state && (!ended || entry.EndShown == item.LatestJob))
            continue;
        if (ended) {
            entry.EndShown = item.LatestJob;
            // The time at which this walk saw the end, not the time the job finished. Time and
            // reason have to be set before outcomeOf, which takes both from the entry.
            entry.CheckedAt = QDateTime::currentDateTime();
            entry.Reason = state == TEntryState::Failed
                               ? failureReasonOf(QString::fromStdU16String(item.FileName))
                               : QString();
            // An item held by no job record was never searched: nothing to keep.
            if (item.LatestJob) {
                // Two failures and then a success count 1, 2, 0. This stands inside the check for
                // a new end, so ticks that find the same failed job again do not raise the count.
                entry.FailuresInRow = state == TEntryState::Failed ? entry.FailuresInRow + 1 : 0;
                emit searchEnded(outcomeOf(entry, *item.LatestJob));
            }
        }
        showEntryState(entry, state, StuckDaysAllowed);
    }
    UnfinishedCount = searching;
    // Measured as the caption does and not by UnfinishedCount, so an entry with no job yet keeps
    // the timer running. An empty list gives 0 and stops it too; WatchJobs starts it again.
    if (List.count() - done - failed == 0)
        MarkTimer.stop();
    // Replaced together after the walk, so a ShowCounts set off while entries are being marked
    // uses the previous counts and not half-made ones.
    DoneCount = done;
    FailedCount = failed;
    NewCount = fresh;
    ShowCounts();
}

void TTrackingList::ShowCounts() {
    const int count = List.count();
    QString counts;
    if (count > 0) {
        // While a find or a status filter leaves entries out, the caption says how many it shows.
        const QString shown =
            List.Filter().Active()
                ? QStringLiteral("показано %1 из %2").arg(List.Filter().rowCount()).arg(count)
                : QString::number(count);
        // Ten entries with six done, one failed and two new give " — 10: готово 6, ошибок 1, в
        // работе 3, новых 2". The counts cover the whole list even while a filter is on; only the
        // part before the colon follows the view.
        counts = QStringLiteral(" — %1: готово %2, ошибок %3, в работе %4")
                     .arg(shown)
                     .arg(DoneCount)
                     .arg(FailedCount)
                     .arg(count - DoneCount - FailedCount);
        if (NewCount > 0)
            counts += QStringLiteral(", новых %1").arg(NewCount);
    }
    // Called at every tick and at each change of the view, so the text is compared first and
    // listeners hear of real changes only. Once the list is emptied the text is empty, which is
    // told once as well.
    if (counts != CountsShown)
        emit countsChanged(CountsShown = counts);
}

void TTrackingList::ShowRecords(const std::vector<store::ItemRecord>& records) {
    bool changed = false;
    for (const store::ItemRecord& record : records) {
        // Only the first entry of a key gets the record, as that is the one the index holds. A
        // record whose entry has been removed in the meantime is passed over.
        const auto found = ByIdentifier.constFind(QString::fromStdU16String(record.identifier));
        if (found == ByIdentifier.cend())
            continue;
        TListEntry& entry = *found.value();
        store::ItemRecord shown = record;
        // A record of an older search (this desk's own store, which another desk's later search never
        // reached) leaves the later search shown; its note is the latest word all the same.
        if (entry.Record && entry.Record->lastSearchAt &&
            (!record.lastSearchAt || *record.lastSearchAt < *entry.Record->lastSearchAt)) {
            // With a search at 2000 shown, a record of 1500, or one with no search time, changes
            // the note alone; a record of 2000 or later replaces the shown one whole.
            shown = *entry.Record;
            shown.note = record.note;
        }
        // An equal record redraws nothing and saves the walk of UpdateMarks below. An entry
        // without a record equals none, so its first one gets through.
        if (entry.Record == shown)
            continue;
        entry.Record = std::move(shown);
        showEntryState(entry, entry.State.value_or(TEntryState::Waiting), StuckDaysAllowed);
        changed = true;
    }
    // The caption counts new entries.
    if (changed)
        UpdateMarks();
}

void TTrackingList::SetStuckDays(int days) {
    if (days == StuckDaysAllowed)
        return;
    // The limit is handed to showEntryState at each call, so entries already drawn keep to the old
    // one until they are shown again, which the loop does.
    StuckDaysAllowed = days;
    for (int index = 0; index < List.count(); ++index) {
        TListEntry& entry = *List.Entry(index);
        showEntryState(entry, entry.State.value_or(TEntryState::Waiting), StuckDaysAllowed);
    }
}

// The shot that Indexed started still fires after this, so entriesAdded may come with an empty
// list.
std::vector<std::u16string> TTrackingList::TakeAdded() {
    return std::exchange(Added, {});
}

TListEntry* TTrackingList::EntryOf(const std::u16string& key) const {
    return ByIdentifier.value(QString::fromStdU16String(key));
}

// Rows come out in ascending order. A caller that removes them one at a time has to start from the
// last: with rows 1 and 3, taking row 1 first would move the other to row 2.
TTrackingList::TDeliveredRows TTrackingList::DeliveredRows() const {
    TDeliveredRows delivered;
    for (int row = 0; row < List.count(); ++row) {
        const TListEntry& entry = *List.Entry(row);
        if (!entry.Record || !entry.Record->lastSuccessAt)
            continue;
        switch (summary::deliveredRemovalOf(entry.Record->status, entry.Record->cod)) {
        case summary::DeliveredRemoval::removed:
            delivered.Rows.push_back(row);
            break;
        case summary::DeliveredRemoval::keptForCod:
            ++delivered.KeptForCod;
            break;
        case summary::DeliveredRemoval::stays:
            break;
        }
    }
    return delivered;
}

std::u16string TTrackingList::StoreKey(const QString& identifier) {
    return identifierKey(identifier.toStdU16String());
}

// One key for each row, in row order and with duplicates kept, so a key's position is its entry's
// index.
std::vector<std::u16string> TTrackingList::StoreKeys() const {
    std::vector<std::u16string> keys;
    keys.reserve(static_cast<std::size_t>(List.count()));
    for (int index = 0; index < List.count(); ++index)
        keys.push_back(StoreKey(List.item(index)->text()));
    return keys;
}

bool TTrackingList::SaveListAs(const QString& filePath, const std::vector<int>* shownRows) {
    // The marks may lag behind the jobs by a timer interval, so they are brought up to date before
    // states and reasons are written. This can emit searchEnded too.
    UpdateMarks();
    std::vector<int> order;
    // Null means the whole list, while an empty vector gives a file without entries. The numbers
    // are rows of the list itself, not of the filtered view.
    if (shownRows) {
        order = *shownRows;
    } else {
        order.resize(static_cast<std::size_t>(List.count()));
        std::iota(order.begin(), order.end(), 0);
    }
    std::vector<ListCsvRow> rows;
    rows.reserve(order.size());
    // Read once, so that every row is worked out against the same moment.
    const history::DateTime now = wallClockNow();
    for (const int index : order) {
        const TListEntry& entry = *List.Entry(index);
        const TEntryState state = entry.State.value_or(TEntryState::Waiting);
        ListCsvRow row{entry.text().toStdU16String(), entryStateWords(state).toStdU16String(),
                       entry.CheckedAt.isValid()
                           ? entry.CheckedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdU16String()
                           : std::u16string(),
                       state == TEntryState::Failed ? entry.Reason.toStdU16String() : std::u16string()};
        if (entry.Record) // a note may come before any search, or only failed ones
            row.note = entry.Record->note;
        if (entry.Record && entry.Record->lastSuccessAt)
            summary::fillItemColumns(row, summaryEntryOf(*entry.Record), now, StuckDaysAllowed);
        rows.push_back(std::move(row));
    }
    const std::filesystem::path path(filePath.toStdU16String());
    std::error_code error;
    // The ending alone picks the format, in either letter case; any name without it gets CSV.
    if (filePath.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        error = writeListXlsx(path, rows);
    } else {
        using std::filesystem::perms;
        error = replaceFileAtomically(
            path, listCsv(rows),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true);
    }
    if (error) {
        showPlainMessage(QStringLiteral("Список не сохранён в файл:\n") + QDir::toNativeSeparators(filePath) +
                         QLatin1Char('\n') + QString::fromLocal8Bit(error.message()));
        return false;
    }
    return true;
}

// Writes the texts as given and not their store keys, duplicates included, so that RestoreKeptList
// brings back the same entries in the same order.
void TTrackingList::SaveKeptList() {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(static_cast<std::size_t>(List.count()));
    for (int index = 0; index < List.count(); ++index)
        identifiers.push_back(List.item(index)->text().toStdU16String());
    const std::error_code error =
        writeKeptList(std::filesystem::path(KeptListFile.toStdU16String()), identifiers);
    // Said once, not at every change, until it works again.
    if (error && !KeptListFailureShown)
        emit notice(QStringLiteral("Список не сохранён в ") + QDir::toNativeSeparators(KeptListFile) +
                    QStringLiteral(": ") + QString::fromLocal8Bit(error.message()));
    // Set at a failure and cleared at a success: fail, fail, success, fail gives two notices, at
    // the first and the last.
    KeptListFailureShown = static_cast<bool>(error);
}

std::vector<std::u16string> TTrackingList::ReadKeptList() {
    KeptList kept = readKeptList(std::filesystem::path(KeptListFile.toStdU16String()));
    if (kept.unreadable) {
        // After start-up, so the window is there behind the message.
        QTimer::singleShot(0, this, [file = KeptListFile] {
            showPlainMessage(QStringLiteral("Сохранённый список не прочитан, список начат заново:\n") +
                             QDir::toNativeSeparators(file));
        });
    }
    // The move is needed because a member of a local is returned, which would otherwise be copied.
    return std::move(kept.identifiers);
}

// The entries come back as Waiting, each with a new item holding just its identifier; no search is
// started here.
std::vector<std::u16string> TTrackingList::RestoreKeptList() {
    for (const std::u16string& identifier : ReadKeptList()) {
        auto item = std::make_shared<TBarcods>();
        item->Barcode = identifier;
        Add(QString::fromStdU16String(identifier), item);
    }
    // Taken in the same turn of the event loop as the Adds, before the pending shot can tell these
    // keys through entriesAdded.
    return TakeAdded();
}
