#ifndef MAILDELIVERY_H
#define MAILDELIVERY_H

#include "smtpsession.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <functional>

// A batch's messages over one session, at a pace mail providers accept: at
// most `perMinute` messages a minute, and a temporary failure (4xx, a
// dropped connection) tried again after growing waits. A refused login, a
// TLS failure, a refused connection or an unknown host is never tried again;
// a network that fails after a message went through is. Two attempts in a row that get no reply
// (see SmtpSettings::replyTimeoutSeconds) end the batch as Silent.
class MailDelivery
{
public:
    // Waits `ms` milliseconds; false when the wait was cut short by cancel().
    using Wait = std::function<bool(int ms)>;

    struct Options
    {
        SmtpSettings server;
        int perMinute = 30;
        // One wait per extra try, in milliseconds.
        QList<int> retryWaits = {10000, 30000, 90000};
        // Empty: a real wait that cancel() ends early. Tests pass one that
        // only records what was asked.
        Wait wait;
        // Asked after the pause, right before each message goes; false
        // holds it back (Outcome::Held). Empty: always ready.
        std::function<bool()> ready;
    };

    explicit MailDelivery(Options options);

    // Blocks until the server took the message, refused it for good, or the
    // tries ran out.
    SmtpReply deliver(const MailMessage &message);
    // From any thread: ends a wait, or the message being sent, at once.
    void cancel();
    bool isCancelled() const;
    // Says goodbye to the server; call it from the thread that delivers.
    void close() { m_session.close(); }
    // From any thread: see SmtpSession::connectingMs().
    qint64 connectingMs() const { return m_session.connectingMs(); }

private:
    bool pause(int ms);

    const Options m_options;
    SmtpSession m_session;
    QElapsedTimer m_lastStart;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_cancelled = false;
    int m_stalledInARow = 0;
    // A message went through: the settings are right.
    bool m_reached = false;
};

#endif // MAILDELIVERY_H
