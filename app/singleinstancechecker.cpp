#include "singleinstancechecker.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSingleInstance, "brevanto.singleinstance")

namespace {

const QByteArray ActivationRequest = QByteArrayLiteral("show\n");

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// A folder where other users cannot create files: the user's runtime folder
// (Qt checks that it belongs to the user and nobody else may enter it).
QString userFolder()
{
#ifdef Q_OS_UNIX
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#endif
    return QDir::tempPath();
}

} // namespace

SingleInstanceChecker::SingleInstanceChecker(const QString &name, QObject *parent)
    : QObject(parent), folder(userFolder()), baseName(name + QLatin1Char('-') + userId()),
      lock(folder + QLatin1Char('/') + baseName + QStringLiteral(".lock"))
{
    // A running instance keeps its lock however long it runs; only a lock
    // whose process is gone counts as stale.
    lock.setStaleLockTime(0);
    primary = lock.tryLock(0);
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
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(ActivationRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    // Wait for the primary to hang up, so it has read the request before we go.
    if (sent && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}
