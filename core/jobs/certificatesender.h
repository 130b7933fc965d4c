#ifndef CERTIFICATESENDER_H
#define CERTIFICATESENDER_H

#include "certificatejob.h"
#include "jobwork.h"
#include "maildelivery.h"
#include "recipientlist.h"
#include "sendjournal.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <memory>

// One list line as the sender sees it.
struct MailRecipient
{
    // Data line, counted from 1 after the header.
    int line = 0;
    // The printed name.
    QString name;
    QString address;
    bool addressValid = false;
    // The certificate's file name without its folder; empty when the line
    // gives no certificate.
    QString file;
    // Every column's label and this line's value, for the {Label} placeholders.
    QList<QPair<QString, QString>> values;
};

// Sends each recipient their certificate, one message at a time over one
// connection, and keeps Envios.csv in the certificates' folder.
//
// Results, in list order: Written (the server accepted it; `detail` holds its
// words), Skipped (NoAddress, NoCertificate, AlreadySent) or Failed
// (MailRejected, MailTemporary, AttachmentUnreadable, JournalFailed, or the
// batch-ending LoginRefused, TlsFailed, ServerUnreachable, PlainTextRefused).
// After a batch-ending failure nothing else is tried: the rest of the lines
// are not reported, and stopReason() tells why.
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
        // Where the certificates and Envios.csv are.
        QString folder;
        QList<MailRecipient> recipients;
        // Off for the test message, which belongs in no journal.
        bool journal = true;
    };

    explicit CertificateSender(Options options);
    static std::unique_ptr<CertificateJob> job(Options options, QObject *parent = nullptr);

    JobPlan plan() override;
    void cancel() override;

    // None unless a failure ended the batch; its server words in stopDetail().
    CertificateResult::Reason stopReason() const;
    QString stopDetail() const;

    // The pattern with {nombre} and every {Label} filled in; other braces stay.
    static QString fill(const QString &pattern, const MailRecipient &recipient);
    // The message for one recipient.
    static MailMessage message(const Options &options, const MailRecipient &recipient);
    // The file attached for a recipient: the JPEG, or the PDF beside it.
    static QString attachmentFile(const Options &options, const MailRecipient &recipient);
    // The test message's recipient: the first one who would be sent,
    // addressed to the sender. False when nobody would be.
    static bool testRecipient(const Options &options, MailRecipient &recipient);
    // Every row of `list` as the choices read it (the header line and the
    // lines above it aside): the printed name, the address and whether it is
    // plausible, and the certificate's file name as the batch gives it.
    static QList<MailRecipient> recipients(const RecipientList::Table &list,
                                           const RecipientList::Choices &choices);

private:
    CertificateResult sendOne(const MailRecipient &recipient);

    const Options m_options;
    std::unique_ptr<MailDelivery> m_delivery;
    SendJournal m_journal;
    mutable QMutex m_mutex;
    CertificateResult::Reason m_stopReason = CertificateResult::Reason::None;
    QString m_stopDetail;
};

#endif // CERTIFICATESENDER_H
