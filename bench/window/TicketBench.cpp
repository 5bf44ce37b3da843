// 3,000 identifiers refreshed in the window against the simulator with its tracking API, once through
// the business site (MaxJobs 32) and once through one ticket of batch access (its answer ready at once,
// asked for after TicketWaitSeconds=1): the requests sent, the bytes on the wire both ways, the time until
// every entry has ended and the process's CPU meanwhile (the simulator runs in the same process, so its
// own share is counted in both).
// Usage: window_ticket_bench [identifiers, default 3000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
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

} // namespace

int main(int argc, char* argv[]) {
    const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 3000) : 3000;
    windowbench::prepareEnvironment();
    TApplication application(argc, argv);
    SiteSimulator::raiseOpenFileLimit();

    SimulatorOptions options;
    options.threads = 2;
    options.api = true;
    SiteSimulator simulator(options);
    QTemporaryDir folder;
    const auto writeSettings = [&](const char* mode) {
        const std::string file = folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
        std::ofstream(file)
            << "[Site]\nHost=" << simulator.host()
            << "\nLogin=bench\nPassword=Bench123\nMaxJobs=32\n[List]\nRefreshMinutes=0\n[Api]\nMode=" << mode
            << "\nLogin=bench\nPassword=Bench123\nHost=http://" << simulator.host()
            << "\nTicketWaitSeconds=1\n";
        chmod(file.c_str(), 0600);
    };
    writeSettings("off");
    TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")));
    form.show();
    QCoreApplication::processEvents();
    form.AddIdentifiers(identifiers(count).join(QLatin1Char('\n')));
    waitUntilAllEnded(form);

    const auto requests = [&] {
        return simulator.logins() + simulator.searches() + simulator.details() +
               simulator.apiCalls("getTicket") + simulator.apiCalls("getResponseByTicket");
    };
    for (const char* mode : {"off", "batch"}) {
        writeSettings(mode);
        const auto requestsBefore = requests();
        const auto receivedBefore = simulator.bytesReceived();
        const auto sentBefore = simulator.bytesSent();
        const double cpuBefore = ownCpuSeconds();
        const auto start = Clock::now();
        form.N4->trigger(); // "Обновить все"
        waitUntilAllEnded(form);
        const double seconds = ms(Clock::now() - start) / 1000;
        std::printf(
            "%s: %d identifiers refreshed in %.1f s; %llu requests, %.2f MB sent to the service, %.2f MB "
            "answered; process CPU %.2f s\n",
            mode[0] == 'o' ? "through the site" : "through one ticket", count, seconds,
            static_cast<unsigned long long>(requests() - requestsBefore),
            static_cast<double>(simulator.bytesReceived() - receivedBefore) / 1e6,
            static_cast<double>(simulator.bytesSent() - sentBefore) / 1e6, ownCpuSeconds() - cpuBefore);
        std::fflush(stdout);
    }
    std::quick_exit(0);
}
