/*
 * Carries one print from the button to its report. Print first has a script put the entry's note
 * on the page, if there is one, and PrintShown follows from the script's callback; it picks the
 * target and hands the page to the browser. The browser's signals lead back to ReportPdf or
 * ReportPrint, which tell the user and emit finished. Printing() covers both the script and the
 * browser's work, and the button follows it.
 */
#include "view/PagePrinter.h"

#include <memory>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolButton>
#include <QVariant>

#include "messages/MessageBoxes.h"
#include "view/WebBrowser.h"

namespace {

const QString NoDefaultPrinter = QStringLiteral("Принтер по умолчанию не задан.");

// Puts the note at the top of the shown page, as text, once however often it is printed: the result
// page is the site's answer and knows nothing of the user's notes.
QString noteScript(const QString& note) {
    // JSON does the quoting, so quotes and line breaks in a note cannot end the script's string.
    // The note travels in an array because a QJsonDocument holds an array or an object, not a bare
    // string: a"b becomes ["a\"b"], and the script reads notes[0].
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{note}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function (notes) {"
                          "  if (!document.body) return false;"
                          "  let line = document.getElementById('rpo-tracker-note');"
                          "  if (!line) {"
                          "    line = document.createElement('p');"
                          "    line.id = 'rpo-tracker-note';"
                          "    line.style.fontWeight = 'bold';"
                          "    document.body.insertBefore(line, document.body.firstChild);"
                          "  }"
                          "  line.textContent = 'Заметка: ' + notes[0];"
                          "  return true;"
                          "})(%1)")
        .arg(quoted);
}

} // namespace

TPagePrinter::TPagePrinter(TWebBrowser& browser, QToolButton& printButton, QWidget* window)
    : QObject(window), Browser(browser), Button(printButton), Window(window) {
    connect(&Browser, &TWebBrowser::printedToPdf, this, &TPagePrinter::ReportPdf);
    connect(&Browser, &TWebBrowser::printFinished, this, &TPagePrinter::ReportPrint);
}

bool TPagePrinter::Printing() const {
    return NoteGoingIn || Browser.Printing();
}

void TPagePrinter::SetPageShown(bool shown) {
    PageShown = shown;
    UpdateButton();
}

void TPagePrinter::Print() {
    if (Printing())
        return;
    // ShownNote may be unset, and calling an empty std::function throws.
    const QString note = ShownNote ? ShownNote() : QString();
    if (note.isEmpty()) {
        PrintShown();
        return;
    }
    // Set before the script starts, so that a second press meanwhile finds Printing() true, and
    // the callback has a flag to clear whenever it comes.
    NoteGoingIn = true;
    UpdateButton();
    // The script's answer is not looked at: a page without a body prints without the note rather
    // than not at all.
    Browser.RunScript(noteScript(note), [this](const QVariant&) {
        NoteGoingIn = false;
        UpdateButton();
        PrintShown();
    });
}

void TPagePrinter::PrintShown() {
    const QString shown = Browser.LocalFile();
    const TPrintTarget target = choosePrintTarget(Printers.DefaultName(), Printers.Names());
    switch (target.kind) {
    case TPrintTarget::Kind::Pdf: {
        // Not beside the page: the scratch folder is emptied at the next start.
        const QString pdf = pdfFileFor(shown, QDateTime::currentDateTime());
        if (pdf.isEmpty()) {
            showPlainMessage(
                NoDefaultPrinter +
                QStringLiteral(" Не удалось создать папку для файла страницы в папке документов."));
            return;
        }
        Browser.PrintToPdf(pdf);
        break;
    }
    case TPrintTarget::Kind::Printer: {
        std::unique_ptr<QPrinter> printer = Printers.Open(target.printerName);
        // Noted before the printer is tested, since ReportPrint names it in the failure message.
        PrinterInUse = target.printerName;
        if (!printer || !printer->isValid()) {
            // The browser is not given this printer and will send no printFinished for it, so the
            // failure is reported from here.
            ReportPrint(false);
            return;
        }
        Browser.PrintTo(std::move(printer));
        break;
    }
    case TPrintTarget::Kind::Ask: {
        std::unique_ptr<QPrinter> printer = makePrinter(QPrinterInfo());
        QPrintDialog dialog(printer.get(), Window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        fitPrintResolution(*printer);
        // The name is read before the move, which leaves the pointer null.
        PrinterInUse = printer->printerName();
        Browser.PrintTo(std::move(printer));
        break;
    }
    }
    UpdateButton();
}

void TPagePrinter::ReportPdf(const QString& filePath, bool success) {
    UpdateButton();
    showPlainMessage(NoDefaultPrinter +
                     (success ? QStringLiteral(" Страница сохранена в файл:\n")
                              : QStringLiteral(" Не удалось сохранить страницу в файл:\n")) +
                     filePath);
    emit finished();
}

// Success is silent, as the paper shows it; a PDF is announced either way, because the user has to
// learn where it went.
void TPagePrinter::ReportPrint(bool success) {
    UpdateButton();
    if (!success)
        showPlainMessage(
            QStringLiteral("Не удалось напечатать страницу на принтере «%1».").arg(PrinterInUse));
    emit finished();
}

void TPagePrinter::UpdateButton() {
    Button.setEnabled(PageShown && !Printing());
}
