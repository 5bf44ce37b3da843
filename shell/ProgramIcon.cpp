#include "ProgramIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

QImage drawProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit grid, so the shapes keep their proportions at every size.
    painter.scale(size / 256.0, size / 256.0);

    // The tile, in the blue of the result page's heading.
    QLinearGradient blue(0, 0, 0, 256);
    blue.setColorAt(0, QColor(0x1f, 0x57, 0xc9));
    blue.setColorAt(1, QColor(0x00, 0x33, 0x99));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The envelope and its flap.
    const QRectF envelope(36, 64, 168, 120);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(envelope, 10, 10);
    QPen fold(QColor(0x9d, 0xb4, 0xe3), 9);
    fold.setJoinStyle(Qt::RoundJoin);
    fold.setCapStyle(Qt::RoundCap);
    painter.setPen(fold);
    painter.setBrush(Qt::NoBrush);
    QPainterPath flap;
    flap.moveTo(envelope.left() + 10, envelope.top() + 10);
    flap.lineTo(envelope.center().x(), envelope.top() + 70);
    flap.lineTo(envelope.right() - 10, envelope.top() + 10);
    painter.drawPath(flap);

    // The tracking mark: a red disc with a white tick, ringed in the tile's blue to stand off the
    // envelope.
    painter.setPen(QPen(QColor(0x00, 0x33, 0x99), 10));
    painter.setBrush(QColor(0xe3, 0x2b, 0x2b));
    painter.drawEllipse(QPointF(186, 180), 46, 46);
    QPen tick(Qt::white, 15);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter.setPen(tick);
    QPainterPath mark;
    mark.moveTo(164, 181);
    mark.lineTo(180, 197);
    mark.lineTo(209, 163);
    painter.drawPath(mark);
    painter.end();
    return image;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(drawProgramIcon(size)));
    return icon;
}
