/*
 * Turns edits on the preview, the settings panel and the add menu into changes of m_design,
 * redraws the sample certificate through m_preview and starts batches through m_batch. An edit
 * changes m_design first, is then drawn, at once by renderPreview or queued by scheduleRender, and
 * is stored with m_design.keep(). Each render ends in showSelected, which brings the panel and the
 * buttons in line with the selected field. Whether GenerateCertsClick is enabled doubles as the
 * page's flag for open inputs: the other refreshes read it, so it has to be set before they run.
 */
#include "generatepage.h"
#include "inkmap.h"
#include "institutionsigning.h"
#include "ui_generatepage.h"

#include "batchcontroller.h"
#include "jobprogressview.h"
#include "pagetext.h"
#include "recipientpreview.h"
#include "usermessage.h"

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>

// The parts are built in the order they need each other: the form, the progress view over its
// widgets, the batch that reports to that view, then the preview. m_preview has to exist before
// rebuildAddMenu, which asks it for the list's columns.
GeneratePage::GeneratePage(QWidget *parent) : QWidget(parent), ui(new Ui::GeneratePage)
{
    ui->setupUi(this);
    // The notice that the window may stop responding no longer holds: while a
    // batch runs, its place shows the progress.
    ui->LOG->hide();
    m_progress = new JobProgressView(ui->GenerateProgress, ui->GenerateProgressText,
                                     ui->CancelGenerate, PageText::certificatesUnit(), this);
    m_batch = new BatchController(m_progress, this, this);
    m_preview = std::make_unique<RecipientPreview>(ui->CertGeneratePreview);
    connect(m_progress, &JobProgressView::busyChanged, this, &GeneratePage::busyChanged);
    connect(m_batch, &BatchController::started, this, &GeneratePage::batchStarted);
    connect(m_batch, &BatchController::placementFound, this, &GeneratePage::placementFound);
    connect(m_batch, &BatchController::finished, this, &GeneratePage::batchFinished);
    connect(m_batch, &BatchController::stateChanged, this, &GeneratePage::updateContinueButton);
    connect(ui->ContinueGenerate, &QPushButton::clicked, this, [this] { continueBatch(); });
    ui->ContinueGenerate->setToolTip(PageText::continueTip());
    updateContinueButton();

    // Changes while dragging come faster than a certificate is drawn: the
    // latest one is drawn once the events queued before it are handled.
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &GeneratePage::renderPreview);

    DesignPreview *preview = ui->CertGeneratePreview;
    // Said over the picture, where the code would be missing.
    m_notice = new QLabel(PageText::qrBoxTooSmallNotice(), preview);
    m_notice->setObjectName(QStringLiteral("PreviewNotice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    // An alpha of 235 out of 255 leaves the strip about 92 % opaque, so the picture shows through
    // faintly and the text stays readable.
    m_notice->setStyleSheet(QStringLiteral(
        "background-color: rgba(255, 255, 255, 235); color: #9a1c1c; padding: 4px;"));
    // A strip 48 pixels high along the lower edge: on a preview 400 pixels high it starts at 352.
    m_notice->setGeometry(0, preview->height() - 48, preview->width(), 48);
    m_notice->hide();
    connect(preview, &DesignPreview::selectedChanged, this, &GeneratePage::showSelected);
    connect(preview, &DesignPreview::boxChanged, this,
            [this](int index, const QRectF &box, bool done) {
                // During a drag `done` is false and the box is only changed and drawn; the design
                // is kept once, when the drag ends, instead of at each step of the mouse.
                if (!m_design.setBox(index, box))
                    return;
                scheduleRender();
                if (done)
                    m_design.keep();
            });
    connect(ui->FieldSettings, &FieldSettingsPanel::fieldChanged, this,
            [this](const DesignField &settings) {
                // The panel does not know which field it edits: the preview's selection at this
                // moment decides where the look goes. A false result means there is nothing to
                // draw or keep.
                if (!m_design.setLook(ui->CertGeneratePreview->selected(), settings))
                    return;
                scheduleRender();
                m_design.keep();
            });
    connect(ui->FieldSettings, &FieldSettingsPanel::folioPatternChanged, this,
            [this](const QString &pattern) {
                // The pattern and the first number belong to the design as a whole, so unlike the
                // look they need no selected field.
                if (!m_design.setFolioPattern(pattern))
                    return;
                scheduleRender();
                m_design.keep();
            });
    connect(ui->FieldSettings, &FieldSettingsPanel::folioStartChanged, this, [this](int start) {
        if (!m_design.setFolioStart(start))
            return;
        scheduleRender();
        m_design.keep();
    });

    // Laid out now, so its texts have their room before the page is first shown.
    ui->FieldSettings->layout()->activate();

    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("AddFieldMenu"));
    ui->AddField->setMenu(m_addMenu);
    rebuildAddMenu();
    connect(ui->RemoveField, &QPushButton::clicked, this, &GeneratePage::removeField);
    connect(ui->ShowAnother, &QPushButton::clicked, this, &GeneratePage::showAnother);
    connect(ui->ShowPoorFit, &QPushButton::clicked, this, &GeneratePage::showPoorFit);
    // Hidden here because renderPreview touches this pair only when the list of poor fits changes,
    // and that list starts out empty.
    ui->PoorFitsText->hide();
    ui->ShowPoorFit->hide();
    connect(ui->SaveDesign, &QPushButton::clicked, this, &GeneratePage::saveDesignAs);
    connect(ui->OpenDesign, &QPushButton::clicked, this, &GeneratePage::openDesign);
    ui->ShowAnother->setToolTip(PageText::showAnotherTip());
    connect(ui->ChangeCertificateFolder, &QPushButton::clicked, this, [this] {
        // The folder line is written again whatever the user did in the dialog, as it reads the
        // folder back from m_batch.
        m_batch->chooseCertificateFolder();
        showCertificateFolder();
    });
    showCertificateFolder();
    showSelected();
}

