// Writes the program's icon for the desktop's icon theme: <folder>/hicolor/<n>x<n>/apps/rpo-tracker.png
// for each size given. Run by the build; the install copies the files.

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QString>

#include "ProgramIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: program-icon-files FOLDER SIZE...\n");
        return 2;
    }
    // Painting into an image needs neither an application object nor a window system.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString sized = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        if (size <= 0 || !QDir().mkpath(sized) ||
            !drawProgramIcon(size).save(sized + QStringLiteral("/rpo-tracker.png"))) {
            std::fprintf(stderr, "program-icon-files: cannot write the %s-pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
