#ifndef SMTPREPLY_H
#define SMTPREPLY_H

#include <QString>

// How the server took one message.
struct SmtpReply
{
    enum class Outcome {
        Accepted,
        // 4xx, or the connection dropped: worth another try later.
        Temporary,
        // 5xx for this message (an unknown recipient, a message refused).
        Rejected,
        // The server refused the user name or password.
        LoginRefused,
        // No TLS could be agreed, or the server's certificate did not verify.
        TlsFailed,
        // No connection, for a reason none of the four below names.
        Unreachable,
        // Nothing listens on that port of that host.
        ConnectionRefused,
        // The host's name does not resolve.
        UnknownHost,
        // The network has no way to the host.
        NoRoute,
        // The host did not take the connection within the connect timeout.
        ConnectTimedOut,
        // Plain text to a server on another computer.
        PlainRefused,
        // The attachment could not be read, or an address is not usable.
        BadMessage,
        // No reply within the settings' reply timeout: the attempt is given up.
        Stalled,
        // Two attempts in a row stalled: the server has stopped answering.
        Silent,
        // TLS asked of a plain port, or plain text of a TLS port.
        SecurityMismatch,
        // A login was given but the server offers none.
        NoLogin,
        // Not tried: the caller was not ready for it (see MailDelivery).
        Held,
        // Stopped by cancel() before or while waiting.
        Cancelled,
        // An address whose part before the @ is not ASCII, and a server
        // that does not offer SMTPUTF8: not sent, it could only be mangled.
        NeedsUtf8,
        // An address the envelope cannot carry at all.
        BadAddress,
        // The account's sending quota is spent for now (550 5.4.5, 452
        // 4.5.3 and the like): nothing more goes until it refills.
        QuotaExhausted,
    };

    Outcome outcome = Outcome::Cancelled;
    // The SMTP code of the last reply, 0 when none came.
    int code = 0;
    // The server's own words (or the TLS library's), on one line.
    QString words;

    bool accepted() const { return outcome == Outcome::Accepted; }
    // Nothing after this can be sent with the same settings.
    bool stopsBatch() const
    {
        return outcome == Outcome::LoginRefused || outcome == Outcome::TlsFailed ||
               outcome == Outcome::Unreachable || outcome == Outcome::PlainRefused ||
               outcome == Outcome::SecurityMismatch || outcome == Outcome::NoLogin ||
               outcome == Outcome::Silent || outcome == Outcome::QuotaExhausted || isConnectFault();
    }
    // The connection itself could not be made.
    bool isConnectFault() const
    {
        return outcome == Outcome::ConnectionRefused || outcome == Outcome::UnknownHost ||
               outcome == Outcome::NoRoute || outcome == Outcome::ConnectTimedOut;
    }
};

#endif // SMTPREPLY_H
