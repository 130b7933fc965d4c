#include "certificatebatch.h"

#include "certificatepayload.h"
#include "certificaterenderer.h"
#include "jpegstripencoder.h"
#include "listfile.h"
#include "listlabel.h"
#include "namenormalizer.h"
#include "paperformat.h"
#include "qrcode.h"
#include "recipientlist.h"
#include "rulelinefinder.h"
#include "safesave.h"
#include "sha256.h"
#include "stagedsave.h"
#include "templateimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRegion>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <optional>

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
    // The rows each worker's canvas holds when the strips are encoded.
    QRect textRows;
    // What each certificate prints, by its line, for copies drawn again at
    // another quality; filled by prepare() only.
    QHash<int, QStringList> textsByLine;
    QHash<int, CertificateFields> fieldsByLine;
    // The payload and short code a record keeps for the line, for a copy
    // drawn without the key.
    QHash<int, Options::SignedCode> codesByLine;

    // A signed design: the key, and the fields that print the code.
    Options::Signer signer;
    QList<int> qrFields;
    QList<int> codeFields;
    bool isSigned() const { return !qrFields.isEmpty() || !codeFields.isEmpty(); }

    // One renderer, with its canvas, per worker thread, and what the latest
    // name inked on that canvas: the renderer draws it over with the template.
    struct Worker
    {
        CertificateRenderer renderer;
        QList<QRect> previousInk;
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
        if (!worker) {
            worker = std::make_shared<Worker>();
            worker->renderer.keepRows(textRows);
        }
        return *worker;
    }

    // Signs `fields` and puts the code where the design prints it (place()).
    // False when it cannot be signed.
    bool seal(CertificateFields fields, QStringList &texts, QList<QImage> &codes, QString *payload,
              QString *code) const
    {
        fields.institution = signer.institution;
        const QByteArray record = CertificatePayload::sign(fields, signer.key);
        if (record.isEmpty())
            return false;
        *payload = CertificatePayload::text(record, signer.verifyUrl);
        *code = CertificatePayload::shortCode(record.right(InstitutionKey::signatureSize));
        return place(*payload, *code, texts, codes);
    }

    // The short code into `texts` and the QR code of `payload` into `codes`,
    // each where the design prints it.
    bool place(const QString &payload, const QString &code, QStringList &texts,
               QList<QImage> &codes) const
    {
        for (const int field : codeFields) {
            if (field < texts.size())
                texts[field] = code;
        }
        if (!qrFields.isEmpty()) {
            const QImage qr = QrCode::image(payload, 1);
            if (qr.isNull())
                return false;
            codes = QList<QImage>(placement.fields.size());
            for (const int field : qrFields)
                codes[field] = qr;
        }
        return true;
    }

    // The certificate of `texts` and `codes`, drawn on this thread's canvas
    // and encoded; empty when it failed, or a code had no room.
    QByteArray draw(const QStringList &texts, const QList<QImage> &codes = QList<QImage>())
    {
        Worker &worker = threadWorker();
        const QImage *canvas = &worker.renderer.render(templateImage, placement, texts, codes);
        if (worker.renderer.codeTooSmall()) {
            worker.previousInk = worker.renderer.inkRects();
            return QByteArray();
        }
        // Outside these texts' ink and the previous ones', the canvas is the
        // template without them.
        QRegion changed;
        for (const QRect &ink : worker.renderer.inkRects() + worker.previousInk)
            changed += ink;
        worker.previousInk = worker.renderer.inkRects();
        QByteArray bytes;
        if (useStrip)
            bytes = strip.encode(*canvas, worker.renderer.canvasTop(), changed);
        if (bytes.isEmpty()) {
            // A whole file needs the whole page.
            if (canvas->height() != templateImage.height()) {
                worker.renderer.keepRows(QRect());
                canvas = &worker.renderer.render(templateImage, placement, texts, codes);
            }
            bytes = encode(*canvas, changed.boundingRect(), quality);
        }
        return bytes;
    }

    // `path` as reported; `target` the same file by its absolute path, so
    // that no file operation asks for the working directory.
    CertificateResult renderAndSave(int index, int row, QStringList texts,
                                    const CertificateFields &fields, const QString &name,
                                    const QString &path, const QString &target)
    {
        CertificateResult result;
        result.index = index;
        result.row = row;
        result.name = name;
        result.fileName = path;
        const auto known = CertificateResult::Reason(folderFailure.load());
        if (known != CertificateResult::Reason::None) {
            result.status = CertificateResult::Status::Failed;
            result.reason = known;
            return result;
        }
        QList<QImage> codes;
        if (isSigned() && !seal(fields, texts, codes, &result.payload, &result.code)) {
            result.status = CertificateResult::Status::Failed;
            result.reason = CertificateResult::Reason::EncodeFailed;
            return result;
        }
        const QByteArray bytes = draw(texts, codes);
        if (bytes.isEmpty()) {
            result.status = CertificateResult::Status::Failed;
            result.reason = CertificateResult::Reason::EncodeFailed;
            return result;
        }
        StagedSave::stage(target, bytes, result);
        // The batch record keeps it, so a send tells this certificate from
        // next month's of the same name, and a reopened batch sees changes.
        if (result.status == CertificateResult::Status::Written)
            result.sha256 = Sha256::of(bytes);
        if (!result.staged.isEmpty()) {
            QMutexLocker lock(&mutex);
            staged.insert(result.staged, result);
        }
        if (result.status == CertificateResult::Status::Written)
            result.quality = quality;
        result.uncoveredCharacter = threadWorker().renderer.hasUncoveredCharacter();
        if (result.reason == CertificateResult::Reason::FolderMissing ||
            result.reason == CertificateResult::Reason::FolderNotWritable)
            folderFailure = int(result.reason);
        return result;
    }
};

