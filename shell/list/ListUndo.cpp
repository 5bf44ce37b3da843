#include "list/ListUndo.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QWidget>

#include "list/BatchIntake.h"
#include "list/EntryMarks.h"
#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "search/Searches.h"

TListUndo::TListUndo(TListBox& listBox, TTrackingList& list, TSearches& searches, TListSharing& sharing,
                     TBatchIntake& intake, QWidget* window)
    : QObject(window), ListBox(listBox), List(list), Searches(searches), Sharing(sharing), Intake(intake),
      Back(new QAction(QStringLiteral("Вернуть"), window)) {
    Back->setShortcut(QKeySequence::Undo);
    Back->setShortcutContext(Qt::WindowShortcut);
    Back->setEnabled(false);
    window->addAction(Back); // the key works without the foot line
    connect(Back, &QAction::triggered, this, &TListUndo::TakeBack);
}

void TListUndo::WatchField(QLineEdit& field) {
    Field = &field;
    field.installEventFilter(this);
}

bool TListUndo::eventFilter(QObject* watched, QEvent* event) {
    // Claiming the shortcut leaves the key to the window's "Вернуть".
    return watched == Field && event->type() == QEvent::ShortcutOverride && Field->text().isEmpty() &&
           Available() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo);
}

void TListUndo::Keep(const std::vector<int>& rows, const QString& words) {
    if (rows.empty())
        return;
    std::vector<Removed> removal;
    removal.reserve(rows.size());
    for (const int row : rows) {
        const TListEntry& entry = *ListBox.Entry(row);
        const TBarcods& item = *entry.Item();
        removal.push_back({row, entry.text(), item.Barcode, item.FileName,
                           item.Status.load(std::memory_order_acquire), item.LatestJob, entry.EndShown,
                           Searches.IsWaiting(item), entry.State, entry.CheckedAt, entry.Reason,
                           entry.CheckMismatch, entry.Record});
    }
    Removals.push_back(std::move(removal));
    Back->setEnabled(true);
    Intake.ShowSummaryWithAction(words, Back);
}

void TListUndo::TakeBack() {
    if (Removals.empty())
        return;
    std::vector<Removed> removal = std::move(Removals.back());
    Removals.pop_back();
    Back->setEnabled(!Removals.empty());
    std::vector<std::u16string> keys;
    std::vector<TSearches::Wanted> again;
    std::vector<std::pair<std::u16string, std::u16string>> notes;
    int restored = 0;
    // In ascending order of the rows they had, so that each comes back where it stood.
    for (Removed& removed : removal) {
        if (List.Find(removed.text) >= 0)
            continue;
        const std::u16string key = TTrackingList::StoreKey(removed.text);
        keys.push_back(key);
        if (removed.record && !removed.record->note.empty())
            notes.emplace_back(key, removed.record->note);
        std::unique_ptr<TListEntry> entry = Rebuilt(removed);
        if (removed.dropped)
            again.push_back({entry->Item(), QString::fromStdU16String(entry->Item()->Barcode)});
        List.Insert(removed.row, std::move(entry));
        ++restored;
    }
    List.SaveKeptList();
    // A shared list adds them back, with their notes, as the desk's own adds.
    Sharing.Add(keys);
    for (const auto& [key, note] : notes)
        Sharing.SetNote(key, note);
    Searches.SearchAll(again);
    // A search that ended while its entry was away shows now, and reaches the store as any other.
    List.WatchJobs();
    List.UpdateMarks();
    Intake.ShowSummary(QStringLiteral("Возвращено в список: %1").arg(restored));
}

std::unique_ptr<TListEntry> TListUndo::Rebuilt(Removed& removed) const {
    // An item of its own, as the job that may still run holds the old one: the latest search's end tells
    // the entry how that search stands. A dropped search's end is none: the search is asked again.
    auto item = std::make_shared<TBarcods>();
    item->Barcode = removed.barcode;
    item->FileName = removed.fileName;
    item->Status.store(removed.itemStatus, std::memory_order_relaxed);
    if (!removed.dropped)
        item->LatestJob = removed.latestJob;
    auto entry = std::make_unique<TListEntry>(removed.text, std::move(item));
    entry->State = removed.state;
    entry->CheckedAt = removed.checkedAt;
    entry->Reason = removed.reason;
    entry->EndShown = removed.endShown;
    entry->CheckMismatch = removed.checkMismatch;
    entry->Record = std::move(removed.record);
    showEntryState(*entry, removed.state.value_or(TEntryState::Waiting), List.StuckDays());
    return entry;
}
