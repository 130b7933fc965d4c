#include "certificateexporter.h"

#include "certificaterenderer.h"
#include "filestamp.h"
#include "paperformat.h"
#include "pdfstreamwriter.h"
#include "pdfwriter.h"
#include "safesave.h"
#include "savefile.h"
#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMutex>

#include <algorithm>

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

// A one-page PDF of `jpeg` with `text` over it; empty, with the writer's
// words in `error`, on failure.
QByteArray pdfOf(const QByteArray &jpeg, const QString &title, const QSizeF &pagePoints,
                 const QList<PdfTextLine> &text, QString *error)
{
    PdfStreamWriter::Options options;
    if (!pagePoints.isEmpty())
        options.pageSize = pagePoints;
    PdfStreamWriter pdf(title, options);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!pdf.start(&buffer) || !pdf.addPage(jpeg, QSizeF(), text) || !pdf.finish()) {
        *error = pdf.errorString();
        return QByteArray();
    }
    return buffer.data();
}

// What a certificate prints, for its PDF's text.
QList<PdfTextLine> pdfText(const QList<CertificateRenderer::TextLine> &lines)
{
    QList<PdfTextLine> text;
    text.reserve(lines.size());
    for (const CertificateRenderer::TextLine &line : lines)
        text.append({line.text, line.box, line.baseline, line.pixelSize, line.fonts});
    return text;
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
    // Puts the finished, still uncommitted `file` in as `name`. False, with
    // the reason in `refusal`, when it does not go in.
    virtual bool putLast(const QString &name, SaveFile &file, Refusal &refusal) = 0;
    // False when it stopped for a cancel.
    virtual bool close(CertificateExporter::Extras &extras) = 0;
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

    bool putLast(const QString &, SaveFile &file, Refusal &refusal) override
    {
        if (file.commit())
            return true;
        refusal = {SafeSave::failureReason(file.fileName(), 0), file.errorString()};
        return false;
    }

    bool close(CertificateExporter::Extras &) override { return true; }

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
    ArchiveDestination(const QString &path, std::function<bool()> cancelled)
        : m_path(path), m_zip(path)
    {
        m_zip.setCancelCheck(std::move(cancelled));
    }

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

    // The file is copied from its temporary name, then dropped: it was
    // only ever meant for the archive.
    bool putLast(const QString &name, SaveFile &file, Refusal &refusal) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        if (!m_failed) {
            QFileDevice *device = file.device();
            if (!device || !device->flush()) {
                refusal = {SafeSave::failureReason(m_path, 0),
                           device ? device->errorString() : file.errorString()};
                file.cancel();
                return false;
            }
            m_bytes += device->size();
            if (m_zip.addFile(name, device->fileName()))
                ++m_entries;
            else
                fail();
        }
        file.cancel();
        if (!m_failed)
            return true;
        refusal = {m_reason, m_error};
        return false;
    }

    bool close(CertificateExporter::Extras &extras) override
    {
        const QMutexLocker locker(&m_mutex);
        open();
        if (m_zip.error() == ZipWriter::Error::Cancelled)
            return false;
        // No certificate could be read: no empty archive either.
        if (!m_failed && m_entries == 0) {
            extras.archiveReason = CertificateResult::Reason::NothingReadable;
            return true;
        }
        if (!m_failed && !m_zip.commit())
            fail();
        if (m_failed) {
            extras.archiveReason = m_reason;
            extras.archiveDetail = m_error;
            return true;
        }
        extras.archiveWritten = true;
        extras.archiveSize = QFileInfo(m_path).size();
        return true;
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

// The pages of Certificados.pdf, written in list order whatever order the
// workers finish in, straight into a temporary file beside the export: only
// the few pages that arrive early wait in memory.
class CombinedPdf
{
public:
    CombinedPdf(const QString &path, const QSizeF &pageSize, std::function<bool()> cancelled)
        : m_file(path), m_pdf(CertificateExporter::combinedPdfTitle, streamOptions(pageSize))
    {
        m_pdf.setCancelCheck(std::move(cancelled));
    }

    // An empty `jpeg` holds the place of a certificate that has no page.
    void add(int index, const QByteArray &jpeg, const QList<PdfTextLine> &text)
    {
        const QMutexLocker locker(&m_mutex);
        m_waiting.insert(index, {jpeg, text});
        while (!m_waiting.isEmpty() && m_waiting.firstKey() == m_next) {
            const Page page = m_waiting.take(m_next++);
            if (page.jpeg.isEmpty() || m_failed)
                continue;
            if (!m_started) {
                m_started = true;
                if (!m_file.open()) {
                    m_failed = true;
                    m_refusal = {SafeSave::failureReason(m_file.fileName(), jpeg.size()),
                                 m_file.errorString()};
                    continue;
                }
                if (!m_pdf.start(m_file.device())) {
                    fail();
                    continue;
                }
            }
            if (!m_pdf.addPage(page.jpeg, QSizeF(), page.text))
                fail();
        }
    }

    // The finished document in its temporary file, for `destination` to
    // take; false, with the reason in `refusal`, when there is none.
    bool finish(Destination &destination, Refusal &refusal)
    {
        const QMutexLocker locker(&m_mutex);
        if (!m_failed && m_pdf.pageCount() == 0) {
            refusal = {CertificateResult::Reason::NothingReadable, QString()};
            return false;
        }
        if (!m_failed && !m_pdf.finish())
            fail();
        if (m_failed) {
            m_file.cancel();
            refusal = m_refusal;
            return false;
        }
        return destination.putLast(CertificateExporter::combinedPdfName, m_file, refusal);
    }

    bool wasCancelled() const { return m_pdf.error() == PdfWriter::Error::Cancelled; }

private:
    static PdfStreamWriter::Options streamOptions(const QSizeF &pageSize)
    {
        PdfStreamWriter::Options options;
        if (!pageSize.isEmpty())
            options.pageSize = pageSize;
        return options;
    }

    void fail()
    {
        m_failed = true;
        const PdfWriter::Error error = m_pdf.error();
        // A disk that refuses the data is the folder's fault, not the PDF's.
        if (error == PdfWriter::Error::WriteFailed || error == PdfWriter::Error::ShortWrite)
            m_refusal = {SafeSave::failureReason(m_file.fileName(), m_pdf.size()),
                         m_pdf.errorString()};
        else
            m_refusal = {CertificateResult::Reason::PdfFailed, m_pdf.errorString(), error};
        m_file.cancel();
    }

    QMutex m_mutex;
    SaveFile m_file;
    PdfStreamWriter m_pdf;
    bool m_started = false;
    struct Page
    {
        QByteArray jpeg;
        QList<PdfTextLine> text;
    };
    QMap<int, Page> m_waiting;
    int m_next = 0;
    bool m_failed = false;
    Refusal m_refusal;
};

} // namespace

