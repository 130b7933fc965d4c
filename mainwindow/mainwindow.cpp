#include "mainwindow.h"
#include "ui_exportpage.h"
#include "ui_generatepage.h"
#include "ui_listpage.h"
#include "ui_mainwindow.h"
#include "ui_templatepage.h"

#include "buttonpulse.h"
#include "certificatejob.h"
#include "dateheader.h"
#include "qualitypreference.h"
#include "taskbarflash.h"
#include "templatehelper.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {

const char ActivityMovie[] = ":/Imageres/cupertino_activity.gif";

// Decoding the large spinner for every frame would cost an idle window a good
// share of a core. Frames are therefore decoded once at the size the label
// shows and kept, and a spinner that cannot be seen is paused.
class ActivityMovieThrottle : public QObject
{
public:
    ActivityMovieThrottle(QMovie *movie, QLabel *label) : QObject(label), movie(movie)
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
        return QObject::eventFilter(watched, event);
    }

private:
    QMovie *movie;
};

QMovie *startActivityMovie(QLabel *label)
{
    auto *movie = new QMovie(QString::fromLatin1(ActivityMovie), QByteArray(), label);
    movie->setCacheMode(QMovie::CacheAll);
    movie->setScaledSize(label->contentsRect().size());
    label->setMovie(movie);
    movie->start();
    if (!label->isVisible())
        movie->setPaused(true);
    new ActivityMovieThrottle(movie, label);
    return movie;
}

