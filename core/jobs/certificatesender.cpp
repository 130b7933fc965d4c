/*
 * Mails certificates one recipient at a time and journals what became of each line. The static
 * functions turn a batch record or a list into recipients, fill in the texts and decide who is
 * skipped. plan() loads the journal, settles the skipped lines and gives the others a step that
 * runs sendOne(), which checks for a stop, delivers and records the outcome. wrapUp() makes a last
 * attempt at an unwritten journal, then closes the connection. The stop fields, the send times and
 * the pending journal error are shared under m_mutex; once a stop reason is set, later steps
 * return without sending.
 */
#include "certificatesender.h"

#include "certificatebatch.h"
#include "listlabel.h"
#include "sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>

#include <algorithm>

namespace {

using Reason = CertificateResult::Reason;

// The switch has no default, so a compiler that checks enum switches can point out a new outcome
// left unmapped. The return after it catches a value outside the enum as a rejection.
Reason reasonOf(SmtpReply::Outcome outcome)
{
    switch (outcome) {
    // None of these three is a failure of the line; sendOne() returns on Cancelled and Held before
    // it asks for a reason.
    case SmtpReply::Outcome::Accepted:
    case SmtpReply::Outcome::Cancelled:
    case SmtpReply::Outcome::Held:
        return Reason::None;
    case SmtpReply::Outcome::Temporary:
    case SmtpReply::Outcome::Stalled:
        return Reason::MailTemporary;
    case SmtpReply::Outcome::Silent:
        return Reason::ServerSilent;
    case SmtpReply::Outcome::SecurityMismatch:
        return Reason::SecurityMismatch;
    case SmtpReply::Outcome::NoLogin:
        return Reason::NoLogin;
    case SmtpReply::Outcome::Rejected:
        return Reason::MailRejected;
    case SmtpReply::Outcome::LoginRefused:
        return Reason::LoginRefused;
    case SmtpReply::Outcome::TlsFailed:
        return Reason::TlsFailed;
    case SmtpReply::Outcome::Unreachable:
        return Reason::ServerUnreachable;
    case SmtpReply::Outcome::ConnectionRefused:
        return Reason::ConnectionRefused;
    case SmtpReply::Outcome::UnknownHost:
        return Reason::UnknownHost;
    case SmtpReply::Outcome::NoRoute:
        return Reason::NoRoute;
    case SmtpReply::Outcome::ConnectTimedOut:
        return Reason::ConnectTimeout;
    case SmtpReply::Outcome::NeedsUtf8:
        return Reason::AddressNeedsUtf8;
    case SmtpReply::Outcome::BadAddress:
        return Reason::NoAddress;
    case SmtpReply::Outcome::QuotaExhausted:
        return Reason::DailyLimit;
    case SmtpReply::Outcome::PlainRefused:
        return Reason::PlainTextRefused;
    case SmtpReply::Outcome::BadMessage:
        return Reason::AttachmentUnreadable;
    }
    return Reason::MailRejected;
}

// The limit uses a rolling day, not the calendar's: a message sent at 15:00 counts until 15:00 the
// next day.
constexpr qint64 daySeconds = 24 * 60 * 60;

} // namespace

