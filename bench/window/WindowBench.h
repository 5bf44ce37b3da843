#pragma once

#include <chrono>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include "Unit1.h"

// What the window's benchmarks share: how they start, their clocks, and their lists.
namespace windowbench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Before the application: offscreen unless a platform is named, and the web engine without the sandbox
// that Chromium cannot run as root.
inline void prepareEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// International identifiers with right check digits.
inline QStringList identifiers(int count) {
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

inline bool allEnded(const TForm1& form) {
    for (int index = 0; index < form.ListBox1->count(); ++index) {
        const auto& job = form.ListBox1->Entry(index)->Item()->LatestJob;
        const auto status = job ? job->Status.load() : bsQueued;
        if (status != bsDone && status != bsFailed)
            return false;
    }
    return true;
}

// Waits in the event loop until every entry's latest job has ended.
inline void waitUntilAllEnded(const TForm1& form) {
    while (!allEnded(form)) {
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

} // namespace windowbench
