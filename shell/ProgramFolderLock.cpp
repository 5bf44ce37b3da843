#include "ProgramFolderLock.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include "messages/MessageBoxes.h"

namespace {

const QString AlreadyRunningMessage = QStringLiteral("Программа уже запущена из этой папки.");

// Local socket names are global to the user; the lock file's path tells the folders apart.
QString serverNameFor(const QString& lockFile) {
    const QByteArray digest = QCryptographicHash::hash(lockFile.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("rpo-tracker-") + QString::fromLatin1(digest.toHex().left(24));
}

// A waiting second start gives up after this; the running program may be busy or hung.
constexpr int RequestTimeoutMs = 2000;

} // namespace

ProgramFolderLock::ProgramFolderLock(const QString& executableFile)
    : Lock(lockFileName(executableFile)), ServerName(serverNameFor(lockFileName(executableFile))) {
    // Held for as long as the program runs: its age never makes it stale, only its owner's end does.
    Lock.setStaleLockTime(0);
    MayRun = Lock.tryLock(0) || Lock.error() != QLockFile::LockFailedError;
}

ProgramFolderLock::~ProgramFolderLock() = default;

QString ProgramFolderLock::lockFileName(const QString& executableFile) {
    const QFileInfo file(executableFile);
    return file.absolutePath() + QLatin1Char('/') + file.fileName() + QStringLiteral(".lock");
}

void ProgramFolderLock::bringToFrontOnRequest(QWidget* window) {
    if (!Lock.isLocked() || Server)
        return;
    Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a crashed run would block listening; the lock says no other holder runs.
    QLocalServer::removeServer(ServerName);
    if (!Server->listen(ServerName))
        return;
    connect(Server, &QLocalServer::newConnection, window, [this, window] {
        while (QLocalSocket* request = Server->nextPendingConnection())
            request->deleteLater();
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

void ProgramFolderLock::tellAlreadyRunning() const {
    QLocalSocket request;
    request.connectToServer(ServerName);
    if (request.waitForConnected(RequestTimeoutMs))
        request.disconnectFromServer();
    showPlainMessage(AlreadyRunningMessage);
}
