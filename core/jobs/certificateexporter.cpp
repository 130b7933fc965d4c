#include "certificateexporter.h"

#include "certificaterenderer.h"
#include "pdfwriter.h"
#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMutex>

namespace {

const QString jpegSuffix = QStringLiteral(".jpg");
const QString pdfSuffix = QStringLiteral(".pdf");

// One file of the export, made on a worker.
struct ExportFile
{
    QString name;
    QByteArray bytes;
    // The certificate this file already is, when it is a byte copy: exported
    // into its own folder, it is left alone.
    QString sameAs;
};

// The copy's bytes: the certificate as it is while the batch's file holds,
// else decoded and encoded again. Empty, with `result` failed, when neither
// works.
QByteArray copyBytes(const QString &file, bool unchanged, int quality,
                     const CertificateBatch::Encoder &encode, CertificateResult &result)
{
    QByteArray bytes;
    if (unchanged) {
        QFile source(file);
        if (source.open(QIODevice::ReadOnly))
            bytes = source.readAll();
    } else {
        QImage image(file);
        if (!image.isNull()) {
            // Copies print as A4 too, whatever the file they come from says.
            image.setDotsPerMeterX(CertificateRenderer::dotsPerMeter);
            image.setDotsPerMeterY(CertificateRenderer::dotsPerMeter);
            bytes = encode(image, QRect(), quality);
            if (bytes.isEmpty()) {
                result.status = CertificateResult::Status::Failed;
                result.reason = CertificateResult::Reason::EncodeFailed;
                return bytes;
            }
        }
    }
    if (bytes.isEmpty()) {
        result.status = CertificateResult::Status::Failed;
        result.reason = CertificateResult::Reason::SourceUnreadable;
    }
    return bytes;
}

// A one-page PDF of `jpeg`; empty, with the reason in `error`, on failure.
QByteArray pdfOf(const QByteArray &jpeg, const QString &title, QString *error)
{
    PdfWriter pdf(title);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!pdf.addPage(jpeg) || !pdf.write(&buffer)) {
        *error = pdf.errorString();
        return QByteArray();
    }
    return buffer.data();
}

// Where the export's files go. put() is called once for every certificate,
// from the workers in any order, with no files for one that has none;
// putLast() and close() once after the last of them.
class Destination
{
public:
    virtual ~Destination() = default;
    // Sets `result` failed when a file does not go in; on success fills in
    // the first file's name, size and time unless `result` already failed.
    virtual void put(int index, const QList<ExportFile> &files, CertificateResult &result) = 0;
    // False, with the reason in `error`, when the file does not go in.
    virtual bool putLast(const ExportFile &file, QString *error) = 0;
    virtual void close(CertificateExporter::Extras &extras) = 0;
};

// Loose files in the chosen folder, as the export has always written them.
class FolderDestination : public Destination
{
public:
    explicit FolderDestination(const QString &folder) : m_folder(folder) {}

    void put(int, const QList<ExportFile> &files, CertificateResult &result) override
    {
        bool first = true;
        for (const ExportFile &file : files) {
            CertificateResult made;
            const QString path = m_folder.filePath(file.name);
            if (isItself(path, file.sameAs)) {
                const QFileInfo original(file.sameAs);
                made.fileName = path;
                made.status = CertificateResult::Status::Written;
                made.size = original.size();
                made.modified = original.lastModified();
            } else {
                CertificateJob::saveFile(path, file.bytes, made);
            }
            if (made.status == CertificateResult::Status::Failed) {
                made.name = result.name;
                result = made;
                return;
            }
            if (first && result.status != CertificateResult::Status::Failed) {
                made.name = result.name;
                result = made;
            }
            first = false;
        }
    }

    bool putLast(const ExportFile &file, QString *error) override
    {
        CertificateResult made;
        CertificateJob::saveFile(m_folder.filePath(file.name), file.bytes, made);
        if (made.status == CertificateResult::Status::Written)
            return true;
        *error = CertificateResult::reasonText(made.reason);
        return false;
    }

    void close(CertificateExporter::Extras &) override {}

private:
    static bool isItself(const QString &path, const QString &original)
    {
        if (original.isEmpty())
            return false;
        const QFileInfo target(path);
        return !target.isSymLink() && target.exists() &&
               target.canonicalFilePath() == QFileInfo(original).canonicalFilePath();
    }