QDateTime CertificateSender::now() const
{
    const QDateTime local =
        m_options.clock ? m_options.clock().toLocalTime() : QDateTime::currentDateTime();
    // Fixes the offset in force at this moment into the value. ISO text made from it then names
    // the offset, which Qt leaves out for plain local time, so the instant stays clear across a
    // clock change.
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

CertificateSender::CertificateSender(Options options)
    : m_options(std::move(options)),
      m_journal(QDir(m_options.folder).filePath(QLatin1String(SendJournal::fileName)))
{
    MailDelivery::Options delivery = m_options.delivery;
    // A line the server accepted goes into the journal before any other
    // message: unwritten, the next send would not know of it. Asked after
    // the pace's pause, which gives a full disk time to free up.
    if (m_options.journal)
        delivery.ready = [this] { return writePendingJournal(); };
    // Built here rather than in the initializer list because the hook must be set first. The hook
    // captures this, so the sender has to stay at one address for as long as the delivery can call
    // it.
    m_delivery = std::make_unique<MailDelivery>(std::move(delivery));
}

// sendOne() relies on the single worker: it checks for a stop, sends, and then appends to the send
// times without holding the lock throughout, so two at once could both pass the daily limit.
std::unique_ptr<CertificateJob> CertificateSender::job(Options options, QObject *parent)
{
    // One worker: the messages go one after the other over one connection.
    return std::make_unique<CertificateJob>(std::make_unique<CertificateSender>(std::move(options)),
                                            1, parent);
}

// Scans the pattern once from left to right. Inserted values go straight to the output and are not
// scanned again, so a name that contains braces cannot pull in another column.
QString CertificateSender::fill(const QString &pattern, const MailRecipient &recipient)
{
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', i);
        const qsizetype close = open < 0 ? -1 : pattern.indexOf(u'}', open + 1);
        // Without a complete pair of braces ahead no placeholder can follow, so the rest is copied
        // as it stands.
        if (open < 0 || close < 0) {
            out += pattern.mid(i);
            break;
        }
        out += pattern.mid(i, open - i);
        const QString key = pattern.mid(open + 1, close - open - 1).trimmed();
        bool found = false;
        QString value;
        // Labels are matched as the list's columns are (see ListLabel), with
        // punctuation ignored: in "{{nombre}}" the key "{nombre" would read
        // as "nombre". A brace inside means the placeholder opens later.
        if (!key.contains(u'{')) {
            // The printed name is tried first, so it wins over a list column that has the same
            // label.
            if (ListLabel::matches(key, u"nombre")) {
                value = recipient.name;
                found = true;
            } else if (const int column = ListLabel::indexIn(recipient.values, key); column >= 0) {
                value = recipient.values.at(column).second.trimmed();
                found = true;
            }
        }
        if (found) {
            out += value;
            i = close + 1;
        } else {
            // Not a placeholder: keep the brace and look again after it.
            out += u'{';
            // Moves past the opening brace only, not past the closing one. "{{nombre}}" with the
            // name Ana thus keeps the first brace, fills the inner placeholder and copies the last
            // brace, giving "{Ana}".
            i = open + 1;
        }
    }
    return out;
}

// A real attachment's own name comes first; otherwise the name is derived from the certificate's
// file. plan() and sendOne() both take the journal's file name from here, so a change would stop
// earlier lines from matching.
QString CertificateSender::attachedName(const Options &options, const MailRecipient &recipient)
{
    if (!recipient.attachment.isEmpty())
        return QFileInfo(recipient.attachment).fileName();
    if (recipient.file.isEmpty() || options.attachment == Attachment::Jpeg)
        return recipient.file;
    // completeBaseName() cuts only the last suffix: "Ana.B.jpg" becomes "Ana.B.pdf".
    return QFileInfo(recipient.file).completeBaseName() + QLatin1String(".pdf");
}

MailMessage CertificateSender::message(const Options &options, const MailRecipient &recipient)
{
    MailMessage m;
    m.fromName = options.fromName;
    m.fromAddress = options.fromAddress.trimmed();
    m.toName = recipient.name;
    m.toAddress = recipient.address.trimmed();
    m.subject = fill(options.subject, recipient);
    m.body = fill(options.body, recipient);
    m.attachmentPath = recipient.attachment;
    m.attachmentType = options.attachment == Attachment::Pdf ? QStringLiteral("application/pdf")
                                                             : QStringLiteral("image/jpeg");
    return m;
}

// The order of the checks decides which reason is given: a bad address first, then an earlier
// send, then a missing file. `sha256` is left untouched unless the journal knows the address.
CertificateResult::Reason CertificateSender::skipReason(const Options &options,
                                                        const MailRecipient &recipient,
                                                        const SendJournal *journal, QString *sha256)
{
    if (!recipient.addressValid)
        return Reason::NoAddress;
    const bool present =
        !recipient.attachment.isEmpty() && QFileInfo(recipient.attachment).isFile();
    // Reading every attachment would cost a whole batch's bytes; only a
    // person who was sent something before needs the checksum to tell.
    if (journal && journal->sentTo(recipient.address)) {
        // A missing file gives an empty checksum and the journal is still asked, so somebody
        // already sent to can be reported as such after the file is gone.
        const QString sha = present ? Sha256::ofFile(recipient.attachment) : QString();
        if (sha256)
            *sha256 = sha;
        if (journal->wasSent(recipient.address, attachedName(options, recipient), sha))
            return Reason::AlreadySent;
    }
    return present ? Reason::None : Reason::NoCertificate;
}

bool CertificateSender::testRecipient(const Options &options, MailRecipient &recipient)
{
    for (const MailRecipient &r : options.recipients) {
        // No journal is passed, so a recipient who already got the certificate still serves for
        // the test.
        if (skipReason(options, r, nullptr, nullptr) == Reason::None) {
            recipient = r;
            // Only the address changes; name, values and attachment stay the chosen person's, so
            // the test shows real content. When nobody qualifies, `recipient` is not touched.
            recipient.address = options.fromAddress;
            return true;
        }
    }
    return false;
}

