#ifndef SMTPSESSION_H
#define SMTPSESSION_H

#include "mailmessage.h"
#include "smtpreply.h"
#include "smtpsettings.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One SMTP connection through libcurl, opened on the first message and kept
// for the ones after it. TLS is verified against the system's authorities
// (and the settings' CA file); there is no way to turn that off. Use from one
// thread at a time, but abort() from any.
class SmtpSession
{
public:
    explicit SmtpSession(SmtpSettings settings);
    ~SmtpSession();
    SmtpSession(const SmtpSession &) = delete;
    SmtpSession &operator=(const SmtpSession &) = delete;

    SmtpReply send(const MailMessage &message);
    // From any thread: a send() in progress ends at once (Cancelled), by
    // cutting the connection under it, and so does every later one.
    void abort();
    // Says goodbye to the server, waiting a few seconds at most for its
    // reply; the next send() connects afresh.
    void close();
    // From any thread: how long the connection being made has waited, in
    // milliseconds, until the server's first word; -1 when none is being made.
    qint64 connectingMs() const;

private:
    // Runs the transfer set up on the handle; notes when a connection starts.
    int perform();
    // What a failed transfer (libcurl's code) means.
    SmtpReply failure(int curlCode);

    struct Private;
    const std::unique_ptr<Private> d;
};

#endif // SMTPSESSION_H
