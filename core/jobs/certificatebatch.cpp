#include "certificatebatch.h"

#include "certificaterenderer.h"
#include "fontcoverage.h"
#include "jpegstripencoder.h"
#include "namenormalizer.h"
#include "recipientlist.h"
#include "titlelocator.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImageWriter>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

QString usedKey(const QString &fileName)
{
    // Windows file systems ignore case: "JOSE" and "Jose" are one file there.
    return fileName.toCaseFolded();
}

} // namespace

// What the workers share; it outlives the batch object while they run.
struct CertificateBatch::Shared
{
    QImage templateImage;
    QPoint title;
    CertificateBatch::Encoder encode;
    int quality = CertificateBatch::jpegQuality;

    // Set once a save finds the folder gone or closed to writing: the rest
    // would fail alike, so they are not drawn first.
    std::atomic<int> folderFailure{int(CertificateResult::Reason::None)};

    // Prepared from the canvas without a name when the library takes it;
    // otherwise every certificate is encoded whole.
    JpegStripEncoder strip;

    // One renderer, with its canvas, per worker thread, and what the latest
    // name inked on that canvas: the renderer draws it over with the template.
    struct Worker
    {
        CertificateRenderer renderer;
        QRect previousInk;
    };
    QMutex mutex;
    QHash<QThread *, std::shared_ptr<Worker>> workers;

    Worker &threadWorker()
    {
        QMutexLocker lock(&mutex);
        std::shared_ptr<Worker> &worker = workers[QThread::currentThread()];
        if (!worker)
            worker = std::make_shared<Worker>();
        return *worker;
    }

    CertificateResult renderAndSave(const QString &name, const QString &path)
    {
        CertificateResult result;
        result.name = name;
        result.fileName = path;
        const auto known = CertificateResult::Reason(folderFailure.load());
        if (known != CertificateResult::Reason::None) {
            result.status = CertificateResult::Status::Failed;
            result.reason = known;
            return result;
        }
        Worker &worker = threadWorker();
        const QImage &canvas = worker.renderer.render(templateImage, name, title);
        // Outside this name's ink and the previous one's, the canvas is the
        // template without a name.
        const QRect changed = worker.renderer.inkRect() | worker.previousInk;
        worker.previousInk = worker.renderer.inkRect();
        const QByteArray bytes = encode(canvas, changed, quality);
        if (bytes.isEmpty()) {
            result.status = CertificateResult::Status::Failed;
            result.reason = CertificateResult::Reason::EncodeFailed;
            return result;
        }
        CertificateJob::saveFile(path, bytes, result);
        result.uncoveredCharacter = nameHasUncoveredCharacter(name);
        if (result.reason == CertificateResult::Reason::FolderMissing ||
            result.reason == CertificateResult::Reason::FolderNotWritable)
            folderFailure = int(result.reason);
        return result;
    }
};

QByteArray CertificateBatch::encodeJpeg(const QImage &canvas, const QRect &, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(quality);
    if (!writer.write(canvas))
        return QByteArray();
    return bytes;
}

CertificateBatch::CertificateBatch(const Options &options, QObject *parent)
    : CertificateJob(options.workers, parent), m_options(options)
{
}

CertificateBatch::~CertificateBatch()
{
    stopWorkers();
}

CertificateResult::Reason CertificateBatch::skipReason(const QStringList &fields, int nameColumn)
{
    // The same reading as the count under the table on page 2.
    const bool empty = std::all_of(fields.cbegin(), fields.cend(),
                                   [](const QString &field) { return field.trimmed().isEmpty(); });
    if (empty)
        return CertificateResult::Reason::EmptyLine;
    if (nameColumn >= 0) {
        return nameColumn < fields.size() ? CertificateResult::Reason::NoName
                                          : CertificateResult::Reason::MissingColumn;
    }
    return fields.size() < 6 ? CertificateResult::Reason::TooFewFields
                             : CertificateResult::Reason::NoName;
}

CertificateJob::Plan CertificateBatch::plan()
{
    Plan plan;
    RecipientList::Table lines;
    if (!RecipientList::read(m_options.listFile, lines)) {
        plan.refusal = CertificateReport::Outcome::ListUnreadable;
        return plan;
    }

    // Decoded once per batch, and checked again: the file may have been
    // replaced since it was chosen.
    auto shared = std::make_shared<Shared>();
    shared->templateImage = QImage(m_options.templateFile);
    if (shared->templateImage.isNull()) {
        plan.refusal = CertificateReport::Outcome::TemplateUnreadable;
        return plan;
    }
    if (!CertificateRenderer::acceptsTemplateSize(shared->templateImage.size())) {
        plan.refusal = CertificateReport::Outcome::TemplateWrongSize;
        return plan;
    }
    shared->title = locateTitleText(shared->templateImage.size()).position;
    shared->quality = m_options.jpegQuality;
    if (m_options.encode) {
        shared->encode = m_options.encode;
    } else {
        // The template without a name, drawn on the canvas of this thread,
        // which is one of the workers.
        Shared::Worker &worker = shared->threadWorker();
        const QImage &base =
            worker.renderer.render(shared->templateImage, QString(), shared->title);
        worker.previousInk = worker.renderer.inkRect();
        if (shared->strip.prepare(base, shared->quality)) {
            const JpegStripEncoder *strip = &shared->strip;
            shared->encode = [strip](const QImage &canvas, const QRect &nameArea, int quality) {
                const QByteArray bytes = strip->encode(canvas, nameArea);
                return bytes.isEmpty() ? encodeJpeg(canvas, nameArea, quality) : bytes;
            };
        } else {
            shared->encode = &CertificateBatch::encodeJpeg;
        }
        qCDebug(lcCertificates) << (shared->strip.isPrepared()
                                        ? "certificates encoded around each name"
                                        : "certificates encoded whole");
    }
    m_shared = shared;

    const QDir folder(m_options.folder);
    QSet<QString> used;
    plan.steps.reserve(lines.lineCount());
    for (qsizetype i = 1; i < lines.lineCount(); ++i) {
        Step step;
        step.ready.index = int(i);
        const QString name = RecipientList::recipientName(lines, i, m_options.nameColumn);
        if (name.isEmpty()) {
            step.ready.status = CertificateResult::Status::Skipped;
            step.ready.reason = skipReason(lines.fields(i), m_options.nameColumn);
            plan.steps.append(step);
            continue;
        }
        const QString filePart = certificateFilePart(name);
        QString fileName = certificateFileName(filePart);
        for (int copy = 2; used.contains(usedKey(fileName)); ++copy)
            fileName = certificateFileName(filePart, copy);
        used.insert(usedKey(fileName));

        const QString path = m_options.folder.isEmpty() ? fileName : folder.filePath(fileName);
        step.ready.name = name;
        step.ready.fileName = path;
        step.work = [shared, name, path] { return shared->renderAndSave(name, path); };
        plan.steps.append(step);
    }
    return plan;
}

bool CertificateBatch::encodesStrips() const
{
    return m_shared && m_shared->strip.isPrepared();
}

void CertificateBatch::planned()
{
    emit templateLoaded(m_shared->templateImage.size());
}