QList<MailRecipient> CertificateSender::recipients(const BatchRecord &record, Attachment attachment)
{
    const QHash<int, QString> pdfs =
        attachment == Attachment::Pdf ? record.latestPdfs() : QHash<int, QString>();
    QList<MailRecipient> out;
    for (const BatchRecord::Certificate &c : record.certificates) {
        MailRecipient r;
        r.row = c.row;
        r.line = record.dataLine(c.row);
        r.name = c.name;
        r.address = c.address.trimmed();
        r.addressValid = RecipientList::isPlausibleAddress(r.address);
        r.file = QFileInfo(c.file).fileName();
        // A row the exports have no PDF for gets an empty path here, which skipReason() later
        // turns into NoCertificate.
        r.attachment =
            attachment == Attachment::Pdf ? pdfs.value(c.row) : record.certificatePath(c);
        for (qsizetype i = 0; i < record.list.labels.size(); ++i) {
            const QString &label = record.list.labels.at(i);
            // A blank label could not be named in a placeholder. Where a certificate has fewer
            // values than there are labels, value(i) yields an empty string instead of reading
            // past the end.
            if (!label.trimmed().isEmpty())
                r.values.append({label, c.values.value(i)});
        }
        out << r;
    }
    return out;
}

QList<MailRecipient> CertificateSender::recipients(const RecipientList::Table &list,
                                                   const RecipientList::Choices &choices)
{
    QList<MailRecipient> out;
    const RecipientList::Roster roster = RecipientList::resolve(list, choices);
    // Indexed by table line, like roster.entry(), and not by position among the recipients.
    const QStringList files = CertificateBatch::fileNames(roster);
    QStringList labels;
    for (qsizetype c = 0; c < list.widestLine(); ++c)
        labels << roster.label(int(c));
    // Left-out and repeated rows also become recipients, with `file` empty, so that each line
    // after the header can be accounted for.
    for (qsizetype line = roster.headerLine() + 1; line < roster.lineCount(); ++line) {
        const RecipientList::Entry &entry = roster.entry(line);
        MailRecipient r;
        r.row = BatchRecord::rowOf(line);
        r.line = roster.dataLine(line);
        r.name = entry.name;
        r.address = entry.address;
        r.addressValid = entry.addressValid;
        // A left-out or repeated row has no certificate of its own.
        if (entry.reason == RecipientList::LineReason::None)
            r.file = files.value(line);
        for (qsizetype c = 0; c < labels.size(); ++c) {
            if (!labels.at(c).isEmpty())
                r.values.append({labels.at(c), list.field(line, c).toString()});
        }
        out << r;
    }
    return out;
}

// Only builds paths and does not look whether the files exist; skipReason() checks that when the
// send is planned. A recipient without a file loses any earlier attachment, so an old path cannot
// be sent by mistake.
void CertificateSender::attachFrom(const QString &folder, Attachment attachment,
                                   QList<MailRecipient> &recipients)
{
    const QDir dir(folder);
    for (MailRecipient &r : recipients) {
        if (r.file.isEmpty())
            r.attachment.clear();
        else if (attachment == Attachment::Pdf)
            r.attachment =
                dir.absoluteFilePath(QFileInfo(r.file).completeBaseName() + QLatin1String(".pdf"));
        else
            r.attachment = dir.absoluteFilePath(r.file);
    }
}

CertificateResult CertificateSender::resultFor(const MailRecipient &recipient) const
{
    CertificateResult result;
    // The index is the data line and not the spreadsheet row, which has its own field.
    result.index = recipient.line;
    result.row = recipient.row;
    result.name = recipient.name;
    result.address = recipient.address;
    result.fileName = attachedName(m_options, recipient);
    return result;
}

