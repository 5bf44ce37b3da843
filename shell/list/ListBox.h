#pragma once

#include <vector>

#include <QTreeView>

#include "list/ListEntry.h"

class TListFilter;
class TListModel;

// The tracking list's view: one row per entry, 13 pixels high. At its first width it shows the
// identifiers with their marks and no header, as a plain list would; wider, a header and a column for
// each thing known of the item, resizable, movable and sortable. Rows are indexed here in the list's own
// order (the model's), whatever the view's sort and filter.
//
// The user's selection with the mouse or the keyboard raises userSelected; a selection made from code
// raises nothing. A press on an entry raises it when the button is released, wherever that is: the entry
// that ends up selected is shown, also after a slip to another entry. A right-button press on an entry
// outside the selection selects it alone and raises it at once, before the context menu opens.
class TListBox : public QTreeView {
    Q_OBJECT

public:
    // The list's width at the form's design size: below it and at it, no header and no columns.
    static constexpr int PlainWidth = 106;

    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    TListModel& Entries() const { return *Model; }
    TListFilter& Filter() const { return *Shown; }

    int count() const;
    // The entry at a row of the list; none outside it.
    TListEntry* Entry(int row) const;
    TListEntry* item(int row) const { return Entry(row); }
    int row(const TListEntry* entry) const;
    // Appends entry, which the list then owns.
    void addItem(TListEntry* entry);
    QRect visualItemRect(const TListEntry* entry) const;
    TListEntry* itemAt(const QPoint& point) const;

    // The current entry's row when it is selected, -1 when none is.
    int ItemIndex() const;
    // Makes row the current entry and the only one selected (none for -1); a filter that hides it is
    // cleared first.
    void SetItemIndex(int row);
    // The selected rows, in the list's order; the rows the view shows, in its order.
    std::vector<int> SelectedRows() const;
    std::vector<int> ShownRows() const;
    // The selected rows in the order the view shows them.
    std::vector<int> SelectedRowsAsShown() const;
    // The widened list's columns (their order and widths) as its header keeps them, and back; the sort
    // column (-1: the order of entry) and its order.
    QByteArray ColumnsState() const;
    void RestoreColumns(const QByteArray& state);
    // Whether it shows its header and columns (wider than PlainWidth).
    bool Widened() const { return Wide; }

signals:
    void userSelected();
    // Widened or narrowed past PlainWidth.
    void widenedChanged(bool widened);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowColumns(bool wide);
    QModelIndex ShownIndex(int row) const;
    int RowOf(const QModelIndex& shown) const;

    TListModel* Model;
    TListFilter* Shown;
    bool PressedOnEntry = false;
    bool Wide = false;
    // The header's state while widened, kept while the list is narrow.
    QByteArray WideState;
};