    const QDir m_folder;
};

// Certificados.zip: entries in list order whatever order the workers finish
// in, the archive in place only once it is complete.
class ArchiveDestination : public Destination
{
public:
    explicit ArchiveDestination(const QString &path) : m_path(path), m_zip(path) {}

    void put(int index, const QList<ExportFile> &files, CertificateResult &result) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        m_waiting.insert(index, files);
        while (!m_waiting.isEmpty() && m_waiting.firstKey() == m_next) {
            for (const ExportFile &file : m_waiting.take(m_next))
                add(file);
            ++m_next;
        }
        if (!m_error.isEmpty()) {
            result.status = CertificateResult::Status::Failed;
            result.reason = m_reason;
            result.detail = m_error;
            result.fileName = m_path;
        } else if (!files.isEmpty() && result.status != CertificateResult::Status::Failed) {
            result.status = CertificateResult::Status::Written;
            result.fileName = QDir(m_path).filePath(files.first().name);
        }
    }

    bool putLast(const ExportFile &file, QString *error) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        add(file);
        if (m_error.isEmpty())
            return true;
        *error = CertificateResult::reasonText(m_reason);
        return false;
    }

    void close(CertificateExporter::Extras &extras) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        // No certificate could be read: no empty archive either.
        if (m_error.isEmpty() && m_entries == 0) {
            extras.archiveError = QStringLiteral("ningún certificado se pudo leer");
            return;
        }
        if (m_error.isEmpty() && !m_zip.commit())
            fail(m_zip.errorString());
        if (!m_error.isEmpty()) {
            extras.archiveError = CertificateResult::reasonText(m_reason);
            return;
        }
        extras.archiveWritten = true;
        extras.archiveSize = QFileInfo(m_path).size();
    }

private:
    void open()
    {
        if (m_opened)
            return;
        m_opened = true;
        // Like every other file: a symbolic link in the way is replaced, not
        // written through.
        if (QFileInfo(m_path).isSymLink() && !QFile::remove(m_path)) {
            fail(QStringLiteral("No se pudo quitar el enlace %1").arg(m_path));
            return;
        }
        if (!m_zip.open())
            fail(m_zip.errorString());
    }

    void add(const ExportFile &file)
    {
        if (!m_error.isEmpty())
            return;
        m_bytes += file.bytes.size();
        if (m_zip.addData(file.name, file.bytes))
            ++m_entries;
        else
            fail(m_zip.errorString());
    }

    void fail(const QString &error)
    {
        m_error = error;
        m_reason = CertificateJob::failureReason(m_path, m_bytes);
    }

    const QString m_path;
    QMutex m_mutex;
    ZipWriter m_zip;
    bool m_opened = false;
    QMap<int, QList<ExportFile>> m_waiting;
    int m_next = 0;
    qint64 m_bytes = 0;
    int m_entries = 0;
    QString m_error;
    CertificateResult::Reason m_reason = CertificateResult::Reason::None;
};

// The pages of Certificados.pdf, added in list order whatever order the
// workers finish in.
class CombinedPdf
{
public:
    // An empty `jpeg` holds the place of a certificate that has no page.
    void add(int index, const QByteArray &jpeg)
    {
        const QMutexLocker locker(&m_mutex);
        m_waiting.insert(index, jpeg);
        while (!m_waiting.isEmpty() && m_waiting.firstKey() == m_next) {
            const QByteArray page = m_waiting.take(m_next++);
            if (!page.isEmpty() && m_error.isEmpty() && !m_pdf.addPage(page))
                m_error = m_pdf.errorString();
        }
    }

    // The document; empty, with the reason in `error`, when there is none.
    QByteArray finish(QString *error)
    {
        const QMutexLocker locker(&m_mutex);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (m_error.isEmpty() && !m_pdf.write(&buffer))
            m_error = m_pdf.pageCount() == 0 ? QStringLiteral("ningún certificado se pudo leer")
                                             : m_pdf.errorString();
        *error = m_error;
        return m_error.isEmpty() ? buffer.data() : QByteArray();
    }

private:
    QMutex m_mutex;
    PdfWriter m_pdf{CertificateExporter::combinedPdfTitle};
    QMap<int, QByteArray> m_waiting;
    int m_next = 0;
    QString m_error;
};

} // namespace

