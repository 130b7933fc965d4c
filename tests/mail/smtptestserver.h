#ifndef SMTPTESTSERVER_H
#define SMTPTESTSERVER_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Debian's aiosmtpd on a free loopback port, with a throwaway authority and
// server certificate made with openssl, a login, and a folder of what it
// received. Stops with the object.
class SmtpTestServer
{
public:
    static constexpr const char *user = "organizador";

    struct Setup
    {
        Setup(QString pass, bool tlsAtOnce = false, QStringList busy = {})
            : password(std::move(pass)), implicitTls(tlsAtOnce), failOnce(std::move(busy))
        {
        }

        QString password;
        bool implicitTls = false;
        // Addresses whose first RCPT gets a 451.
        QStringList failOnce;
        // Addresses whose every RCPT gets a 550.
        QStringList refuse;
        // A server misbehaving on purpose: "stall-data" (never answers the
        // end of DATA), "stall-auth" (never answers AUTH), "no-login" (offers
        // no AUTH and refuses MAIL with a 530).
        QString fault;
        // Offers SMTPUTF8, for addresses with accents before the @.
        bool smtpUtf8 = false;
        // After this many messages, every RCPT gets Google's "550 5.4.5
        // Daily user sending limit exceeded"; -1: never.
        int quotaAfter = -1;
    };

    // `folder` holds the certificates and the mail; it must exist.
    explicit SmtpTestServer(const QString &folder);
    ~SmtpTestServer();

    // False (with the reason in error()) when openssl or the server failed.
    bool start(const Setup &setup);
    void stop();

    int port() const { return m_port; }
    // The authority that signed the server's certificate.
    QString caFile() const;
    QString error() const { return m_error; }

    // Every message stored so far, in the order received: the summary that
    // Python's email package made, plus "raw" (the message) added here.
    QList<QJsonObject> messages() const;
    int messageCount() const;
    // Forgets the messages stored so far, as a server started again would;
    // the next ones are numbered on.
    void clearMessages();
    static QByteArray raw(const QJsonObject &message);
    static QByteArray attachment(const QJsonObject &message, int index = 0);

private:
    bool makeCertificates();
    bool run(const QString &program, const QStringList &arguments);

    QString m_folder;
    QString m_error;
    QProcess m_process;
    int m_port = 0;
};

#endif // SMTPTESTSERVER_H
