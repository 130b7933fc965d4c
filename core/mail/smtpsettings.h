#ifndef SMTPSETTINGS_H
#define SMTPSETTINGS_H

#include <QString>

// Where and how to reach the user's own mail server.
struct SmtpSettings
{
    enum class Security {
        StartTls, // plain connection upgraded with STARTTLS, usually port 587
        Tls,      // TLS from the first byte, usually port 465
        None,     // only for a server on this computer
    };

    QString host;
    int port = 587;
    Security security = Security::StartTls;
    QString user;
    // Held in memory only; never written anywhere by this library.
    QString password;
    // An extra authority (PEM) for an organisation's own server, trusted
    // beside the system's ones.
    QString caFile;
    // A server silent this long after a command (the greeting, AUTH, the end
    // of DATA, any) has stopped answering.
    int replyTimeoutSeconds = defaultReplyTimeout();
    // A host that has not taken the connection (and greeted) by then is not
    // going to: a wrong port behind a firewall that drops it.
    int connectTimeoutSeconds = 15;

    static int defaultPort(Security security);
    // localhost, 127.0.0.0/8 or ::1: the only places a password may travel
    // without TLS.
    // 60 s, or BREVANTO_SMTP_TIMEOUT (seconds, 1 to 3600) for a slow server.
    static int defaultReplyTimeout();
    static bool isLocalHost(const QString &host);
    // Plain text towards any other host is refused.
    bool isAllowed() const { return security != Security::None || isLocalHost(host); }
};

#endif // SMTPSETTINGS_H
