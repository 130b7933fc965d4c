#include "generatepage.h"
#include "ui_generatepage.h"

#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "designstore.h"
#include "jobprogressview.h"
#include "preferences.h"
#include "reporttext.h"
#include "usermessage.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>

GeneratePage::GeneratePage(QWidget *parent) : QWidget(parent), ui(new Ui::GeneratePage)
{
    ui->setupUi(this);
    // The notice that the window may stop responding no longer holds: while a
    // batch runs, its place shows the progress.
    ui->LOG->hide();
    m_progress = new JobProgressView(ui->GenerateProgress, ui->GenerateProgressText,
                                     ui->CancelGenerate, QStringLiteral("certificados"), this);
    connect(m_progress, &JobProgressView::busyChanged, this, &GeneratePage::busyChanged);
    connect(ui->ContinueGenerate, &QPushButton::clicked, this, [this] { continueBatch(); });
    ui->ContinueGenerate->setToolTip(
        QStringLiteral("Escribe solo los certificados que faltaron al cancelar."));
    updateContinueButton();

    m_designFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                         .filePath(QStringLiteral("designs"));
    // Changes while dragging come faster than a certificate is drawn: the
    // latest one is drawn once the events queued before it are handled.
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &GeneratePage::renderPreview);

    DesignPreview *preview = ui->CertGeneratePreview;
    connect(preview, &DesignPreview::selectedChanged, this, &GeneratePage::showSelected);
    connect(preview, &DesignPreview::boxChanged, this,
            [this](int index, const QRectF &box, bool done) {
                ensureOwnDesign();
                if (index < 0 || index >= m_design.fields.size())
                    return;
                m_design.fields[index].box = box;
                scheduleRender();
                if (done)
                    keepDesign();
            });
    connect(ui->FieldSettings, &FieldSettingsPanel::fieldChanged, this,
            [this](const DesignField &settings) {
                ensureOwnDesign();
                const int index = ui->CertGeneratePreview->selected();
                if (index < 0 || index >= m_design.fields.size())
                    return;
                DesignField &field = m_design.fields[index];
                field.font = settings.font;
                field.bold = settings.bold;
                field.italic = settings.italic;
                field.pointSize = settings.pointSize;
                field.color = settings.color;
                field.align = settings.align;
                field.lines = settings.lines;
                scheduleRender();
                keepDesign();
            });
    connect(ui->FieldSettings, &FieldSettingsPanel::folioPatternChanged, this,
            [this](const QString &pattern) {
                if (pattern == m_design.folioPattern)
                    return;
                ensureOwnDesign();
                m_design.folioPattern = pattern;
                scheduleRender();
                keepDesign();
            });

    // Laid out now, so its texts have their room before the page is first shown.
    ui->FieldSettings->layout()->activate();

    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("AddFieldMenu"));
    ui->AddField->setMenu(m_addMenu);
    rebuildAddMenu();
    connect(ui->RemoveField, &QPushButton::clicked, this, &GeneratePage::removeField);
    connect(ui->ShowAnother, &QPushButton::clicked, this, &GeneratePage::showAnother);
    connect(ui->SaveDesign, &QPushButton::clicked, this, &GeneratePage::saveDesignAs);
    connect(ui->OpenDesign, &QPushButton::clicked, this, &GeneratePage::openDesign);
    ui->ShowAnother->setToolTip(QStringLiteral("Muestra el certificado de otro destinatario."));
    connect(ui->ChangeCertificateFolder, &QPushButton::clicked, this,
            &GeneratePage::chooseCertificateFolder);
    showCertificateFolder();
    showSelected();
}

GeneratePage::~GeneratePage()
{
    // The job's workers finish before the page they report to goes.
    delete m_progress;
    delete ui;
}

QPushButton *GeneratePage::generateButton() const
{
    return ui->GenerateCertsClick;
}

QPushButton *GeneratePage::backButton() const
{
    return ui->PaginaTresBackPageButton;
}

QPushButton *GeneratePage::nextButton() const
{
    return ui->PaginaTresNextPageButton;
}

bool GeneratePage::hasBatch() const
{
    return !m_report.set.certificates.isEmpty();
}

