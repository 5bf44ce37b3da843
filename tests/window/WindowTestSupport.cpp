#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired())
            return false;
        // Sleep in the event loop rather than spin: the web view's processes need the CPU.
        QEventLoop pause;
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

MessageBoxAnswerer::MessageBoxAnswerer() {
    Poll.setInterval(5);
    QObject::connect(&Poll, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen.push_back({box->windowTitle(), box->text(), box->icon()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
    });
    Poll.start();
}

QPixmap framePicture(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return window.grab();
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

bool saveForReadme(const QPixmap& picture, const QString& fileName) {
    const QString target = qEnvironmentVariable("RPO_SCREENSHOT_DIR", QStringLiteral("."));
    return picture.save(QDir(target).filePath(fileName));
}
