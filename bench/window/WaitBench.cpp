// The window while it waits for a job: CPU time used and the delay from a key press in the entry field
// to its character in the field. The job is held back by the simulator for 10 s, twice: once with no
// input (CPU), once with a key press every 50 ms (delays, CPU).
// Usage: window_wait_bench [seconds per wait, default 10]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "Application.h"
#include "SiteSimulator.h"
#include "Unit1.h"
#include "view/ViewRendering.h"

namespace {

using Clock = std::chrono::steady_clock;

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the web view's helper processes: every descendant of this process.
double descendantsCpuSeconds() {
    struct Process {
        int pid, parent;
        double seconds;
    };
    std::vector<Process> processes;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // Fields after the command: state ppid ... utime (14th field) stime (15th).
        std::vector<std::string> fields;
        std::string field;
        for (char c : line.substr(line.rfind(')') + 2) + " ") {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        if (fields.size() < 13)
            continue;
        processes.push_back({pid, std::atoi(fields[1].c_str()),
                             (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick});
    }
    closedir(proc);
    std::set<int> family{static_cast<int>(getpid())};
    double seconds = 0;
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& process : processes) {
            if (family.count(process.parent) && !family.count(process.pid)) {
                family.insert(process.pid);
                seconds += process.seconds;
                grown = true;
            }
        }
    }
    return seconds;
}

// The paint events each kind of widget receives, into the tally it is pointed at: what repaints, and how
// often, while nothing the user sees changes.
using PaintTally = std::map<std::string, int>;
class PaintCounter : public QObject {
public:
    PaintTally* Into = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (Into && event->type() == QEvent::Paint && watched->isWidgetType()) {
            std::string name = watched->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += " " + watched->objectName().toStdString();
            ++(*Into)[name];
        }
        return false;
    }
};

std::string tallied(const PaintTally& tally) {
    if (tally.empty())
        return "none";
    std::string words;
    for (const auto& [widget, count] : tally)
        words += (words.empty() ? "" : ", ") + widget + " " + std::to_string(count);
    return words;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

} // namespace

int main(int argc, char* argv[]) {
    const int waitSeconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (getuid() == 0) // Chromium's sandbox cannot run as root
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const auto started = Clock::now();
    const auto since = [&started] {
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TApplication application(argc, argv);
    const double applicationReady = since();

    SiteSimulator simulator;
    QTemporaryDir folder;
    {
        std::ofstream settings(folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString());
        settings << "[Site]\nHost=" << simulator.host() << "\nLogin=bench\nPassword=Bench123\n";
    }
    chmod(folder.filePath(QStringLiteral("rpo-tracker.ini")).toLocal8Bit().constData(), 0600);
    const double beforeWindow = since();
    TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")));
    const double windowBuilt = since();
    form.show();
    // As a desktop's window manager makes a new window the active one: the entry field has the keyboard,
    // and its cursor blinks.
    form.activateWindow();
    QCoreApplication::processEvents();
    std::printf("in-process start-up: application %.0f ms, window with web view %.0f ms, shown %.0f ms\n",
                applicationReady, windowBuilt - beforeWindow, since());

    const auto submitHeld = [&](const char* identifier) {
        simulator.hold(identifier);
        form.Edit1->setText(QString::fromLatin1(identifier));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(form.Edit1, &enter); // returns when the page is shown
    };
    const auto releaseLater = [&](const char* identifier) {
        QTimer::singleShot(waitSeconds * 1000, [&simulator, identifier] { simulator.release(identifier); });
    };

    // Warm-up: the web engine's first page.
    form.Edit1->setText(QStringLiteral("RA000000009RU"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(form.Edit1, &enter);

    // 1. Waiting with no input: the whole wait, and apart from its first second (the notice and the blank
    // view shown) the time in which nothing the user sees changes.
    double ownIdle = 0, helpersIdle = 0, ownSettled = 0, helpersSettled = 0;
    PaintCounter paints;
    PaintTally firstSecond, settled;
    application.installEventFilter(&paints);
    QTimer::singleShot(0, [&] {
        const double own = ownCpuSeconds(), helpers = descendantsCpuSeconds();
        paints.Into = &firstSecond;
        QTimer::singleShot(1000, [&] {
            const double ownThen = ownCpuSeconds(), helpersThen = descendantsCpuSeconds();
            paints.Into = &settled;
            QTimer::singleShot(waitSeconds * 1000 - 1050, [&, ownThen, helpersThen] {
                ownSettled = ownCpuSeconds() - ownThen;
                helpersSettled = descendantsCpuSeconds() - helpersThen;
            });
        });
        QTimer::singleShot(waitSeconds * 1000 - 50, [&, own, helpers] {
            ownIdle = ownCpuSeconds() - own;
            helpersIdle = descendantsCpuSeconds() - helpers;
            paints.Into = nullptr;
        });
    });
    releaseLater("RA000000001RU");
    submitHeld("RA000000001RU");

    // 2. Waiting while a key is pressed every 50 ms.
    std::vector<double> delays;
    Clock::time_point pressed;
    bool pending = false;
    QObject::connect(form.Edit1, &QLineEdit::textChanged, [&] {
        if (pending) {
            delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
            pending = false;
        }
    });
    QTimer typist;
    typist.setInterval(50);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (pending || !form.Panel1->isVisible())
            return;
        if (form.Edit1->text().size() > 200)
            form.Edit1->clear();
        pending = true;
        pressed = Clock::now();
        // Posted, as the window system delivers input: it waits in the queue until the loop takes it.
        QCoreApplication::postEvent(
            form.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    });
    const double ownBefore = ownCpuSeconds(), helpersBefore = descendantsCpuSeconds();
    const auto typingStart = Clock::now();
    typist.start();
    releaseLater("RA000000002RU");
    submitHeld("RA000000002RU");
    typist.stop();
    const double typingSeconds = std::chrono::duration<double>(Clock::now() - typingStart).count();
    const double ownTyping = ownCpuSeconds() - ownBefore,
                 helpersTyping = descendantsCpuSeconds() - helpersBefore;

    std::printf("platform %s, web view drawn %s, window %s\n",
                QGuiApplication::platformName().toUtf8().constData(),
                viewDrawsThroughOpenGL() ? "through OpenGL" : "in software",
                form.isActiveWindow() ? "active" : "not active");
    if (delays.empty()) {
        std::fprintf(stderr, "no key press was measured\n");
        return 1;
    }
    const double idleSeconds = waitSeconds - 0.05;
    std::printf("wait without input: window process %.2f %% of a core, web view helpers %.2f %%\n",
                100 * ownIdle / idleSeconds, 100 * helpersIdle / idleSeconds);
    std::printf("  after its first second: window process %.2f %% of a core, web view helpers %.2f %%\n",
                100 * ownSettled / (idleSeconds - 1), 100 * helpersSettled / (idleSeconds - 1));
    std::printf("  paint events in its first second: %s\n", tallied(firstSecond).c_str());
    std::printf("  paint events after it: %s\n", tallied(settled).c_str());
    std::printf("wait with a key every 50 ms: window process %.2f %% of a core, web view helpers %.2f %%\n",
                100 * ownTyping / typingSeconds, 100 * helpersTyping / typingSeconds);
    std::printf("key press to character: %zu presses, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                delays.size(), percentile(delays, 0.5), percentile(delays, 0.99),
                *std::max_element(delays.begin(), delays.end()));
    std::fflush(stdout);
    // Jobs run on detached threads; end as the program does.
    std::quick_exit(0);
}