// Makes one step per recipient in list order, which keeps the results in that order. Skipped lines
// carry their finished result; the others also carry the work that sends them.
JobPlan CertificateSender::plan()
{
    JobPlan plan;
    plan.folder = m_options.folder;
    // Without the journal a send cannot tell what went before: nothing goes.
    SendJournal::LoadError unread;
    // A failed load does not end the planning: the steps are still made, but sendOne() finds the
    // stop reason and returns before delivering.
    if (m_options.journal && !m_journal.load(&unread)) {
        QMutexLocker lock(&m_mutex);
        m_stopReason = Reason::JournalFailed;
        m_stopDetail = unread.message();
    }

    const QDateTime dayAgo = now().addSecs(-daySeconds);
    for (const SendJournal::Entry &e : m_journal.entries()) {
        // The strict comparison matches dailyLimitReached(), which drops times exactly a day old.
        if (e.state == SendJournal::State::Sent && e.time.isValid() && e.time > dayAgo)
            m_sentTimes << e.time;
    }
    // dailyLimitReached() takes the oldest from the front and picks by position, so the order
    // matters. Later sends are appended at the end.
    std::sort(m_sentTimes.begin(), m_sentTimes.end());

    bool changed = false;
    for (const MailRecipient &r : m_options.recipients) {
        JobStep step;
        step.ready = resultFor(r);
        step.ready.status = CertificateResult::Status::Skipped;
        QString sha;
        step.ready.reason =
            skipReason(m_options, r, m_options.journal ? &m_journal : nullptr, &sha);
        step.ready.sha256 = sha;
        if (step.ready.reason == Reason::None) {
            // Captures the recipient by value because the step runs after this loop is over.
            step.work = [this, r] { return sendOne(r); };
            ++m_toSend;
        } else if (step.ready.reason == Reason::AlreadySent) {
            // adopt() stands before the || on purpose: the other way round, it would no longer be
            // called once `changed` is true.
            changed = m_journal.adopt(r.address, step.ready.fileName, sha) || changed;
        } else {
            m_journal.record({r.row, r.name, r.address, step.ready.fileName,
                              SendJournal::State::Omitted, now(), QString(), QString()});
            changed = true;
        }
        plan.steps << step;
    }
    // After a failed load the stop reason is set, so a journal that could not be read is not
    // written over with this plan's rows alone.
    if (m_options.journal && changed && stopReason() == Reason::None) {
        CertificateResult saved;
        m_journal.save(saved);
    }
    return plan;
}

void CertificateSender::cancel()
{
    // Sets no stop reason: a cancelled batch is told apart from one ended by a failure.
    m_delivery->cancel();
}

CertificateResult::Reason CertificateSender::stopReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopReason;
}

QString CertificateSender::stopDetail() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopDetail;
}

CertificateSender::Stop CertificateSender::stop() const
{
    QMutexLocker lock(&m_mutex);
    // Copies all four under one lock, so the reason, its details and the remaining count belong
    // together; separate getter calls could straddle a change.
    return {m_stopReason, m_stopDetail, m_stopRemaining, m_resumeAt};
}

void CertificateSender::stopForTheDay(const QString &detail, const QDateTime &resumeAt)
{
    // The first reason stays, since it is the one that ended the batch.
    if (m_stopReason != Reason::None)
        return;
    m_stopReason = Reason::DailyLimit;
    m_stopDetail = detail;
    // Settled means accepted, or failed in a way that lets the batch go on. With 10 to send and 4
    // settled, 6 remain, among them the line that met the limit.
    m_stopRemaining = m_toSend - m_settled;
    m_resumeAt = resumeAt;
}

bool CertificateSender::dailyLimitReached()
{
    if (m_options.perDay <= 0 || !m_options.journal)
        return false;
    const QDateTime dayAgo = now().addSecs(-daySeconds);
    QMutexLocker lock(&m_mutex);
    while (!m_sentTimes.isEmpty() && m_sentTimes.first() <= dayAgo)
        m_sentTimes.removeFirst();
    // Zero or more means the limit is used up. With a limit of 3 and 5 recent messages this is 2,
    // so the third oldest decides: once it is a day old, only 2 still count and one more may go.
    const qsizetype over = m_sentTimes.size() - m_options.perDay;
    if (over < 0)
        return false;
    // The next one may go once enough of these are a day old.
    stopForTheDay(QString(), m_sentTimes.at(over).addSecs(daySeconds));
    return true;
}

// Also runs inside deliver() through the ready hook, and takes m_mutex, which is not recursive.
// Whoever calls deliver() must therefore not hold it.
bool CertificateSender::writePendingJournal()
{
    QMutexLocker lock(&m_mutex);
    // The error text doubles as the flag that something is unwritten.
    if (m_journalPending.isEmpty())
        return true;
    CertificateResult saved;
    m_journal.save(saved);
    if (saved.status == CertificateResult::Status::Written) {
        // Saving writes the journal as it stands in memory, so one success covers the rows
        // recorded since the last good write.
        m_journalPending.clear();
        return true;
    }
    m_journalPending = saved.detail;
    return false;
}

