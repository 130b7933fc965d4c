#include "certificateexporter.h"

#include "certificaterenderer.h"
#include "filestamp.h"
#include "paperformat.h"
#include "pdfwriter.h"
#include "safesave.h"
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
QByteArray copyBytes(const QString &file, bool unchanged, int quality, const JpegEncoder &encode,
                     CertificateResult &result)
{
    QByteArray bytes;
    if (unchanged) {
        QFile source(file);
        if (source.open(QIODevice::ReadOnly))
            bytes = source.readAll();
    } else {
        QImage image(file);
        if (!image.isNull()) {
            // Copies print on the template's paper too, whatever the file
            // they come from says.
            const int dotsPerMeter =
                PaperFormat::of(image.size(), PaperFormat::ownDpiOf(image.dotsPerMeterX()))
                    .dotsPerMeter();
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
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

// A one-page PDF of `jpeg`; empty, with the library's words in `error`, on
// failure.
QByteArray pdfOf(const QByteArray &jpeg, const QString &title, const QSizeF &pagePoints,
                 QString *error)
{
    PdfWriter pdf(title);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!pdf.addPage(jpeg, pagePoints) || !pdf.write(&buffer)) {
        *error = pdf.errorString();
        return QByteArray();
    }
    return buffer.data();
}

// Why a file made once per export is missing.
struct Refusal
{
    CertificateResult::Reason reason = CertificateResult::Reason::None;
    QString detail;
    // What the PDF writer said, when it was the one that refused.
    PdfWriter::Error pdfError = PdfWriter::Error::None;
};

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
    // False, with the reason in `refusal`, when the file does not go in.
    virtual bool putLast(const ExportFile &file, Refusal &refusal) = 0;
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
                SafeSave::write(path, file.bytes, made);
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

    bool putLast(const ExportFile &file, Refusal &refusal) override
    {
        CertificateResult made;
        SafeSave::write(m_folder.filePath(file.name), file.bytes, made);
        if (made.status == CertificateResult::Status::Written)
            return true;
        refusal = {made.reason, made.detail};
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
        if (m_failed) {
            result.status = CertificateResult::Status::Failed;
            result.reason = m_reason;
            result.detail = m_error;
            result.fileName = m_path;
        } else if (!files.isEmpty() && result.status != CertificateResult::Status::Failed) {
            result.status = CertificateResult::Status::Written;
            result.fileName = QDir(m_path).filePath(files.first().name);
        }
    }

    bool putLast(const ExportFile &file, Refusal &refusal) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        add(file);
        if (!m_failed)
            return true;
        refusal = {m_reason, m_error};
        return false;
    }

    void close(CertificateExporter::Extras &extras) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        // No certificate could be read: no empty archive either.
        if (!m_failed && m_entries == 0) {
            extras.archiveReason = CertificateResult::Reason::NothingReadable;
            return;
        }
        if (!m_failed && !m_zip.commit())
            fail();
        if (m_failed) {
            extras.archiveReason = m_reason;
            extras.archiveDetail = m_error;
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
        if (!m_zip.open())
            fail();
    }

    void add(const ExportFile &file)
    {
        if (m_failed)
            return;
        m_bytes += file.bytes.size();
        if (m_zip.addData(file.name, file.bytes))
            ++m_entries;
        else
            fail();
    }

    void fail()
    {
        m_failed = true;
        m_error = m_zip.errorString();
        m_reason = SafeSave::failureReason(m_path, m_bytes);
    }

    const QString m_path;
    QMutex m_mutex;
    ZipWriter m_zip;
    bool m_opened = false;
    QMap<int, QList<ExportFile>> m_waiting;
    int m_next = 0;
    qint64 m_bytes = 0;
    int m_entries = 0;
    bool m_failed = false;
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
            if (!page.isEmpty() && !m_failed && !m_pdf.addPage(page))
                fail();
        }
    }

    // The document; empty, with the reason in `refusal`, when there is none.
    QByteArray finish(Refusal &refusal)
    {
        const QMutexLocker locker(&m_mutex);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!m_failed && m_pdf.pageCount() == 0) {
            refusal = {CertificateResult::Reason::NothingReadable, QString()};
            return QByteArray();
        }
        if (!m_failed && !m_pdf.write(&buffer))
            fail();
        if (m_failed) {
            refusal = {CertificateResult::Reason::PdfFailed, m_error, m_pdfError};
            return QByteArray();
        }
        return buffer.data();
    }

