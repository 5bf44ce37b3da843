#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Centring with each half taken separately by integer division: a screen 1366 wide and a window 801
// wide give 683 - 400 = 283.

// Top-left corner of a window centred on a screen; a negative coordinate becomes 0, so a window larger
// than the screen keeps its corner on the screen.
QPoint centredWindowPosition(QSize screen, QSize window);

// Top-left corner of a box of the given size centred over a rectangle (same parent coordinates).
QPoint centredOver(const QRect& area, QSize box);
