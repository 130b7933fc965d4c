#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

class QCloseEvent;
class QPixmap;
class QPropertyAnimation;
class QPushButton;
class QSize;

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
    explicit MainWindow(QWidget *parent = nullptr);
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
    void restoreWindow();

private:
    void showWizardPage(QWidget *page, QPushButton *task);
    void showListSummary();

    Ui::MainWindow *ui;
    QString csvFilePath;
    QString templatePath;
    // The accepted template, decoded once for the preview.
    QImage templateImage;
    QStringList generatedCertificates;
    // Which field holds the name to print, kept until the program closes: -1
    // is automatic, otherwise a column counted from 0.
    int nameColumn = -1;
    QPropertyAnimation *settingsAnimation = nullptr;
    QPropertyAnimation *helpTemplateAnimation = nullptr;
};

#endif // MAINWINDOW_H
