// The web view alone over the summary page of many entries, as the window writes it (offscreen platform,
// real view): where the time goes between the navigation and the page's load, three times over. For each
// load: the file read (the navigation's response end), the first screen painted whole (the heading and
// the foot of the view dark on white), the parse's end (the document interactive) and the load's end, as
// the page's own timings and the view's paints tell. The first paint the page reports is printed when
// the engine reports it. Usage:
//   window_summary_view_bench [entries, default 10000] [--visible-parts] [--pdf FILE]
// --visible-parts: every part of the page laid out at once, without content-visibility, for comparison;
// --pdf FILE: also prints the page to FILE, as the print button does for a PDF.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "Application.h"
#include "EventWait.h"
#include "FirstScreenWatch.h"
#include "WindowBench.h"
#include "summary/SummaryPage.h"
#include "text/TextRules.h"
#include "view/WebBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Entries as the window's status benchmark has them: five endings in turn, cash on delivery, searched.
std::vector<summary::SummaryEntry> entries(int count) {
    static const char16_t* const endings[][2] = {
        {u"Обработка", u"Прибыло в сортировочный центр"},
        {u"Вручение", u"Вручение адресату"},
        {u"Неудачная попытка вручения", u"Временное отсутствие адресата"},
        {u"Возврат", u"Истёк срок хранения"},
        {u"Обработка", u"Прибыло в место вручения"}};
    using history::ItemStatus;
    const ItemStatus statuses[] = {ItemStatus::inTransit, ItemStatus::delivered, ItemStatus::notDelivered,
                                   ItemStatus::returning, ItemStatus::awaitingRecipient};
    std::vector<summary::SummaryEntry> made;
    for (int i = 0; i < count; ++i) {
        const auto ending = static_cast<std::size_t>(i % 5);
        made.push_back(
            {.identifier = text::fromUtf8("RA" + std::to_string(100'000'000 + i) + "RU"),
             .status = statuses[ending],
             .latest = history::Operation{history::DateTime{2026, 12, 8, 10, 0, 0}, endings[ending][0],
                                          endings[ending][1], u"101000", u"Москва Отделение связи"},
             .cod = {u"1 500,00", u"Ожидает оплаты"},
             .lastSearchAt = 1'765'886'400});
    }
    return made;
}

} // namespace

int main(int argc, char* argv[]) {
    int count = 10'000;
    bool visibleParts = false;
    QString pdf;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--visible-parts")
            visibleParts = true;
        else if (argument == "--pdf" && at + 1 < argc)
            pdf = QString::fromLocal8Bit(argv[++at]);
        else if (std::atoi(argv[at]) > 0)
            count = std::atoi(argv[at]);
    }
    windowbench::prepareEnvironment();
    TApplication application(argc, argv);

    auto started = Clock::now();
    std::string page = summary::buildSummaryPage(entries(count), history::DateTime{2026, 12, 19, 10, 0, 0},
                                                 history::kDefaultStuckDays, {});
    std::printf("%d entries: page of %zu bytes built in %.1f ms\n", count, page.size(),
                ms(Clock::now() - started));
    if (visibleParts) {
        const std::string rule = "content-visibility: auto;";
        if (const auto at = page.find(rule); at != std::string::npos)
            page.erase(at, rule.size());
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("summary.html"));
    std::ofstream(file.toStdString(), std::ios::binary) << page;

    QWidget window;
    window.resize(1000, 700);
    auto* browser = new TWebBrowser(&window);
    (new QVBoxLayout(&window))->addWidget(browser);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.show();
    const auto load = [&](const QString& where) {
        browser->Navigate(where);
        processUntil([&] { return browser->ReadyState() == TWebBrowser::ReadyStateComplete; });
    };
    load(QStringLiteral("about:blank"));

    for (int run = 1; run <= 3; ++run) {
        load(QStringLiteral("about:blank"));
        FirstScreenWatch firstScreen(*browser);
        const qint64 wallStart = QDateTime::currentMSecsSinceEpoch();
        started = Clock::now();
        load(file);
        const double ready = ms(Clock::now() - started);
        processUntil([&] { return firstScreen.Painted.has_value(); });
        // The page's own timings, in milliseconds from the navigation's start on the wall clock.
        QString timings;
        bool answered = false;
        browser->RunScript(
            QStringLiteral(
                "(() => { const t = performance.timing, s = %1;"
                " const paint = performance.getEntriesByName('first-contentful-paint')[0];"
                " return 'file read ' + (t.responseEnd - s) + ' ms, parsed ' + (t.domInteractive - s) +"
                " ' ms, load ended ' + (t.loadEventEnd - s) + ' ms' + (paint ? ', first paint reported ' +"
                " Math.round(performance.timeOrigin + paint.startTime - s) + ' ms' : ''); })()")
                .arg(wallStart),
            [&](const QVariant& value) {
                timings = value.toString();
                answered = true;
            });
        processUntil([&] { return answered; });
        std::printf("load %d: first screen painted %.0f ms, %s; the view's ready state %.0f ms\n", run,
                    ms(*firstScreen.Painted - started), timings.toUtf8().constData(), ready);
    }

    if (!pdf.isEmpty()) {
        std::optional<bool> printed;
        QObject::connect(browser, &TWebBrowser::printedToPdf,
                         [&](const QString&, bool success) { printed = success; });
        started = Clock::now();
        browser->PrintToPdf(pdf);
        processUntil([&] { return printed.has_value(); });
        std::printf("PDF %s in %.0f ms\n", *printed ? "written" : "failed", ms(Clock::now() - started));
    }
    std::fflush(stdout);
    // The engine's threads may still be busy with the page; end as the program does.
    std::quick_exit(0);
}
