/*
 * Chooses where a page is printed and prepares that place: a printer object at a bounded
 * resolution, or a fresh PDF file name. choosePrintTarget works on plain names, without asking the
 * system, so the lookups in TPrinters can be replaced freely.
 */
#include "view/Printing.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace {

constexpr int LeastResolution = 300;
constexpr int MostResolution = 600;
// Printouts of one page within one second.
constexpr int MostCopiesOfAName = 1000;

} // namespace

TPrinters TPrinters::System() {
    // The system is asked at each call, so a printer added while the program runs is found at the
    // next print.
    return {[] { return QPrinterInfo::defaultPrinterName(); },
            [] { return QPrinterInfo::availablePrinterNames(); },
            [](const QString& name) { return makePrinter(QPrinterInfo::printerInfo(name)); }};
}

TPrintTarget choosePrintTarget(const QString& defaultPrinter, const QStringList& printers) {
    // The order matters: a default wins however many printers there are. Without one, {"A"} gives
    // Printer "A" and {"A", "B"} gives Ask.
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
    // 1200 comes down to 600, 203 goes up to 300, and 400 stays as it is.
    const int resolution = std::clamp(printer.resolution(), LeastResolution, MostResolution);
    if (resolution != printer.resolution())
        printer.setResolution(resolution);
}

QString pdfFileFor(const QString& shownPage, const QDateTime& at) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    const QString folder = documents + QLatin1Char('/') + QCoreApplication::applicationName();
    if (!QDir().mkpath(folder))
        return {};
    // Hyphens stand in the time because Windows allows no colon in a file name. Only the last
    // suffix is dropped: "a.b.html" gives "a.b".
    const QString name =
        folder + QLatin1Char('/') +
        (shownPage.isEmpty() ? QStringLiteral("about-blank") : QFileInfo(shownPage).completeBaseName()) +
        QLatin1Char(' ') + at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    // Made with NewOnly, so that a printout of the same second, or a file already there, keeps its own.
    for (int copy = 1; copy <= MostCopiesOfAName; ++copy) {
        const QString path =
            name + (copy == 1 ? QString() : QStringLiteral(" (%1)").arg(copy)) + QStringLiteral(".pdf");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // A failed open with the file there means the name is taken, so the next number is tried.
        // With no file there, the folder itself refuses, and other names would fare no better.
        if (!file.exists())
            return {};
    }
    return {};
}
