#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>

class CertificateExporter;
class CertificateJob;
struct CertificateReport;
struct CertificateResult;
class QCloseEvent;
class QLabel;
class QPixmap;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QSize;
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
    // revealDelay: how long after construction the side bar fans out its task column.
    explicit MainWindow(QWidget *parent = nullptr,
                        std::chrono::milliseconds revealDelay = std::chrono::seconds(10));
    ~MainWindow() override;

    void uncheckTaskButtons();
    void flashTaskbarIcon();
    QPoint findTargetTextPosition(const QPixmap &templatePixmap);
    // The same, for a template known only by its size (a batch decodes images).
    QPoint findTargetTextPosition(const QSize &templateSize);
    void runCertificateBatch(const QString &csvFile, const QString &templateFile);
    void exportCertificates(const QString &folder, const QStringList &files);
    // The first recipient's certificate on the generation page; call it
    // whenever the template, the list or the way names are read changes.
    void updateCertificatePreview();
    // Back to page 1 with no template, list or results, as after a fresh start.
    void startNewBatch();

public slots:
    void restoreWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void openFileDialog();
    void loadImage(const QString &fileName);
    void navegaPaginaUno();
    void navegaPaginaDos();
    void navegaPaginaTres();
    void navegaPaginaCuatro();
    void openCSVFileDialog();
    void loadCSV(const QString &fileName);
    void chooseNameColumn(int index);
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
    void showListSummary();
    void slideSettingsPanel(const QRect &end);

    // A batch or an export runs on the pipeline's workers; the window shows its
    // progress and keeps the inputs that would start another one disabled.
    void startJob(CertificateJob *job, QProgressBar *bar, QLabel *text, QPushButton *cancel,
                  const QString &unit);
    void endJob();
    void setInputsEnabled(bool enabled);
    void showJobProgress(int done, int total);
    void certificateDone(const CertificateResult &result);
    void finishCertificateBatch(const CertificateReport &report);
    void finishExport(const QString &folder, bool maximizeCompression,
                      const CertificateExporter &exporter, const CertificateReport &report);
    void openWorkingFolder();

    Ui::MainWindow *ui;
    QString csvFilePath;
    QString templatePath;
    // The accepted template, decoded once for the preview.
    QImage templateImage;
    QStringList generatedCertificates;
    // Which field holds the name to print, kept until the program closes: -1
    // is automatic, otherwise a column counted from 0.
    int nameColumn = -1;
    // Size and modification time of each certificate right after the batch
    // wrote it: the export copies a file byte for byte while they still hold.
    QHash<QString, QPair<qint64, QDateTime>> certificateStamps;
    // Recipients of the latest batch whose names print with a missing glyph.
    QStringList namesWithMissingGlyphs;
    // Whose certificate each file is: the title of its PDF.
    QHash<QString, QString> certificateRecipients;
    // The JPEG quality they were written with.
    int certificateQuality = -1;
    // The folder the certificates went to, named on page 4.
    QString workingFolder;
    CertificateJob *runningJob = nullptr;
    QProgressBar *jobBar = nullptr;
    QLabel *jobText = nullptr;
    QPushButton *jobCancel = nullptr;
    QString jobUnit;
    QElapsedTimer jobClock;
    // The latest slide; it deletes itself when it ends.
    QPointer<QPropertyAnimation> settingsAnimation;
    QPropertyAnimation *helpTemplateAnimation = nullptr;
    // Open example-template windows; they close with this window.
    QList<QPointer<TemplateHelper>> templateHelpers;
};

#endif // MAINWINDOW_H
