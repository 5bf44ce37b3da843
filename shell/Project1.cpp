// The program's entry: the application object, the main window, the message loop.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QCoreApplication>

#include "Application.h"
#include "ProgramFolderLock.h"
#include "ProgramIcon.h"
#include "Unit1.h"
#include "messages/MessageBoxes.h"
#include "settings/SystemKeychain.h"

int main(int argc, char* argv[]) {
    // The web view shares OpenGL contexts with the window; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        TApplication application(argc, argv);
        TApplication::setWindowIcon(programIcon());
        // The desktop entry that ./run installs: the window system takes the program's name and menu
        // icon from it.
        TApplication::setDesktopFileName(QStringLiteral("rpo-tracker"));
        try {
            // Taken before the window empties the scratch folder; released when the window is gone.
            ProgramFolderLock folderLock(QCoreApplication::applicationFilePath());
            if (!folderLock.mayRun()) {
                folderLock.tellAlreadyRunning();
            } else {
                // The site settings are read from the file beside the executable at every job start;
                // the passwords are kept in the desktop's keychain under the program's name.
                TForm1 form(QCoreApplication::applicationFilePath(),
                            makeSystemKeychain(QStringLiteral("rpo-tracker")));
                folderLock.bringToFrontOnRequest(&form);
                form.show();
                form.OpenSettingsIfMissing();
                TApplication::exec();
            }
        } catch (const std::exception& error) {
            showExceptionBox(QString::fromUtf8(error.what()));
        } catch (...) {
            showExceptionBox(QString());
        }
    }
    // Jobs run on detached threads and may still be blocked on a silent site: running static
    // destructors under them could crash, and waiting for them could hang. The window is gone and
    // nothing is saved, so end the process here.
    std::fflush(nullptr);
    std::quick_exit(0);
}
