#include "certificatesender.h"

#include "certificatebatch.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

using Reason = CertificateResult::Reason;

Reason reasonOf(SmtpReply::Outcome outcome)
{
    switch (outcome) {
    case SmtpReply::Outcome::Accepted:
    case SmtpReply::Outcome::Cancelled:
        return Reason::None;
    case SmtpReply::Outcome::Temporary:
        return Reason::MailTemporary;
    case SmtpReply::Outcome::Rejected:
        return Reason::MailRejected;
    case SmtpReply::Outcome::LoginRefused:
        return Reason::LoginRefused;
    case SmtpReply::Outcome::TlsFailed:
        return Reason::TlsFailed;
    case SmtpReply::Outcome::Unreachable:
        return Reason::ServerUnreachable;
    case SmtpReply::Outcome::PlainRefused:
        return Reason::PlainTextRefused;
    case SmtpReply::Outcome::BadMessage:
        return Reason::AttachmentUnreadable;
    }
    return Reason::MailRejected;
}

QDateTime now()
{
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

} // namespace

CertificateSender::CertificateSender(Options options)
    : m_options(std::move(options)), m_delivery(std::make_unique<MailDelivery>(m_options.delivery)),
      m_journal(QDir(m_options.folder).filePath(QLatin1String(SendJournal::fileName)))
{
}

std::unique_ptr<CertificateJob> CertificateSender::job(Options options, QObject *parent)
{
    // One worker: the messages go one after the other over one connection.
    return std::make_unique<CertificateJob>(std::make_unique<CertificateSender>(std::move(options)),
                                            1, parent);
}

QString CertificateSender::fill(const QString &pattern, const MailRecipient &recipient)
{
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', i);
        const qsizetype close = open < 0 ? -1 : pattern.indexOf(u'}', open + 1);
        if (open < 0 || close < 0) {
            out += pattern.mid(i);
            break;
        }
        out += pattern.mid(i, open - i);
        const QString key = pattern.mid(open + 1, close - open - 1).trimmed();
        bool found = false;
        QString value;
        if (key.compare(QLatin1String("nombre"), Qt::CaseInsensitive) == 0) {
            value = recipient.name;
            found = true;
        } else {
            for (const auto &pair : recipient.values) {
                if (pair.first.trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                    value = pair.second.trimmed();
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            out += value;
            i = close + 1;
        } else {
            // Not a placeholder: keep the brace and look again after it.
            out += u'{';
            i = open + 1;
        }
    }
    return out;
}

QString CertificateSender::attachmentFile(const Options &options, const MailRecipient &recipient)
{
    if (recipient.file.isEmpty())
        return QString();
    QString file = recipient.file;
    if (options.attachment == Attachment::Pdf)
        file = QFileInfo(file).completeBaseName() + QLatin1String(".pdf");
    return QDir(options.folder).filePath(file);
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
    m.attachmentPath = attachmentFile(options, recipient);
    m.attachmentType = options.attachment == Attachment::Pdf ? QStringLiteral("application/pdf")
                                                             : QStringLiteral("image/jpeg");
    return m;
}

bool CertificateSender::testRecipient(const Options &options, MailRecipient &recipient)
{
    for (const MailRecipient &r : options.recipients) {
        if (r.addressValid && !r.file.isEmpty() && QFileInfo(attachmentFile(options, r)).isFile()) {
            recipient = r;
            recipient.address = options.fromAddress;
            return true;
        }
    }
    return false;
}

QList<MailRecipient> CertificateSender::recipients(const RecipientList::Table &list,
                                                   const RecipientList::Choices &choices)
{
    QList<MailRecipient> out;
    const RecipientList::Roster roster = RecipientList::resolve(list, choices);
    const QStringList files = CertificateBatch::fileNames(roster);
    QStringList labels;
    for (qsizetype c = 0; c < list.widestLine(); ++c)
        labels << roster.label(int(c));
    for (qsizetype line = roster.headerLine() + 1; line < roster.lineCount(); ++line) {
        const RecipientList::Entry &entry = roster.entry(line);
        MailRecipient r;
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

JobPlan CertificateSender::plan()
{
    JobPlan plan;
    plan.folder = m_options.folder;
    // Without the journal a send cannot tell what went before: nothing goes.
    if (m_options.journal && !m_journal.load()) {
        QMutexLocker lock(&m_mutex);
        m_stopReason = Reason::JournalFailed;
        m_stopDetail = QDir::toNativeSeparators(m_journal.path());
    }

    bool omittedAny = false;
    for (const MailRecipient &r : m_options.recipients) {
        JobStep step;
        step.ready.index = r.line;
        step.ready.name = r.name;
        step.ready.address = r.address;
        step.ready.fileName = r.file;
        step.ready.status = CertificateResult::Status::Skipped;
        if (!r.addressValid) {
            step.ready.reason = Reason::NoAddress;
        } else if (m_options.journal && m_journal.wasSent(r.address, r.file)) {
            step.ready.reason = Reason::AlreadySent;
        } else if (r.file.isEmpty() || !QFileInfo(attachmentFile(m_options, r)).isFile()) {
            step.ready.reason = Reason::NoCertificate;
        } else {
            step.work = [this, r] { return sendOne(r); };
        }
        if (!step.work && step.ready.reason != Reason::AlreadySent) {
            m_journal.record(
                {r.line, r.name, r.address, r.file, SendJournal::State::Omitted, now(), QString()});
            omittedAny = true;
        }
        plan.steps << step;
    }
    if (m_options.journal && omittedAny) {
        CertificateResult saved;
        m_journal.save(saved);
    }
    return plan;
}

void CertificateSender::cancel()
{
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

CertificateResult CertificateSender::sendOne(const MailRecipient &recipient)
{
    CertificateResult result;
    result.index = recipient.line;
    result.name = recipient.name;
    result.address = recipient.address;
    result.fileName = recipient.file;
    if (stopReason() != Reason::None)
        return result; // Cancelled: not tried, not reported.

    const SmtpReply reply = m_delivery->deliver(message(m_options, recipient));
    if (reply.outcome == SmtpReply::Outcome::Cancelled)
        return result;
    result.detail = reply.words;
    if (reply.accepted()) {
        result.status = CertificateResult::Status::Written;
    } else {
        result.status = CertificateResult::Status::Failed;
        result.reason = reasonOf(reply.outcome);
        if (reply.stopsBatch()) {
            QMutexLocker lock(&m_mutex);
            m_stopReason = result.reason;
            m_stopDetail = reply.words;
        }
    }
    if (!m_options.journal)
        return result;
    // A batch-ending failure says nothing about this line: it stays to be
    // sent next time, and the journal keeps no row that suggests otherwise.
    if (!reply.stopsBatch()) {
        m_journal.record({recipient.line, recipient.name, recipient.address, recipient.file,
                          reply.accepted() ? SendJournal::State::Sent : SendJournal::State::Failed,
                          now(), reply.words});
        CertificateResult saved;
        m_journal.save(saved);
        if (saved.status != CertificateResult::Status::Written && reply.accepted()) {
            // The server has it, but a second send would not know: say so,
            // and send nothing more that could not be journaled either.
            result.status = CertificateResult::Status::Failed;
            result.reason = Reason::JournalFailed;
            result.detail = saved.detail;
            QMutexLocker lock(&m_mutex);
            m_stopReason = Reason::JournalFailed;
            m_stopDetail = saved.detail;
        }
    }
    return result;
}