// What the workers share; it outlives the exporter object while they run.
struct CertificateExporter::Shared
{
    int quality = CertificateBatch::jpegQuality;
    CertificateBatch::Encoder encode;
    bool pdf = false;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<CombinedPdf> combined;

    QMutex mutex;
    Extras extras;
};

CertificateExporter::CertificateExporter(const Options &options, QObject *parent)
    : CertificateJob(options.workers, parent), m_options(options),
      m_shared(std::make_shared<Shared>())
{
    m_shared->quality = options.jpegQuality;
    m_shared->encode =
        options.encode ? options.encode : CertificateBatch::Encoder(&CertificateBatch::encodeJpeg);
    m_shared->pdf = options.pdf;
    if (options.zip)
        m_shared->destination =
            std::make_unique<ArchiveDestination>(QDir(options.folder).filePath(archiveName));
    else
        m_shared->destination = std::make_unique<FolderDestination>(options.folder);
    if (options.pdf)
        m_shared->combined = std::make_unique<CombinedPdf>();
}

CertificateExporter::~CertificateExporter()
{
    stopWorkers();
}

QString CertificateExporter::exportFileName(const QString &file)
{
    QString name = QFileInfo(file).fileName();
    if (name.endsWith(jpegSuffix))
        name.chop(jpegSuffix.size());
    return name + jpegSuffix;
}

QString CertificateExporter::pdfFileName(const QString &file)
{
    QString name = exportFileName(file);
    name.chop(jpegSuffix.size());
    return name + pdfSuffix;
}

bool CertificateExporter::isUnchanged(const QString &file, const Stamp &stamp)
{
    const QFileInfo info(file);
    return stamp.size >= 0 && info.exists() && !info.isSymLink() && info.size() == stamp.size &&
           info.lastModified() == stamp.modified;
}

CertificateExporter::Extras CertificateExporter::extras() const
{
    const QMutexLocker locker(&m_shared->mutex);
    return m_shared->extras;
}

CertificateJob::Plan CertificateExporter::plan()
{
    Plan plan;
    if (!QFileInfo(m_options.folder).isDir()) {
        plan.refusal = CertificateReport::Outcome::FolderMissing;
        return plan;
    }
    const std::shared_ptr<Shared> shared = m_shared;
    const bool stampsHold = m_options.stampedQuality == m_options.jpegQuality;
    plan.steps.reserve(m_options.files.size());
    for (qsizetype i = 0; i < m_options.files.size(); ++i) {
        Step step;
        step.ready.index = int(i);
        const QString file = m_options.files.at(i);
        const Stamp stamp = stampsHold ? m_options.stamps.value(file) : Stamp();
        const QString title = m_options.recipients.value(file, QFileInfo(file).completeBaseName());
        step.work = [shared, index = int(i), file, stamp, title] {
            CertificateResult result;
            result.name = file;
            const bool unchanged = isUnchanged(file, stamp);
            const QByteArray jpeg =
                copyBytes(file, unchanged, shared->quality, shared->encode, result);
            QList<ExportFile> files;
            if (!jpeg.isEmpty()) {
                files.append({exportFileName(file), jpeg, unchanged ? file : QString()});
                if (shared->pdf) {
                    QString error;
                    const QByteArray pdf = pdfOf(jpeg, title, &error);
                    if (pdf.isEmpty()) {
                        result.status = CertificateResult::Status::Failed;
                        result.reason = CertificateResult::Reason::EncodeFailed;
                        result.detail = error;
                    } else {
                        files.append({pdfFileName(file), pdf, QString()});
                    }
                }
            }
            if (shared->combined)
                shared->combined->add(index, jpeg);
            shared->destination->put(index, files, result);
            return result;
        };
        plan.steps.append(step);
    }
    return plan;
}

void CertificateExporter::wrapUp()
{
    Extras extras;
    if (m_shared->combined) {
        const QByteArray pdf = m_shared->combined->finish(&extras.combinedPdfError);
        if (!pdf.isEmpty())
            extras.combinedPdfWritten = m_shared->destination->putLast(
                {combinedPdfName, pdf, QString()}, &extras.combinedPdfError);
    }
    m_shared->destination->close(extras);
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->extras = extras;
}
