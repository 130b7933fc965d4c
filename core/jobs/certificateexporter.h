#ifndef CERTIFICATEEXPORTER_H
#define CERTIFICATEEXPORTER_H

#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificateresult.h"
#include "jobwork.h"
#include "jpegencode.h"
#include "jpegquality.h"
#include "pdfwriter.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

// Writes a copy of every certificate of a set into a chosen folder, on every
// core.
//
// A certificate that is still exactly as the batch wrote it (its FileStamp
// holds, and it was written at the quality asked for) already is the copy: it
// is copied byte for byte, or left alone when the copy would be the file
// itself. One of another quality is drawn again from the batch's recipe when
// there is one; anything else is decoded and encoded again, at its paper's dpi. Results:
// Written, or Failed with SourceUnreadable, PdfFailed or the reasons a save
// gives; `name` is the certificate's file as the set has it, `fileName` the
// copy.
//
// On request the export also makes a print-ready PDF of each certificate and
// one "Certificados.pdf" of all of them in list order, both carrying the
// copy's JPEG as it is; and it can put everything into one
// "Certificados.zip" instead of loose files. A certificate counts as written
// when all of its files were; what became of the combined PDF and the archive
// is in extras() once the export has finished.
class CertificateExporter final : public JobWork
{
public:
    static inline const QString combinedPdfName = QStringLiteral("Certificados.pdf");
    static inline const QString archiveName = QStringLiteral("Certificados.zip");
    static inline const QString combinedPdfTitle = QStringLiteral("Certificados");

    struct Options
    {
        QString folder;
        // What the batch wrote; each certificate's name titles its PDF.
        CertificateSet certificates;
        int jpegQuality = JpegQuality::reduced;
        // 0: one per core (passed to the job).
        int workers = 0;
        // Empty: encodeJpeg.
        JpegEncoder encode;
        // A PDF beside each copy, and Certificados.pdf.
        bool pdf = false;
        // Off: no Certificados.pdf, for a set that is only part of a list.
        bool combinedPdf = true;
        // Everything in Certificados.zip rather than loose in the folder.
        bool zip = false;
        // What the batch drew the certificates from. A copy at another
        // quality than the certificate's is then drawn again from it rather
        // than encoded again from the certificate, whose losses it would keep.
        std::optional<CertificateBatch::Options> recipe;
    };

    // What became of the files made once for the whole export.
    struct Extras
    {
        bool combinedPdfWritten = false;
        bool archiveWritten = false;
        qint64 archiveSize = 0;
        // Why one was not written, and the system's words for it.
        CertificateResult::Reason combinedPdfReason = CertificateResult::Reason::None;
        CertificateResult::Reason archiveReason = CertificateResult::Reason::None;
        QString combinedPdfDetail;
        QString archiveDetail;
        // When the PDF writer refused (combinedPdfReason PdfFailed), what it said.
        PdfWriter::Error combinedPdfError = PdfWriter::Error::None;
    };

    explicit CertificateExporter(Options options);
    // The export in a job of its own.
    static std::unique_ptr<CertificateJob> job(Options options, QObject *parent = nullptr);

    // The copy's file name: the certificate's own name, up to its final
    // ".jpg", then ".jpg". Points inside the name stay, so "Dr._Ana" and
    // "Dr._Juan" never meet in one file.
    static QString exportFileName(const QString &file);
    // The same name with ".pdf".
    static QString pdfFileName(const QString &file);

    // What an export wrote, for the batch record: `results` are its job's,
    // their index a position in options.certificates.
    static BatchRecord::Export
    recordOf(const Options &options, const QList<CertificateResult> &results, const Extras &extras);

    const Options &options() const { return m_options; }
    // Valid once finished() was emitted for an export that was not cancelled.
    Extras extras() const;

    JobPlan plan() override;
    bool wrapUp(const std::atomic_bool &cancelled) override;

private:
    struct Shared;

    const Options m_options;
    const std::shared_ptr<Shared> m_shared;
};

#endif // CERTIFICATEEXPORTER_H