void GeneratePage::showPreview(const Sources &sources)
{
    showCertificateFolder();
    m_cancelled = false;
    updateContinueButton();
    const bool newTemplate = sources.templateImage.cacheKey() != m_templateImageKey;
    m_sources = sources;
    m_stops.clear();
    m_allStops = false;
    m_stop = 0;
    if (newTemplate) {
        m_templateImageKey = sources.templateImage.cacheKey();
        m_design = sources.templatePath.isEmpty()
                       ? CertificateDesign()
                       : DesignStore(m_designFolder).load(sources.templatePath);
        ui->CertGeneratePreview->setBoxes({});
        ui->CertGeneratePreview->setSelected(-1);
    }
    m_roster = sources.list ? RecipientList::resolve(*sources.list, sources.choices)
                            : RecipientList::Roster();
    if (sources.list) {
        const RecipientList::Table &list = *sources.list;
        for (qsizetype line = m_roster.headerLine() + 1; line < list.lineCount(); ++line) {
            if (!nameAt(line).isEmpty()) {
                m_stops.append({line, 0});
                break;
            }
        }
    }
    rebuildAddMenu();
    // At once, not queued: what shows always matches the inputs just given.
    m_renderTimer.stop();
    renderPreview();
}

void GeneratePage::setDesignFolder(const QString &folder)
{
    m_designFolder = folder;
}

void GeneratePage::setDesign(const CertificateDesign &design)
{
    m_design = design;
    ui->CertGeneratePreview->setSelected(-1);
    scheduleRender();
}

void GeneratePage::scheduleRender()
{
    if (!m_renderTimer.isActive())
        m_renderTimer.start();
}

