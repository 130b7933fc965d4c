#ifndef SINGLEINSTANCECHECKER_H
#define SINGLEINSTANCECHECKER_H

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Keeps one instance of the program per user. The first start holds a lock
// that only this user's starts look at and listens on a local socket that
// only this user can reach; a later start finds the lock taken, tells the
// first one through the socket and ends. Knows nothing of windows: whoever
// owns the first instance's window connects to activationRequested().
class SingleInstanceChecker : public QObject
{
    Q_OBJECT

public:
    // `name` tells programs apart; the user's id is added to it.
    explicit SingleInstanceChecker(const QString &name = QStringLiteral("BREVANTO"),
                                   QObject *parent = nullptr);
    ~SingleInstanceChecker() override;

    bool isPrimary() const;
    bool isAnotherInstanceRunning() const { return !isPrimary(); }

    // From a later start: asks the primary to come forward. True when the
    // request was delivered within `timeoutMs`; otherwise this start should
    // go on with a window of its own.
    bool notifyPrimary(int timeoutMs = 2000);

    // Where the lock and the socket live: the user's runtime folder, else a
    // folder of the user's own with mode 700 (in the temporary folder, or in
    // the cache folder when another user took that name). When something
    // that is no lock or no socket (a folder, a FIFO, a link) is in their
    // place, the next free pair of names there ("BREVANTO-<id>-2.lock").
    QString lockFilePath() const;
    QString serverName() const;

signals:
    // In the primary: a later start of the same user asked for the window.
    void activationRequested();

private:
    QString lockPathOf(const QString &base) const;
    void listen();
    void acceptConnections();

    QString folder;
    // Of the lock and the socket, with the user's id.
    QString baseName;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
    bool primary = false;
};

#endif // SINGLEINSTANCECHECKER_H
