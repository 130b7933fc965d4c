#include "singleinstancechecker.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSingleInstance, "brevanto.singleinstance")

namespace {

const QByteArray ActivationRequest = QByteArrayLiteral("show\n");
constexpr int retryPause = 50;

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

#ifdef Q_OS_UNIX
// A directory of this user's that nobody else may enter. One that is ours
// but open to others is closed first; a link, or a folder of someone else,
// is never used: whoever owns it could hold the lock or the socket.
bool isPrivateFolder(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    if (create)
        ::mkdir(name.constData(), 0700);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}
#endif

// The user's runtime folder; without one, a folder of the user's own in the
// temporary folder, or, when someone else took that name, one in the
// user's cache folder.
QString userFolder()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime, false))
        return runtime;
    const QString own = QStringLiteral("brevanto-") + userId();
    const QString shared = QDir(QDir::tempPath()).filePath(own);
    if (isPrivateFolder(shared, true))
        return shared;
    qCWarning(lcSingleInstance) << shared << "is not this user's own: not used";
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString fallback = QDir(cache).filePath(own);
    if (isPrivateFolder(fallback, true))
        return fallback;
    return QString();
#else
    return QDir::tempPath();
#endif
}

} // namespace

SingleInstanceChecker::SingleInstanceChecker(const QString &name, QObject *parent)
    : QObject(parent), folder(userFolder()), baseName(name + QLatin1Char('-') + userId()),
      lock(folder + QLatin1Char('/') + baseName + QStringLiteral(".lock"))
{
    if (folder.isEmpty()) {
        // Nowhere safe for a lock: a window rather than none.
        primary = true;
        return;
    }
    // A running instance keeps its lock however long it runs; only a lock
    // whose process is gone counts as stale.
    lock.setStaleLockTime(0);
    primary = lock.tryLock(0);
    if (!primary && lock.error() == QLockFile::LockFailedError) {
        // Empty or unreadable: no instance wrote it (a crash between making
        // it and writing it), so it keeps nobody out. A start racing this
        // one may be writing it right now: only an old one is taken.
        qint64 pid = 0;
        QString host;
        QString application;
        const QDateTime written = QFileInfo(lockFilePath()).lastModified();
        if ((!lock.getLockInfo(&pid, &host, &application) || pid <= 0) && written.isValid() &&
            written.secsTo(QDateTime::currentDateTime()) >= 2) {
            qCWarning(lcSingleInstance) << "taking over the unreadable lock" << lockFilePath();
            lock.removeStaleLockFile();
            primary = lock.tryLock(0);
        }
    }
    if (!primary && lock.error() != QLockFile::LockFailedError) {
        // The lock cannot be made at all here: better one window too many
        // than none, so only an instance that answers keeps this one out.
        qCWarning(lcSingleInstance) << "no lock at" << lockFilePath() << lock.error();
        QLocalSocket probe;
        probe.connectToServer(serverName());
        primary = !probe.waitForConnected(500);
    }
    if (primary)
        listen();
}

SingleInstanceChecker::~SingleInstanceChecker()
{
    if (server)
        server->close();
}

bool SingleInstanceChecker::isPrimary() const
{
    return primary;
}

QString SingleInstanceChecker::lockFilePath() const
{
    return lock.fileName();
}

QString SingleInstanceChecker::serverName() const
{
#ifdef Q_OS_UNIX
    return folder + QLatin1Char('/') + baseName + QStringLiteral(".socket");
#else
    return baseName;
#endif
}

void SingleInstanceChecker::listen()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceChecker::acceptConnections);
    if (server->listen(serverName()))
        return;
    // We hold the lock, so whatever answers to this name was left behind by
    // an instance that crashed.
    QLocalServer::removeServer(serverName());
    if (!server->listen(serverName()))
        qCWarning(lcSingleInstance) << "cannot listen on" << serverName() << server->errorString();
}

void SingleInstanceChecker::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const bool request =
                socket->readLine(ActivationRequest.size() + 1) == ActivationRequest;
            socket->disconnectFromServer();
            if (request)
                emit activationRequested();
        });
    }
}

bool SingleInstanceChecker::notifyPrimary(int timeoutMs)
{
    // One deadline for the whole exchange: a socket nobody serves must not
    // keep this start from its window for long.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // A primary that started a moment ago may not listen yet.
    for (;;) {
        socket.connectToServer(serverName());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.remainingTime() < retryPause)
            return false;
        QThread::msleep(retryPause);
    }
    socket.write(ActivationRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // Wait for the primary to hang up, so it has read the request before we go.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(int(deadline.remainingTime()));
    return true;
}