// The progress view is a child of the page and would otherwise be deleted by the base class, after
// m_design and m_preview are already gone. Deleting it here also takes it off the list of
// children, so it is not deleted twice.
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
    return m_batch->hasBatch();
}

CertificateBatch::Options GeneratePage::recipe() const
{
    return m_batch->recipe();
}

const CertificateSet &GeneratePage::certificates() const
{
    return m_batch->certificates();
}

const CertificateDesign &GeneratePage::design() const
{
    return m_design.design();
}

// Templates are told apart by QImage::cacheKey, not by their pixels: the same image handed in
// again keeps the design and the selection, and only the list and its roster are replaced. A null
// image has key 0, the starting value of m_templateImageKey, so a first call without a template
// leaves the design alone.
void GeneratePage::showPreview(const Sources &sources)
{
    showCertificateFolder();
    m_batch->forgetCancel();
    const bool newTemplate = sources.templateImage.cacheKey() != m_templateImageKey;
    if (newTemplate) {
        m_templateImageKey = sources.templateImage.cacheKey();
        m_design.setTemplate(sources.templateImage.isNull() ? QString() : sources.templateKey);
        // The old boxes and selection index fields of the previous design. With -1 selected,
        // renderPreview picks the first field of the new one.
        ui->CertGeneratePreview->setBoxes({});
        ui->CertGeneratePreview->setSelected(-1);
    }
    std::shared_ptr<const RecipientList::Roster> roster = sources.roster;
    // Resolving here runs on the calling thread, so a long list holds up the window; a caller that
    // already has the roster should pass it.
    if (sources.list && !roster)
        roster = std::make_shared<const RecipientList::Roster>(
            RecipientList::resolve(*sources.list, sources.choices));
    m_preview->setSources(sources.templateImage, sources.list, roster);
    // The menu lists the columns of the list just set, so it can only be built after setSources.
    rebuildAddMenu();
    // At once, not queued: what shows always matches the inputs just given.
    m_renderTimer.stop();
    renderPreview();
}

