// A list of 1000 identifiers in the window against the simulator (50 ms before every answer): the time a
// paste takes until every entry is in the list, the delay from a key press in the entry field to its
// character while the 1000 jobs run (a key every 50 ms), the window process's CPU meanwhile, the time
// until all jobs have ended with MaxJobs 8, 32 and 0, and the process's peak memory.
// Usage: window_list_bench [identifiers, default 1000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "Application.h"
#include "SiteSimulator.h"
#include "Unit1.h"
#include "WindowBench.h"

namespace {

using windowbench::Clock;
using windowbench::identifiers;
using windowbench::ms;
using windowbench::ownCpuSeconds;
using windowbench::waitUntilAllEnded;

long peakMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char* argv[]) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    windowbench::prepareEnvironment();
    TApplication application(argc, argv);
    SiteSimulator::raiseOpenFileLimit();

    SimulatorOptions options;
    options.latency = std::chrono::milliseconds(50);
    options.threads = 2;
    SiteSimulator simulator(options);
    QTemporaryDir folder;
    const auto writeSettings = [&](int maxJobs) {
        const std::string file = folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
        std::ofstream(file) << "[Site]\nHost=" << simulator.host()
                            << "\nLogin=bench\nPassword=Bench123\nMaxJobs=" << maxJobs << "\n";
        chmod(file.c_str(), 0600);
    };
    writeSettings(8);
    TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")));
    form.show();
    QCoreApplication::processEvents();
    const QString batch = identifiers(count).join(QLatin1Char('\n'));

    for (const int maxJobs : {8, 32, 0}) {
        writeSettings(maxJobs);
        form.N3->trigger();
        const double cpuBefore = ownCpuSeconds();
        const auto start = Clock::now();
        form.AddIdentifiers(batch);
        const double pasteMs = ms(Clock::now() - start);

        // A key every 50 ms in the entry field while the jobs run, posted as the window system delivers it.
        std::vector<double> delays;
        Clock::time_point pressed;
        bool pending = false;
        const auto typed = QObject::connect(form.Edit1, &QLineEdit::textChanged, [&] {
            if (pending) {
                delays.push_back(ms(Clock::now() - pressed));
                pending = false;
            }
        });
        QTimer typist;
        typist.setInterval(50);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (pending)
                return;
            if (form.Edit1->text().size() > 10)
                form.Edit1->clear();
            pending = true;
            pressed = Clock::now();
            QCoreApplication::postEvent(
                form.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        });
        form.Edit1->setFocus();
        typist.start();
        waitUntilAllEnded(form);
        typist.stop();
        QObject::disconnect(typed);
        const double allMs = ms(Clock::now() - start);
        const double cpu = ownCpuSeconds() - cpuBefore;
        std::printf(
            "MaxJobs %d: paste of %d until every entry is in the list %.0f ms; all jobs ended after %.1f s; "
            "window process CPU %.0f %% of a core (jobs included)",
            maxJobs, count, pasteMs, allMs / 1000, 100 * cpu / (allMs / 1000));
        if (!delays.empty())
            std::printf("; key press to character: %zu presses, median %.2f ms, p99 %.2f ms, max %.2f ms",
                        delays.size(), percentile(delays, 0.5), percentile(delays, 0.99),
                        *std::max_element(delays.begin(), delays.end()));
        std::printf("; peak memory so far %.0f MB\n", static_cast<double>(peakMemoryKiB()) / 1024);
        std::fflush(stdout);
    }
    std::printf("site: %llu logins, %llu searches\n", static_cast<unsigned long long>(simulator.logins()),
                static_cast<unsigned long long>(simulator.searches()));
    std::fflush(stdout);
    std::quick_exit(0);
}
