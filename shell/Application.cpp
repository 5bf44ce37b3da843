#include "Application.h"

#include <exception>

#include "MessageBoxes.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    } catch (...) {
        showExceptionBox(QString());
    }
    return false;
}
