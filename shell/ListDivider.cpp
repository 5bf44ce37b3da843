#include "ListDivider.h"

#include <QMouseEvent>

TListDivider::TListDivider(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Потяните, чтобы расширить список"));
}

void TListDivider::mousePressEvent(QMouseEvent* event) {
    Grip = event->position().toPoint().x();
    event->accept();
}

void TListDivider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        emit dragged(mapToParent(event->position().toPoint()).x() - Grip + 1);
}

void TListDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit reset();
}
