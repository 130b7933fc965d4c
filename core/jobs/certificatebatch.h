#ifndef CERTIFICATEBATCH_H
#define CERTIFICATEBATCH_H

#include "batchrecord.h"
#include "certificatedesign.h"
#include "certificatejob.h"
#include "certificatepayload.h"
#include "certificaterenderer.h"
#include "jobwork.h"
#include "jpegencode.h"
#include "jpegquality.h"
#include "recipientlist.h"

#include <QDate>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// One generation run: a certificate per recipient of the list, saved as
// "Certificado_<name>.jpg" in the working directory (or `folder`).
//
// Every name, file name and "_2", "_3" suffix is decided in list order before
// anything is drawn, so the files, their names and the order of the results
// are those of a serial run whatever the number of workers. The template and
// the list come decoded and parsed; each worker draws on a canvas of its own.
//
// Results, one per row after the header line (CertificateResult::index is the
// row counted from 1, RecipientList::Roster::dataLine()): Written (fileName,
// size, modified and quality filled in), Skipped (a line that names nobody:
// EmptyLine, TooFewFields, MissingColumn, NoName; or a row left out, LeftOut,
// or joined to an earlier one, Repeat, with `name` filled in)
// or Failed (FolderMissing, FolderNotWritable, DiskFull, EncodeFailed,
// SystemError with the system's words in `detail`; once a save finds the
// folder gone or closed to writing, the certificates after it fail alike
// without being drawn).
class CertificateBatch final : public JobWork
{
public:
    struct Options
    {
        // Decoded once by the intake.
        QImage templateImage;
        // The template's SHA-256 when the intake computed it; empty: the
        // record reads the file again.
        QString templateSha256;
        // Parsed once by the intake, header line included.
        std::shared_ptr<const RecipientList::Table> list;
        // The sheet `list` is, when it came from a workbook; else empty.
        QString sheet;
        // The list file's SHA-256 and encoding as its reader found them
        // (ListFile); empty: the record reads the file again.
        QString listSha256;
        QString listEncoding;
        // What page 2 (or the command line) chose: header, name and e-mail
        // columns, rows left out, repeats, capitals.
        RecipientList::Choices choices;
        // `list` read with `choices`, when the caller resolved it already;
        // empty: resolved here.
        std::shared_ptr<const RecipientList::Roster> roster;
        int jpegQuality = JpegQuality::reduced;
        // Empty: the working directory; the file names in the results then
        // stay relative.
        QString folder;
        // 0: one per core (passed to the job).
        int workers = 0;
        // Empty: the strip encoder when the canvas allows it, else encodeJpeg.
        JpegEncoder encode;
        // Rows (as CertificateResult::index counts them) an earlier, cancelled
        // run of the same batch already decided: they keep their file names
        // but are neither drawn nor reported again.
        QSet<int> doneLines;
        // What each certificate prints and where; empty: the name alone,
        // where the template wants it.
        CertificateDesign design;
        // The day a date field prints; null: the day the batch runs.
        QDate date;
        // Signs each certificate of a design with qr or code fields, on the
        // worker that draws it; a design without them ignores it.
        struct Signer
        {
            InstitutionKey key;
            QString institution;
            // Empty: the QR code holds the "BRV1:" text alone.
            QString verifyUrl;
        };
        Signer signer;
        // What a record keeps of each signed certificate, by its spreadsheet
        // row: a copy drawn again (drawCertificate) carries it as it is,
        // without the key. optionsFrom() fills it.
        struct SignedCode
        {
            QString payload;
            QString code;
        };
        QHash<int, SignedCode> signedCodes;
    };

    explicit CertificateBatch(Options options);
    // The batch in a job of its own.
    static std::unique_ptr<CertificateJob> job(Options options, QObject *parent = nullptr,
                                               JobLimits limits = JobLimits());

    // Stops at a cancel too: planning a list of a million lines takes seconds.
    JobPlan plan() override;
    // For good: a plan under way ends without steps.
    void cancel() override;
    void commit(QList<CertificateResult> &group) override;
    void settle() override;

    // Makes ready what drawing needs (plan() does it too), on the thread that
    // will draw first.
    void prepare();
    // One certificate drawn and encoded as the steps of plan() do it, from any
    // thread once prepared; for a copy at another quality than the batch's.
    // `line` is the certificate's as the batch reports it. Empty when
    // encoding failed, nothing was prepared or the line names nobody.
    QByteArray drawCertificate(int line) const;
    // The lines of text that certificate prints, where it prints them; none
    // when nothing was prepared or the line names nobody.
    QList<CertificateRenderer::TextLine> printedLines(int line) const;

