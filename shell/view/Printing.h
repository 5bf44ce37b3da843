#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QDateTime;
class QPrinter;
class QPrinterInfo;

// Where the print button sends the shown page.
struct TPrintTarget {
    enum class Kind {
        Pdf,     // no printer at all: a PDF file in the documents folder
        Printer, // the default printer, or the only one there is
        Ask,     // several printers, none the default: the standard print dialog
    };
    Kind kind = Kind::Pdf;
    QString printerName; // for Printer
};

// The machine's printers as the print button sees them. Tests put stand-ins in place of the three.
struct TPrinters {
    std::function<QString()> DefaultName;
    std::function<QStringList()> Names;
    // A printer object for the named printer, at a resolution fit for paper (see makePrinter).
    std::function<std::unique_ptr<QPrinter>(const QString& name)> Open;

    static TPrinters System();
};

TPrintTarget choosePrintTarget(const QString& defaultPrinter, const QStringList& printers);

// A printer object for the printer at its own resolution, held between 300 and 600 dots per inch: the
// view draws each page as a picture of that resolution, so less looks coarse on paper and more takes
// hundreds of megabytes a page.
std::unique_ptr<QPrinter> makePrinter(const QPrinterInfo& printer);
// Brings a printer object that a dialog may have changed back between those bounds.
void fitPrintResolution(QPrinter& printer);

// The PDF file for a shown page (a local path, empty for a blank page) when there is no printer: in
// the user's documents folder, in a subfolder named after the program, which it creates, named after
// the page and the time, "summary 2026-12-16 12-30-05.pdf". The file is made, empty, so that the name is
// the printout's own: an existing file is never replaced, the name takes " (2)", " (3)" … instead.
// Empty when the folder or the file cannot be made.
QString pdfFileFor(const QString& shownPage, const QDateTime& at);