void GeneratePage::setDesignFolder(const QString &folder)
{
    m_design.setFolder(folder);
}

// Does not call keep(), unlike openDesign: the design is shown but not stored for the template by
// this call.
void GeneratePage::setDesign(const CertificateDesign &design)
{
    m_design.setDesign(design);
    ui->CertGeneratePreview->setSelected(-1);
    scheduleRender();
}

// A timer already waiting is left alone. Ten changes before it fires give one render, which reads
// m_design only then and so draws the last of them.
void GeneratePage::scheduleRender()
{
    if (!m_renderTimer.isActive())
        m_renderTimer.start();
}

// Draws the current design and then refreshes all that depends on the drawing: covered fields,
// notices, poor fits, boxes and selection. The default box goes to draw() by pointer and is stored
// back in m_design afterwards, so that draw() can replace it.
void GeneratePage::renderPreview()
{
    DesignPreview *preview = ui->CertGeneratePreview;
    QRectF defaultBox = m_design.defaultBox();
    // Handed over before each draw, so that the sample follows what m_signing holds at that
    // moment.
    if (m_signing)
        m_preview->setSigningSample(m_signing->institution(), m_signing->verifyUrl());
    const QList<QRectF> boxes = m_preview->draw(m_design.design(), &defaultBox);
    // Only the user's own boxes: the name where the program puts it is
    // placed clear of the template already.
    QList<int> covering;
    const CertificateDesign &design = m_design.design();
    const QImage &image = m_preview->templateImage();
    // Boxes are fractions of the template, so they do not depend on its resolution. On a 2000 x
    // 1000 image a box at 0.25, 0.5 sized 0.1 x 0.2 covers 200 x 200 pixels from (500, 500).
    // toAlignedRect rounds outwards, so a pixel touched in part is tested too. The indexes
    // collected are those of the design's fields.
    for (qsizetype i = 0; i < design.fields.size() && !image.isNull(); ++i) {
        const QRectF &box = design.fields.at(i).box;
        const QRect pixels = QRectF(box.x() * image.width(), box.y() * image.height(),
                                    box.width() * image.width(), box.height() * image.height())
                                 .toAlignedRect();
        if (InkMap::coversInk(image, pixels))
            covering.append(int(i));
    }
    preview->setCovering(covering);
    QStringList notices;
    if (design.isSigned() && m_preview->codeTooSmall())
        notices << PageText::qrBoxTooSmallNotice();
    if (!covering.isEmpty())
        notices << PageText::fieldCoversTemplate();
    m_notice->setText(notices.join(u'\n'));
    m_notice->setVisible(!notices.isEmpty());
    const QList<qsizetype> poorFits = m_preview->poorFits(design);
    // Comparing first matters for more than speed: showPoorFit ends in a render as well, and
    // resetting m_poorFitShown each time would show the first name over and over. Only a changed
    // list starts again from -1.
    if (poorFits != m_poorFits) {
        m_poorFits = poorFits;
        m_poorFitShown = -1;
        QStringList names;
        for (const qsizetype line : poorFits)
            names << m_preview->nameOf(line);
        const QString text = PageText::poorFits(names);
        QLabel *label = ui->PoorFitsText;
        // The label holds what fits in its width, cut with an ellipsis; the tip has all the names.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
        label->setToolTip(text);
        label->setVisible(!poorFits.isEmpty());
        ui->ShowPoorFit->setVisible(!poorFits.isEmpty());
    }
    m_design.setDefaultBox(defaultBox);
    // A drag in progress keeps its own box.
    if (preview->boxes() != boxes)
        preview->setBoxes(boxes);
    // This is how setDesign, openDesign and removeField get a selection back after setting it to
    // -1.
    if (preview->selected() < 0 && !boxes.isEmpty())
        preview->setSelected(0);
    // Called even when the selection did not move, because the field under the same index may have
    // changed.
    showSelected();
}

