#pragma once

#include <QDateTime>
#include <QString>
#include <QStyledItemDelegate>

#include "history/ItemStatus.h"
#include "list/ListEntry.h"
#include "list/ListModel.h"

// The state in words, as tooltips and the exported list give it.
QString entryStateWords(TEntryState state);

// A time as the local wall clock shows it, the way the site's dates are read.
history::DateTime wallTimeOf(const QDateTime& at);
history::DateTime wallClockNow();
// Where the item of the record stands now: its status, and how long it has not moved.
history::StatusReading entryStatusReading(const store::ItemRecord& record, int stuckDays);

// Shows state on entry: its mark (once its search has succeeded, the mark of the item's status) and a
// tooltip in words (the status, the latest operation, its date and place, the cash on delivery, why it
// needs its user, the user's note, a failed job's reason, the time of the last search, the Latin spelling
// searched for Cyrillic letters and the check-digit warning), its columns; a new entry in bold.
void showEntryState(TListEntry& entry, TEntryState state, int stuckDays = history::kDefaultStuckDays);

// Draws a list entry with its state mark, the identifier in full (in a narrower or smaller face where the
// list's width needs it; a new one in bold of the same width) and a wavy underline under an identifier
// whose check digit does not match. The other columns as any view draws them.
class TEntryMarks : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The data role that carries the check-digit warning (bool).
    static constexpr int CheckMismatchRole = TListModel::CheckMismatchRole;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Shows an entry's tooltip as the plain text it is: a failure's reason may quote the site's markup,
    // which Qt would render when it looks like rich text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