// What the workers share; the steps hold it, so it lives as long as they do.
struct CertificateExporter::Shared
{
    int quality = JpegQuality::reduced;
    JpegEncoder encode;
    bool pdf = false;
    // The job's flag while wrapUp() runs: the writers stop in the middle of
    // a long copy.
    std::atomic<const std::atomic_bool *> cancelFlag{nullptr};
    QSizeF pagePoints;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<CombinedPdf> combined;
    // Draws copies at the export's quality from the batch's recipe.
    std::unique_ptr<CertificateBatch> drawer;

    QMutex mutex;
    Extras extras;

    bool isCancelled() const
    {
        const std::atomic_bool *flag = cancelFlag.load();
        return flag && flag->load();
    }
};

CertificateExporter::CertificateExporter(Options options)
    : m_options(std::move(options)), m_shared(std::make_shared<Shared>())
{
    m_shared->quality = m_options.jpegQuality;
    m_shared->encode = m_options.encode ? m_options.encode : JpegEncoder(&encodeJpeg);
    m_shared->pdf = m_options.pdf;
    if (m_options.recipe) {
        CertificateBatch::Options recipe = *m_options.recipe;
        recipe.jpegQuality = m_options.jpegQuality;
        m_shared->drawer = std::make_unique<CertificateBatch>(std::move(recipe));
    }
    const QDir folder(m_options.folder);
    Shared *shared = m_shared.get();
    const auto cancelled = [shared] { return shared->isCancelled(); };
    m_shared->pagePoints = m_options.certificates.pagePoints;
    if (m_options.zip)
        m_shared->destination =
            std::make_unique<ArchiveDestination>(folder.filePath(archiveName), cancelled);
    else
        m_shared->destination = std::make_unique<FolderDestination>(m_options.folder);
    if (m_options.pdf && m_options.combinedPdf)
        m_shared->combined = std::make_unique<CombinedPdf>(folder.filePath(combinedPdfName),
                                                           m_shared->pagePoints, cancelled);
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
    // What a killed export left here goes before this one adds its own.
    SafeSave::removeLeftovers(m_options.folder);
    const std::shared_ptr<Shared> shared = m_shared;
    const CertificateSet &set = m_options.certificates;
    const QDir source(set.folder);
    plan.steps.reserve(set.size());
    const bool redraw =
        m_shared->drawer && std::any_of(set.certificates.cbegin(), set.certificates.cend(),
                                        [this](const CertificateResult &certificate) {
                                            return certificate.quality != m_options.jpegQuality;
                                        });
    // The drawer also says what each certificate prints, for its PDF's text.
    if (m_shared->drawer && (redraw || m_options.pdf))
        m_shared->drawer->prepare();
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
        const bool drawAgain = redraw && certificate.quality != m_options.jpegQuality;
        step.work = [shared, index = int(i), line = certificate.index, name, file, stamp, title,
                     drawAgain] {
            CertificateResult result;
            result.name = name;
            const bool unchanged = stamp.holds(file);
            QByteArray jpeg;
            if (drawAgain) {
                jpeg = shared->drawer->drawCertificate(line);
                if (jpeg.isEmpty()) {
                    result.status = CertificateResult::Status::Failed;
                    result.reason = CertificateResult::Reason::EncodeFailed;
                }
            } else {
                jpeg = copyBytes(file, unchanged, shared->quality, shared->encode, result);
            }
            QList<ExportFile> files;
            QList<PdfTextLine> text;
            if (shared->pdf && shared->drawer && !jpeg.isEmpty())
                text = pdfText(shared->drawer->printedLines(line));
            if (!jpeg.isEmpty()) {
                files.append({exportFileName(file), jpeg, unchanged ? file : QString()});
                if (shared->pdf) {
                    QString error;
                    const QByteArray pdf = pdfOf(jpeg, title, shared->pagePoints, text, &error);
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
                shared->combined->add(index, jpeg, text);
            shared->destination->put(index, files, result);
            if (result.status == CertificateResult::Status::Written)
                result.quality = shared->quality;
            return result;
        };
        plan.steps.append(step);
    }
    return plan;
}

bool CertificateExporter::wrapUp(const std::atomic_bool &cancelled)
{
    m_shared->cancelFlag = &cancelled;
    // The flag is the job's: nothing may ask it after this returns.
    const std::shared_ptr<void> forget(
        nullptr, [shared = m_shared.get()](void *) { shared->cancelFlag = nullptr; });
    Extras extras;
    if (m_shared->combined) {
        Refusal refusal;
        extras.combinedPdfWritten = m_shared->combined->finish(*m_shared->destination, refusal);
        if (m_shared->isCancelled() || m_shared->combined->wasCancelled())
            return false;
        extras.combinedPdfReason = refusal.reason;
        extras.combinedPdfDetail = refusal.detail;
        extras.combinedPdfError = refusal.pdfError;
    }
    if (m_shared->isCancelled() || !m_shared->destination->close(extras))
        return false;
    const QMutexLocker locker(&m_shared->mutex);
    m_shared->extras = extras;
    return true;
}

BatchRecord::Export CertificateExporter::recordOf(const Options &options,
                                                  const QList<CertificateResult> &results,
                                                  const Extras &extras)
{
    BatchRecord::Export e;
    e.folder = QDir(options.folder).absolutePath();
    const QDateTime local = QDateTime::currentDateTime();
    e.time = local.toOffsetFromUtc(local.offsetFromUtc());
    e.quality = options.jpegQuality;
    e.copies = !options.zip;
    e.pdfs = options.pdf && !options.zip;
    if (options.pdf && options.combinedPdf && extras.combinedPdfWritten && !options.zip)
        e.combinedPdf = combinedPdfName;
    if (options.zip && extras.archiveWritten)
        e.zip = archiveName;
    for (const CertificateResult &result : results) {
        if (result.status != CertificateResult::Status::Written || result.index < 0 ||
            result.index >= options.certificates.certificates.size())
            continue;
        const CertificateResult &certificate = options.certificates.certificates.at(result.index);
        BatchRecord::ExportFile file;
        file.row = certificate.row;
        if (!options.zip) {
            file.copy = exportFileName(certificate.fileName);
            if (options.pdf)
                file.pdf = pdfFileName(certificate.fileName);
        }
        e.files << file;
    }
    return e;
}
