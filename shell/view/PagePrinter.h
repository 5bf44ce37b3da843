#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "view/Printing.h"

class QToolButton;
class QWidget;
class TWebBrowser;

// The print button's work: the shown page goes to the default printer (or the only one), to the
// printer the user picks where there are several and none is the default, or to a PDF file where there
// is no printer at all; how it ended is reported. The button is enabled while a page is shown and no
// print runs.
class TPagePrinter : public QObject {
    Q_OBJECT

public:
    TPagePrinter(TWebBrowser& browser, QToolButton& printButton, QWidget* window);

    // Prints the shown page, unless a print runs.
    void Print();
    bool Printing() const;
    // The view's page became shown, or went.
    void SetPageShown(bool shown);

    // Where the button prints; tests put stand-ins for the machine's printers here.
    TPrinters Printers = TPrinters::System();
    // The note of the entry whose page is shown, put on its printout; empty for none (a page not an
    // entry's, such as the summary).
    std::function<QString()> ShownNote;

signals:
    // A print has ended and been reported.
    void finished();

private:
    // Prints the shown page as it is now.
    void PrintShown();
    void ReportPdf(const QString& filePath, bool success);
    void ReportPrint(bool success);
    void UpdateButton();

    TWebBrowser& Browser;
    QToolButton& Button;
    QWidget* const Window;
    QString PrinterInUse;
    bool PageShown = false;
    bool NoteGoingIn = false; // the note is being put on the page, the print follows
};