void GeneratePage::renderPreview()
{
    DesignPreview *preview = ui->CertGeneratePreview;
    const QImage &templateImage = m_sources.templateImage;
    if (templateImage.isNull() || m_stops.isEmpty()) {
        preview->clear();
        preview->setBoxes({});
        showSelected();
        return;
    }
    const auto [line, certificate] = m_stops.at(m_stop);
    const RecipientList::Table &list = *m_sources.list;
    const QString name = nameAt(line);
    const QSizeF size = templateImage.size();
    auto fraction = [size](const QRect &box) {
        return QRectF(box.x() / size.width(), box.y() / size.height(), box.width() / size.width(),
                      box.height() / size.height());
    };
    QList<QRectF> boxes;
    const QImage *certificateImage = nullptr;
    if (m_design.isEmpty()) {
        // The very renderer the batch uses, so what shows is what prints.
        certificateImage = &m_previewRenderer.render(templateImage, name);
        m_defaultBox = fraction(m_previewRenderer.nameBand());
        boxes << m_defaultBox;
    } else {
        const CertificateRenderer::Placement placement =
            CertificateRenderer::designPlacement(m_design, templateImage);
        const QStringList texts = CertificateBatch::fieldTexts(
            m_design, list, m_roster.headerLine(), line, name, certificate, QDate::currentDate());
        certificateImage = &m_previewRenderer.render(templateImage, placement, texts);
        for (const DesignField &field : std::as_const(m_design.fields))
            boxes << field.box;
    }
    preview->setPixmap(QPixmap::fromImage(certificateImage->scaled(
        preview->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // A drag in progress keeps its own box.
    if (preview->boxes() != boxes)
        preview->setBoxes(boxes);
    if (preview->selected() < 0 && !boxes.isEmpty())
        preview->setSelected(0);
    showSelected();
}

void GeneratePage::ensureOwnDesign()
{
    if (!m_design.isEmpty())
        return;
    DesignField name;
    name.source = DesignField::Source::Name;
    name.box = m_defaultBox;
    m_design.fields.append(name);
}

void GeneratePage::keepDesign()
{
    if (m_sources.templatePath.isEmpty())
        return;
    if (!DesignStore(m_designFolder).save(m_sources.templatePath, m_design))
        qCWarning(lcCertificates) << "design not kept for" << m_sources.templatePath;
}

void GeneratePage::showSelected()
{
    const int index = ui->CertGeneratePreview->selected();
    const bool enabled = ui->GenerateCertsClick->isEnabled();
    const bool shown = !ui->CertGeneratePreview->pixmap().isNull();
    const int count = m_design.isEmpty() ? (shown ? 1 : 0) : int(m_design.fields.size());
    ui->RemoveField->setEnabled(enabled && count > 1 && index >= 0);
    ui->ShowAnother->setEnabled(enabled && shown);
    ui->SaveDesign->setEnabled(enabled && shown);
    if (index < 0 || !shown) {
        ui->FieldSettings->clearField();
        return;
    }
    DesignField field;
    if (!m_design.isEmpty() && index < m_design.fields.size())
        field = m_design.fields.at(index);
    else
        field.box = m_defaultBox;
    ui->FieldSettings->setField(field, fieldTitle(field), m_design.folioPattern);
    ui->FieldSettings->setEnabled(enabled);
}

QString GeneratePage::fieldTitle(const DesignField &field) const
{
    switch (field.source) {
    case DesignField::Source::Name:
        return QStringLiteral("Campo: nombre");
    case DesignField::Source::Column:
        if (!field.columnLabel.isEmpty())
            return QStringLiteral("Campo: columna «%1»").arg(field.columnLabel);
        return QStringLiteral("Campo: columna %1").arg(field.columnNumber);
    case DesignField::Source::Folio:
        return QStringLiteral("Campo: folio");
    case DesignField::Source::Date:
        return QStringLiteral("Campo: fecha de hoy");
    }
    return QString();
}

QStringList GeneratePage::columnLabels() const
{
    QStringList labels;
    if (!m_sources.list || m_sources.list->lineCount() == 0)
        return labels;
    const RecipientList::Table &list = *m_sources.list;
    const qsizetype header = m_roster.headerLine();
    // Without a header line, every column is known by its number.
    const qsizetype columns = header >= 0 ? list.fieldCount(header) : list.widestLine();
    for (qsizetype column = 0; column < columns; ++column)
        labels << (header >= 0 ? list.field(header, column).toString().trimmed() : QString());
    return labels;
}

QString GeneratePage::nameAt(qsizetype line) const
{
    if (line < 0 || line >= m_roster.lineCount())
        return QString();
    const RecipientList::Entry &entry = m_roster.entry(line);
    return entry.reason == RecipientList::LineReason::None ? entry.name : QString();
}

void GeneratePage::rebuildAddMenu()
{
    m_addMenu->clear();
    const QStringList labels = columnLabels();
    for (int column = 0; column < labels.size(); ++column) {
        DesignField field;
        field.source = DesignField::Source::Column;
        // A column without a label is known by its number.
        if (labels.at(column).isEmpty())
            field.columnNumber = column + 1;
        else
            field.columnLabel = labels.at(column);
        const QString text = labels.at(column).isEmpty()
                                 ? QStringLiteral("Columna %1").arg(column + 1)
                                 : QStringLiteral("Columna «%1»").arg(labels.at(column));
        connect(m_addMenu->addAction(text), &QAction::triggered, this,
                [this, field] { addField(field); });
    }
    if (!labels.isEmpty())
        m_addMenu->addSeparator();
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    connect(m_addMenu->addAction(QStringLiteral("Folio")), &QAction::triggered, this,
            [this, folio] { addField(folio); });
    DesignField date;
    date.source = DesignField::Source::Date;
    connect(m_addMenu->addAction(QStringLiteral("Fecha de hoy")), &QAction::triggered, this,
            [this, date] { addField(date); });
    ui->AddField->setEnabled(ui->GenerateCertsClick->isEnabled() &&
                             !m_sources.templateImage.isNull());
}

void GeneratePage::addField(const DesignField &field)
{
    if (m_sources.templateImage.isNull())
        return;
    ensureOwnDesign();
    DesignField added = field;
    added.bold = false;
    added.pointSize = 14;
    // Below the boxes already there, so it can be seen and grabbed.
    double bottom = 0.0;
    for (const DesignField &other : std::as_const(m_design.fields))
        bottom = std::max(bottom, other.box.bottom());
    const double height = 0.06;
    const double top = bottom + 0.02 + height <= 1.0 ? bottom + 0.02 : 0.05;
    added.box = QRectF(0.3, top, 0.4, height);
    if (added.source == DesignField::Source::Folio && m_design.folioPattern == u"{0001}")
        m_design.folioPattern = QStringLiteral("CERT-%1-{0001}").arg(QDate::currentDate().year());
    m_design.fields.append(added);
    keepDesign();
    renderPreview();
    ui->CertGeneratePreview->setSelected(int(m_design.fields.size()) - 1);
    showSelected();
}

void GeneratePage::removeField()
{
    const int index = ui->CertGeneratePreview->selected();
    if (m_design.fields.size() < 2 || index < 0 || index >= m_design.fields.size())
        return;
    m_design.fields.removeAt(index);
    ui->CertGeneratePreview->setSelected(-1);
    keepDesign();
    renderPreview();
}

void GeneratePage::showAnother()
{
    if (m_stops.isEmpty() || !m_sources.list)
        return;
    if (!m_allStops) {
        // The longest name second: the one most likely not to fit.
        const RecipientList::Table &list = *m_sources.list;
        QList<std::pair<qsizetype, int>> rest;
        std::pair<qsizetype, int> longest = m_stops.first();
        qsizetype longestLength = -1;
        int certificate = 0;
        for (qsizetype line = m_roster.headerLine() + 1; line < list.lineCount(); ++line) {
            const QString name = nameAt(line);
            if (name.isEmpty())
                continue;
            const std::pair<qsizetype, int> stop{line, certificate++};
            if (name.size() > longestLength) {
                longestLength = name.size();
                longest = stop;
            }
            if (line != m_stops.first().first)
                rest.append(stop);
        }
        if (longest != m_stops.first()) {
            rest.removeOne(longest);
            m_stops.append(longest);
        }
        m_stops.append(rest);
        m_allStops = true;
    }
    m_stop = (m_stop + 1) % m_stops.size();
    renderPreview();
}

void GeneratePage::saveDesignAs()
{
    QString fileName =
        QFileDialog::getSaveFileName(window(), QStringLiteral("Guardar diseño"), QString(),
                                     QStringLiteral("Diseño de certificado (*.json)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".json");
    ensureOwnDesign();
    QString error;
    if (!m_design.write(fileName, &error)) {
        UserMessage::error(window(), QStringLiteral("No se pudo guardar el diseño en:\n%1\n%2")
                                         .arg(QDir::toNativeSeparators(fileName), error));
    }
}

void GeneratePage::openDesign()
{
    const QString fileName =
        QFileDialog::getOpenFileName(window(), QStringLiteral("Abrir diseño"), QString(),
                                     QStringLiteral("Diseño de certificado (*.json)"));
    if (fileName.isEmpty())
        return;
    CertificateDesign::ReadError error;
    const CertificateDesign design = CertificateDesign::read(fileName, &error);
    if (error.isError()) {
        QString text;
        switch (error.kind) {
        case CertificateDesign::ReadError::Kind::BadValue:
            text = QStringLiteral("El diseño tiene un valor no válido en «%1».").arg(error.key);
            break;
        case CertificateDesign::ReadError::Kind::NotJson:
            text = QStringLiteral("El archivo no es un diseño (JSON): %1").arg(error.detail);
            break;
        default:
            text = QStringLiteral("No se pudo leer el archivo: %1").arg(error.detail);
            break;
        }
        UserMessage::error(window(), QStringLiteral("No se pudo abrir el diseño:\n%1\n%2")
                                         .arg(QDir::toNativeSeparators(fileName), text));
        return;
    }
    m_design = design;
    ui->CertGeneratePreview->setSelected(-1);
    keepDesign();
    renderPreview();
    if (m_sources.list) {
        const QStringList missing =
            CertificateBatch::missingColumns(m_design, *m_sources.list, m_roster.headerLine());
        if (!missing.isEmpty())
            UserMessage::warning(window(),
                                 QStringLiteral("La lista no tiene estas columnas del diseño: "
                                                "%1. Esos campos quedarán vacíos.")
                                     .arg(missing.join(QStringLiteral(", "))));
    }
}

GeneratePage::Replace GeneratePage::askBeforeReplacing(const QString &folder,
                                                       const QStringList &files)
{
    // Any certificate already there belongs to an earlier batch, this run's
    // included: none is replaced without asking.
    const QDir dir(folder);
    QStringList existing;
    for (const QString &file : files) {
        if (!file.isEmpty() && QFileInfo::exists(dir.filePath(file)))
            existing << file;
    }
    if (existing.isEmpty())
        return Replace::All;

    QMessageBox box(QMessageBox::Question, QStringLiteral("Certificados existentes"),
                    ReportText::replaceQuestion(existing), QMessageBox::NoButton, window());
    QPushButton *replace = box.addButton(QStringLiteral("Reemplazar"), QMessageBox::AcceptRole);
    QPushButton *newFolder =
        box.addButton(QStringLiteral("Guardar en una carpeta nueva"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(newFolder);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return Replace::All;
    if (box.clickedButton() == newFolder)
        return Replace::NewFolder;
    return Replace::Cancel;
}

namespace {

const char *const folderKey = "certificateFolder";

// "<list> 2026-12-15 10.42" inside `parent`, or with " (2)" when taken.
QString newBatchFolder(const QString &parent, const QString &listPath)
{
    const QDir dir(parent);
    const QString base = QFileInfo(listPath).completeBaseName() + u' ' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    QString name = base;
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!dir.mkdir(name))
        return QString();
    return dir.absoluteFilePath(name);
}

} // namespace

QString GeneratePage::defaultCertificateFolder()
{
    const QString chosen = QSettings().value(QLatin1String(folderKey)).toString();
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        return QDir(chosen).absolutePath();
    const QString current = QDir::currentPath();
    // A folder that has gone keeps its name, so the batch says it is gone.
    auto same = [](const QString &a, const QString &b) {
        const QString canonicalA = QFileInfo(a).canonicalFilePath();
        const QString canonicalB = QFileInfo(b).canonicalFilePath();
        return !canonicalA.isEmpty() && canonicalA == canonicalB;
    };
    // A menu or desktop launch starts in the home folder (or the root):
    // certificates never land loose there.
    if (same(current, QDir::homePath()) || same(current, QDir::rootPath()))
        return homeCertificateFolder();
    return current;
}

QString GeneratePage::homeCertificateFolder()
{
    return QDir(QDir::homePath()).absoluteFilePath(QStringLiteral("BREVANTO"));
}

QString GeneratePage::certificateFolder() const
{
    return m_certificateFolder.isEmpty() ? defaultCertificateFolder() : m_certificateFolder;
}

void GeneratePage::setCertificateFolder(const QString &folder)
{
    m_certificateFolder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    showCertificateFolder();
}

void GeneratePage::showCertificateFolder()
{
    const QString folder = QDir::toNativeSeparators(certificateFolder());
    ui->CertificateFolderText->setText(QStringLiteral("Carpeta de los certificados: ") + folder);
    ui->CertificateFolderText->setToolTip(folder);
}

void GeneratePage::chooseCertificateFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(window(), QStringLiteral("Carpeta de los certificados"),
                                          certificateFolder(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    setCertificateFolder(folder);
    Preferences::store(window(), QLatin1String(folderKey), m_certificateFolder);
}

bool GeneratePage::startBatch(const Inputs &inputs)
{
    if (isRunning())
        return false;
    const QString parent = certificateFolder();
    showCertificateFolder();
    // ~/BREVANTO is made when first needed; any other folder the user or the
    // start chose must still be there.
    if (parent == homeCertificateFolder() && !QDir().mkpath(parent)) {
        UserMessage::error(window(),
                           ReportText::folderNotCreated(QFileInfo(parent).absolutePath()));
        return false;
    }
    m_folder = parent;
    switch (askBeforeReplacing(parent, CertificateBatch::fileNames(*inputs.list, inputs.choices))) {
    case Replace::All:
        break;
    case Replace::NewFolder:
        m_folder = newBatchFolder(parent, inputs.listPath);
        if (m_folder.isEmpty()) {
            UserMessage::error(window(), ReportText::folderNotCreated(parent));
            return false;
        }
        break;
    case Replace::Cancel:
        return false;
    }
    m_inputs = inputs;
    m_inputs.design = m_design;
    m_report = CertificateReport();
    m_results.clear();
    m_record = BatchRecord();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    run({});
    return true;
}

bool GeneratePage::canContinue() const
{
    return m_cancelled && !isRunning() && m_inputs.list;
}

bool GeneratePage::continueBatch()
{
    if (!canContinue())
        return false;
    run(m_doneLines);
    return true;
}

CertificateBatch::Options GeneratePage::recipe() const
{
    CertificateBatch::Options options;
    options.templateImage = m_inputs.templateImage;
    options.list = m_inputs.list;
    options.choices = m_inputs.choices;
    options.jpegQuality = m_inputs.jpegQuality;
    options.folder = m_folder;
    // A redraw at another quality prints every field the batch printed, on
    // the day it printed them.
    options.design = m_inputs.design;
    options.date = m_batchDate;
    return options;
}

void GeneratePage::run(const QSet<int> &doneLines)
{
    if (doneLines.isEmpty())
        m_batchDate = QDate::currentDate();
    CertificateBatch::Options options = recipe();
    options.doneLines = doneLines;
    std::unique_ptr<CertificateJob> job = CertificateBatch::job(options);
    connect(job.get(), &CertificateJob::result, this, &GeneratePage::onResult);
    m_continuing = !doneLines.isEmpty();
    m_cancelled = false;
    emit batchStarted(m_inputs.templateImage.size());
    m_progress->run(
        std::move(job),
        [this](const CertificateJob &, const CertificateReport &report) { onFinished(report); });
    updateContinueButton();
}

void GeneratePage::onResult(const CertificateResult &result)
{
    m_doneLines.insert(result.index);
    if (result.status != CertificateResult::Status::Cancelled)
        m_results.append(result);
    if (result.status == CertificateResult::Status::Written) {
        if (result.uncoveredCharacter)
            m_missingGlyphs.append(result.name);
    } else if (result.status == CertificateResult::Status::Failed) {
        qCWarning(lcCertificates) << result.fileName << ReportText::reason(result.reason)
                                  << result.detail;
    }
}

void GeneratePage::onFinished(const CertificateReport &report)
{
    if (!m_continuing) {
        m_report = report;
    } else {
        // A continued batch: one report for the whole list.
        m_report.outcome = report.outcome;
        m_report.written += report.written;
        for (auto it = report.skipped.cbegin(); it != report.skipped.cend(); ++it)
            m_report.skipped[it.key()] += it.value();
        for (auto it = report.failed.cbegin(); it != report.failed.cend(); ++it)
            m_report.failed[it.key()] += it.value();
        for (auto it = report.systemErrors.cbegin(); it != report.systemErrors.cend(); ++it)
            m_report.systemErrors[it.key()] += it.value();
        m_report.set.certificates += report.set.certificates;
        std::sort(m_report.set.certificates.begin(), m_report.set.certificates.end(),
                  [](const CertificateResult &a, const CertificateResult &b) {
                      return a.index < b.index;
                  });
    }
    m_report.set.folder = report.set.folder;
    m_cancelled = report.outcome == CertificateReport::Outcome::Cancelled;
    updateContinueButton();

    const QString folder = m_folder;
    if (m_report.written == 0) {
        // Cancelled before anything was written: the user knows why.
        if (m_cancelled)
            return;
        QStringList text;
        if (m_report.total == 0)
            text << QStringLiteral("La lista no tiene ningún destinatario con nombre.");
        else
            text << QStringLiteral("No se pudo guardar ningún certificado en:\n%1")
                        .arg(QDir::toNativeSeparators(folder));
        text << ReportText::batchLines(m_report);
        UserMessage::error(window(), text.join(u'\n'));
        return;
    }

    // The record is what page 4, the exports and the mail read from now on.
    m_record = CertificateBatch::record(recipe(), m_inputs.templatePath, m_inputs.listPath,
                                        m_results, m_cancelled);
    QString error;
    if (!m_record.write(&error))
        UserMessage::warning(window(), ReportText::recordNotWritten(m_record.filePath(), error));

    QStringList notes;
    if (!m_missingGlyphs.isEmpty()) {
        // Printed, but with a box where no installed font has the character.
        notes << QStringLiteral("Nombres con caracteres que ninguna fuente instalada "
                                "tiene (se imprimen como un cuadro): %1.")
                     .arg(ReportText::shortNameList(m_missingGlyphs));
    }
    emit batchFinished(m_record, notes);
}

bool GeneratePage::isRunning() const
{
    return m_progress->isRunning();
}

void GeneratePage::stopJob()
{
    m_progress->stop();
}

void GeneratePage::setInputsEnabled(bool enabled)
{
    ui->GenerateCertsClick->setEnabled(enabled);
    ui->PaginaTresBackPageButton->setEnabled(enabled);
    for (QWidget *editor :
         {static_cast<QWidget *>(ui->CertGeneratePreview), static_cast<QWidget *>(ui->AddField),
          static_cast<QWidget *>(ui->OpenDesign)})
        editor->setEnabled(enabled);
    showSelected();
    updateContinueButton();
}

void GeneratePage::reset()
{
    m_inputs = Inputs();
    m_report = CertificateReport();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    m_cancelled = false;
    m_folder.clear();
    m_results.clear();
    m_record = BatchRecord();
    showPreview(Sources());
    updateContinueButton();
}

void GeneratePage::updateContinueButton()
{
    // Page 4 holds the latest batch: "Siguiente" goes back to it.
    const bool forward = hasBatch() && ui->GenerateCertsClick->isEnabled();
    ui->PaginaTresNextPageButton->setEnabled(forward);
    ui->PaginaTresNextPageButton->setToolTip(
        hasBatch() ? QString() : QStringLiteral("Primero genera los certificados con «GENERAR»."));
    ui->ContinueGenerate->setVisible(canContinue());
    ui->ContinueGenerate->setEnabled(canContinue() && ui->GenerateCertsClick->isEnabled());
}
