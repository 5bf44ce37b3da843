#pragma once

#include <QIcon>
#include <QImage>

// The program's own icon, drawn here rather than taken from anyone's artwork: a white envelope on a
// blue tile with a red tracking mark. The window and the desktop's menu show the same picture.

// The icon as a square picture of size pixels, transparent around the tile.
QImage drawProgramIcon(int size);

// The icon at the sizes a window system asks for (16 to 256 pixels).
QIcon programIcon();
