#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is shown in the standard
// exception box and the program goes on, instead of unwinding through the event loop. It chooses how the
// web view draws before any window is made (view/ViewRendering.h).
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
