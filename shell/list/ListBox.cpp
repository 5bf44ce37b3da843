#include "list/ListBox.h"

#include <utility>

#include <QMouseEvent>

TListEntry::TListEntry(const QString& text, std::shared_ptr<TBarcods> item)
    : QListWidgetItem(text), Barcods(std::move(item)) {}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int TListBox::ItemIndex() const {
    const int row = currentRow();
    return row >= 0 && item(row)->isSelected() ? row : -1;
}

void TListBox::SetItemIndex(int index) {
    if (index < 0) {
        setCurrentRow(-1);
        clearSelection();
        return;
    }
    setCurrentRow(index);
}

TListEntry* TListBox::Entry(int index) const {
    return static_cast<TListEntry*>(item(index));
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int before = ItemIndex();
    QListWidget::keyPressEvent(event);
    if (ItemIndex() != before && ItemIndex() >= 0)
        emit userSelected();
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    // The right button selects the entry under the pointer, as a left click would, so that the context
    // menu acts on the entry it is opened on; on the empty part of the list the selection stays.
    if (event->button() == Qt::RightButton) {
        event->accept();
        const QListWidgetItem* under = itemAt(event->position().toPoint());
        if (under && row(under) != ItemIndex()) {
            SetItemIndex(row(under));
            emit userSelected();
        }
        return;
    }
    PressedOnEntry = event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) != nullptr;
    QListWidget::mousePressEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    // A click selects, also when it hits the entry that is already selected.
    if (event->button() == Qt::LeftButton && std::exchange(PressedOnEntry, false) && ItemIndex() >= 0)
        emit userSelected();
}
