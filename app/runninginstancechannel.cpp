/*
 * Brings an already running window forward over a per-user local socket. A later start connects,
 * writes one line and disconnects; the listening side checks that line, queues the restore and
 * then the taskbar flash on the window, and closes the connection. Both ends take the socket's
 * name from the same function, so they meet.
 */
#include "runninginstancechannel.h"

#include "mainwindow.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");

QString userName()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

RunningInstanceChannel::RunningInstanceChannel(MainWindow *window, QObject *parent)
    : QObject(parent), window(window), server(new QLocalServer(this))
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &RunningInstanceChannel::acceptConnections);
    if (!server->listen(serverName())) {
        // We hold the guard, so whatever answers to this name is left over
        // from an instance that crashed.
        QLocalServer::removeServer(serverName());
        server->listen(serverName());
    }
}

bool RunningInstanceChannel::isListening() const
{
    return server->isListening();
}

QString RunningInstanceChannel::serverName()
{
    return QStringLiteral("BREVANTO-") + userName();
}

void RunningInstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces: without its newline it stays buffered until the next
            // readyRead.
            if (!socket->canReadLine())
                return;
            // The limit is 6 bytes for a 5-byte request, so a longer line such as "shower\n" comes
            // back cut and fails the comparison.
            if (socket->readLine(ShowRequest.size() + 1) != ShowRequest || !window) {
                socket->disconnectFromServer();
                return;
            }
            QPointer<MainWindow> target(window);
            // Queued, so the window changes only after this handler has returned to the event
            // loop, restore first and flash second.
            QMetaObject::invokeMethod(target, "restoreWindow", Qt::QueuedConnection);
            QMetaObject::invokeMethod(
                target,
                [target] {
                    if (target)
                        target->flashTaskbarIcon();
                },
                Qt::QueuedConnection);
            socket->disconnectFromServer();
        });
    }
}

// The timeout bounds each of the three waits, not their sum: with the default 2000 a call can last
// about 6 seconds.
bool RunningInstanceChannel::askRunningInstanceToShow(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(ShowRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}
