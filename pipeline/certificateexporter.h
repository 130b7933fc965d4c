#ifndef CERTIFICATEEXPORTER_H
#define CERTIFICATEEXPORTER_H

#include "certificatebatch.h"
#include "certificatejob.h"

#include <QDateTime>
#include <QHash>
#include <QList>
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
class CertificateExporter : public CertificateJob
{
    Q_OBJECT

public:
    // A written file as it was right after its commit.
    struct Stamp
    {
        qint64 size = -1;
        QDateTime modified;
    };

    // One certificate on its way out.
    struct Source
    {
        QString file;
        // exportFileName(file).
        QString exportName;
        // Still exactly as the batch wrote it.
        bool unchanged = false;
    };

    // One kind of thing the export makes. The JPEG copies are one; a PDF or an
    // archive would be another, given to addOutput(). A certificate counts as
    // written when every output wrote it. write() runs on worker
    // threads, several at once, once per certificate in any order (an output
    // that needs the list order uses Source's position in `files`); finish()
    // runs once on a worker after the last write of an export that was not
    // cancelled.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual CertificateResult write(const Source &source) = 0;
        virtual void finish() {}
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
    };

    explicit CertificateExporter(const Options &options, QObject *parent = nullptr);
    ~CertificateExporter() override;

    // The copy's file name: the certificate's own name, up to its final
    // ".jpg", then ".jpg". Points inside the name stay, so "Dr._Ana" and
    // "Dr._Juan" never meet in one file.
    static QString exportFileName(const QString &file);
    // True while `file` is exactly as `stamp` recorded it.
    static bool isUnchanged(const QString &file, const Stamp &stamp);

    // Adds an output beside the JPEG copies; before start().
    void addOutput(std::shared_ptr<Output> output);

protected:
    Plan plan() override;
    void wrapUp() override;

private:
    Options m_options;
    QList<std::shared_ptr<Output>> m_outputs;
};

#endif // CERTIFICATEEXPORTER_H
