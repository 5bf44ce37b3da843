#include "view/PagePrinter.h"

#include <memory>

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolButton>

#include "messages/MessageBoxes.h"
#include "view/WebBrowser.h"

namespace {

const QString NoDefaultPrinter = QStringLiteral("Принтер по умолчанию не задан.");

} // namespace

TPagePrinter::TPagePrinter(TWebBrowser& browser, QToolButton& printButton, QWidget* window)
    : QObject(window), Browser(browser), Button(printButton), Window(window) {
    connect(&Browser, &TWebBrowser::printedToPdf, this, &TPagePrinter::ReportPdf);
    connect(&Browser, &TWebBrowser::printFinished, this, &TPagePrinter::ReportPrint);
}

bool TPagePrinter::Printing() const {
    return Browser.Printing();
}

void TPagePrinter::SetPageShown(bool shown) {
    PageShown = shown;
    UpdateButton();
}

void TPagePrinter::Print() {
    if (Browser.Printing())
        return;
    const QString shown = Browser.LocalFile();
    const TPrintTarget target = choosePrintTarget(Printers.DefaultName(), Printers.Names());
    switch (target.kind) {
    case TPrintTarget::Kind::Pdf: {
        // Not beside the page: the scratch folder is emptied at the next start.
        const QString pdf = pdfFileFor(shown);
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
        PrinterInUse = target.printerName;
        if (!printer || !printer->isValid()) {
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

void TPagePrinter::ReportPrint(bool success) {
    UpdateButton();
    if (!success)
        showPlainMessage(
            QStringLiteral("Не удалось напечатать страницу на принтере «%1».").arg(PrinterInUse));
    emit finished();
}

void TPagePrinter::UpdateButton() {
    Button.setEnabled(PageShown && !Browser.Printing());
}
