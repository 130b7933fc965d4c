#include "certificatebatch.h"

#include "certificaterenderer.h"
#include "fontcoverage.h"
#include "jpegstripencoder.h"
#include "namenormalizer.h"
#include "paperformat.h"
#include "recipientlist.h"
#include "safesave.h"
#include "titlelocator.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QRegion>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

// The line a design's column labels are looked up in.
constexpr qsizetype labelLine = 0;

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
    CertificateRenderer::Placement placement;
    JpegEncoder encode;
    int quality = JpegQuality::reduced;

    // Set once a save finds the folder gone or closed to writing: the rest
    // would fail alike, so they are not drawn first.
    std::atomic<int> folderFailure{int(CertificateResult::Reason::None)};

    // Prepared from the canvas without a name when the library takes it;
    // otherwise every certificate is encoded whole.
    JpegStripEncoder strip;
    bool useStrip = false;

    // One renderer, with its canvas, per worker thread, and what the latest
    // name inked on that canvas: the renderer draws it over with the template.
    struct Worker
    {
        CertificateRenderer renderer;
        QList<QRect> previousInk;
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

    CertificateResult renderAndSave(const QStringList &texts, const QString &name,
                                    const QString &path)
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
        const QImage &canvas = worker.renderer.render(templateImage, placement, texts);
        // Outside these texts' ink and the previous ones', the canvas is the
        // template without them.
        QRegion changed;
        for (const QRect &ink : worker.renderer.inkRects() + worker.previousInk)
            changed += ink;
        worker.previousInk = worker.renderer.inkRects();
        QByteArray bytes;
        if (useStrip)
            bytes = strip.encode(canvas, changed);
        if (bytes.isEmpty())
            bytes = encode(canvas, changed.boundingRect(), quality);
        if (bytes.isEmpty()) {
            result.status = CertificateResult::Status::Failed;
            result.reason = CertificateResult::Reason::EncodeFailed;
            return result;
        }
        SafeSave::write(path, bytes, result);
        if (result.status == CertificateResult::Status::Written)
            result.quality = quality;
        result.uncoveredCharacter = nameHasUncoveredCharacter(name);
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
    // The rule line is looked for once per batch, not per certificate.
    shared->placement =
        m_options.design.isEmpty()
            ? CertificateRenderer::defaultPlacement(shared->templateImage)
            : CertificateRenderer::designPlacement(m_options.design, shared->templateImage);
    plan.pagePoints = PaperFormat::of(shared->templateImage.size(),
                                      PaperFormat::ownDpiOf(shared->templateImage.dotsPerMeterX()))
                          .pagePoints;
    shared->quality = m_options.jpegQuality;
    if (m_options.encode) {
        shared->encode = m_options.encode;
    } else {
        // The template without texts, drawn on the canvas of this thread,
        // which is one of the workers.
        Shared::Worker &worker = shared->threadWorker();
        const QImage &base =
            worker.renderer.render(shared->templateImage, shared->placement, QStringList());
        worker.previousInk = worker.renderer.inkRects();
        shared->useStrip = shared->strip.prepare(base, shared->quality);
        shared->encode = &encodeJpeg;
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
    const QDate date = m_options.date.isValid() ? m_options.date : QDate::currentDate();
    plan.steps.reserve(lines.lineCount());
    // Folios count every certificate of the list, those of an earlier run too.
    int certificate = -1;
    for (qsizetype i = 1; i < lines.lineCount(); ++i) {
        const RecipientList::LineVerdict verdict =
            RecipientList::classify(lines, i, m_options.nameColumn);
        if (verdict.reason == RecipientList::LineReason::None)
            ++certificate;
        if (m_options.doneLines.contains(int(i)))
            continue;
        JobStep step;
        step.ready.index = int(i);
        if (verdict.reason != RecipientList::LineReason::None) {
            step.ready.status = CertificateResult::Status::Skipped;
            step.ready.reason = skipReason(verdict.reason);
            plan.steps.append(step);
            continue;
        }
        const QString &name = verdict.name;
        const QString &fileName = names.at(i);
        const QString path = m_options.folder.isEmpty() ? fileName : folder.filePath(fileName);
        step.ready.name = name;
        step.ready.fileName = path;
        const QStringList texts =
            m_options.design.isEmpty()
                ? QStringList{name}
                : fieldTexts(m_options.design, lines, i, name, certificate, date);
        step.work = [shared, texts, name, path] {
            return shared->renderAndSave(texts, name, path);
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

int CertificateBatch::designColumn(const RecipientList::Table &list, qsizetype headerLine,
                                   const DesignField &field)
{
    if (field.source != DesignField::Source::Column)
        return -1;
    if (field.columnLabel.isEmpty())
        return field.columnNumber - 1;
    const QString wanted = field.columnLabel.trimmed();
    const qsizetype count = headerLine < list.lineCount() ? list.fieldCount(headerLine) : 0;
    for (qsizetype column = 0; column < count; ++column) {
        if (list.field(headerLine, column).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return int(column);
    }
    return -1;
}

QStringList CertificateBatch::missingColumns(const CertificateDesign &design,
                                             const RecipientList::Table &list)
{
    QStringList missing;
    for (const DesignField &field : design.fields) {
        if (field.source == DesignField::Source::Column && !field.columnLabel.isEmpty() &&
            designColumn(list, labelLine, field) < 0)
            missing.append(field.columnLabel);
    }
    return missing;
}

QStringList CertificateBatch::fieldTexts(const CertificateDesign &design,
                                         const RecipientList::Table &list, qsizetype line,
                                         const QString &name, int certificate, const QDate &date)
{
    QStringList texts;
    texts.reserve(design.fields.size());
    for (const DesignField &field : design.fields) {
        switch (field.source) {
        case DesignField::Source::Name:
            texts.append(name);
            break;
        case DesignField::Source::Column: {
            const int column = designColumn(list, labelLine, field);
            // Line breaks inside a quoted field print as one blank.
            texts.append(column < 0 ? QString() : list.field(line, column).toString().simplified());
            break;
        }
        case DesignField::Source::Folio:
            texts.append(design.folio(certificate));
            break;
        case DesignField::Source::Date:
            texts.append(CertificateDesign::dateText(date));
            break;
        }
    }
    return texts;
}

CertificateRenderer::Placement CertificateBatch::placement() const
{
    const QMutexLocker locker(&m_mutex);
    return m_shared ? m_shared->placement : CertificateRenderer::Placement();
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
