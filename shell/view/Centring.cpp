/*
 * Halves each size before subtracting, so odd pixels are lost early; centredOver does not clamp,
 * and a larger box can start outside its area.
 */
#include "view/Centring.h"

#include <algorithm>

QPoint centredWindowPosition(QSize screen, QSize window) {
    return {std::max(0, screen.width() / 2 - window.width() / 2),
            std::max(0, screen.height() / 2 - window.height() / 2)};
}

QPoint centredOver(const QRect& area, QSize box) {
    return {area.left() + area.width() / 2 - box.width() / 2,
            area.top() + area.height() / 2 - box.height() / 2};
}
