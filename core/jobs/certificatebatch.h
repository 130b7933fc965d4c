#ifndef CERTIFICATEBATCH_H
#define CERTIFICATEBATCH_H

#include "certificatejob.h"
#include "jpegquality.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

// One generation run: a certificate per recipient of the list, saved as
// "Certificado_<name>.jpg" in the working directory (or `folder`).
//
// Every name, file name and "_2", "_3" suffix is decided in list order before
// anything is drawn, so the files, their names and the order of the results
// are those of a serial run whatever the number of workers. The template is
// decoded once; each worker draws on a canvas of its own.
//
// Results: Written (fileName, size and modified filled in), Skipped (a line
// that names nobody: EmptyLine, TooFewFields, MissingColumn, NoName) or Failed
// (FolderMissing, FolderNotWritable, DiskFull, EncodeFailed, SystemError with
// the system's words in `detail`; once a save finds the folder gone or closed
// to writing, the certificates after it fail alike without being drawn). A
// list that does not open, or a template
// that no longer decodes or no longer has the accepted size, ends the batch
// before it starts (ListUnreadable, TemplateUnreadable, TemplateWrongSize).
class CertificateBatch : public CertificateJob
{
    Q_OBJECT

public:
    // Unless the user asks for print quality.
    static constexpr int jpegQuality = JpegQuality::reduced;

    // The save step of one certificate: the finished canvas (300 dpi) and the
    // part of it the name's ink may cover (everything else is the template,
    // the same on every certificate) become the bytes of the file; empty when
    // that fails. Runs on worker threads, several at once.
    using Encoder =
        std::function<QByteArray(const QImage &canvas, const QRect &nameArea, int quality)>;
    // The plain one: the whole canvas as one JPEG.
    static QByteArray encodeJpeg(const QImage &canvas, const QRect &nameArea, int quality);

    struct Options
    {
        QString listFile;
        QString templateFile;
        // The list column that holds the name; -1 lets the list decide.
        int nameColumn = -1;
        int jpegQuality = CertificateBatch::jpegQuality;
        // Empty: the working directory, and the file names stay relative.
        QString folder;
        // 0: one per core.
        int workers = 0;
        // Empty: encodeJpeg.
        Encoder encode;
    };

    explicit CertificateBatch(const Options &options, QObject *parent = nullptr);
    ~CertificateBatch() override;

    const Options &options() const { return m_options; }
    // Why a line names nobody; None when it does.
    static CertificateResult::Reason skipReason(const QStringList &fields, int nameColumn);
    // Whether the latest run encoded only the rows around each name, once
    // the template was loaded.
    bool encodesStrips() const;

signals:
    // Once, before the first result: the template decoded with this size.
    void templateLoaded(const QSize &size);

protected:
    Plan plan() override;
    void planned() override;

private:
    struct Shared;

    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

#endif // CERTIFICATEBATCH_H
