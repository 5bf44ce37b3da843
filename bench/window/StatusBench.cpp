// The window over a store of 10,000 items of eight operations each (offscreen platform, real web view):
// the time from the window's creation to its first show and until every kept entry shows its known
// status, for a kept list of 5,000 entries; and, with all 10,000 in the list, the time from "Сводка" until
// the summary page is written, until the view has painted its first screen (its heading's dark text on
// the blank view), and until it is loaded whole (the print button enabled). The searches at start go to a
// simulated site that answers after 30 s, so none ends while measured. Usage:
// window_status_bench [runs, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include "Application.h"
#include "EventWait.h"
#include "FirstScreenWatch.h"
#include "SiteSimulator.h"
#include "Unit1.h"
#include "WindowBench.h"
#include "list/ItemStatuses.h"
#include "list/KeptList.h"
#include "store/SqliteStore.h"
#include "text/TextRules.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 10'000;
constexpr int kStartEntries = 5'000;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::u16string identifier(int number) {
    return text::fromUtf8("RA" + std::to_string(100'000'000 + number) + "RU");
}

// 10,000 items, each with a story of eight operations that ends in one of the statuses.
void fillStore(const std::filesystem::path& file) {
    auto opened = store::SqliteStore::Open(file, 1'765'886'400);
    static const char16_t* const endings[][2] = {
        {u"Обработка", u"Прибыло в сортировочный центр"},
        {u"Вручение", u"Вручение адресату"},
        {u"Неудачная попытка вручения", u"Временное отсутствие адресата"},
        {u"Возврат", u"Истёк срок хранения"},
        {u"Обработка", u"Прибыло в место вручения"}};
    std::vector<store::SearchOutcome> batch;
    for (int i = 0; i < kItems; ++i) {
        store::SearchOutcome outcome;
        outcome.identifier = identifier(i);
        outcome.endedAt = 1'765'886'400;
        outcome.succeeded = true;
        for (int day = 1; day <= 8; ++day) {
            const bool last = day == 8;
            const auto* words = endings[last ? i % 5 : 0];
            outcome.history.operations.push_back({history::DateTime{2026, 12, day, 10, 0, 0}, words[0],
                                                  words[1], u"101000", u"Москва Отделение связи"});
        }
        outcome.cod = {u"1 500,00", u"Ожидает оплаты"};
        batch.push_back(std::move(outcome));
        if (batch.size() == 500) {
            opened.store->Record(batch);
            batch.clear();
        }
    }
}

void keepList(const std::filesystem::path& file, int entries) {
    std::vector<std::u16string> identifiers;
    for (int i = 0; i < entries; ++i)
        identifiers.push_back(identifier(i));
    writeKeptList(file, identifiers);
}

bool allStatusesShown(const TForm1& form) {
    for (int index = 0; index < form.ListBox1->count(); ++index)
        if (!form.ListBox1->Entry(index)->Record)
            return false;
    return form.ListBox1->count() > 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    windowbench::prepareEnvironment();
    TApplication application(argc, argv);

    SimulatorOptions options;
    options.latency = std::chrono::seconds(30);
    SiteSimulator simulator(options);
    QTemporaryDir folder;
    const std::filesystem::path root(folder.path().toStdString());
    {
        const std::string file = (root / "rpo-tracker.ini").string();
        std::ofstream(file) << "[Site]\nHost=" << simulator.host()
                            << "\nLogin=bench\nPassword=Bench123\nKeychain=no\n";
        chmod(file.c_str(), 0600);
    }
    fillStore(root / "rpo-tracker.db");
    const QString executable = folder.filePath(QStringLiteral("rpo-tracker"));

    std::vector<double> shown;
    std::vector<double> statuses;
    std::vector<double> summaries;
    std::vector<double> written;
    std::vector<double> firstScreens;
    for (int run = 0; run < runs; ++run) {
        keepList(root / "rpo-tracker.list", kStartEntries);
        auto start = Clock::now();
        auto form = std::make_unique<TForm1>(executable);
        form->show();
        QCoreApplication::processEvents();
        shown.push_back(ms(Clock::now() - start));
        processUntil([&] { return allStatusesShown(*form); });
        statuses.push_back(ms(Clock::now() - start));
        form.reset();

        keepList(root / "rpo-tracker.list", kItems);
        form = std::make_unique<TForm1>(executable);
        form->show();
        processUntil([&] { return allStatusesShown(*form); });
        // The view blank and white, as after the start.
        form->CppWebBrowser1->Navigate(QStringLiteral("about:blank"));
        processUntil([&] { return form->CppWebBrowser1->ReadyState() == TWebBrowser::ReadyStateComplete; });
        FirstScreenWatch firstScreen(*form->CppWebBrowser1);
        // Looked at every millisecond, also while the window waits in a loop of its own for the load.
        std::optional<Clock::time_point> writtenAt, loadedAt;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!writtenAt && QFileInfo::exists(form->TempDir + QStringLiteral("/summary.html")))
                writtenAt = Clock::now();
            if (!loadedAt && form->CppWebBrowser1->LocalFile().endsWith(QStringLiteral("summary.html")) &&
                form->SpeedButton1->isEnabled())
                loadedAt = Clock::now();
        });
        look.start(1);
        start = Clock::now();
        form->NSummaryClick(form->NSummary);
        processUntil([&] { return writtenAt && loadedAt && firstScreen.Painted; });
        written.push_back(ms(*writtenAt - start));
        firstScreens.push_back(ms(*firstScreen.Painted - start));
        summaries.push_back(ms(*loadedAt - start));
        form.reset();
    }
    std::printf("runs: %d (medians)\n", runs);
    std::printf("start with %d kept entries: window shown %.0f ms, every known status shown %.0f ms\n",
                kStartEntries, median(shown), median(statuses));
    std::printf("summary of %d entries, from the command: written %.0f ms, first screen painted %.0f ms, "
                "loaded whole %.0f ms\n",
                kItems, median(written), median(firstScreens), median(summaries));
    return 0;
}