    // The file name of each line of `list` (index = table line), empty for a
    // line that gives no certificate: names normalised, "_2", "_3" where two
    // would meet, decided over the whole list in list order.
    static QStringList fileNames(const RecipientList::Table &list,
                                 const RecipientList::Choices &choices);
    // Once `cancelled` is set, stops with the names decided so far.
    static QStringList fileNames(const RecipientList::Roster &roster,
                                 const std::atomic_bool *cancelled = nullptr);
    // The options' roster, resolved from their list and choices when they
    // carry none.
    static std::shared_ptr<const RecipientList::Roster> rosterOf(const Options &options);

    // The list column a design field reads (counted from 0), with labels
    // looked up in the header line; -1 when the field reads no column or
    // names one the header lacks.
    static int designColumn(const RecipientList::Table &list, qsizetype headerLine,
                            const DesignField &field);
    // The labels a design names that the list's header line lacks, and the
    // column numbers (from 1) past the list's widest line.
    static QStringList missingColumns(const CertificateDesign &design,
                                      const RecipientList::Table &list, qsizetype headerLine);
    // What each field of `design` prints for one line of `list`; `certificate`
    // counts the certificates before it in list order, for the folio.
    static QStringList fieldTexts(const CertificateDesign &design, const RecipientList::Table &list,
                                  qsizetype headerLine, qsizetype line, const QString &name,
                                  int certificate, const QDate &date);
    // Keeps the long texts of `placement`'s fields of two lines large for the
    // whole list (CertificateRenderer::keepLarge): once per batch or preview.
    // `rule` is the template's rule line (findNameRule), which a design's box
    // may sit on. `poorFits` gets the table lines whose text still prints
    // below that.
    static void keepLarge(CertificateRenderer::Placement &placement, const QImage &templateImage,
                          const QRect &rule, const CertificateDesign &design,
                          const RecipientList::Table &list, const RecipientList::Roster &roster,
                          const QDate &date, QList<qsizetype> *poorFits = nullptr);
    // What a signed code of that line vouches for, but the institution; the
    // folio is empty when the design prints none.
    static CertificateFields signedFields(const CertificateDesign &design,
                                          const RecipientList::Table &list, qsizetype headerLine,
                                          qsizetype line, const QString &name, int certificate,
                                          const QDate &date);
    // Why a signed design cannot be drawn on `options`' template for its
    // list: a code that cannot be signed (a field past 255 bytes in UTF-8),
    // or a QR field whose box has no room for the list's longest code in
    // modules of 0.4 mm on the paper. `field` gets that field's index and
    // `needed` the side, in millimetres, its box would need.
    enum class SigningProblem { None, FieldTooLong, BoxTooSmall };
    static SigningProblem signingProblem(const Options &options, int *field = nullptr,
                                         double *needed = nullptr);

    // The record of a batch run with `options` from these files: `results`
    // are what its job (and the runs that continued it) reported, in any
    // order. Reads the template and the list once more for their SHA-256.
    static BatchRecord record(const Options &options, const QString &templatePath,
                              const QString &listPath, const QList<CertificateResult> &results,
                              bool cancelled);

    // Whether a record's template and list are still there as the batch read them.
    enum class Sources {
        Ready,
        TemplateMissing,
        TemplateChanged,
        TemplateUnusable,
        ListMissing,
        ListChanged,
        ListUnusable,
    };
    // The options that draw the record's certificates again, byte for byte:
    // its template and list (when both still have the recorded SHA-256), its
    // choices, design, quality and date, into its folder.
    static Sources optionsFrom(const BatchRecord &record, Options &options);

    // Whether the latest plan encodes only the rows around each name.
    bool encodesStrips() const;
    // What the latest plan drew; no fields before it.
    CertificateRenderer::Placement placement() const;

private:
    struct Shared;
    std::shared_ptr<Shared> makeShared(const RecipientList::Roster &roster);
    std::shared_ptr<Shared> currentShared() const;
    // Every line after the header: its reported line, its entry and, for a
    // certificate, what it prints. False when `cancelled` stopped it first.
    bool eachLine(const RecipientList::Roster &roster,
                  const std::function<void(qsizetype, int, const RecipientList::Entry &,
                                           const QStringList &, const CertificateFields &)> &visit,
                  const std::atomic_bool *cancelled = nullptr) const;

    const Options m_options;
    std::atomic_bool m_cancelled{false};
    mutable QMutex m_mutex;
    // Made on a worker by plan(), read on any thread under m_mutex.
    std::shared_ptr<Shared> m_shared;
};

#endif // CERTIFICATEBATCH_H