private:
    void fail()
    {
        m_failed = true;
        m_pdfError = m_pdf.error();
        m_error = m_pdf.errorString();
    }

    QMutex m_mutex;
    PdfWriter m_pdf{CertificateExporter::combinedPdfTitle};
    QMap<int, QByteArray> m_waiting;
    int m_next = 0;
    bool m_failed = false;
    PdfWriter::Error m_pdfError = PdfWriter::Error::None;
    QString m_error;
};

} // namespace

// What the workers share; the steps hold it, so it lives as long as they do.
struct CertificateExporter::Shared
{
    int quality = JpegQuality::reduced;
    JpegEncoder encode;
    bool pdf = false;
    QSizeF pagePoints;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<CombinedPdf> combined;

    QMutex mutex;
    Extras extras;
};

CertificateExporter::CertificateExporter(Options options)
    : m_options(std::move(options)), m_shared(std::make_shared<Shared>())
{
    m_shared->quality = m_options.jpegQuality;
    m_shared->encode = m_options.encode ? m_options.encode : JpegEncoder(&encodeJpeg);
    m_shared->pdf = m_options.pdf;
    m_shared->pagePoints = m_options.certificates.pagePoints;
    if (m_options.zip)
        m_shared->destination =
            std::make_unique<ArchiveDestination>(QDir(m_options.folder).filePath(archiveName));
    else
        m_shared->destination = std::make_unique<FolderDestination>(m_options.folder);
    if (m_options.pdf && m_options.combinedPdf)
        m_shared->combined = std::make_unique<CombinedPdf>();
}

std::unique_ptr<CertificateJob> CertificateExporter::job(Options options, QObject *parent)
{
    const int workers = options.workers;
    return std::make_unique<CertificateJob>(
        std::make_unique<CertificateExporter>(std::move(options)), workers, parent);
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

CertificateExporter::Extras CertificateExporter::extras() const
{
    const QMutexLocker locker(&m_shared->mutex);
    return m_shared->extras;
}

JobPlan CertificateExporter::plan()
{
    JobPlan plan;
    plan.folder = QDir(m_options.folder).absolutePath();
    if (!QFileInfo(m_options.folder).isDir()) {
        plan.refusal = CertificateReport::Outcome::FolderMissing;
        return plan;
    }
    const std::shared_ptr<Shared> shared = m_shared;
    const CertificateSet &set = m_options.certificates;
    const QDir source(set.folder);
    plan.steps.reserve(set.size());
    for (qsizetype i = 0; i < set.size(); ++i) {
        const CertificateResult &certificate = set.certificates.at(i);
        JobStep step;
        step.ready.index = int(i);
        const QString name = certificate.fileName;
        const QString file = set.folder.isEmpty() ? name : source.filePath(name);
        // A copy at another quality than the certificate's is encoded anew.
        const FileStamp stamp = certificate.quality == m_options.jpegQuality
                                    ? FileStamp{certificate.size, certificate.modified}
                                    : FileStamp();
        const QString title =
            certificate.name.isEmpty() ? QFileInfo(name).completeBaseName() : certificate.name;
        step.work = [shared, index = int(i), name, file, stamp, title] {
            CertificateResult result;
            result.name = name;
            const bool unchanged = stamp.holds(file);
            const QByteArray jpeg =
                copyBytes(file, unchanged, shared->quality, shared->encode, result);
            QList<ExportFile> files;
            if (!jpeg.isEmpty()) {
                files.append({exportFileName(file), jpeg, unchanged ? file : QString()});
                if (shared->pdf) {
                    QString error;
                    const QByteArray pdf = pdfOf(jpeg, title, shared->pagePoints, &error);
                    if (pdf.isEmpty()) {
                        result.status = CertificateResult::Status::Failed;
                        result.reason = CertificateResult::Reason::PdfFailed;
                        result.detail = error;
                    } else {
                        files.append({pdfFileName(file), pdf, QString()});
                    }
                }
            }
            if (shared->combined)
                shared->combined->add(index, jpeg);
            shared->destination->put(index, files, result);
            if (result.status == CertificateResult::Status::Written)
                result.quality = shared->quality;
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
        Refusal refusal;
        const QByteArray pdf = m_shared->combined->finish(refusal);
        if (!pdf.isEmpty())
            extras.combinedPdfWritten =
                m_shared->destination->putLast({combinedPdfName, pdf, QString()}, refusal);
        extras.combinedPdfReason = refusal.reason;
        extras.combinedPdfDetail = refusal.detail;
        extras.combinedPdfError = refusal.pdfError;
    }
    m_shared->destination->close(extras);
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->extras = extras;
}
