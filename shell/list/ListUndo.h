#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "list/ListBox.h"

class QAction;
class QLineEdit;
class QWidget;
class TBatchIntake;
class TListSharing;
class TSearches;
class TTrackingList;

// The way back from "Удалить", "Очистить" and "Убрать вручённые": each removal is kept, with its entries as
// they were (marks, notes, the last search's time and reason), for as long as the program runs, and
// "Вернуть" (at the foot line, or Ctrl+Z) puts the latest one back at its rows; the kept list and a shared
// list follow, the shared one with the entries' notes. A search that the removal dropped before it started,
// or that ended while its entry was away, is asked again.
class TListUndo : public QObject {
    Q_OBJECT

public:
    TListUndo(TListBox& listBox, TTrackingList& list, TSearches& searches, TListSharing& sharing,
              TBatchIntake& intake, QWidget* window);

    // Keeps the entries of rows (ascending) as one removal, before they are taken out, and says words at
    // the foot line with "Вернуть" beside them.
    void Keep(const std::vector<int>& rows, const QString& words);
    // "Вернуть": enabled while a removal is kept; Ctrl+Z anywhere in the window.
    QAction* Action() const { return Back; }
    bool Available() const { return !Removals.empty(); }
    // Ctrl+Z in the empty entry field, where the focus goes after a removal, takes the removal back rather
    // than the field's own last edit.
    void WatchField(QLineEdit& field);
    // Puts the latest removal back; an identifier that is in the list again meanwhile stays as it is.
    void TakeBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What an entry showed, without its hold on the item: a removed entry lets its item go as ever.
    struct Removed {
        int row;
        QString text;
        std::u16string barcode, fileName;
        std::int32_t itemStatus;
        // The item's latest search, which may end while its entry is away, and the end the entry showed.
        std::shared_ptr<const TJobEnd> latestJob, endShown;
        bool dropped; // waiting for its turn: the removal ended it
        std::optional<TEntryState> state;
        QDateTime checkedAt;
        QString reason;
        bool checkMismatch;
        std::optional<store::ItemRecord> record;
    };
    std::unique_ptr<TListEntry> Rebuilt(Removed& removed) const;

    TListBox& ListBox;
    TTrackingList& List;
    TSearches& Searches;
    TListSharing& Sharing;
    TBatchIntake& Intake;
    QAction* const Back;
    QLineEdit* Field = nullptr;
    std::vector<std::vector<Removed>> Removals;
};
