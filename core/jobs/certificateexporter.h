#ifndef CERTIFICATEEXPORTER_H
#define CERTIFICATEEXPORTER_H

#include "certificatebatch.h"
#include "certificatejob.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// Writes a copy of every certificate into a chosen folder, on every core.
//
// A certificate that is still exactly as the batch wrote it (same size and
// modification time as recorded then, and written at the quality asked for)
// already is the copy: it is copied byte for byte, or left alone when the copy
// would be the file itself. Anything else is decoded and encoded again, at
// 300 dpi. Results: Written, or Failed
// with SourceUnreadable or the reasons a save gives; `name` is the
// certificate, `fileName` the copy.
//
// On request the export also makes a print-ready PDF of each certificate and
// one "Certificados.pdf" of all of them in list order, both carrying the
// copy's JPEG as it is; and it can put everything into one
// "Certificados.zip" instead of loose files. A certificate counts as written
// when all of its files were; what became of the combined PDF and the archive
// is in extras() once the export has finished.
class CertificateExporter : public CertificateJob
{
    Q_OBJECT

public:
    static inline const QString combinedPdfName = QStringLiteral("Certificados.pdf");
    static inline const QString archiveName = QStringLiteral("Certificados.zip");
    static inline const QString combinedPdfTitle = QStringLiteral("Certificados");

    // A written file as it was right after its commit.
    struct Stamp
    {
        qint64 size = -1;
        QDateTime modified;
    };

    struct Options
    {
        QString folder;
        // Paths as the batch gave them (relative to the working directory).
        QStringList files;
        // What the batch recorded; a file without a stamp is re-encoded.
        QHash<QString, Stamp> stamps;
        // The quality the stamped files were written with: they are copied
        // as they are only when it is the one asked for.
        int stampedQuality = CertificateBatch::jpegQuality;
        int jpegQuality = CertificateBatch::jpegQuality;
        int workers = 0;
        // Empty: CertificateBatch::encodeJpeg.
        CertificateBatch::Encoder encode;
        // A PDF beside each copy, and Certificados.pdf.
        bool pdf = false;
        // Everything in Certificados.zip rather than loose in the folder.
        bool zip = false;
        // The recipient of each file of `files`, the title of its PDF; the
        // file's own name where it is missing.
        QHash<QString, QString> recipients;
    };

    // What became of the files made once for the whole export.
    struct Extras
    {
        bool combinedPdfWritten = false;
        bool archiveWritten = false;
        qint64 archiveSize = 0;
        // Why one was not written (Spanish, for the user); empty otherwise.
        QString combinedPdfError;
        QString archiveError;
    };

    explicit CertificateExporter(const Options &options, QObject *parent = nullptr);
    ~CertificateExporter() override;

    // The copy's file name: the certificate's own name, up to its final
    // ".jpg", then ".jpg". Points inside the name stay, so "Dr._Ana" and
    // "Dr._Juan" never meet in one file.
    static QString exportFileName(const QString &file);
    // The same name with ".pdf".
    static QString pdfFileName(const QString &file);
    // True while `file` is exactly as `stamp` recorded it.
    static bool isUnchanged(const QString &file, const Stamp &stamp);

    const Options &options() const { return m_options; }
    // Valid once finished() was emitted for an export that was not cancelled.
    Extras extras() const;

protected:
    Plan plan() override;
    void wrapUp() override;

private:
    struct Shared;

    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

#endif // CERTIFICATEEXPORTER_H
