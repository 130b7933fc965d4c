#ifndef INSTITUTIONSIGNING_H
#define INSTITUTIONSIGNING_H

#include "certificatebatch.h"
#include "institutionkey.h"

#include <QObject>
#include <QString>

class QWidget;

// The window's institution key: kept as PKCS#8 encrypted with the user's
// passphrase, in a file only its owner reads, and opened at most once a run.
// Its public half also goes to the keys the program verifies with, so the
// certificates it signs are known to it whatever happens to the private key.
class InstitutionSigning : public QObject
{
    Q_OBJECT

public:
    explicit InstitutionSigning(QObject *parent = nullptr);

    // The encrypted key's file, in the settings folder.
    static QString keyPath();

    bool hasKey() const { return m_hasKey; }
    // The key's public half; null without a key, or before the key was
    // first opened when the settings lost it.
    const InstitutionKey &publicKey() const { return m_public; }

    QString institution() const;
    void setInstitution(QWidget *parent, const QString &name);
    QString verifyUrl() const;
    void setVerifyUrl(QWidget *parent, const QString &url);

    // Asks for a passphrase twice and makes a new key; one already there is
    // replaced only when the user says so. False when nothing was made (the
    // user was told why, or cancelled).
    bool create(QWidget *parent);
    // Takes an encrypted private key as the institution's (asking for its
    // passphrase), or a public key as one more to verify with.
    bool importKey(QWidget *parent, const QString &path);
    // The encrypted key as it is kept, or the public key in PEM.
    bool exportCopy(QWidget *parent, const QString &path);
    bool exportPublic(QWidget *parent, const QString &path);
    // verificar.html with this key and the other kept ones.
    bool exportPage(QWidget *parent, const QString &path);
    // Without a key, offers to make one now; true when there is one after.
    bool ensureKey(QWidget *parent);

    // What a batch signs with: asks for the passphrase the first time in a
    // run. False, after telling the user why, when it cannot sign.
    bool signer(QWidget *parent, CertificateBatch::Options::Signer &signer);

    // Every key a certificate is checked against: this one and the kept ones.
    QList<InstitutionKey> verifyingKeys() const;

signals:
    void keyChanged();

private:
    void readKeyFile();
    // Opens the kept key with the passphrase, once a run.
    bool unlock(QWidget *parent);
    QString replaceQuestion() const;
    bool keepPublic(QWidget *parent, const InstitutionKey &key);
    bool writeKey(QWidget *parent, const QByteArray &pem, const InstitutionKey &key);

    bool m_hasKey = false;
    InstitutionKey m_public;
    // Opened with the passphrase; kept for the rest of the run only.
    InstitutionKey m_private;
};

#endif // INSTITUTIONSIGNING_H