// The animation belongs to the widget it moves and goes once it has ended.
QPropertyAnimation *slideGeometry(QWidget *target, const QRect &end, int durationMs)
{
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

MainWindow::MainWindow(QWidget *parent, std::chrono::milliseconds revealDelay)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    loadTutorialSetting();

    startActivityMovie(ui->cupertinostart);
    ui->PaginaCuatro->form()->MessageSender_2->hide();

    auto *revealTimer = new QTimer(this);
    revealTimer->setSingleShot(true);
    connect(revealTimer, &QTimer::timeout, this, &MainWindow::startAnimations);
    revealTimer->start(revealDelay);

    setFixedSize(width(), height());
    setFocusPolicy(Qt::NoFocus);

    const QLocale mexicanSpanish(QLocale::Spanish, QLocale::Mexico);
    QLocale::setDefault(mexicanSpanish);
    const QDate today = QDate::currentDate();
    ui->LabelDayTxt->setText(dayHeaderText(today, mexicanSpanish));
    ui->LabelDayMonthTxt->setText(dayMonthHeaderText(today, mexicanSpanish));

    startActivityMovie(ui->PaginaCuatro->form()->cupertinoloader_3);

    connect(ui->PaginaUno->form()->LoadCertButton, &QPushButton::clicked, this,
            &MainWindow::openFileDialog);
    connect(ui->PaginaDos->form()->LoadCSVButton, &QPushButton::clicked, this,
            &MainWindow::openCSVFileDialog);
    connect(ui->PaginaDos->form()->NameColumnChoice, &QComboBox::currentIndexChanged, this,
            &MainWindow::chooseNameColumn);

    ui->PaginaCuatro->form()->cupertinoloader_3->show();
    ui->PaginaCuatro->form()->MessageSender->show();
    ui->PaginaUno->show();
    ui->PaginaDos->hide();
    ui->PaginaTres->hide();
    ui->PaginaCuatro->hide();

    for (QPushButton *task :
         {ui->LoadImageTask, ui->LoadFileTask, ui->MessageTask, ui->MailTask, ui->FinishedTask})
        task->setCheckable(true);

    connect(ui->PaginaTres->form()->GenerateCertsClick, &QPushButton::clicked, this,
            [this] { generateCertificate(); });
    connect(ui->PaginaCuatro->form()->ZIPCerts, &QPushButton::clicked, this,
            [this] { createZIP(); });
    connect(ui->PaginaUno->form()->PaginaUnoNextPageButton, &QPushButton::clicked, this,
            &MainWindow::navegaPaginaDos);
    connect(ui->PaginaDos->form()->PaginaDosBackPageButton, &QPushButton::clicked, this,
            &MainWindow::navegaPaginaUno);
    connect(ui->PaginaDos->form()->PaginaDosNextPageButton, &QPushButton::clicked, this,
            &MainWindow::navegaPaginaTres);
    connect(ui->PaginaTres->form()->PaginaTresBackPageButton, &QPushButton::clicked, this,
            &MainWindow::navegaPaginaDos);
    connect(ui->PaginaCuatro->form()->PaginaCuatroNewBatchButton, &QPushButton::clicked, this,
            &MainWindow::startNewBatch);
    ui->PaginaCuatro->form()->PaginaCuatroNewBatchButton->hide();
    connect(ui->SettingsPBtn, &QPushButton::clicked, this, &MainWindow::openSettings);
    connect(ui->CloseSettings, &QPushButton::clicked, this, &MainWindow::closeSettings);
    connect(ui->CloseTutorial, &QPushButton::clicked, this, &MainWindow::closeTutorial);

    ui->CompressFiles->setChecked(QualityPreference::maximizeCompression());
    connect(ui->CompressFiles, &QCheckBox::toggled, this,
            [](bool checked) { QualityPreference::setMaximizeCompression(checked); });
    // The extra export formats stay off until the user asks for them, and are
    // then remembered.
    const std::pair<QCheckBox *, QString> exportOptions[] = {
        {ui->PaginaCuatro->form()->ExportPdfOption, QStringLiteral("exportPdf")},
        {ui->PaginaCuatro->form()->ExportZipOption, QStringLiteral("exportZip")}};
    for (const auto &[option, key] : exportOptions) {
        QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
        option->setChecked(settings.value(key, false).toBool());
        connect(option, &QCheckBox::toggled, this, [key = key](bool checked) {
            QSettings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"))
                .setValue(key, checked);
        });
    }
    // The notice that the window may stop responding no longer holds: while a
    // batch runs, its place shows the progress.
    ui->PaginaTres->form()->LOG->hide();
    for (QWidget *idle : QList<QWidget *>{
             ui->PaginaTres->form()->GenerateProgress, ui->PaginaTres->form()->GenerateProgressText,
             ui->PaginaTres->form()->CancelGenerate, ui->PaginaCuatro->form()->ExportProgress,
             ui->PaginaCuatro->form()->ExportProgressText, ui->PaginaCuatro->form()->CancelExport})
        idle->hide();
    connect(ui->PaginaCuatro->form()->OpenWorkingFolder, &QPushButton::clicked, this,
            [this] { openWorkingFolder(); });

    helpTemplateAnimation = startButtonPulse(ui->PaginaUno->form()->HelpTemplate);
    connect(ui->PaginaUno->form()->HelpTemplate, &QPushButton::clicked, this,
            &MainWindow::openTemplate);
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

void MainWindow::navegaPaginaCuatro()
{
    ui->statusBar->showMessage(QStringLiteral("Certificados listos para generar"), 0);
    showWizardPage(ui->PaginaCuatro, ui->MailTask);
}

void MainWindow::restoreWindow()
{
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
    confirmation.setText(QStringLiteral(
        "\n¿Estás seguro de que deseas cerrar el programa?\nPerderás los datos ingresados."));
    confirmation.setWindowTitle(QStringLiteral("Salir del programa"));
    confirmation.setStyleSheet(QStringLiteral(
        "QPushButton {background-color: #FFFFFF;border: 1px solid #bfbfbf;color: black;"
        "border-radius: 5px;padding: 5px;}QPushButton:hover {border: 1px solid #bfbfbf;"
        "background-color: #b9b8b8;}"));
    QPushButton *accept = confirmation.addButton(tr("Aceptar"), QMessageBox::YesRole);
    confirmation.addButton(tr("Cancelar"), QMessageBox::NoRole);
    confirmation.setDefaultButton(accept);
    confirmation.exec();

    if (confirmation.clickedButton() != accept) {
        event->ignore();
        return;
    }
    // The certificates in progress are finished and put in place; no other
    // one is started.
    if (runningJob) {
        runningJob->cancel();
        runningJob->waitForWorkers();
    }
    event->accept();
    // Exit means exit: no example window may keep the program running.
    for (const QPointer<TemplateHelper> &helper : std::as_const(templateHelpers)) {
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

    slideGeometry(ui->LoadFileTask, QRect(9, 195, 220, 30), 200);
    slideGeometry(ui->MessageTask, QRect(9, 230, 220, 30), 200);
    slideGeometry(ui->MailTask, QRect(9, 265, 220, 30), 200);
    slideGeometry(ui->FinishedTask, QRect(9, 300, 220, 30), 200);
}

void MainWindow::openSettings()
{
    slideSettingsPanel(QRect(240, 0, 960, 700));
}

void MainWindow::closeSettings()
{
    slideSettingsPanel(QRect(1200, 0, 960, 700));
}

void MainWindow::loadTutorialSetting()
{
    QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    if (settings.value(dontShowTutorialKey(), QVariant(false)).toBool())
        ui->WelcomeAssistant->setVisible(false);
}

void MainWindow::saveTutorialSetting()
{
    QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    settings.setValue(dontShowTutorialKey(), ui->DontShowTutorial->isChecked());
}

void MainWindow::closeTutorial()
{
    saveTutorialSetting();
    ui->WelcomeAssistant->hide();
}

void MainWindow::openTemplate()
{
    helpTemplateAnimation->stop();
    auto *helper = new TemplateHelper();
    // Only the main window decides when the program ends.
    helper->setAttribute(Qt::WA_QuitOnClose, false);
    templateHelpers.removeAll(nullptr);
    templateHelpers.append(helper);
    helper->show();
}

void MainWindow::slideSettingsPanel(const QRect &end)
{
    // A slide still running goes on to its end, so that closing the panel
    // while it slides in still leaves it closed: the later one ends last.
    settingsAnimation = slideGeometry(ui->SettingsPanel, end, 225);
}

void MainWindow::startNewBatch()
{
    templatePath.clear();
    templateImage = QImage();
    csvFilePath.clear();
    generatedCertificates.clear();

    ui->PaginaUno->form()->CertPreview->clear();
    ui->PaginaUno->form()->FileMessage->setText(QStringLiteral("Ningún archivo seleccionado"));
    QAbstractItemModel *list = ui->PaginaDos->form()->CSVTable->model();
    ui->PaginaDos->form()->CSVTable->setModel(nullptr);
    if (list && list->parent() == this)
        list->deleteLater();
    ui->PaginaDos->form()->CSVFileMessage->setText(QStringLiteral("Ningún archivo seleccionado"));
    showListSummary();
    updateCertificatePreview();

    // Page 4 as it was before the export.
    ui->PaginaCuatro->form()->SubTitleLabelTxt_5->setText(QStringLiteral("UNIFICAR Y DESCARGAR"));
    ui->PaginaCuatro->form()->ZIPCerts->show();
    ui->PaginaCuatro->form()->MessageSender->show();
    ui->PaginaCuatro->form()->cupertinoloader_3->show();
    ui->PaginaCuatro->form()->MessageSender_2->hide();
    ui->PaginaCuatro->form()->PaginaCuatroNewBatchButton->hide();

    ui->statusBar->clearMessage();
    navegaPaginaUno();
}
