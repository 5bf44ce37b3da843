#include "view/Printing.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace {

constexpr int LeastResolution = 300;
constexpr int MostResolution = 600;

} // namespace

TPrinters TPrinters::System() {
    return {[] { return QPrinterInfo::defaultPrinterName(); },
            [] { return QPrinterInfo::availablePrinterNames(); },
            [](const QString& name) { return makePrinter(QPrinterInfo::printerInfo(name)); }};
}

TPrintTarget choosePrintTarget(const QString& defaultPrinter, const QStringList& printers) {
    if (!defaultPrinter.isEmpty())
        return {TPrintTarget::Kind::Printer, defaultPrinter};
    if (printers.isEmpty())
        return {TPrintTarget::Kind::Pdf, {}};
    if (printers.size() == 1)
        return {TPrintTarget::Kind::Printer, printers.front()};
    return {TPrintTarget::Kind::Ask, {}};
}

std::unique_ptr<QPrinter> makePrinter(const QPrinterInfo& printer) {
    auto result = std::make_unique<QPrinter>(printer, QPrinter::HighResolution);
    fitPrintResolution(*result);
    return result;
}

void fitPrintResolution(QPrinter& printer) {
    const int resolution = std::clamp(printer.resolution(), LeastResolution, MostResolution);
    if (resolution != printer.resolution())
        printer.setResolution(resolution);
}

QString pdfFileFor(const QString& shownPage) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    const QString folder = documents + QLatin1Char('/') + QCoreApplication::applicationName();
    if (!QDir().mkpath(folder))
        return {};
    const QString name =
        shownPage.isEmpty() ? QStringLiteral("about-blank") : QFileInfo(shownPage).completeBaseName();
    return folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
}
