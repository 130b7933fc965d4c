#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "batchcontroller.h"
#include "batchrecord.h"
#include "certificaterenderer.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>

class InstitutionSigning;
class QCloseEvent;
class QPropertyAnimation;
class QPushButton;
class SigningSection;
class TemplateHelper;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

// The wizard: template, recipient list, generation, export.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // revealDelay: how long after construction the side bar fans out its task
    // column. makeJob: what makes each batch's job; empty, the engine's own.
    explicit MainWindow(QWidget *parent = nullptr,
                        std::chrono::milliseconds revealDelay = std::chrono::seconds(10),
                        BatchController::JobFactory makeJob = {});
    ~MainWindow() override;

    void uncheckTaskButtons();
    void flashTaskbarIcon();
    // Loads both files as pages 1 and 2 do, then, once the list is read,
    // runs the batch of page 3.
    void runCertificateBatch(const QString &csvFile, const QString &templateFile);
    // The first recipient's certificate on the generation page; call it
    // whenever the template, the list or the way names are read changes.
    void updateCertificatePreview();
    // Back to page 1 with no template, list or results, as after a fresh start.
    void startNewBatch();
    // A batch made before, by its folder or its Lote.json: straight to page 4.
    void openBatch(const QString &path);
    // Files the program was started with (see LaunchFiles): a template is
    // taken by page 1, a list by page 2, a batch's folder by page 4; the
    // window then shows the page of the last kind of step given (page 2 when
    // a list came, with or without a template).
    void openFiles(const QStringList &arguments);

public slots:
    void restoreWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private slots:
    void openFileDialog();
    void navegaPaginaUno();
    void navegaPaginaDos();
    void navegaPaginaTres();
    void navegaPaginaCuatro();
    void openCSVFileDialog();
    void loadCSV(const QString &fileName);
    void startAnimations();
    void generateCertificate();
    void createZIP();
    void openSettings();
    void closeSettings();
    void closeTutorial();
    void saveTutorialSetting();
    void loadTutorialSetting();
    void openTemplate();

private:
    void showWizardPage(QWidget *page, QPushButton *task);
    void slideSettingsPanel(const QRect &end);
    // Tab order, names for screen readers, and the keys that lead on.
    void setUpKeyboard();
    void showStatus(const QString &text);
    // What places the fields of the batch just started: the design, when the
    // template has one.
    void showDesignStatus();
    // Where the batch found the rule line for the name, when it did.
    void showPlacementStatus(const CertificateRenderer::Placement &placement);
    // A batch or an export runs on the pipeline's workers; meanwhile nothing
    // that would start another one or leave the page can be pressed.
    void setInputsEnabled(bool enabled);
    void batchFinished(const BatchRecord &record, const QStringList &notes);
    // Page 4 holds `record`: the pipeline members follow, and page 1 offers it again.
    void showBatchPage(const BatchRecord &record);
    // The latest batches, for page 1's menu.
    void rememberBatch(const BatchRecord &record);
    void showRecentBatches();

    Ui::MainWindow *ui;
    QPropertyAnimation *helpTemplateAnimation = nullptr;
    InstitutionSigning *signing = nullptr;
    SigningSection *signingSection = nullptr;
    // Open example-template windows; they close with this window.
    QList<QPointer<TemplateHelper>> templateHelpers;
    // The batch asked for, waiting for the list to be read (again).
    QMetaObject::Connection batchAfterRead;
};

#endif // MAINWINDOW_H