CertificateBatch::CertificateBatch(Options options) : m_options(std::move(options)) {}

std::unique_ptr<CertificateJob> CertificateBatch::job(Options options, QObject *parent,
                                                      JobLimits limits)
{
    const int workers = options.workers;
    return std::make_unique<CertificateJob>(std::make_unique<CertificateBatch>(std::move(options)),
                                            workers, parent, limits);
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
    case RecipientList::LineReason::LeftOut:
        return CertificateResult::Reason::LeftOut;
    case RecipientList::LineReason::Repeat:
        return CertificateResult::Reason::Repeat;
    case RecipientList::LineReason::AfterTable:
        return CertificateResult::Reason::AfterTable;
    case RecipientList::LineReason::BeforeTable:
    case RecipientList::LineReason::HeaderLine:
        break;
    }
    return CertificateResult::Reason::None;
}

} // namespace

void CertificateBatch::prepare()
{
    const std::shared_ptr<const RecipientList::Roster> roster = rosterOf(m_options);
    const std::shared_ptr<Shared> shared = makeShared(*roster);
    eachLine(*roster, [this, &shared](qsizetype i, int row, const RecipientList::Entry &,
                                      const QStringList &texts, const CertificateFields &fields) {
        if (texts.isEmpty())
            return;
        shared->textsByLine.insert(row, texts);
        if (!shared->isSigned())
            return;
        shared->fieldsByLine.insert(row, fields);
        const auto kept = m_options.signedCodes.constFind(BatchRecord::rowOf(i));
        if (kept != m_options.signedCodes.cend())
            shared->codesByLine.insert(row, *kept);
    });
}

