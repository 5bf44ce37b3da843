#include "FirstScreenWatch.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

FirstScreenWatch::FirstScreenWatch(QWidget& view) : View(view) {
    for (QWidget* widget : view.findChildren<QWidget*>())
        widget->installEventFilter(this);
}

bool FirstScreenWatch::eventFilter(QObject*, QEvent* event) {
    // The look's own grab paints too.
    if (event->type() == QEvent::Paint && !Painted && !Looking)
        QTimer::singleShot(0, this, [this] { Look(); });
    return false;
}

bool FirstScreenWatch::Dark(const QRect& area) {
    Looking = true;
    const QImage image = View.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    Looking = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qGray(line[x]) < 96)
                return true;
    }
    return false;
}

void FirstScreenWatch::Look() {
    if (!Painted && Dark(QRect(0, 0, 240, 48)) && Dark(QRect(0, View.height() - 40, View.width() - 20, 40)))
        Painted = std::chrono::steady_clock::now();
}
