#include "list/ListBox.h"

#include <algorithm>
#include <utility>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include "list/ListFilter.h"
#include "list/ListModel.h"

namespace {

// The columns' first widths once the list is widened.
constexpr int FirstWidths[ListColumnCount] = {120, 230, 140, 230, 105, 200, 120, 115};

} // namespace

TListBox::TListBox(QWidget* parent)
    : QTreeView(parent), Model(new TListModel(this)), Shown(new TListFilter(this)) {
    Shown->setSourceModel(Model);
    setModel(Shown);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    QHeaderView* heading = header();
    heading->setSectionsMovable(true);
    heading->setHighlightSections(false);
    for (int column = 0; column < ListColumnCount; ++column)
        heading->resizeSection(column, FirstWidths[column]);
    // In the order of entry until the user sorts; a third click on a heading goes back to it.
    heading->setSortIndicator(-1, Qt::AscendingOrder);
    heading->setSortIndicatorClearable(true);
    setSortingEnabled(true);
    WideState = heading->saveState();
    ShowColumns(false);
}

TListBox::~TListBox() = default;

int TListBox::count() const {
    return Model->Count();
}

TListEntry* TListBox::Entry(int row) const {
    return Model->Entry(row);
}

int TListBox::row(const TListEntry* entry) const {
    return Model->Row(entry);
}

void TListBox::addItem(TListEntry* entry) {
    Model->Insert(Model->Count(), std::unique_ptr<TListEntry>(entry));
}

QModelIndex TListBox::ShownIndex(int row) const {
    return Shown->mapFromSource(Model->index(row, ColumnIdentifier));
}

int TListBox::RowOf(const QModelIndex& shown) const {
    return shown.isValid() ? Shown->mapToSource(shown).row() : -1;
}

QRect TListBox::visualItemRect(const TListEntry* entry) const {
    return visualRect(ShownIndex(row(entry)));
}

TListEntry* TListBox::itemAt(const QPoint& point) const {
    return Entry(RowOf(indexAt(point)));
}

int TListBox::ItemIndex() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), current.parent()))
        return -1;
    return RowOf(current);
}

void TListBox::SetItemIndex(int row) {
    if (row < 0 || row >= count()) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
        return;
    }
    QModelIndex shown = ShownIndex(row);
    // The entry asked for is shown: a find that hides it gives way.
    if (!shown.isValid()) {
        Shown->Clear();
        shown = ShownIndex(row);
    }
    selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(shown);
}

std::vector<int> TListBox::SelectedRows() const {
    std::vector<int> rows = SelectedRowsAsShown();
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> TListBox::SelectedRowsAsShown() const {
    std::vector<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows(ColumnIdentifier);
    rows.reserve(static_cast<std::size_t>(selected.size()));
    std::vector<std::pair<int, int>> byPlace;
    byPlace.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected)
        byPlace.emplace_back(index.row(), RowOf(index));
    std::sort(byPlace.begin(), byPlace.end());
    for (const auto& [place, row] : byPlace)
        rows.push_back(row);
    return rows;
}

std::vector<int> TListBox::ShownRows() const {
    std::vector<int> rows;
    const int shown = Shown->rowCount();
    rows.reserve(static_cast<std::size_t>(shown));
    for (int place = 0; place < shown; ++place)
        rows.push_back(RowOf(Shown->index(place, ColumnIdentifier)));
    return rows;
}

void TListBox::ShowColumns(bool wide) {
    QHeaderView* heading = header();
    // The columns' widths and order stay the user's for the next widening, not the plain list's.
    if (Wide && !wide)
        WideState = heading->saveState();
    Wide = wide;
    setHeaderHidden(!wide);
    if (wide && !WideState.isEmpty()) {
        const int sorted = heading->sortIndicatorSection();
        const Qt::SortOrder order = heading->sortIndicatorOrder();
        heading->restoreState(WideState);
        // The sort is the view's as it is now, not as it was at the narrowing.
        heading->setSortIndicator(sorted, order);
    }
    heading->setStretchLastSection(!wide);
    for (int column = 1; column < ListColumnCount; ++column)
        setColumnHidden(column, !wide);
    setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

QByteArray TListBox::ColumnsState() const {
    return Wide ? header()->saveState() : WideState;
}

void TListBox::RestoreColumns(const QByteArray& state) {
    if (state.isEmpty())
        return;
    WideState = state;
    QHeaderView* heading = header();
    // What the state held of the sort applies now; the columns' widths at the next widening.
    QHeaderView probe(Qt::Horizontal);
    probe.setModel(model());
    if (!probe.restoreState(state))
        return;
    const int sorted = probe.sortIndicatorSection();
    if (sorted >= 0 && sorted < ListColumnCount)
        heading->setSortIndicator(sorted, probe.sortIndicatorOrder());
    if (Wide)
        ShowColumns(true);
}

void TListBox::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    const bool wide = width() > PlainWidth;
    if (wide == Wide)
        return;
    ShowColumns(wide);
    emit widenedChanged(wide);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int before = ItemIndex();
    QTreeView::keyPressEvent(event);
    if (ItemIndex() != before && ItemIndex() >= 0)
        emit userSelected();
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    // The right button selects the entry under the pointer, as a left click would, so that the context
    // menu acts on the entry it is opened on; on a selected entry or the empty part of the list the
    // selection stays, and the menu acts on all of it.
    if (event->button() == Qt::RightButton) {
        event->accept();
        const QModelIndex under = indexAt(event->position().toPoint());
        if (under.isValid() && !selectionModel()->isRowSelected(under.row(), under.parent())) {
            SetItemIndex(RowOf(under));
            emit userSelected();
        }
        return;
    }
    PressedOnEntry = event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
    QTreeView::mousePressEvent(event);
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
    // A press slipping sideways off the rows, past the columns or the list's edge, selects the row at the
    // pointer's height, as a list's row spans the list.
    const QPoint at = event->position().toPoint();
    const int right = std::min(viewport()->width(), header()->length() - header()->offset()) - 1;
    if ((event->buttons() & Qt::LeftButton) && (at.x() < 0 || at.x() > right) && right >= 0) {
        const QPoint inside(std::clamp(at.x(), 0, right), at.y());
        QMouseEvent moved(event->type(), QPointF(inside), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers());
        QTreeView::mouseMoveEvent(&moved);
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    // A click selects, also when it hits the entry that is already selected.
    if (event->button() == Qt::LeftButton && std::exchange(PressedOnEntry, false) && ItemIndex() >= 0)
        emit userSelected();
}
