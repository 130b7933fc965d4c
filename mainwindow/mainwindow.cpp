/*
 * Joins the four wizard pages, the settings panel and the tutorial into one window and carries the
 * data between the pages. A change of template or list on pages 1 and 2 refreshes the preview on
 * page 3; generateCertificate gathers both into the inputs of a batch; the finished record goes to
 * page 4 and to the recent batches in the settings. Reading a list ends in a signal, so a batch
 * that waits for one hangs on the connection batchAfterRead, which is dropped before a new one is
 * made.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "buttonpulse.h"
#include "dateheader.h"
#include "exportpage.h"
#include "generatepage.h"
#include "institutionsigning.h"
#include "keyboardaccess.h"
#include "launchfiles.h"
#include "listpage.h"
#include "pagetext.h"
#include "preferences.h"
#include "qualitypreference.h"
#include "reporttext.h"
#include "signingsection.h"
#include "statustext.h"
#include "taskbarflash.h"
#include "templatehelper.h"
#include "templatepage.h"
#include "usermessage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMovie>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace {

const char ActivityMovie[] = ":/Imageres/cupertino_activity.gif";

// Decoding the large spinner for every frame would cost an idle window a good
// share of a core. Frames are therefore decoded once at the size the label
// shows and kept, and a spinner that cannot be seen is paused.
class ActivityMovieThrottle : public QObject
{
public:
    // The label owns the throttle, which therefore lives as long as the label it watches;
    // startActivityMovie gives the spinner the same parent.
    ActivityMovieThrottle(QMovie *spinner, QLabel *label) : QObject(label), movie(spinner)
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            movie->setPaused(false);
        else if (event->type() == QEvent::Hide)
            movie->setPaused(true);
        // The event is passed on, not swallowed: the label still handles its own Show and Hide.
        return QObject::eventFilter(watched, event);
    }

private:
    QMovie *movie;
};

QMovie *startActivityMovie(QLabel *label)
{
    auto *movie = new QMovie(QString::fromLatin1(ActivityMovie), QByteArray(), label);
    movie->setCacheMode(QMovie::CacheAll);
    // The size is read once, so the label must have its final geometry before this call.
    movie->setScaledSize(label->contentsRect().size());
    label->setMovie(movie);
    // setPaused does nothing on a movie that is not running, so the spinner is started first and
    // paused afterwards. While the constructor runs the window is not shown yet: isVisible() is
    // false and the spinner waits for the label's Show event.
    movie->start();
    if (!label->isVisible())
        movie->setPaused(true);
    new ActivityMovieThrottle(movie, label);
    return movie;
}

// The animation belongs to the widget it moves and goes once it has ended.
QPropertyAnimation *slideGeometry(QWidget *target, const QRect &end, int durationMs)
{
    // The slide starts from where the widget stands now, so one begun while the widget is half way
    // goes on from there. The returned pointer is good only until the animation stops.
    auto *animation = new QPropertyAnimation(target, "geometry", target);
    animation->setDuration(durationMs);
    animation->setStartValue(target->geometry());
    animation->setEndValue(end);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

// The welcome tutorial's flag is the program's only stored setting.
QString dontShowTutorialKey()
{
    return QStringLiteral("dontShowTutorial");
}

} // namespace

// The order of the steps matters: setupUi creates the widgets the rest uses, loadTutorialSetting
// hides the tutorial before setUpKeyboard asks whether to focus it, and the signing section is put
// on the settings panel before setUpKeyboard goes through that panel. revealDelay is how long the
// start notice stays before startAnimations replaces it with the task buttons.
MainWindow::MainWindow(QWidget *parent, std::chrono::milliseconds revealDelay,
                       BatchController::JobFactory makeJob)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    ui->PaginaTres->setJobFactory(std::move(makeJob));
    loadTutorialSetting();

    startActivityMovie(ui->cupertinostart);

    auto *revealTimer = new QTimer(this);
    revealTimer->setSingleShot(true);
    connect(revealTimer, &QTimer::timeout, this, &MainWindow::startAnimations);
    revealTimer->start(revealDelay);

    // The form's size becomes fixed; the slides of the task buttons and of the settings panel go
    // to absolute positions that count on it.
    setFixedSize(width(), height());
    setFocusPolicy(Qt::NoFocus);

    const QLocale mexicanSpanish(QLocale::Spanish, QLocale::Mexico);
    // This reaches only QLocale objects made later without arguments; the two headers below get
    // the locale passed in.
    QLocale::setDefault(mexicanSpanish);
    const QDate today = QDate::currentDate();
    ui->LabelDayTxt->setText(dayHeaderText(today, mexicanSpanish));
    ui->LabelDayMonthTxt->setText(dayMonthHeaderText(today, mexicanSpanish));

    startActivityMovie(ui->PaginaCuatro->activityLabel());

    ui->PaginaUno->show();
    ui->PaginaDos->hide();
    ui->PaginaTres->hide();
    ui->PaginaCuatro->hide();

    // setChecked has no effect on a button that is not checkable, and showWizardPage marks the
    // current step with it.
    for (QPushButton *task :
         {ui->LoadImageTask, ui->LoadFileTask, ui->MessageTask, ui->MailTask, ui->FinishedTask})
        task->setCheckable(true);

    TemplatePage *templatePage = ui->PaginaUno;
    ListPage *listPage = ui->PaginaDos;
    GeneratePage *generatePage = ui->PaginaTres;
    ExportPage *exportPage = ui->PaginaCuatro;
    connect(templatePage->loadButton(), &QPushButton::clicked, this, &MainWindow::openFileDialog);
    connect(listPage->loadButton(), &QPushButton::clicked, this, &MainWindow::openCSVFileDialog);
    connect(generatePage->generateButton(), &QPushButton::clicked, this,
            [this] { generateCertificate(); });
    connect(exportPage->exportButton(), &QPushButton::clicked, this, [this] { createZIP(); });
    connect(exportPage->sendButton(), &QPushButton::clicked, exportPage, &ExportPage::sendByMail);
    connect(templatePage, &TemplatePage::batchRequested, this, &MainWindow::openBatch);
    showRecentBatches();
    connect(templatePage->nextButton(), &QPushButton::clicked, this, &MainWindow::navegaPaginaDos);
    connect(listPage->backButton(), &QPushButton::clicked, this, &MainWindow::navegaPaginaUno);
    connect(listPage->nextButton(), &QPushButton::clicked, this, &MainWindow::navegaPaginaTres);
    connect(generatePage->backButton(), &QPushButton::clicked, this, &MainWindow::navegaPaginaDos);
    connect(generatePage->nextButton(), &QPushButton::clicked, this,
            &MainWindow::navegaPaginaCuatro);
    connect(exportPage->backButton(), &QPushButton::clicked, this, &MainWindow::navegaPaginaTres);
    connect(exportPage->newBatchButton(), &QPushButton::clicked, this, &MainWindow::startNewBatch);
    connect(ui->SettingsPBtn, &QPushButton::clicked, this, &MainWindow::openSettings);
    connect(ui->CloseSettings, &QPushButton::clicked, this, &MainWindow::closeSettings);
    connect(ui->CloseTutorial, &QPushButton::clicked, this, &MainWindow::closeTutorial);

    connect(templatePage, &TemplatePage::statusMessage, this, &MainWindow::showStatus);
    connect(listPage, &ListPage::statusMessage, this, &MainWindow::showStatus);
    connect(exportPage, &ExportPage::statusMessage, this, &MainWindow::showStatus);
    connect(templatePage, &TemplatePage::templateChanged, this,
            &MainWindow::updateCertificatePreview);
    connect(listPage, &ListPage::listChanged, this, &MainWindow::updateCertificatePreview);
    connect(generatePage, &GeneratePage::batchStarted, this, &MainWindow::showDesignStatus);
    connect(generatePage, &GeneratePage::placementFound, this, &MainWindow::showPlacementStatus);
    connect(generatePage, &GeneratePage::batchFinished, this, &MainWindow::batchFinished);
    connect(exportPage, &ExportPage::exportEnded, this, &MainWindow::uncheckTaskButtons);
    connect(generatePage, &GeneratePage::busyChanged, this,
            [this](bool busy) { setInputsEnabled(!busy); });
    connect(exportPage, &ExportPage::busyChanged, this,
            [this](bool busy) { setInputsEnabled(!busy); });

    // Set before toggled is connected, so that showing the stored value does not write it back.
    ui->CompressFiles->setChecked(QualityPreference::maximizeCompression());
    connect(ui->CompressFiles, &QCheckBox::toggled, this, [this](bool checked) {
        Preferences::store(this, QualityPreference::settingsKey(), checked);
    });

    // The institution's key, below the panel's options.
    signing = new InstitutionSigning(this);
    generatePage->setSigning(signing);
    signingSection = new SigningSection(signing, ui->SettingsPanel);
    signingSection->setGeometry(20, 150, 920, 290);

    setUpKeyboard();

    // Set before the help button is connected, since openTemplate stops this pulse through the
    // pointer.
    helpTemplateAnimation = startButtonPulse(templatePage->helpButton());
    connect(templatePage->helpButton(), &QPushButton::clicked, this, &MainWindow::openTemplate);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::uncheckTaskButtons()
{
    ui->LoadImageTask->setChecked(false);
    ui->LoadFileTask->setChecked(false);
    ui->MessageTask->setChecked(false);
    ui->MailTask->setChecked(false);
    ui->FinishedTask->setChecked(false);
}

// The other pages are hidden before this one is shown, so two are never visible together. The
// shortcuts rely on that: they press the first visible button in a list with one button per page.
void MainWindow::showWizardPage(QWidget *page, QPushButton *task)
{
    uncheckTaskButtons();
    task->setChecked(true);
    for (QWidget *other :
         QList<QWidget *>{ui->PaginaUno, ui->PaginaDos, ui->PaginaTres, ui->PaginaCuatro}) {
        if (other != page)
            other->setVisible(false);
    }
    page->setVisible(true);
}

void MainWindow::navegaPaginaUno()
{
    showWizardPage(ui->PaginaUno, ui->LoadImageTask);
}

void MainWindow::navegaPaginaDos()
{
    showWizardPage(ui->PaginaDos, ui->LoadFileTask);
}

void MainWindow::navegaPaginaTres()
{
    showWizardPage(ui->PaginaTres, ui->MessageTask);
}

// Every way to page 4 comes through here, from page 3's next button or from showBatchPage, so this
// text replaces whatever showBatch may have sent to the status bar. A time of 0 keeps it there
// until another message comes.
void MainWindow::navegaPaginaCuatro()
{
    ui->statusBar->showMessage(PageText::readyToGenerate(), 0);
    showWizardPage(ui->PaginaCuatro, ui->MailTask);
}

void MainWindow::restoreWindow()
{
    // raise() does not bring back a minimized window, so that state is left first.
    if (isMinimized())
        setWindowState(Qt::WindowNoState);
    raise();
    activateWindow();
}

void MainWindow::flashTaskbarIcon()
{
    flashWindowForAttention(this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMessageBox confirmation;
    confirmation.setIconPixmap(QPixmap(QStringLiteral(":/Imageres/dialogicon.png")));
    confirmation.setText(PageText::closeQuestion());
    confirmation.setWindowTitle(PageText::closeTitle());
    confirmation.setStyleSheet(QStringLiteral(
        "QPushButton {background-color: #FFFFFF;border: 1px solid #bfbfbf;color: black;"
        "border-radius: 5px;padding: 5px;}QPushButton:hover {border: 1px solid #bfbfbf;"
        "background-color: #b9b8b8;}"));
    QPushButton *accept = confirmation.addButton(PageText::accept(), QMessageBox::YesRole);
    confirmation.addButton(PageText::cancel(), QMessageBox::NoRole);
    confirmation.setDefaultButton(accept);
    // exec() runs an event loop of its own, so signals from a batch in progress still arrive while
    // the question is open.
    confirmation.exec();

    // Whatever ends the dialog other than the accept button, Esc included, leaves the window open
    // and the jobs untouched. Accept is the default button, so Enter confirms the exit.
    if (confirmation.clickedButton() != accept) {
        event->ignore();
        return;
    }
    // The certificates in progress are finished and put in place; no other
    // one is started.
    ui->PaginaTres->stopJob();
    ui->PaginaCuatro->stopJob();
    event->accept();
    // Exit means exit: no example window may keep the program running.
    for (const QPointer<TemplateHelper> &helper : std::as_const(templateHelpers)) {
        // The pointer is null when that window has been destroyed since it was opened.
        if (helper)
            helper->close();
    }
    templateHelpers.clear();
}

void MainWindow::startAnimations()
{
    ui->AdviseStart->hide();
    ui->cupertinostart->hide();

    ui->LoadImageTask->setVisible(true);
    ui->LoadFileTask->setVisible(true);
    ui->MessageTask->setVisible(true);
    ui->MailTask->setVisible(true);
    ui->FinishedTask->setVisible(true);

    // Four buttons slide into rows 35 pixels apart, at 195, 230, 265 and 300; LoadImageTask stays
    // where the form put it.
    slideGeometry(ui->LoadFileTask, QRect(9, 195, 220, 30), 200);
    slideGeometry(ui->MessageTask, QRect(9, 230, 220, 30), 200);
    slideGeometry(ui->MailTask, QRect(9, 265, 220, 30), 200);
    slideGeometry(ui->FinishedTask, QRect(9, 300, 220, 30), 200);
}

void MainWindow::openSettings()
{
    // The open panel spans x from 240 to 1200, and closeSettings parks it at x = 1200.
    // focusNextPrevChild and the Esc shortcut take it as open while its x is below the window's
    // width, so the parked position must not be less than that width.
    slideSettingsPanel(QRect(240, 0, 960, 700));
    // setFocus goes straight to the button, so it works although the slide has only begun and the
    // panel may still count as closed for Tab.
    ui->CloseSettings->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeSettings()
{
    slideSettingsPanel(QRect(1200, 0, 960, 700));
    ui->SettingsPBtn->setFocus(Qt::OtherFocusReason);
}

// Moves the focus with Qt's own step and repeats it until it lands on a control that may have it.
// With the panel closed, for instance, a Tab that would enter the panel steps on through its
// controls and stops at the first one outside it. The tutorial is tested first, so it wins over an
// open settings panel.
bool MainWindow::focusNextPrevChild(bool next)
{
    // What lies over the pages keeps Tab to itself, as a dialog does, and
    // the settings panel takes none while it is slid out of sight.
    QWidget *layer = nullptr;
    if (ui->WelcomeAssistant->isVisible())
        layer = ui->WelcomeAssistant;
    else if (ui->SettingsPanel->x() < width())
        layer = ui->SettingsPanel;
    const auto reachable = [this, layer](const QWidget *widget) {
        // isAncestorOf is false for the layer itself, so only what lies inside it counts. Without
        // a layer, everything outside the settings panel is reachable.
        return layer ? layer->isAncestorOf(widget) : !ui->SettingsPanel->isAncestorOf(widget);
    };
    const QWidget *start = focusWidget();
    // The chain is a ring: at worst the walk comes back to where it began.
    for (int step = 0; step < 1000; ++step) {
        if (!QMainWindow::focusNextPrevChild(next))
            return false;
        // Being back at start means that nothing else was reachable: the focus stays there and the
        // key counts as handled.
        const QWidget *now = focusWidget();
        if (!now || now == start || reachable(now))
            return true;
    }
    return true;
}

// Runs once, from the constructor. Names and tab order are worked out from where the controls
// stand at that moment, so a control added to a form later gets neither unless the two
// KeyboardAccess calls are made for it again.
void MainWindow::setUpKeyboard()
{
    // Every form in reading order, each field named by its label.
    for (QWidget *form :
         {static_cast<QWidget *>(ui->PaginaUno), static_cast<QWidget *>(ui->PaginaDos),
          static_cast<QWidget *>(ui->PaginaTres), static_cast<QWidget *>(ui->PaginaCuatro),
          ui->SettingsPanel, ui->WelcomeAssistant}) {
        KeyboardAccess::nameFromLabels(form);
        KeyboardAccess::orderTabs(form);
    }
    KeyboardAccess::pressOnEnter(this);
    ui->SettingsPBtn->setFocusPolicy(Qt::StrongFocus);
    ui->SettingsPBtn->setAccessibleName(ui->SettingsPBtn->text().trimmed());
    ui->CloseSettings->setAccessibleName(PageText::closeSettings());
    ui->CloseSettings->setToolTip(PageText::closeSettings());
    for (QPushButton *task :
         {ui->LoadImageTask, ui->LoadFileTask, ui->MessageTask, ui->MailTask, ui->FinishedTask}) {
        // Steps shown, not pressed: Tab passes them.
        task->setFocusPolicy(Qt::NoFocus);
        task->setAccessibleName(task->text().trimmed());
    }

    // The buttons that lead on or back, on whichever page is shown.
    const auto pressShown = [](const QList<QPushButton *> &buttons) {
        // Buttons on hidden pages are not visible, so on page 3 Alt+V skips page 2's back button
        // and presses page 3's. A button inside a disabled page counts as disabled too, so while a
        // batch runs the shortcut does not press those of pages 1 and 2.
        for (QPushButton *button : buttons) {
            if (button->isVisible() && button->isEnabled()) {
                button->animateClick();
                return;
            }
        }
    };
    const QList<QPushButton *> next = {ui->PaginaUno->nextButton(), ui->PaginaDos->nextButton(),
                                       ui->PaginaTres->nextButton()};
    const QList<QPushButton *> back = {ui->PaginaDos->backButton(), ui->PaginaTres->backButton(),
                                       ui->PaginaCuatro->backButton()};
    const QList<QPushButton *> generate = {ui->PaginaTres->generateButton()};
    const std::pair<QKeySequence, QList<QPushButton *>> keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_S), next},
        {QKeySequence(Qt::ALT | Qt::Key_V), back},
        {QKeySequence(Qt::CTRL | Qt::Key_G), generate},
    };
    for (const auto &[sequence, buttons] : keys) {
        auto *shortcut = new QShortcut(sequence, this);
        // The list is copied into the lambda, because keys is gone when this method returns. The
        // capture has to name its own variable: a structured binding could not be captured
        // directly before C++20.
        connect(shortcut, &QShortcut::activated, this,
                [pressShown, buttons = buttons] { pressShown(buttons); });
        for (QPushButton *button : buttons) {
            // The text comes from the same sequence that made the shortcut, so what a screen
            // reader announces follows any change in the table above.
            button->setAccessibleDescription(
                PageText::shortcutKeys(sequence.toString(QKeySequence::NativeText)));
        }
    }
    // Esc closes what lies over the pages: the tutorial, the settings.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The tutorial comes first, as in focusNextPrevChild. Clicking its button instead of hiding it
    // goes through closeTutorial, which also saves the check box.
    connect(escape, &QShortcut::activated, this, [this] {
        if (ui->WelcomeAssistant->isVisible())
            ui->CloseTutorial->animateClick();
        else if (ui->SettingsPanel->x() < width())
            closeSettings();
    });
    // The main window is not shown yet, so isVisible() would be false even with the tutorial due
    // to appear. isVisibleTo(this) tells whether it will be seen once the window is.
    if (ui->WelcomeAssistant->isVisibleTo(this))
        ui->CloseTutorial->setFocus(Qt::OtherFocusReason);
}

void MainWindow::loadTutorialSetting()
{
    // A missing value counts as false, so the tutorial appears until its box has been ticked and
    // stored.
    QSettings settings;
    if (settings.value(dontShowTutorialKey(), QVariant(false)).toBool())
        ui->WelcomeAssistant->setVisible(false);
}

void MainWindow::saveTutorialSetting()
{
    Preferences::store(this, dontShowTutorialKey(), ui->DontShowTutorial->isChecked());
}

// The box is saved whether ticked or not, so closing with it unticked stores false.
void MainWindow::closeTutorial()
{
    saveTutorialSetting();
    ui->WelcomeAssistant->hide();
}

void MainWindow::openTemplate()
{
    helpTemplateAnimation->stop();
    // The helper has no parent, so it is a window of its own that does not go with the main one;
    // closeEvent closes those still listed in templateHelpers.
    auto *helper = new TemplateHelper();
    // Only the main window decides when the program ends.
    helper->setAttribute(Qt::WA_QuitOnClose, false);
    // Windows destroyed since the last call have left null pointers; dropping them keeps the list
    // from growing.
    templateHelpers.removeAll(nullptr);
    templateHelpers.append(helper);
    helper->show();
}

void MainWindow::slideSettingsPanel(const QRect &end)
{
    // A slide still running goes on to its end, so that closing the panel
    // while it slides in still leaves it closed: the later one ends last.
    slideGeometry(ui->SettingsPanel, end, 225);
}

void MainWindow::startNewBatch()
{
    // This comes first, so that a list still being read cannot start a batch in the emptied
    // wizard. Disconnecting a connection that was never made or is already spent does nothing.
    disconnect(batchAfterRead);
    ui->PaginaUno->reset();
    ui->PaginaDos->reset();
    ui->PaginaTres->reset();
    ui->PaginaCuatro->reset();
    // Cleared after the resets, so that a message sent by one of them does not stay behind.
    ui->statusBar->clearMessage();
    navegaPaginaUno();
}

void MainWindow::showStatus(const QString &text)
{
    ui->statusBar->showMessage(text, 0);
}

// Called with false while page 3 or 4 is busy and while generateCertificate reads an edited list
// again. Pages 1 and 2 are disabled whole; pages 3 and 4 decide for themselves which of their
// controls follow.
void MainWindow::setInputsEnabled(bool enabled)
{
    ui->PaginaUno->setEnabled(enabled);
    ui->PaginaDos->setEnabled(enabled);
    ui->PaginaTres->setInputsEnabled(enabled);
    ui->PaginaCuatro->setInputsEnabled(enabled);
}

void MainWindow::openFileDialog()
{
    ui->PaginaUno->chooseTemplate();
}

void MainWindow::openCSVFileDialog()
{
    ui->PaginaDos->chooseList();
}

void MainWindow::loadCSV(const QString &fileName)
{
    ui->PaginaDos->loadList(fileName);
}

void MainWindow::updateCertificatePreview()
{
    GeneratePage::Sources sources;
    sources.templateImage = ui->PaginaUno->templateImage().image();
    sources.templatePath = ui->PaginaUno->templateImage().path();
    sources.templateKey = ui->PaginaUno->templateKey();
    // Without a list, the list, roster and choices stay at their defaults, and the preview is
    // asked for with the template alone.
    if (ui->PaginaDos->hasList()) {
        sources.list = ui->PaginaDos->list().table;
        sources.roster = ui->PaginaDos->sharedRoster();
        sources.choices = ui->PaginaDos->choices();
    }
    ui->PaginaTres->showPreview(sources);
}

// Runs when a batch starts. With an empty design it writes nothing and leaves the message to
// showPlacementStatus, which runs once a placement is found.
void MainWindow::showDesignStatus()
{
    // The user's design places every field; the rule line plays no part.
    const CertificateDesign &design = ui->PaginaTres->design();
    if (design.isEmpty())
        return;
    ui->statusBar->showMessage(StatusText::found(PageText::fieldsFromDesign(design.fields.size())),
                               0);
}

void MainWindow::showPlacementStatus(const CertificateRenderer::Placement &placement)
{
    const QRect &rule = placement.rule;
    const QSize size = ui->PaginaTres->recipe().templateImage.size();
    if (rule.isNull() || size.isEmpty())
        return;
    // The second number is the line's height on the page in percent: a line at 1200 in an image
    // 1600 high gives 75. The test for an empty size above keeps this from dividing by zero.
    ui->statusBar->showMessage(StatusText::found(PageText::ruleLineFound(
                                   rule.top(), qRound(100.0 * rule.top() / size.height()))),
                               0);
}

// Starts a batch only when page 3 is idle, the list is not being read and both files are loaded
// and up to date. When the list has changed on disk, it starts a new read and returns; the loaded
// signal then calls this method again, which repeats every check from the top. For that second
// call to get past the first test, the list page must no longer be busy when it emits loaded.
void MainWindow::generateCertificate()
{
    TemplatePage *templatePage = ui->PaginaUno;
    ListPage *listPage = ui->PaginaDos;
    if (ui->PaginaTres->isRunning() || listPage->isBusy())
        return;
    // Each step names only what is missing.
    if (!templatePage->hasTemplate() && !listPage->hasList()) {
        UserMessage::warning(this, PageText::loadBothFirst());
        return;
    }
    if (!templatePage->hasTemplate()) {
        UserMessage::warning(this, PageText::loadTemplateFirst());
        return;
    }
    if (!listPage->hasList()) {
        UserMessage::warning(this, PageText::loadListFirst());
        return;
    }
    // The files may have changed since they were chosen.
    if (!templatePage->refresh())
        return;
    if (!listPage->isCurrent()) {
        // The same list, edited: read again, then the batch.
        setInputsEnabled(false);
        showStatus(PageText::readingList(-1));
        // Drops a wait left by an earlier call or by runCertificateBatch, so that one read cannot
        // start two batches.
        disconnect(batchAfterRead);
        batchAfterRead = connect(
            listPage, &ListPage::loaded, this,
            [this](bool ok) {
                // The inputs are given back before the outcome is looked at, so a failed read does
                // not leave the pages disabled.
                setInputsEnabled(true);
                ui->statusBar->clearMessage();
                if (ok)
                    generateCertificate();
                else
                    UserMessage::error(this, PageText::listNotOpenedForBatch());
            },
            Qt::SingleShotConnection);
        // Called after the connection is made, so that a loaded signal sent during the call itself
        // is not missed.
        listPage->reload();
        return;
    }
    // The table, the choices and the file hashes are gathered together, after both files were
    // checked, so they describe the same state of the list and the template.
    GeneratePage::Inputs inputs;
    inputs.templateImage = templatePage->templateImage().image();
    inputs.templatePath = templatePage->templateImage().path();
    inputs.templateSha256 = templatePage->templateKey();
    inputs.list = listPage->list().table;
    inputs.roster = listPage->sharedRoster();
    inputs.listPath = listPage->list().path;
    // value() gives an empty name when there is no sheet at that index, where at() would be out of
    // range.
    inputs.listSheet = listPage->list().sheets.value(listPage->list().sheet);
    inputs.listSha256 = listPage->list().sha256;
    inputs.listEncoding = listPage->list().encoding;
    inputs.choices = listPage->choices();
    inputs.jpegQuality = QualityPreference::jpegQuality();
    ui->PaginaTres->startBatch(inputs);
}

// Loads both files and generates without a click. The template's result is known at once, and a
// failure there stops before the list is read; the list's result comes with loaded, and a failed
// read starts nothing.
void MainWindow::runCertificateBatch(const QString &csvFile, const QString &templateFile)
{
    if (!ui->PaginaUno->loadTemplate(templateFile))
        return;
    disconnect(batchAfterRead);
    // Connected before loadList and for one signal only: lists loaded later by hand do not start a
    // batch.
    batchAfterRead = connect(
        ui->PaginaDos, &ListPage::loaded, this,
        [this](bool ok) {
            if (ok)
                generateCertificate();
        },
        Qt::SingleShotConnection);
    ui->PaginaDos->loadList(csvFile);
}

// Hands page 4 the recipe and certificates that page 3 holds for this batch besides the record; a
// batch opened from disk by openBatch has the record alone.
void MainWindow::batchFinished(const BatchRecord &record, const QStringList &notes)
{
    ui->PaginaCuatro->showBatch(record, notes, ui->PaginaTres->recipe(),
                                &ui->PaginaTres->certificates());
    showBatchPage(record);
}

void MainWindow::showBatchPage(const BatchRecord &record)
{
    rememberBatch(record);
    navegaPaginaCuatro();
}

// Does nothing while certificates are being made or exported, so the batch on page 4 is not
// replaced under a running job. A record that cannot be read is reported, and the current page and
// the recent batches stay as they were.
void MainWindow::openBatch(const QString &path)
{
    if (ui->PaginaTres->isRunning() || ui->PaginaCuatro->isRunning())
        return;
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(path, &error);
    if (error.isError()) {
        UserMessage::error(this, ReportText::recordRefusal(path, error));
        return;
    }
    ui->PaginaCuatro->showBatch(record);
    showBatchPage(record);
}

// With a.csv, b.png and c.csv, the template is b.png and the list is c.csv. The list is handled
// last, so the window ends on page 2. A batch among the arguments makes the other files be
// ignored.
void MainWindow::openFiles(const QStringList &arguments)
{
    // The last of each kind counts, as a later choice in a file dialog would.
    QString templateFile, listFile, batch;
    for (const QString &argument : arguments) {
        const QString path = LaunchFiles::localPath(argument);
        switch (LaunchFiles::kindOf(path)) {
        case LaunchFiles::Kind::Template:
            templateFile = path;
            break;
        case LaunchFiles::Kind::List:
            listFile = path;
            break;
        case LaunchFiles::Kind::Batch:
            batch = path;
            break;
        }
    }
    if (!batch.isEmpty()) {
        // A batch carries its own template and list.
        openBatch(batch);
        return;
    }
    if (!templateFile.isEmpty()) {
        ui->PaginaUno->loadTemplate(templateFile);
        navegaPaginaUno();
    }
    if (!listFile.isEmpty()) {
        ui->PaginaDos->loadList(listFile);
        navegaPaginaDos();
    }
}

namespace {

const char *const recentBatchesKey = "recentBatches";
constexpr int recentBatchCount = 5;

} // namespace

void MainWindow::rememberBatch(const BatchRecord &record)
{
    // Each entry: the record's path, a tab, and how the menu shows it.
    const QString path = record.filePath();
    // A record without a list path gives an empty name here, and the entry then shows the batch
    // folder's name instead.
    const QString name = QFileInfo(record.list.path).completeBaseName();
    const QString text =
        QStringLiteral("%1 — %2 (%3)")
            .arg(name.isEmpty() ? QFileInfo(record.folder).fileName() : name,
                 QLocale(QLocale::Spanish)
                     .toString(record.made.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm")),
                 QDir::toNativeSeparators(record.folder));
    QStringList entries = QSettings().value(QLatin1String(recentBatchesKey)).toStringList();
    // The path alone identifies an entry, so a batch opened again moves to the front with fresh
    // text instead of appearing twice. A new one added to five makes six, and the loop below drops
    // the last.
    entries.erase(std::remove_if(
                      entries.begin(), entries.end(),
                      [&path](const QString &entry) { return entry.section(u'\t', 0, 0) == path; }),
                  entries.end());
    entries.prepend(path + u'\t' + text);
    while (entries.size() > recentBatchCount)
        entries.removeLast();
    Preferences::store(this, QLatin1String(recentBatchesKey), entries);
    // The menu is filled from the stored settings, not from entries, so this must follow the store
    // above.
    showRecentBatches();
}

void MainWindow::showRecentBatches()
{
    QList<std::pair<QString, QString>> batches;
    const QStringList entries = QSettings().value(QLatin1String(recentBatchesKey)).toStringList();
    for (const QString &entry : entries) {
        // An entry whose file is missing is only left out of the menu, not removed from the
        // settings: it still takes one of the five places and shows again if the file comes back.
        const QString path = entry.section(u'\t', 0, 0);
        // A batch whose folder went is not offered.
        if (QFileInfo(path).isFile())
            batches.append({path, entry.section(u'\t', 1)});
    }
    ui->PaginaUno->setRecentBatches(batches);
}

void MainWindow::createZIP()
{
    ui->PaginaCuatro->createZip();
}
