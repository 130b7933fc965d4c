#include "certificatebatch.h"

#include "certificaterenderer.h"
#include "jpegstripencoder.h"
#include "namenormalizer.h"
#include "recipientlist.h"
#include "safesave.h"
#include "stagedsave.h"
#include "titlelocator.h"

#include <QDir>
#include <QHash>
#include <QMap>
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

// What the workers share; the steps hold it, so it lives as long as they do.
struct CertificateBatch::Shared
{
    QImage templateImage;
    QPoint title;
    JpegEncoder encode;
    int quality = JpegQuality::reduced;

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
    // Written and not yet renamed into place: each temporary file, with its
    // result. Those a run never commits (the job went first) are removed
    // with the batch.
    QMap<QString, CertificateResult> staged;

    ~Shared()
    {
        for (auto it = staged.cbegin(); it != staged.cend(); ++it)
            StagedSave::discard(it.key());
    }

    Worker &threadWorker()
    {
        QMutexLocker lock(&mutex);
        std::shared_ptr<Worker> &worker = workers[QThread::currentThread()];
        if (!worker)
            worker = std::make_shared<Worker>();
        return *worker;
    }

    // `path` as reported; `target` the same file by its absolute path, so
    // that no file operation asks for the working directory.
    CertificateResult renderAndSave(int index, const QString &name, const QString &path,
                                    const QString &target)
    {
        CertificateResult result;
        result.index = index;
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
        StagedSave::stage(target, bytes, result);
        if (!result.staged.isEmpty()) {
            QMutexLocker lock(&mutex);
            staged.insert(result.staged, result);
        }
        if (result.status == CertificateResult::Status::Written)
            result.quality = quality;
        result.uncoveredCharacter = worker.renderer.hasUncoveredCharacter();
        if (result.reason == CertificateResult::Reason::FolderMissing ||
            result.reason == CertificateResult::Reason::FolderNotWritable)
            folderFailure = int(result.reason);
        return result;
    }
};

CertificateBatch::CertificateBatch(Options options) : m_options(std::move(options)) {}

std::unique_ptr<CertificateJob> CertificateBatch::job(Options options, QObject *parent)
{
    const int workers = options.workers;
    return std::make_unique<CertificateJob>(std::make_unique<CertificateBatch>(std::move(options)),
                                            workers, parent);
}

namespace {

CertificateResult::Reason skipReason(RecipientList::LineReason reason)
{
    switch (reason) {
    case RecipientList::LineReason::None:
        break;
    case RecipientList::LineReason::EmptyLine:
        return CertificateResult::Reason::EmptyLine;
    case RecipientList::LineReason::TooFewFields:
        return CertificateResult::Reason::TooFewFields;
    case RecipientList::LineReason::MissingColumn:
        return CertificateResult::Reason::MissingColumn;
    case RecipientList::LineReason::NoName:
        return CertificateResult::Reason::NoName;
    }
    return CertificateResult::Reason::None;
}

} // namespace

JobPlan CertificateBatch::plan()
{
    JobPlan plan;
    plan.folder =
        m_options.folder.isEmpty() ? QDir::currentPath() : QDir(m_options.folder).absolutePath();

    auto shared = std::make_shared<Shared>();
    shared->templateImage = m_options.templateImage;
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
            shared->encode = &encodeJpeg;
        }
        qCDebug(lcCertificates) << (shared->strip.isPrepared()
                                        ? "certificates encoded around each name"
                                        : "certificates encoded whole");
    }
    {
        const QMutexLocker locker(&m_mutex);
        m_shared = shared;
    }

    static const RecipientList::Table noLines;
    const RecipientList::Table &lines = m_options.list ? *m_options.list : noLines;
    const QDir folder(m_options.folder);
    const QStringList names = fileNames(lines, m_options.nameColumn);
    plan.steps.reserve(lines.lineCount());
    for (qsizetype i = 1; i < lines.lineCount(); ++i) {
        if (m_options.doneLines.contains(int(i)))
            continue;
        JobStep step;
        step.ready.index = int(i);
        const RecipientList::LineVerdict verdict =
            RecipientList::classify(lines, i, m_options.nameColumn);
        if (verdict.reason != RecipientList::LineReason::None) {
            step.ready.status = CertificateResult::Status::Skipped;
            step.ready.reason = skipReason(verdict.reason);
            plan.steps.append(step);
            continue;
        }
        const QString &name = verdict.name;
        const QString &fileName = names.at(i);
        const QString path = m_options.folder.isEmpty() ? fileName : folder.filePath(fileName);
        // No folder when the working directory is gone: the relative name
        // then fails as it should.
        const QString target = plan.folder.isEmpty() ? path : plan.folder + u'/' + fileName;
        step.ready.name = name;
        step.ready.fileName = path;
        step.work = [shared, index = int(i), name, path, target] {
            return shared->renderAndSave(index, name, path, target);
        };
        plan.steps.append(step);
    }
    return plan;
}

QStringList CertificateBatch::fileNames(const RecipientList::Table &list, int nameColumn)
{
    QStringList names;
    names.reserve(list.lineCount());
    QSet<QString> used;
    for (qsizetype i = 0; i < list.lineCount(); ++i) {
        const QString name = i == 0 ? QString() : RecipientList::classify(list, i, nameColumn).name;
        if (name.isEmpty()) {
            names.append(QString());
            continue;
        }
        const QString filePart = certificateFilePart(name);
        QString fileName = certificateFileName(filePart);
        for (int copy = 2; used.contains(usedKey(fileName)); ++copy)
            fileName = certificateFileName(filePart, copy);
        used.insert(usedKey(fileName));
        names.append(fileName);
    }
    return names;
}

void CertificateBatch::commit(QList<CertificateResult> &group)
{
    std::shared_ptr<Shared> shared;
    {
        const QMutexLocker locker(&m_mutex);
        shared = m_shared;
    }
    if (!shared)
        return;
    const QMutexLocker lock(&shared->mutex);
    for (CertificateResult &result : group) {
        // Put in place by settle() already.
        if (!result.staged.isEmpty() && !shared->staged.remove(result.staged))
            result.staged.clear();
    }
    StagedSave::commit(group);
}

void CertificateBatch::settle()
{
    std::shared_ptr<Shared> shared;
    {
        const QMutexLocker locker(&m_mutex);
        shared = m_shared;
    }
    if (!shared)
        return;
    const QMutexLocker lock(&shared->mutex);
    QList<CertificateResult> group = shared->staged.values();
    shared->staged.clear();
    std::sort(
        group.begin(), group.end(),
        [](const CertificateResult &a, const CertificateResult &b) { return a.index < b.index; });
    StagedSave::commit(group);
}

bool CertificateBatch::encodesStrips() const
{
    const QMutexLocker locker(&m_mutex);
    return m_shared && m_shared->strip.isPrepared();
}

QPoint CertificateBatch::titlePosition() const
{
    const QMutexLocker locker(&m_mutex);
    return m_shared ? m_shared->title : QPoint();
}
