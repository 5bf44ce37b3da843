#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include "ListBox.h"

// The state in words, as tooltips and the exported list give it.
QString entryStateWords(TEntryState state);

// Shows state on entry: its mark and a tooltip in words (with a failed job's reason and the
// check-digit warning).
void showEntryState(TListEntry& entry, TEntryState state);

// Draws a list entry with its state mark, the identifier in full (in a narrower or smaller face where the
// list's width needs it) and a wavy underline under an identifier whose check digit does not match.
class TEntryMarks : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The data role that carries the check-digit warning (bool).
    static constexpr int CheckMismatchRole = Qt::UserRole + 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
