/*
 * Sends messages one at a time through a single session, spacing the starts of the tries and
 * repeating those that may still succeed. deliver() loops over pause, readiness check and send
 * until an outcome is final, while cancel() may come from another thread. The cancelled flag is
 * never cleared, so later deliveries return Cancelled too.
 */
#include "maildelivery.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

MailDelivery::MailDelivery(Options options)
    : m_options(std::move(options)), m_session(m_options.server)
{
}

void MailDelivery::cancel()
{
    {
        // Set under the mutex, so that pause() cannot miss it between its test and its sleep, and
        // before abort(), so that a send cut short finds it when it comes to a retry.
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        m_wake.wakeAll();
    }
    m_session.abort();
}

bool MailDelivery::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

bool MailDelivery::pause(int ms)
{
    if (isCancelled())
        return false;
    if (ms <= 0)
        return true;
    if (m_options.wait)
        return m_options.wait(ms) && !isCancelled();
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer deadline(ms);
    while (!m_cancelled && !deadline.hasExpired())
        m_wake.wait(&m_mutex, deadline);
    return !m_cancelled;
}

SmtpReply MailDelivery::deliver(const MailMessage &message)
{
    SmtpReply reply;
    const int interval = m_options.perMinute > 0 ? 60000 / m_options.perMinute : 0;
    for (int attempt = 0;; ++attempt) {
        // The pace counts every try, so retries never make a burst either.
        if (m_lastStart.isValid()) {
            // At 30 a minute the starts lie 2000 ms apart: 500 ms after the last one, left is
            // 1500. Retry waits count towards the interval, and pause() returns at once for zero
            // or less.
            const int left = int(interval - m_lastStart.elapsed());
            if (!pause(left)) {
                reply.outcome = SmtpReply::Outcome::Cancelled;
                return reply;
            }
        }
        if (isCancelled()) {
            reply.outcome = SmtpReply::Outcome::Cancelled;
            return reply;
        }
        if (m_options.ready && !m_options.ready()) {
            reply.outcome = SmtpReply::Outcome::Held;
            return reply;
        }
        m_lastStart.start();
        reply = m_session.send(message);
        // Kept across messages: a stall that ends one delivery and one that begins the next make
        // two.
        m_stalledInARow = reply.outcome == SmtpReply::Outcome::Stalled ? m_stalledInARow + 1 : 0;
        if (m_stalledInARow >= 2) {
            reply.outcome = SmtpReply::Outcome::Silent;
            return reply;
        }
        if (reply.accepted())
            m_reached = true;
        // A refused connection or an unknown name is the settings, and says
        // so at once; a network lost half-way through a batch may come back.
        using Outcome = SmtpReply::Outcome;
        const bool lostNetwork = reply.outcome == Outcome::Unreachable ||
                                 reply.outcome == Outcome::NoRoute ||
                                 reply.outcome == Outcome::ConnectTimedOut;
        const bool again = reply.outcome == Outcome::Temporary ||
                           reply.outcome == Outcome::Stalled || (lostNetwork && m_reached);
        // attempt counts from 0, so three waits allow four tries.
        if (!again || attempt >= m_options.retryWaits.size())
            return reply;
        if (!pause(m_options.retryWaits.at(attempt))) {
            // Not sent: the caller may try it again another time.
            reply.outcome = SmtpReply::Outcome::Cancelled;
            return reply;
        }
    }
}
