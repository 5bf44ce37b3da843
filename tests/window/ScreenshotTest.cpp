// Not a test: a helper that saves pictures of the window for the README. Run under Xvfb with the xcb
// platform:  RPO_SCREENSHOT_DIR=docs xvfb-run -a -s '-screen 0 1280x1024x24' bin/startup_window_tests
//              --gtest_also_run_disabled_tests --gtest_filter='Screenshot.*'  -platform xcb

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

namespace {

TEST(Screenshot, DISABLED_StartedWindow) {
    QTemporaryDir folder;
    const QString executable = folder.filePath(QStringLiteral("rpo-tracker"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier), executable));
    TForm1 form(executable);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QTest::keyClicks(form.Edit1, QStringLiteral("RA644000001RU"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("RA644000001RU"));
    QTest::qWait(300); // let the field's new text reach the X server
    ASSERT_TRUE(saveForReadme(framePicture(form), QStringLiteral("main-window.png")));
}

} // namespace