QString CertificateSender::unjournaled() const
{
    QMutexLocker lock(&m_mutex);
    return m_journalPending;
}

bool CertificateSender::wrapUp(const std::atomic_bool &cancelled)
{
    // A cancelled batch needs this as much as a complete one: a message accepted before the cancel
    // must still reach the journal.
    Q_UNUSED(cancelled);
    if (m_options.journal && !writePendingJournal()) {
        QMutexLocker lock(&m_mutex);
        // An earlier stop reason is kept; the journal's error remains available through
        // unjournaled().
        if (m_stopReason == Reason::None) {
            m_stopReason = Reason::JournalFailed;
            m_stopDetail = m_journalPending;
        }
    }
    // Here, not in the destructor: a server slow to answer QUIT must not hold
    // up the thread that ends the job.
    m_delivery->close();
    return true;
}

// Tries one line, in the order stop check, daily limit, delivery, journal. A return before the
// delivery leaves no journal row, so the line is still open for the next send.
CertificateResult CertificateSender::sendOne(const MailRecipient &recipient)
{
    CertificateResult result = resultFor(recipient);
    if (stopReason() != Reason::None)
        return result; // Not tried: reported by whoever shows the batch.

    if (dailyLimitReached())
        return result;

    // The bytes about to go, as the journal will know them.
    result.sha256 = Sha256::ofFile(recipient.attachment);
    // No lock is held here: the ready hook locks m_mutex itself, and the thread showing the
    // progress can read the stop state during a slow delivery.
    const SmtpReply reply = m_delivery->deliver(message(m_options, recipient));
    if (reply.outcome == SmtpReply::Outcome::QuotaExhausted) {
        // The provider counts more than this journal knows (other programs,
        // other folders): its word ends the day, and this line goes next time.
        const QDateTime sent = now();
        QMutexLocker lock(&m_mutex);
        // The oldest known send is the first to leave the 24 hours; with none known, the wait is
        // counted from now.
        stopForTheDay(reply.words,
                      (m_sentTimes.isEmpty() ? sent : m_sentTimes.first()).addSecs(daySeconds));
        return resultFor(recipient);
    }
    if (reply.outcome == SmtpReply::Outcome::Held) {
        // The journal still cannot take an accepted message's line: nothing
        // more goes that could not be journaled either.
        QMutexLocker lock(&m_mutex);
        if (m_stopReason == Reason::None) {
            m_stopReason = Reason::JournalFailed;
            m_stopDetail = m_journalPending;
        }
        // A fresh result, without the checksum taken above, because this message did not go.
        return resultFor(recipient);
    }
    if (reply.outcome == SmtpReply::Outcome::Cancelled)
        return result;
    result.detail = reply.words;
    if (reply.accepted()) {
        result.status = CertificateResult::Status::Written;
        QMutexLocker lock(&m_mutex);
        // Counted even if the journal write below fails, so the daily limit holds for messages the
        // file does not list yet.
        m_sentTimes << now();
        ++m_settled;
    } else {
        result.status = CertificateResult::Status::Failed;
        result.reason = reasonOf(reply.outcome);
        QMutexLocker lock(&m_mutex);
        if (reply.stopsBatch()) {
            m_stopReason = result.reason;
            m_stopDetail = reply.words;
        } else {
            // A failure that ends the batch is not counted as settled, as its line remains to be
            // sent.
            ++m_settled;
        }
    }
    if (!m_options.journal)
        return result;
    // A batch-ending failure says nothing about this line: it stays to be
    // sent next time, and the journal keeps no row that suggests otherwise.
    if (!reply.stopsBatch()) {
        // The lock covers the record, the save and the pending error, so writePendingJournal()
        // cannot run between them.
        QMutexLocker lock(&m_mutex);
        m_journal.record({recipient.row, recipient.name, recipient.address, result.fileName,
                          reply.accepted() ? SendJournal::State::Sent : SendJournal::State::Failed,
                          now(), reply.words, result.sha256});
        CertificateResult saved;
        m_journal.save(saved);
        if (saved.status != CertificateResult::Status::Written) {
            // Kept in memory and written before the next message. A message
            // the server took is still sent: saying otherwise would have it
            // sent twice.
            m_journalPending = saved.detail;
            // The status stays Written and only the reason tells of the journal. A failed line
            // keeps its mail reason, which would otherwise be lost.
            if (reply.accepted()) {
                result.reason = Reason::JournalFailed;
                result.journalError = saved.detail;
            }
        }
    }
    return result;
}
