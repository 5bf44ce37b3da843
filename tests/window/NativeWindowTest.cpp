// The main window keeps one native window from its first show to its close, through the first waits,
// resizes and pages. Only a real window system shows a window made anew, so this runs on xcb under a
// private X server rather than offscreen.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Counts the native windows a widget is given after it starts watching.
class WinIdWatch : public QObject {
public:
    explicit WinIdWatch(QWidget& widget) : Widget(widget) { Widget.installEventFilter(this); }
    ~WinIdWatch() override { Widget.removeEventFilter(this); }
    WinIdWatch(const WinIdWatch&) = delete;
    WinIdWatch& operator=(const WinIdWatch&) = delete;

    int changes() const { return Changes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &Widget && event->type() == QEvent::WinIdChange)
            ++Changes;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& Widget;
    int Changes = 0;
};

// One window's life: shown, three searches held one after the other, the window resized during each
// wait, each page shown once its search is released.
struct WindowLife {
    WId shown = 0;
    std::vector<WId> afterPages;
    int winIdChanges = 0;
    bool pagesShown = true;
};

class NativeWindow : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a real window system (xcb), not "
                         << QGuiApplication::platformName().toStdString();
    }

    WindowLife live() {
        QTemporaryDir folder;
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                folder.filePath(QStringLiteral("rpo-tracker"))));
        const fs::path settings = folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
        std::ofstream(settings) << "[Site]\nHost=" << Simulator.host() << "\nLogin=demo\nPassword=Demo1234\n";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);

        WindowLife life;
        std::vector<std::weak_ptr<TBarcods>> items;
        {
            TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")));
            form.resize(800, 500);
            // The native window is made by the first show: from here on it must stay.
            form.show();
            life.shown = form.winId();
            WinIdWatch watch(form);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));

            const char* identifiers[] = {"RA000000001RU", "RA000000002RU", "RA000000003RU"};
            int round = 0;
            for (const char* identifier : identifiers) {
                Simulator.hold(identifier);
                QTimer trigger;
                trigger.setInterval(5);
                QObject::connect(&trigger, &QTimer::timeout, [&, identifier] {
                    if (Simulator.heldSearches() != 1)
                        return;
                    trigger.stop();
                    form.resize(form.width() + (round % 2 == 0 ? 120 : -80), form.height() + 60);
                    // Let the resize and the busy notice reach the window system before the page comes.
                    waitUntil([] { return false; }, std::chrono::milliseconds(100));
                    Simulator.release(identifier);
                });
                trigger.start();
                QTest::keyClicks(form.Edit1, QString::fromLatin1(identifier));
                QTest::keyClick(form.Edit1, Qt::Key_Return);
                for (int index = 0; index < form.ListBox1->count(); ++index)
                    items.push_back(form.ListBox1->Entry(index)->Item());
                life.pagesShown =
                    life.pagesShown && waitUntil([&] {
                        return !form.Panel1->isVisible() && form.SpeedButton1->isEnabled() &&
                               form.CppWebBrowser1->ReadyState() == TWebBrowser::ReadyStateComplete;
                    });
                // Give a late surface change the time to show.
                waitUntil([] { return false; }, std::chrono::milliseconds(200));
                life.afterPages.push_back(form.winId());
                ++round;
            }
            life.winIdChanges = watch.changes();
        }
        Simulator.releaseAll();
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(items.begin(), items.end(), [](const auto& item) { return item.expired(); });
        })) << "a job did not end";
        return life;
    }

    SiteSimulator Simulator;
};

// The first texture-rendering child of a window (the web view's page) may change what kind of surface
// the window needs; a window made anew for it would flicker, lose its place and the input aimed at it.
TEST_F(NativeWindow, TheMainWindowKeepsItsNativeWindowThroughItsFirstWaitsResizesAndPages) {
    constexpr int Lives = 4;
    int recreated = 0;
    for (int life = 0; life < Lives; ++life) {
        const WindowLife result = live();
        EXPECT_TRUE(result.pagesShown) << "life " << life;
        const bool same = std::all_of(result.afterPages.begin(), result.afterPages.end(),
                                      [&](WId id) { return id == result.shown; });
        if (!same || result.winIdChanges != 0)
            ++recreated;
        EXPECT_TRUE(same) << "life " << life << ": the window was made anew";
        EXPECT_EQ(result.winIdChanges, 0) << "life " << life;
    }
    EXPECT_EQ(recreated, 0) << "of " << Lives << " windows";
}

} // namespace
