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

// Pairs of names tried before giving up on a lock.
constexpr int maxNames = 9;

// What sits at `path` when it is not what the guard makes there (`type`:
// S_IFREG for the lock, S_IFSOCK for the socket); empty when it is, or
// when nothing is there yet.
QString strangerAt(const QString &path, mode_t type)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || (info.st_mode & S_IFMT) == type)
        return QString();
    switch (info.st_mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFREG:
        return QStringLiteral("a file");
    default:
        return QStringLiteral("a device");
    }
}
#endif

bool answers(const QString &serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName);
    return probe.waitForConnected(500);
}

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
    : QObject(parent), folder(userFolder()), baseName(name + QLatin1Char('-') + userId())
{
    if (folder.isEmpty()) {
        // Nowhere safe for a lock: a window rather than none.
        lock = std::make_unique<QLockFile>(lockPathOf(baseName));
        primary = true;
        return;
    }
    bool elsewhere = false;
    bool nowhere = false;
#ifdef Q_OS_UNIX
    // Something else where the lock or the socket goes (a folder, a FIFO,
    // which would block the lock's reader, a link) would keep every start
    // out, or let each one in: a start then takes the next pair of names,
    // and every start tries them in the same order, so they still meet.
    const QString usual = baseName;
    for (int next = 2; !elsewhere && !nowhere; ++next) {
        const QString atLock = strangerAt(lockPathOf(baseName), S_IFREG);
        const QString atSocket = strangerAt(serverName(), S_IFSOCK);
        if (atLock.isEmpty() && atSocket.isEmpty())
            break;
        if (!atLock.isEmpty())
            qCWarning(lcSingleInstance).noquote()
                << lockPathOf(baseName) << "is" << atLock << "and no lock: not used";
        else
            qCWarning(lcSingleInstance).noquote()
                << serverName() << "is" << atSocket << "and no socket: not used";
        // An instance that started before its lock was replaced still
        // answers on its socket.
        elsewhere = atSocket.isEmpty() && answers(serverName());
        nowhere = next > maxNames;
        if (!elsewhere && !nowhere)
            baseName = usual + QLatin1Char('-') + QString::number(next);
    }
    if (!elsewhere && !nowhere && baseName != usual)
        qCWarning(lcSingleInstance).noquote() << "the lock is at" << lockPathOf(baseName);
#endif
    lock = std::make_unique<QLockFile>(lockPathOf(baseName));
    if (elsewhere || nowhere) {
        // Only a start that answers keeps this one out.
        primary = nowhere;
        return;
    }
    // A running instance keeps its lock however long it runs; only a lock
    // whose process is gone counts as stale.
    lock->setStaleLockTime(0);
    primary = lock->tryLock(0);
    if (!primary && lock->error() == QLockFile::LockFailedError) {
        // Empty or unreadable: no instance wrote it (a crash between making
        // it and writing it), so it keeps nobody out. A start racing this
        // one may be writing it right now: only an old one is taken.
        qint64 pid = 0;
        QString host;
        QString application;
        const QDateTime written = QFileInfo(lockFilePath()).lastModified();
        if ((!lock->getLockInfo(&pid, &host, &application) || pid <= 0) && written.isValid() &&
            written.secsTo(QDateTime::currentDateTime()) >= 2) {
            qCWarning(lcSingleInstance) << "taking over the unreadable lock" << lockFilePath();
            lock->removeStaleLockFile();
            primary = lock->tryLock(0);
        }
    }
    if (!primary && lock->error() != QLockFile::LockFailedError) {
        // The lock cannot be made at all here: better one window too many
        // than none, so only an instance that answers keeps this one out.
        qCWarning(lcSingleInstance) << "no lock at" << lockFilePath() << lock->error();
        primary = !answers(serverName());
    }
    if (primary)
        listen();
}

QString SingleInstanceChecker::lockPathOf(const QString &base) const
{
    return folder + QLatin1Char('/') + base + QStringLiteral(".lock");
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
    return lock->fileName();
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
