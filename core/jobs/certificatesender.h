#ifndef CERTIFICATESENDER_H
#define CERTIFICATESENDER_H

#include "batchrecord.h"
#include "certificatejob.h"
#include "jobwork.h"
#include "maildelivery.h"
#include "recipientlist.h"
#include "sendjournal.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// One certificate as the sender sees it.
struct MailRecipient
{
    // The spreadsheet row (the table line counted from 1, the header
    // included): what the journal, the reports and the messages name.
    int row = 0;
    // The data line, counted from 1 after the header: brevanto-cli's JSON
    // "line".
    int line = 0;
    // The printed name.
    QString name;
    QString address;
    bool addressValid = false;
    // The certificate's file name without its folder; empty when the row
    // gives no certificate.
    QString file;
    // The file to attach, absolute: the JPEG or the PDF an export wrote.
    // Empty, or a file that is not there, when there is nothing to attach.
    QString attachment;
    // Every column's label and this row's value, for the {Label} placeholders.
    QList<QPair<QString, QString>> values;
};

// Sends each recipient their certificate, one message at a time over one
// connection, and keeps Envios.csv in the certificates' folder (also when
// the PDFs attached are in an export's folder).
//
// Results, in list order: Written (the server accepted it; `detail` holds its
// words; the reason JournalFailed when its journal line is not written yet,
// `journalError` saying why), Skipped (NoAddress, NoCertificate, AlreadySent) or Failed
// (MailRejected, MailTemporary, AttachmentUnreadable, or the batch-ending
// LoginRefused, TlsFailed, ServerUnreachable, PlainTextRefused,
// SecurityMismatch, NoLogin, ServerSilent and the connection's own faults).
// After a batch-ending failure, the day's maximum or the provider's quota
// (DailyLimit: the line refused is not reported, it goes next time), or a
// journal that stays unwritable, nothing else is tried: the rest of the
// lines are not reported, and stop() tells why.
class CertificateSender final : public JobWork
{
public:
    enum class Attachment { Jpeg, Pdf };

    struct Options
    {
        MailDelivery::Options delivery;
        QString fromName;
        QString fromAddress;
        // {nombre} is the printed name, {Label} a column's value.
        QString subject;
        QString body;
        Attachment attachment = Attachment::Jpeg;
        // Where Envios.csv is: the certificates' folder.
        QString folder;
        QList<MailRecipient> recipients;
        // Off for the test message, which belongs in no journal.
        bool journal = true;
        // At most this many messages in any 24 hours, counted over what the
        // journal records as sent; 0: no limit.
        int perDay = 0;
        // The time now; empty: the system's. Tests move it a day on.
        std::function<QDateTime()> clock;
    };

    // Why a batch ended before its end.
    struct Stop
    {
        CertificateResult::Reason reason = CertificateResult::Reason::None;
        // The server's or the mail library's own words.
        QString detail;
        // DailyLimit: the people still to be sent, and from when the
        // day's count lets the next one go.
        int remaining = 0;
        QDateTime resumeAt;
    };

    explicit CertificateSender(Options options);
    static std::unique_ptr<CertificateJob> job(Options options, QObject *parent = nullptr);

    JobPlan plan() override;
    bool wrapUp(const std::atomic_bool &cancelled) override;
    void cancel() override;
    // Why the journal still lacks a line the server accepted; empty once it
    // has every one.
    QString unjournaled() const;

    // None unless a failure ended the batch; its server words in stopDetail().
    CertificateResult::Reason stopReason() const;
    QString stopDetail() const;
    Stop stop() const;
    // From any thread: how long the connection being made has waited, in
    // milliseconds; -1 when none is being made.
    qint64 connectingMs() const { return m_delivery->connectingMs(); }

    // The pattern with {nombre} and every {Label} filled in; other braces stay.
    static QString fill(const QString &pattern, const MailRecipient &recipient);
    // The message for one recipient.
    static MailMessage message(const Options &options, const MailRecipient &recipient);
    // The file name the journal and the reports give a recipient's
    // attachment: the one attached, or the one that was looked for.
    static QString attachedName(const Options &options, const MailRecipient &recipient);
    // Why a recipient is not sent, as a send decides before trying it (None:
    // it is to be sent). `journal` may be null (no journal: nothing counts as
    // sent); `sha256` gets the attachment's checksum when it had to be read.
    static CertificateResult::Reason skipReason(const Options &options,
                                                const MailRecipient &recipient,
                                                const SendJournal *journal, QString *sha256);
    // The test message's recipient: the first one who would be sent,
    // addressed to the sender. False when nobody would be.
    static bool testRecipient(const Options &options, MailRecipient &recipient);
    // One recipient per certificate of the record, in row order, attaching
    // the JPEG the batch wrote or the PDF the newest export wrote of it
    // (wherever that export put it).
    static QList<MailRecipient> recipients(const BatchRecord &record, Attachment attachment);
    // Every row of `list` as the choices read it (the header line and the
    // lines above it aside): the printed name, the address and whether it is
    // plausible, and the certificate's file name as the batch gives it. No
    // attachment yet: see attachFrom().
    static QList<MailRecipient> recipients(const RecipientList::Table &list,
                                           const RecipientList::Choices &choices);
    // Attaches each recipient's certificate in `folder`: the JPEG, or the PDF
    // beside it.
    static void attachFrom(const QString &folder, Attachment attachment,
                           QList<MailRecipient> &recipients);

private:
    CertificateResult sendOne(const MailRecipient &recipient);
    CertificateResult resultFor(const MailRecipient &recipient) const;
    // Writes the journal when a line is waiting for it; false while it
    // cannot be written.
    bool writePendingJournal();
    QDateTime now() const;
    // True, with the batch stopped, when one more message would pass the
    // day's maximum.
    bool dailyLimitReached();
    // Stops the batch for the day; `m_mutex` held.
    void stopForTheDay(const QString &detail, const QDateTime &resumeAt);

    const Options m_options;
    std::unique_ptr<MailDelivery> m_delivery;
    SendJournal m_journal;
    mutable QMutex m_mutex;
    CertificateResult::Reason m_stopReason = CertificateResult::Reason::None;
    QString m_stopDetail;
    int m_stopRemaining = 0;
    QDateTime m_resumeAt;
    // When each message of the last 24 hours went, oldest first.
    QList<QDateTime> m_sentTimes;
    // Recipients to be sent, and how many of them are done with.
    int m_toSend = 0;
    int m_settled = 0;
    // Why the last write of the journal failed; empty when it holds all.
    QString m_journalPending;
};

#endif // CERTIFICATESENDER_H
