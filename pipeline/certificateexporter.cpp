/*
 * Copies certificates into a folder by passing each file to a list of outputs. plan() checks the
 * folder and makes one step per file; the step's work builds a Source and calls write() on the
 * outputs in the order they were added, JpegCopies first. wrapUp() then calls finish() on them in
 * the same order. All steps share the outputs, so anything an output keeps between calls is shared
 * across threads.
 */
#include "certificateexporter.h"

#include "certificaterenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

const QString jpegSuffix = QStringLiteral(".jpg");

// The copies the export has always made: one JPEG per certificate.
class JpegCopies : public CertificateExporter::Output
{
public:
    JpegCopies(const QString &folder, int quality, CertificateBatch::Encoder encode)
        : m_folder(folder), m_quality(quality), m_encode(std::move(encode))
    {
    }

    CertificateResult write(const CertificateExporter::Source &source) override
    {
        CertificateResult result;
        result.name = source.file;
        const QString destination = m_folder.filePath(source.exportName);
        result.fileName = destination;

        QByteArray bytes;
        if (source.unchanged) {
            // canonicalFilePath() resolves links, so a link at the destination leading to the
            // certificate would compare equal; it is no copy and is ruled out. A missing file's
            // canonical path is empty, hence exists().
            const QFileInfo target(destination);
            const QFileInfo original(source.file);
            // Exported into its own folder: the file already is its copy.
            if (!target.isSymLink() && target.exists() &&
                target.canonicalFilePath() == original.canonicalFilePath()) {
                result.status = CertificateResult::Status::Written;
                result.size = original.size();
                result.modified = original.lastModified();
                return result;
            }
            QFile file(source.file);
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        } else {
            QImage image(source.file);
            if (!image.isNull()) {
                // Copies print as A4 too, whatever the file they come from says.
                image.setDotsPerMeterX(CertificateRenderer::dotsPerMeter);
                image.setDotsPerMeterY(CertificateRenderer::dotsPerMeter);
                bytes = m_encode(image, QRect(), m_quality);
                if (bytes.isEmpty()) {
                    result.status = CertificateResult::Status::Failed;
                    result.reason = CertificateResult::Reason::EncodeFailed;
                    return result;
                }
            }
        }
        // Empty here means the file did not open, held no bytes or did not decode; a failed encode
        // has already returned with its own reason.
        if (bytes.isEmpty()) {
            result.status = CertificateResult::Status::Failed;
            result.reason = CertificateResult::Reason::SourceUnreadable;
            return result;
        }
        CertificateJob::saveFile(destination, bytes, result);
        return result;
    }

private:
    const QDir m_folder;
    const int m_quality;
    const CertificateBatch::Encoder m_encode;
};

} // namespace

CertificateExporter::CertificateExporter(const Options &options, QObject *parent)
    : CertificateJob(options.workers, parent), m_options(options)
{
    m_outputs.append(std::make_shared<JpegCopies>(
        options.folder, options.jpegQuality,
        options.encode ? options.encode
                       : CertificateBatch::Encoder(&CertificateBatch::encodeJpeg)));
}

CertificateExporter::~CertificateExporter()
{
    // Not left to the base destructor: by then m_outputs and the wrapUp() override are gone, while
    // a worker could still need them.
    stopWorkers();
}

QString CertificateExporter::exportFileName(const QString &file)
{
    QString name = QFileInfo(file).fileName();
    // The match is case-sensitive: "Ana.jpg" keeps its name, "Ana.JPG" becomes "Ana.JPG.jpg".
    if (name.endsWith(jpegSuffix))
        name.chop(jpegSuffix.size());
    return name + jpegSuffix;
}

bool CertificateExporter::isUnchanged(const QString &file, const Stamp &stamp)
{
    const QFileInfo info(file);
    // The default size of -1 marks a missing stamp and never matches. A link reports its target's
    // size and time, so links are refused.
    return stamp.size >= 0 && info.exists() && !info.isSymLink() && info.size() == stamp.size &&
           info.lastModified() == stamp.modified;
}

void CertificateExporter::addOutput(std::shared_ptr<Output> output)
{
    m_outputs.append(std::move(output));
}

CertificateJob::Plan CertificateExporter::plan()
{
    Plan plan;
    if (!QFileInfo(m_options.folder).isDir()) {
        plan.refusal = CertificateReport::Outcome::FolderMissing;
        return plan;
    }
    // Each step holds this copy, which keeps the outputs alive; an output added later would get no
    // write().
    const QList<std::shared_ptr<Output>> outputs = m_outputs;
    // With stamps from quality 5 and an export at 90, each file gets an empty Stamp and is encoded
    // again.
    const bool stampsHold = m_options.stampedQuality == m_options.jpegQuality;
    plan.steps.reserve(m_options.files.size());
    for (qsizetype i = 0; i < m_options.files.size(); ++i) {
        Step step;
        step.ready.index = int(i);
        const QString file = m_options.files.at(i);
        const Stamp stamp = stampsHold ? m_options.stamps.value(file) : Stamp();
        step.work = [outputs, file, stamp] {
            const Source source{file, exportFileName(file), isUnchanged(file, stamp)};
            CertificateResult result;
            for (const std::shared_ptr<Output> &output : outputs) {
                // Every output runs, even after a failure. A failure replaces a success and the
                // first failure stays: Written, Failed, Failed reports the second result.
                const CertificateResult made = output->write(source);
                if (result.status == CertificateResult::Status::Cancelled ||
                    (made.status == CertificateResult::Status::Failed &&
                     result.status != CertificateResult::Status::Failed))
                    result = made;
            }
            return result;
        };
        plan.steps.append(step);
    }
    return plan;
}

void CertificateExporter::wrapUp()
{
    for (const std::shared_ptr<Output> &output : std::as_const(m_outputs))
        output->finish();
}
