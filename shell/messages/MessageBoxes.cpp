/*
 * Shows a message in a modal box titled with the application's name, and returns once the user has
 * closed it.
 */
#include "messages/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

void showModal(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    // Otherwise Qt could take a message that looks like HTML for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void showExceptionBox(const QString& message) {
    QString text = message;
    // Compares character codes: a final letter or digit gets a full stop, while '.', '!' and ')'
    // do not.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    showModal(QMessageBox::Critical, text);
}

void showPlainMessage(const QString& text) {
    showModal(QMessageBox::NoIcon, text);
}
