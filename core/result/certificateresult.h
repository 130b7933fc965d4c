#ifndef CERTIFICATERESULT_H
#define CERTIFICATERESULT_H

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>

// What happened to one item of a job: a line of the recipient list, or a
// certificate to export.
struct CertificateResult
{
    enum class Status { Written, Skipped, Failed, Cancelled };
    enum class Reason {
        None,
        EmptyLine,
        TooFewFields,
        MissingColumn,
        NoName,
        // A row the user left out (its box, or a value rule).
        LeftOut,
        // The same person as an earlier row: one certificate for both.
        Repeat,
        FolderMissing,
        FolderNotWritable,
        DiskFull,
        SourceUnreadable,
        EncodeFailed,
        SystemError,
        // Not one certificate could be read: no empty archive or PDF is made.
        NothingReadable,
        // libharu refused to make the PDF.
        PdfFailed,
        // Sending: the line has no valid e-mail address.
        NoAddress,
        // Sending: the line's certificate is not in the folder.
        NoCertificate,
        // Sending: the journal says the server accepted it before.
        AlreadySent,
        // Sending: the server refused this message for good (5xx).
        MailRejected,
        // Sending: still a temporary failure after every try.
        MailTemporary,
        // Sending: these end the batch; `detail` holds the server's words.
        LoginRefused,
        TlsFailed,
        ServerUnreachable,
        PlainTextRefused,
        // Sending: the attachment could not be read.
        AttachmentUnreadable,
        // Sending: the message went, but Envios.csv could not be written.
        JournalFailed,
        // Sending, ending the batch: TLS asked of a plain port or the reverse.
        SecurityMismatch,
        // Sending, ending the batch: a login was given, the server offers none.
        NoLogin,
        // Sending, ending the batch: two attempts in a row got no reply.
        ServerSilent,
        // Sending, ending the batch: the connection itself could not be made.
        ConnectionRefused,
        UnknownHost,
        NoRoute,
        ConnectTimeout,
        // Sending: an address with accents before the @, a server without
        // SMTPUTF8.
        AddressNeedsUtf8,
        // Sending, ending the batch: the day's maximum, or the provider's
        // quota, is reached.
        DailyLimit,
        // Sending: the batch stopped (or was stopped) before this line.
        NotTried,
        // A line below the table's end: another section, a summary.
        AfterTable,
    };

    // The words for what happened to one item: "disco lleno", "línea
    // vacía". The window counts the list's own reasons in the plural.
    static QString reasonWords(Reason reason);
    // The reason whose words these are; None for words of no reason.
    static Reason reasonOfWords(const QString &words);

    Status status = Status::Cancelled;
    Reason reason = Reason::None;
    // Position in the job's input: the list row (1 is the first after the
    // header line, RecipientList::Roster::dataLine()), or the index of the
    // file to export.
    int index = -1;
    // The list row as a spreadsheet shows it (the table line counted from 1,
    // the header line included): what every screen, report and file names.
    // -1 when the item is no list row.
    int row = -1;
    // The recipient's name, or the certificate a copy is made from.
    QString name;
    // The e-mail address a send used.
    QString address;
    // The file written, or the one that was meant to be.
    QString fileName;
    // The system's own words for a failure.
    QString detail;
    // Sending: why the journal could not take this accepted message's line.
    QString journalError;
    // The written file as it was right after its commit, so that a later
    // export can tell whether it is still exactly as written.
    qint64 size = -1;
    QDateTime modified;
    // The JPEG quality a written certificate has; -1 when unknown.
    int quality = -1;
    // SHA-256 of the bytes written, in lower-case hex; empty when unknown.
    QString sha256;
    // A signed certificate's QR text and short code; empty for others.
    QString payload;
    QString code;
    // The name holds a character that no installed font has: it prints as a box.
    bool uncoveredCharacter = false;
    // Written under this temporary name, waiting for its group to be made
    // durable and renamed into place; reported only once that is done.
    QString staged;
};

// What a batch wrote, in list order: the one value the export and the sender take.
struct CertificateSet
{
    // Absolute folder the files are in; relative file names are taken from it.
    QString folder;
    // Written results only, in list order.
    QList<CertificateResult> certificates;
    // The template's paper, in points: the page each certificate's PDF gets.
    QSizeF pagePoints{842, 595};

    bool isEmpty() const { return certificates.isEmpty(); }
    qsizetype size() const { return certificates.size(); }
};

// How a job ended, and what it did.
struct CertificateReport
{
    enum class Outcome {
        Done,
        Cancelled,
        FolderMissing,
    };

    Outcome outcome = Outcome::Done;
    // Items that had work to do (certificates to render or copy).
    int total = 0;
    int written = 0;
    QMap<CertificateResult::Reason, int> skipped;
    QMap<CertificateResult::Reason, int> failed;
    // System errors counted by the system's words: two files can fail for
    // different reasons, and each count keeps its own.
    QMap<QString, int> systemErrors;
    // Every file written, also when the job was cancelled half way.
    CertificateSet set;

    int skippedCount() const;
    int failedCount() const;
};

#endif // CERTIFICATERESULT_H
