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

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// International identifiers with right check digits.
QStringList identifiers(int count) {
    QStringList list;
    for (int serial = 10000000; list.size() < count; ++serial) {
        const std::string digits = std::to_string(serial);
        const int weights[] = {8, 6, 4, 2, 3, 5, 9, 7};
        int sum = 0;
        for (int i = 0; i < 8; ++i)
            sum += weights[i] * (digits[static_cast<std::size_t>(i)] - '0');
        const int check = 11 - sum % 11;
        list << QStringLiteral("RA%1%2RU").arg(serial).arg(check == 10 ? 0 : check == 11 ? 5 : check);
    }
    return list;
}

bool allEnded(const TForm1& form) {
    for (int index = 0; index < form.ListBox1->count(); ++index) {
        const auto& job = form.ListBox1->Entry(index)->Item()->LatestJob;
        const auto status = job ? job->Status.load() : bsQueued;
        if (status != bsDone && status != bsFailed)
            return false;
    }
    return true;
}

void waitUntilAllEnded(const TForm1& form) {
    while (!allEnded(form)) {
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 3000) : 3000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (getuid() == 0) // Chromium's sandbox cannot run as root
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