std::shared_ptr<CertificateBatch::Shared>
CertificateBatch::makeShared(const RecipientList::Roster &roster)
{
    auto shared = std::make_shared<Shared>();
    shared->templateImage = m_options.templateImage;
    // The rule line is looked for once per batch, not per certificate, and
    // beside the base's drawing and encoding below: each takes a good part
    // of the batch's start, and neither needs the other.
    std::optional<QFuture<CertificateRenderer::Placement>> ruled;
    if (m_options.design.isEmpty()) {
        ruled = QtConcurrent::run([image = shared->templateImage] {
            return CertificateRenderer::defaultPlacement(image);
        });
    } else {
        shared->placement =
            CertificateRenderer::designPlacement(m_options.design, shared->templateImage);
        for (qsizetype i = 0; i < m_options.design.fields.size(); ++i) {
            const DesignField::Source source = m_options.design.fields.at(i).source;
            if (source == DesignField::Source::Qr)
                shared->qrFields.append(int(i));
            else if (source == DesignField::Source::Code)
                shared->codeFields.append(int(i));
        }
        shared->signer = m_options.signer;
    }
    shared->quality = m_options.jpegQuality;
    if (m_options.encode) {
        shared->encode = m_options.encode;
    } else {
        // The template without texts. Without texts, where the name would
        // go changes nothing: the band of a page without a rule will do.
        const QImage &image = shared->templateImage;
        const CertificateRenderer::Placement plain =
            ruled ? CertificateRenderer::defaultPlacement(image, QRect()) : shared->placement;
        QImage base;
        if (image.format() == QImage::Format_RGB32) {
            // An opaque template is that certificate already: its pixels,
            // without the text and colour space a canvas does not carry
            // either, and no worker draws it on a page first.
            base = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                          QImage::Format_RGB32);
        } else {
            // Else it is drawn on the canvas of this thread, one of the workers.
            Shared::Worker &worker = shared->threadWorker();
            base = worker.renderer.render(image, plain, QStringList());
            worker.previousInk = worker.renderer.inkRects();
        }
        shared->useStrip = shared->strip.prepare(base, shared->quality, plain.dotsPerMeter);
        shared->encode = &encodeJpeg;
        qCDebug(lcCertificates) << (shared->strip.isPrepared()
                                        ? "certificates encoded around each name"
                                        : "certificates encoded whole");
    }
    if (ruled)
        shared->placement = ruled->result();
    static const RecipientList::Table noLines;
    keepLarge(shared->placement, shared->templateImage,
              m_options.design.isEmpty() ? QRect() : findNameRule(shared->templateImage),
              m_options.design, m_options.list ? *m_options.list : noLines, roster,
              m_options.date.isValid() ? m_options.date : QDate::currentDate());
    if (shared->useStrip) {
        // Only the rows the texts print in are encoded again, so a worker's
        // canvas need hold no more: a whole page for each would cost it tens
        // of megabytes, and the time to touch them, before its first
        // certificate. A worker that drew the base keeps that page, paid for.
        shared->textRows = CertificateRenderer::textRows(
            shared->placement, shared->templateImage.size(), shared->strip.mcuRowHeight());
    }
    const QMutexLocker locker(&m_mutex);
    m_shared = shared;
    return shared;
}

std::shared_ptr<CertificateBatch::Shared> CertificateBatch::currentShared() const
{
    const QMutexLocker locker(&m_mutex);
    return m_shared;
}

QByteArray CertificateBatch::drawCertificate(int line) const
{
    const std::shared_ptr<Shared> shared = currentShared();
    if (!shared || !shared->textsByLine.contains(line))
        return QByteArray();
    QStringList texts = shared->textsByLine.value(line);
    if (!shared->isSigned())
        return shared->draw(texts);
    // The copy carries the certificate's own code: the one its record keeps,
    // or, with the key, the same again (Ed25519 signs the same bytes alike).
    QList<QImage> codes;
    const auto kept = shared->codesByLine.constFind(line);
    if (kept != shared->codesByLine.cend()) {
        if (!shared->place(kept->payload, kept->code, texts, codes))
            return QByteArray();
    } else {
        QString payload;
        QString code;
        if (!shared->seal(shared->fieldsByLine.value(line), texts, codes, &payload, &code))
            return QByteArray();
    }
    return shared->draw(texts, codes);
}

QList<CertificateRenderer::TextLine> CertificateBatch::printedLines(int line) const
{
    const std::shared_ptr<Shared> shared = currentShared();
    if (!shared || !shared->textsByLine.contains(line))
        return {};
    QStringList texts = shared->textsByLine.value(line);
    // The short code prints as text too: the one the record keeps, or the
    // same again with the key (Ed25519 signs the same bytes alike).
    if (!shared->codeFields.isEmpty()) {
        QString code;
        const auto kept = shared->codesByLine.constFind(line);
        if (kept != shared->codesByLine.cend()) {
            code = kept->code;
        } else if (shared->signer.key.hasPrivate()) {
            CertificateFields fields = shared->fieldsByLine.value(line);
            fields.institution = shared->signer.institution;
            const QByteArray record = CertificatePayload::sign(fields, shared->signer.key);
            if (!record.isEmpty())
                code = CertificatePayload::shortCode(record.right(InstitutionKey::signatureSize));
        }
        for (const int field : shared->codeFields) {
            if (field < texts.size())
                texts[field] = code;
        }
    }
    return CertificateRenderer::textLines(shared->placement, texts);
}

