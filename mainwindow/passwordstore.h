#ifndef PASSWORDSTORE_H
#define PASSWORDSTORE_H

#include <QObject>
#include <QString>

// The mail password in the system's keyring (Secret Service, KWallet,
// Keychain, Credential Manager) through QtKeychain, and nowhere else: when no
// keyring answers, nothing is stored and error() says why. There is no
// fallback to a file.
class PasswordStore : public QObject
{
    Q_OBJECT

public:
    explicit PasswordStore(QObject *parent = nullptr);

    // The entry for a login on a server; one per user and host.
    static QString key(const QString &user, const QString &host);

    void read(const QString &key);
    void write(const QString &key, const QString &password);
    void remove(const QString &key);

signals:
    // After read(): the password, or empty with `error` when none was had.
    void readDone(const QString &password, const QString &error);
    // After write() or remove(): empty `error` on success.
    void writeDone(const QString &error);
};

#endif // PASSWORDSTORE_H
