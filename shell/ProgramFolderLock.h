#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

// One program per folder: start-up empties the scratch folder beside the executable, so a second program
// started from the same folder would delete the first one's result files under it. The lock file sits
// beside the executable (the scratch folder holds nothing but result files) and is held while this
// object lives; a lock left by a crashed run is taken over, as its owner no longer runs.
class ProgramFolderLock : public QObject {
    Q_OBJECT

public:
    explicit ProgramFolderLock(const QString& executableFile);
    ~ProgramFolderLock() override;

    // The lock file for the program whose file is executableFile.
    static QString lockFileName(const QString& executableFile);

    // False when another running program holds the folder. A folder where no lock file can be made at
    // all (read-only) cannot hold a scratch folder of ours either, so the program runs as it would have.
    bool mayRun() const { return MayRun; }

    // While this process holds the folder: a later start from the same folder brings window to the front.
    void bringToFrontOnRequest(QWidget* window);

    // For a start that may not run: asks the running program to come to the front, then tells the user
    // that the program is already running.
    void tellAlreadyRunning() const;

private:
    QLockFile Lock;
    bool MayRun = false;
    QString ServerName;
    QLocalServer* Server = nullptr;
};