JobPlan CertificateBatch::plan()
{
    JobPlan plan;
    plan.folder =
        m_options.folder.isEmpty() ? QDir::currentPath() : QDir(m_options.folder).absolutePath();
    // What a killed run left here goes before this one adds its own.
    SafeSave::removeLeftovers(plan.folder);
    // A cancel leaves no step: the job ends without looking at the lines.
    const auto endIfCancelled = [this, &plan] {
        if (!m_cancelled.load())
            return false;
        plan.steps.clear();
        plan.refusal = CertificateReport::Outcome::Cancelled;
        return true;
    };
    if (endIfCancelled())
        return plan;

    const std::shared_ptr<const RecipientList::Roster> resolved = rosterOf(m_options);
    const RecipientList::Roster &roster = *resolved;
    const std::shared_ptr<Shared> shared = makeShared(roster);
    plan.pagePoints = PaperFormat::of(shared->templateImage.size(),
                                      PaperFormat::ownDpiOf(shared->templateImage.dotsPerMeterX()))
                          .pagePoints;

    if (endIfCancelled())
        return plan;
    const QDir folder(m_options.folder);
    const QStringList names = fileNames(roster, &m_cancelled);
    if (endIfCancelled())
        return plan;
    plan.steps.reserve(roster.dataLineCount());
    eachLine(
        roster,
        [&](qsizetype i, int row, const RecipientList::Entry &entry, const QStringList &texts,
            const CertificateFields &fields) {
            if (m_options.doneLines.contains(row))
                return;
            JobStep step;
            step.ready.index = row;
            step.ready.row = BatchRecord::rowOf(i);
            if (entry.reason != RecipientList::LineReason::None) {
                step.ready.status = CertificateResult::Status::Skipped;
                step.ready.reason = skipReason(entry.reason);
                // A row left out or repeated is named in the report.
                if (entry.reason == RecipientList::LineReason::LeftOut ||
                    entry.reason == RecipientList::LineReason::Repeat)
                    step.ready.name = entry.name;
                plan.steps.append(step);
                return;
            }
            const QString &name = entry.name;
            const QString &fileName = names.at(i);
            const QString path = m_options.folder.isEmpty() ? fileName : folder.filePath(fileName);
            // No folder when the working directory is gone: the relative name
            // then fails as it should.
            const QString target = plan.folder.isEmpty() ? path : plan.folder + u'/' + fileName;
            step.ready.name = name;
            step.ready.fileName = path;
            step.work = [shared, index = row, sheetRow = BatchRecord::rowOf(i), texts, fields, name,
                         path, target] {
                return shared->renderAndSave(index, sheetRow, texts, fields, name, path, target);
            };
            plan.steps.append(step);
        },
        &m_cancelled);
    endIfCancelled();
    return plan;
}

void CertificateBatch::cancel()
{
    m_cancelled = true;
}

namespace {

// How many lines a long loop goes between looks at a cancel: rare enough to
// cost nothing, often enough to stop within milliseconds.
constexpr qsizetype linesBetweenLooks = 4096;

bool isCancelledAt(qsizetype line, const std::atomic_bool *cancelled)
{
    return cancelled && line % linesBetweenLooks == 0 && cancelled->load(std::memory_order_relaxed);
}

} // namespace

