#pragma once

#include <QWidget>

// The divider between the list and the result view: dragged, it tells where the list's right edge is
// wanted; a double click asks for the list's first width. It draws nothing: the gap between the two is
// its line.
class TListDivider : public QWidget {
    Q_OBJECT

public:
    explicit TListDivider(QWidget* parent);

signals:
    // The list's right edge wanted, in the parent's coordinates.
    void dragged(int edge);
    void reset();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Where in the divider the press was, so that the edge does not jump to the pointer.
    int Grip = 0;
};
