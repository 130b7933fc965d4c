#ifndef RUNNINGINSTANCECHANNEL_H
#define RUNNINGINSTANCECHANNEL_H

#include <QObject>
#include <QString>

class MainWindow;
class QLocalServer;

// Lets a later start bring the running window forward. The first instance
// listens on a local socket that only the same user can reach; a later one
// sends one request and ends.
class RunningInstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit RunningInstanceChannel(MainWindow *window, QObject *parent = nullptr);

    bool isListening() const;

    // Called by a later instance; true when the running instance got the request.
    static bool askRunningInstanceToShow(int timeoutMs = 2000);
    static QString serverName();

private:
    void acceptConnections();

    MainWindow *window;
    QLocalServer *server;
};

#endif // RUNNINGINSTANCECHANNEL_H