bool CertificateBatch::eachLine(
    const RecipientList::Roster &roster,
    const std::function<void(qsizetype, int, const RecipientList::Entry &, const QStringList &,
                             const CertificateFields &)> &visit,
    const std::atomic_bool *cancelled) const
{
    const bool signs = m_options.design.isSigned();
    static const RecipientList::Table noLines;
    const RecipientList::Table &lines = m_options.list ? *m_options.list : noLines;
    const QDate date = m_options.date.isValid() ? m_options.date : QDate::currentDate();
    // Folios count every certificate of the list, those of an earlier run too.
    int certificate = -1;
    for (qsizetype i = roster.headerLine() + 1; i < lines.lineCount(); ++i) {
        if (isCancelledAt(i, cancelled))
            return false;
        const RecipientList::Entry &entry = roster.entry(i);
        QStringList texts;
        CertificateFields fields;
        if (entry.reason == RecipientList::LineReason::None) {
            ++certificate;
            texts = m_options.design.isEmpty()
                        ? QStringList{entry.name}
                        : fieldTexts(m_options.design, lines, roster.headerLine(), i, entry.name,
                                     certificate, date);
            if (signs)
                fields = signedFields(m_options.design, lines, roster.headerLine(), i, entry.name,
                                      certificate, date);
        }
        visit(i, roster.dataLine(i), entry, texts, fields);
    }
    return true;
}

void CertificateBatch::keepLarge(CertificateRenderer::Placement &placement,
                                 const QImage &templateImage, const QRect &designRule,
                                 const CertificateDesign &design, const RecipientList::Table &list,
                                 const RecipientList::Roster &roster, const QDate &date,
                                 QList<qsizetype> *poorFits)
{
    QList<qsizetype> twoLines;
    for (qsizetype f = 0; f < placement.fields.size(); ++f) {
        if (placement.fields.at(f).lines >= 2 && !placement.fields.at(f).qr)
            twoLines.append(f);
    }
    if (twoLines.isEmpty())
        return;
    QList<qsizetype> lines;
    QList<QStringList> texts(placement.fields.size());
    int certificate = -1;
    for (qsizetype i = roster.headerLine() + 1; i < roster.lineCount(); ++i) {
        const RecipientList::Entry &entry = roster.entry(i);
        if (entry.reason != RecipientList::LineReason::None)
            continue;
        ++certificate;
        const QStringList line = design.isEmpty() ? QStringList{entry.name}
                                                  : fieldTexts(design, list, roster.headerLine(), i,
                                                               entry.name, certificate, date);
        lines.append(i);
        for (const qsizetype f : std::as_const(twoLines))
            texts[f].append(f < line.size() ? line.at(f) : QString());
    }
    // A design's box may sit on the rule line too.
    const QRect rule = design.isEmpty() ? placement.rule : designRule;
    for (const qsizetype f : std::as_const(twoLines))
        CertificateRenderer::keepLarge(placement, templateImage, f, texts.at(f), rule);
    if (!poorFits)
        return;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        for (const qsizetype f : std::as_const(twoLines)) {
            if (!CertificateRenderer::fitsWell(placement, f, texts.at(f).at(n))) {
                poorFits->append(lines.at(n));
                break;
            }
        }
    }
}

std::shared_ptr<const RecipientList::Roster> CertificateBatch::rosterOf(const Options &options)
{
    if (options.roster)
        return options.roster;
    static const RecipientList::Table noLines;
    return std::make_shared<const RecipientList::Roster>(
        RecipientList::resolve(options.list ? *options.list : noLines, options.choices));
}

QStringList CertificateBatch::fileNames(const RecipientList::Table &list,
                                        const RecipientList::Choices &choices)
{
    return fileNames(RecipientList::resolve(list, choices));
}

