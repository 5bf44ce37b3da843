// One program per folder: the lock beside the executable, a second start, a lock left by a killed run.

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include "ProgramFolderLock.h"
#include "TestPaths.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

class ProgramFolder : public testing::Test {
protected:
    QString executable() const { return Folder.filePath(QStringLiteral("rpo-tracker")); }
    QString lockFile() const { return Folder.filePath(QStringLiteral("rpo-tracker.lock")); }
    fs::path scratch() const { return fs::path(Folder.filePath(QStringLiteral("Tempt")).toStdString()); }

    // The real program, copied into the folder so that its lock and scratch folder are the test's.
    std::unique_ptr<QProcess> startProgram() {
        if (!QFile::exists(executable())) {
            EXPECT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::TrackerProgram), executable()));
        }
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(executable(), {});
        EXPECT_TRUE(program->waitForStarted());
        return program;
    }

    static void stop(QProcess& program) {
        program.kill();
        program.waitForFinished();
    }

    QTemporaryDir Folder;
};

TEST_F(ProgramFolder, ASecondHolderMayNotRunUntilTheFirstEnds) {
    auto first = std::make_unique<ProgramFolderLock>(executable());
    ASSERT_TRUE(first->mayRun());
    EXPECT_TRUE(QFile::exists(lockFile()));

    QWidget window;
    window.showMinimized();
    first->bringToFrontOnRequest(&window);
    {
        ProgramFolderLock second(executable());
        EXPECT_FALSE(second.mayRun());
        MessageBoxAnswerer boxes;
        second.tellAlreadyRunning();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes().front().text, QStringLiteral("Программа уже запущена из этой папки."));
        EXPECT_EQ(boxes.boxes().front().icon, QMessageBox::NoIcon);
        EXPECT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
    }
    EXPECT_TRUE(QFile::exists(lockFile())); // the refused start leaves the holder's lock alone

    first.reset();
    EXPECT_FALSE(QFile::exists(lockFile()));
    EXPECT_TRUE(ProgramFolderLock(executable()).mayRun());
}

TEST_F(ProgramFolder, TheProgramLocksItsFolderAndALockLeftByAKilledRunIsTakenOver) {
    auto program = startProgram();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lockFile()) && fs::is_directory(scratch()); }));
    EXPECT_FALSE(ProgramFolderLock(executable()).mayRun());
    // Beside the executable: the scratch folder holds result files only.
    EXPECT_TRUE(fs::is_empty(scratch()));

    stop(*program);
    ASSERT_TRUE(QFile::exists(lockFile()));
    EXPECT_TRUE(ProgramFolderLock(executable()).mayRun());
}

TEST_F(ProgramFolder, ASecondStartOfTheProgramLeavesTheRunningOnesFilesAndBringsItForward) {
    ProgramFolderLock running(executable());
    ASSERT_TRUE(running.mayRun());
    QWidget window;
    window.showMinimized();
    running.bringToFrontOnRequest(&window);
    fs::create_directory(scratch());
    const fs::path result = scratch() / "RA123456789RU42.html";
    std::ofstream(result) << "result";

    auto second = startProgram();
    EXPECT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
    // It now waits on its message box, with the scratch folder untouched.
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_TRUE(fs::exists(result));
    stop(*second);
}

} // namespace