// Runs after each render, on each change of selection and whenever the inputs are opened or
// closed. Without a picture or a selected field it empties the panel and stops there.
void GeneratePage::showSelected()
{
    const int index = ui->CertGeneratePreview->selected();
    const bool enabled = ui->GenerateCertsClick->isEnabled();
    const bool shown = !ui->CertGeneratePreview->pixmap().isNull();
    const int count = m_design.shownCount(shown);
    // At least one field has to remain, so removing needs two or more of them on show.
    ui->RemoveField->setEnabled(enabled && count > 1 && index >= 0);
    ui->ShowAnother->setEnabled(enabled && shown);
    ui->SaveDesign->setEnabled(enabled && shown);
    DesignPreview *preview = ui->CertGeneratePreview;
    if (index < 0 || !shown) {
        ui->FieldSettings->clearField();
        preview->setAccessibleName(PageText::previewName(QString()));
        return;
    }
    const DesignField field = m_design.shownField(index);
    // A screen reader says which field the arrow keys now move.
    const QString name = PageText::previewName(PageText::fieldTitle(field));
    // The event is sent only for a new name. A drag renders again and again, and a screen reader
    // would otherwise repeat the same field each time.
    if (preview->accessibleName() != name) {
        preview->setAccessibleName(name);
        QAccessibleEvent changed(preview, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    ui->FieldSettings->setField(field, PageText::fieldTitle(field), m_design.design().folioPattern,
                                m_design.design().folioStart);
    ui->FieldSettings->setEnabled(enabled);
}

// Clearing the menu deletes its actions together with their connections, so it can be rebuilt any
// number of times without an item adding its field twice. Each action holds its own copy of the
// field to add.
void GeneratePage::rebuildAddMenu()
{
    m_addMenu->clear();
    const QStringList labels = m_preview->columnLabels();
    for (int column = 0; column < labels.size(); ++column) {
        // One of the two identifiers is set, not both: with the labels "Nombre" and "", column 0
        // gets the label "Nombre" and column 1, counted from zero, gets the number 2.
        DesignField field;
        field.source = DesignField::Source::Column;
        // A column without a label is known by its number.
        if (labels.at(column).isEmpty())
            field.columnNumber = column + 1;
        else
            field.columnLabel = labels.at(column);
        connect(m_addMenu->addAction(PageText::columnItem(column, labels.at(column))),
                &QAction::triggered, this, [this, field] { addField(field); });
    }
    if (!labels.isEmpty())
        m_addMenu->addSeparator();
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    connect(m_addMenu->addAction(PageText::folioItem()), &QAction::triggered, this,
            [this, folio] { addField(folio); });
    DesignField date;
    date.source = DesignField::Source::Date;
    connect(m_addMenu->addAction(PageText::dateItem()), &QAction::triggered, this,
            [this, date] { addField(date); });
    m_addMenu->addSeparator();
    // The QR and code items are listed with or without signing; addField is where the key is asked
    // for.
    DesignField qr;
    qr.source = DesignField::Source::Qr;
    connect(m_addMenu->addAction(PageText::qrItem()), &QAction::triggered, this,
            [this, qr] { addField(qr); });
    DesignField code;
    code.source = DesignField::Source::Code;
    connect(m_addMenu->addAction(PageText::codeItem()), &QAction::triggered, this,
            [this, code] { addField(code); });
    ui->AddField->setEnabled(ui->GenerateCertsClick->isEnabled() &&
                             !m_preview->templateImage().isNull());
}

// The key is settled before the design is touched, so a refusal leaves it as it was. The new field
// is selected after the render, since only then does the preview have a box for its index.
void GeneratePage::addField(const DesignField &field)
{
    // The menu's button can be enabled without a template, as setInputsEnabled goes by its
    // argument alone.
    if (m_preview->templateImage().isNull())
        return;
    const bool signedCode =
        field.source == DesignField::Source::Qr || field.source == DesignField::Source::Code;
    if (signedCode && (!m_signing || !m_signing->ensureKey(window())))
        return;
    const int index = m_design.addField(field, m_preview->templateImage());
    m_design.keep();
    renderPreview();
    ui->CertGeneratePreview->setSelected(index);
    showSelected();
}

void GeneratePage::removeField()
{
    if (!m_design.removeField(ui->CertGeneratePreview->selected()))
        return;
    // Removing a field shifts the indexes after it, so the old selection is dropped and the render
    // selects the first field.
    ui->CertGeneratePreview->setSelected(-1);
    m_design.keep();
    renderPreview();
}

void GeneratePage::showAnother()
{
    if (m_preview->isEmpty())
        return;
    m_preview->step();
    renderPreview();
}

void GeneratePage::showPoorFit()
{
    if (m_poorFits.isEmpty())
        return;
    // Wraps around: with three poor fits the index goes from -1 to 0, 1, 2 and back to 0. The list
    // is not empty here, so the remainder is defined.
    m_poorFitShown = (m_poorFitShown + 1) % int(m_poorFits.size());
    m_preview->showLine(m_poorFits.at(m_poorFitShown));
    renderPreview();
}

void GeneratePage::saveDesignAs()
{
    QString fileName = QFileDialog::getSaveFileName(window(), PageText::saveDesignTitle(),
                                                    QString(), PageText::designFilter());
    if (fileName.isEmpty())
        return;
    // "diploma" becomes "diploma.json", while "diploma.txt" keeps the ending the user typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".json");
    // Comes before the write, which takes the design as this call leaves it.
    m_design.ensureOwn();
    QString error;
    if (!m_design.design().write(fileName, &error)) {
        UserMessage::error(window(),
                           PageText::designNotSaved(QDir::toNativeSeparators(fileName), error));
    }
}

// The file is read into a separate design, so a file that cannot be used leaves the current one in
// place. A design that opens replaces it and is kept for the template at once.
void GeneratePage::openDesign()
{
    const QString fileName = QFileDialog::getOpenFileName(window(), PageText::openDesignTitle(),
                                                          QString(), PageText::designFilter());
    if (fileName.isEmpty())
        return;
    CertificateDesign::ReadError error;
    const CertificateDesign design = CertificateDesign::read(fileName, &error);
    if (error.isError()) {
        QString text;
        switch (error.kind) {
        case CertificateDesign::ReadError::Kind::BadValue:
            text = PageText::designBadValue(error.key);
            break;
        case CertificateDesign::ReadError::Kind::NotJson:
            text = PageText::designNotJson(error.detail);
            break;
        default:
            text = PageText::designUnreadable(error.detail);
            break;
        }
        UserMessage::error(window(),
                           PageText::designNotOpened(QDir::toNativeSeparators(fileName), text));
        return;
    }
    m_design.setDesign(design);
    ui->CertGeneratePreview->setSelected(-1);
    m_design.keep();
    renderPreview();
    // A warning and not a refusal: the design is already applied, and the user may still load a
    // list that has the columns. Without a list there is nothing to compare with.
    if (const RecipientList::Table *list = m_preview->list()) {
        const QStringList missing = CertificateBatch::missingColumns(
            m_design.design(), *list, m_preview->roster().headerLine());
        if (!missing.isEmpty())
            UserMessage::warning(window(), PageText::designColumnsMissing(missing));
    }
}

void GeneratePage::setJobFactory(BatchController::JobFactory makeJob)
{
    m_batch->setJobFactory(std::move(makeJob));
}

QString GeneratePage::certificateFolder() const
{
    return m_batch->certificateFolder();
}

void GeneratePage::setCertificateFolder(const QString &folder)
{
    m_batch->setCertificateFolder(folder);
    showCertificateFolder();
}

void GeneratePage::showCertificateFolder()
{
    const QString folder = QDir::toNativeSeparators(m_batch->certificateFolder());
    ui->CertificateFolderText->setText(PageText::certificateFolderLine(folder));
    ui->CertificateFolderText->setToolTip(folder);
}

// For a signed design the signer is obtained first and the fields are then checked with it. Each
// failure returns before m_batch->start, so no batch has begun and the latest one is still there.
bool GeneratePage::startBatch(const Inputs &inputs)
{
    if (isRunning())
        return false;
    showCertificateFolder();
    Inputs withDesign = inputs;
    // The page's design replaces whatever the caller put in the inputs, so the batch prints what
    // the preview shows.
    withDesign.design = m_design.design();
    if (withDesign.design.isSigned()) {
        if (!m_signing || !m_signing->signer(window(), withDesign.signer))
            return false;
        // The check gets the same template, list, choices, design and signer as the batch will, so
        // its answer holds for the run that follows.
        CertificateBatch::Options check;
        check.templateImage = withDesign.templateImage;
        check.list = withDesign.list;
        check.roster = withDesign.roster;
        check.choices = withDesign.choices;
        check.design = withDesign.design;
        check.signer = withDesign.signer;
        double needed = 0;
        switch (CertificateBatch::signingProblem(check, nullptr, &needed)) {
        case CertificateBatch::SigningProblem::None:
            break;
        case CertificateBatch::SigningProblem::FieldTooLong:
            UserMessage::warning(window(), PageText::signedFieldTooLong());
            return false;
        case CertificateBatch::SigningProblem::BoxTooSmall:
            UserMessage::warning(window(), PageText::qrBoxTooSmall(needed));
            return false;
        }
    }
    return m_batch->start(withDesign);
}

// The pointer is borrowed: the page does not delete it, so it has to stay valid for as long as the
// page may render or start a batch.
void GeneratePage::setSigning(InstitutionSigning *signing)
{
    m_signing = signing;
}

bool GeneratePage::continueBatch()
{
    return m_batch->continueBatch();
}

bool GeneratePage::isRunning() const
{
    return m_batch->isRunning();
}

void GeneratePage::stopJob()
{
    m_batch->stop();
}

void GeneratePage::setInputsEnabled(bool enabled)
{
    // Goes first, because showSelected and updateContinueButton below read this button's state to
    // decide about the others.
    ui->GenerateCertsClick->setEnabled(enabled);
    ui->PaginaTresBackPageButton->setEnabled(enabled);
    for (QWidget *editor :
         {static_cast<QWidget *>(ui->CertGeneratePreview), static_cast<QWidget *>(ui->AddField),
          static_cast<QWidget *>(ui->OpenDesign)})
        editor->setEnabled(enabled);
    showSelected();
    updateContinueButton();
}

// Empty sources count as a change of template if one was shown, so its design, boxes and selection
// leave the page too.
void GeneratePage::reset()
{
    m_batch->reset();
    showPreview(Sources());
    updateContinueButton();
}

// The two buttons follow different rules. "Siguiente" stays visible and explains itself with a tip
// until there is a batch; the continue button is hidden unless a batch can be continued, and
// merely disabled while the inputs are closed.
void GeneratePage::updateContinueButton()
{
    // Page 4 holds the latest batch: "Siguiente" goes back to it.
    const bool forward = hasBatch() && ui->GenerateCertsClick->isEnabled();
    ui->PaginaTresNextPageButton->setEnabled(forward);
    ui->PaginaTresNextPageButton->setToolTip(hasBatch() ? QString() : PageText::generateFirstTip());
    const bool canContinue = m_batch->canContinue();
    ui->ContinueGenerate->setVisible(canContinue);
    ui->ContinueGenerate->setEnabled(canContinue && ui->GenerateCertsClick->isEnabled());
}
