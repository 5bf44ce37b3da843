/*
 * Asks a question in a message box without blocking the caller, which gets control back at once;
 * the answer comes later as a button signal.
 */
#include "messages/WindowQuestion.h"

#include <utility>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

void askInWindow(QWidget* window, const QString& question, const QString& yes,
                 std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Question, QCoreApplication::applicationName(), question,
                                QMessageBox::NoButton, window);
    QPushButton* accept = box->addButton(yes, QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // With window as the connection's context, confirmed cannot run once the window is destroyed;
    // the other button simply closes the box.
    QObject::connect(box, &QMessageBox::buttonClicked, window,
                     [accept, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         if (clicked == accept)
                             confirmed();
                     });
    box->open();
}