QStringList CertificateBatch::fileNames(const RecipientList::Roster &roster,
                                        const std::atomic_bool *cancelled)
{
    QStringList names;
    names.reserve(roster.lineCount());
    QSet<QString> used;
    // Per file part, the first copy number not yet known to be taken: every
    // lower one was, so thousands of namesakes cost one look each, not one
    // per namesake before them.
    QHash<QString, int> nextCopy;
    for (qsizetype i = 0; i < roster.lineCount(); ++i) {
        if (isCancelledAt(i, cancelled))
            break;
        const RecipientList::Entry &entry = roster.entry(i);
        if (entry.reason != RecipientList::LineReason::None) {
            names.append(QString());
            continue;
        }
        const QString filePart = certificateFilePart(entry.name);
        int &copy = nextCopy[filePart];
        if (copy == 0)
            copy = 1;
        QString fileName = certificateFileName(filePart, copy);
        while (used.contains(usedKey(fileName)))
            fileName = certificateFileName(filePart, ++copy);
        ++copy;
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
    return ListLabel::columnIn(list, headerLine, field.columnLabel);
}

QStringList CertificateBatch::missingColumns(const CertificateDesign &design,
                                             const RecipientList::Table &list, qsizetype headerLine)
{
    QStringList missing;
    for (const DesignField &field : design.fields) {
        if (field.source != DesignField::Source::Column)
            continue;
        if (!field.columnLabel.isEmpty() && designColumn(list, headerLine, field) < 0)
            missing.append(field.columnLabel);
        // A number past every line would print nothing on any certificate.
        else if (field.columnLabel.isEmpty() && field.columnNumber > list.widestLine())
            missing.append(QString::number(field.columnNumber));
    }
    const DesignCourse &course = design.course;
    if (!course.columnLabel.isEmpty() &&
        ListLabel::columnIn(list, headerLine, course.columnLabel) < 0)
        missing.append(course.columnLabel);
    else if (course.columnLabel.isEmpty() && course.columnNumber > list.widestLine())
        missing.append(QString::number(course.columnNumber));
    return missing;
}

QStringList CertificateBatch::fieldTexts(const CertificateDesign &design,
                                         const RecipientList::Table &list, qsizetype headerLine,
                                         qsizetype line, const QString &name, int certificate,
                                         const QDate &date)
{
    QStringList texts;
    texts.reserve(design.fields.size());
    for (const DesignField &field : design.fields) {
        switch (field.source) {
        case DesignField::Source::Name:
            texts.append(name);
            break;
        case DesignField::Source::Column: {
            const int column = designColumn(list, headerLine, field);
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
        // Known once the certificate is signed, on its worker.
        case DesignField::Source::Qr:
        case DesignField::Source::Code:
            texts.append(QString());
            break;
        }
    }
    return texts;
}

CertificateFields CertificateBatch::signedFields(const CertificateDesign &design,
                                                 const RecipientList::Table &list,
                                                 qsizetype headerLine, qsizetype line,
                                                 const QString &name, int certificate,
                                                 const QDate &date)
{
    CertificateFields fields;
    fields.issued = date;
    fields.name = name;
    const bool printsFolio =
        std::any_of(design.fields.cbegin(), design.fields.cend(), [](const DesignField &field) {
            return field.source == DesignField::Source::Folio;
        });
    if (printsFolio)
        fields.folio = design.folio(certificate);
    if (!design.course.isColumn()) {
        fields.course = design.course.text;
    } else {
        DesignField column;
        column.source = DesignField::Source::Column;
        column.columnLabel = design.course.columnLabel;
        column.columnNumber = design.course.columnNumber;
        const int index = designColumn(list, headerLine, column);
        fields.course = index < 0 ? QString() : list.field(line, index).toString().simplified();
    }
    return fields;
}

CertificateBatch::SigningProblem CertificateBatch::signingProblem(const Options &options,
                                                                  int *field, double *needed)
{
    const CertificateDesign &design = options.design;
    if (!design.isSigned())
        return SigningProblem::None;
    static const RecipientList::Table noLines;
    const RecipientList::Table &lines = options.list ? *options.list : noLines;
    const std::shared_ptr<const RecipientList::Roster> resolved = rosterOf(options);
    const RecipientList::Roster &roster = *resolved;
    const QDate date = options.date.isValid() ? options.date : QDate::currentDate();
    // The QR code grows with its text. The text of each line is signed as
    // the batch will sign it: after an address, the blanks and percent signs
    // of base45 take three characters, so the signature's bytes count too.
    // Ed25519 costs far less than the certificate's JPEG.
    const InstitutionKey &key = options.signer.key;
    QByteArray longest;
    int certificate = -1;
    for (qsizetype i = roster.headerLine() + 1; i < lines.lineCount(); ++i) {
        if (roster.entry(i).reason != RecipientList::LineReason::None)
            continue;
        ++certificate;
        CertificateFields fields = signedFields(design, lines, roster.headerLine(), i,
                                                roster.entry(i).name, certificate, date);
        fields.institution = options.signer.institution;
        const QByteArray record = key.hasPrivate()
                                      ? CertificatePayload::sign(fields, key)
                                      : CertificatePayload::body(fields, QByteArray(4, '\0')) +
                                            QByteArray(InstitutionKey::signatureSize, '\0');
        if (record.size() <= InstitutionKey::signatureSize)
            return SigningProblem::FieldTooLong;
        const QByteArray text = CertificatePayload::text(record, options.signer.verifyUrl).toUtf8();
        if (text.size() > longest.size())
            longest = text;
    }
    if (longest.isEmpty())
        return SigningProblem::None;
    const QImage code = QrCode::image(QString::fromUtf8(longest), 1);
    const CertificateRenderer::Placement placement =
        CertificateRenderer::designPlacement(design, options.templateImage);
    for (qsizetype i = 0; i < placement.fields.size(); ++i) {
        const CertificateRenderer::Field &qr = placement.fields.at(i);
        if (!qr.qr)
            continue;
        if (code.isNull() ||
            CertificateRenderer::moduleSize(code.size(), qr.box, qr.smallestModule) == 0) {
            if (field)
                *field = int(i);
            if (needed) {
                const PaperFormat paper =
                    PaperFormat::of(options.templateImage.size(),
                                    PaperFormat::ownDpiOf(options.templateImage.dotsPerMeterX()));
                *needed = code.isNull() ? 0.0 : code.width() * qr.smallestModule * 25.4 / paper.dpi;
            }
            return SigningProblem::BoxTooSmall;
        }
    }
    return SigningProblem::None;
}

CertificateRenderer::Placement CertificateBatch::placement() const
{
    const QMutexLocker locker(&m_mutex);
    return m_shared ? m_shared->placement : CertificateRenderer::Placement();
}

void CertificateBatch::commit(QList<CertificateResult> &group)
{
    const std::shared_ptr<Shared> shared = currentShared();
    if (!shared)
        return;
    {
        // Workers take this lock for every certificate; the sync and renames
        // below must not hold them up.
        const QMutexLocker lock(&shared->mutex);
        for (CertificateResult &result : group) {
            // Put in place by settle() already.
            if (!result.staged.isEmpty() && !shared->staged.remove(result.staged))
                result.staged.clear();
        }
    }
    StagedSave::commit(group);
}

void CertificateBatch::settle()
{
    const std::shared_ptr<Shared> shared = currentShared();
    if (!shared)
        return;
    QList<CertificateResult> group;
    {
        const QMutexLocker lock(&shared->mutex);
        group = shared->staged.values();
        shared->staged.clear();
    }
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

BatchRecord CertificateBatch::record(const Options &options, const QString &templatePath,
                                     const QString &listPath,
                                     const QList<CertificateResult> &results, bool cancelled)
{
    BatchRecord record;
    record.folder =
        options.folder.isEmpty() ? QDir::currentPath() : QDir(options.folder).absolutePath();
    record.printDate = options.date.isValid() ? options.date : QDate::currentDate();
    record.cancelled = cancelled;

    const QImage &image = options.templateImage;
    const PaperFormat paper =
        PaperFormat::of(image.size(), PaperFormat::ownDpiOf(image.dotsPerMeterX()));
    record.templateInfo.path =
        templatePath.isEmpty() ? QString() : QFileInfo(templatePath).absoluteFilePath();
    record.templateInfo.sha256 = templatePath.isEmpty()              ? QString()
                                 : !options.templateSha256.isEmpty() ? options.templateSha256
                                                                     : Sha256::ofFile(templatePath);
    record.templateInfo.pixels = image.size();
    static const char *const paperNames[] = {
        "A4", "Carta", "Oficio", "Legal", "Diapositiva 16:9", "Diapositiva 4:3", ""};
    record.templateInfo.paper = QLatin1String(paperNames[int(paper.paper)]);
    record.templateInfo.dpi = paper.dpi;
    record.templateInfo.pagePoints = paper.pagePoints;

    if (!listPath.isEmpty()) {
        record.list.path = QFileInfo(listPath).absoluteFilePath();
        record.list.sha256 = options.listSha256;
        record.list.encoding = options.listEncoding;
        QFile file(listPath);
        if (options.listSha256.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            record.list.sha256 = Sha256::of(bytes);
            record.list.encoding = RecipientList::encodingName(bytes);
        }
        record.list.sheet = options.sheet;
    }
    static const RecipientList::Table noLines;
    const RecipientList::Table &list = options.list ? *options.list : noLines;
    const std::shared_ptr<const RecipientList::Roster> resolved = rosterOf(options);
    const RecipientList::Roster &roster = *resolved;
    record.list.headerRow = roster.headerLine() >= 0 ? BatchRecord::rowOf(roster.headerLine()) : 0;
    for (qsizetype column = 0; column < list.widestLine(); ++column)
        record.list.labels << roster.label(int(column));
    record.planned = int(roster.summary().certificates);
    record.choices = options.choices;
    record.nameColumns = roster.nameColumns();
    record.emailColumn = roster.emailColumn();
    record.design = options.design;
    record.quality = options.jpegQuality;

    QList<CertificateResult> ordered = results;
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const CertificateResult &a, const CertificateResult &b) { return a.index < b.index; });
    for (const CertificateResult &result : std::as_const(ordered)) {
        const qsizetype line = roster.tableLine(result.index);
        const int row = result.row > 0 ? result.row : BatchRecord::rowOf(line);
        switch (result.status) {
        case CertificateResult::Status::Written: {
            BatchRecord::Certificate certificate;
            certificate.row = row;
            certificate.name = result.name;
            certificate.file = QFileInfo(result.fileName).fileName();
            certificate.sha256 = result.sha256.isEmpty()
                                     ? Sha256::ofFile(record.certificatePath(certificate))
                                     : result.sha256;
            certificate.payload = result.payload;
            certificate.code = result.code;
            if (line >= 0 && line < roster.lineCount()) {
                certificate.address = roster.address(line).toString();
                for (qsizetype column = 0; column < list.widestLine(); ++column)
                    certificate.values << list.field(line, column).toString();
            }
            record.certificates << certificate;
            break;
        }
        case CertificateResult::Status::Skipped:
            record.skipped << BatchRecord::Line{row, result.name, QString(),
                                                CertificateResult::reasonWords(result.reason),
                                                QString()};
            break;
        case CertificateResult::Status::Failed:
            record.failed << BatchRecord::Line{
                row, result.name, QFileInfo(result.fileName).fileName(),
                CertificateResult::reasonWords(result.reason), result.detail};
            break;
        case CertificateResult::Status::Cancelled:
            break;
        }
    }
    return record;
}

CertificateBatch::Sources CertificateBatch::optionsFrom(const BatchRecord &record, Options &options)
{
    const QString templatePath = record.templateInfo.path;
    if (templatePath.isEmpty() || !QFileInfo(templatePath).isFile())
        return Sources::TemplateMissing;
    if (Sha256::ofFile(templatePath) != record.templateInfo.sha256)
        return Sources::TemplateChanged;
    const QString listPath = record.list.path;
    if (listPath.isEmpty() || !QFileInfo(listPath).isFile())
        return Sources::ListMissing;
    if (Sha256::ofFile(listPath) != record.list.sha256)
        return Sources::ListChanged;
    const TemplateImage image = TemplateImage::load(templatePath);
    if (!image.isAccepted())
        return Sources::TemplateUnusable;
    ListFile list;
    if (!ListFile::load(listPath, list))
        return Sources::ListUnusable;
    options.templateImage = image.image();
    options.list = list.table;
    options.choices = record.choices;
    options.design = record.design;
    options.jpegQuality = record.quality;
    options.date = record.printDate;
    options.folder = record.folder;
    options.signedCodes.clear();
    for (const BatchRecord::Certificate &certificate : record.certificates) {
        if (!certificate.payload.isEmpty())
            options.signedCodes.insert(certificate.row, {certificate.payload, certificate.code});
    }
    return Sources::Ready;
}
