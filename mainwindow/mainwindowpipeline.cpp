#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "certificatebatch.h"
#include "certificateexporter.h"
#include "recipientlist.h"
#include "titlelocator.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardItemModel>

namespace {

const QString errorTitle = QStringLiteral("Error");

// A modal box with a single Ok button and, unlike QMessageBox's static
// helpers, no default button.
void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void MainWindow::openFileDialog()
{
    const QString fileName =
        QFileDialog::getOpenFileName(this, tr("Seleccionar Certificado"), QString(),
                                     tr("Archivos de imagen (*.jpg *.jpeg *.png)"));
    if (fileName.isEmpty())
        return;

    // An undecodable file, or one whose header asks for more than the image
    // reader's allocation limit, comes back null and fails the same test.
    const QPixmap image(fileName);
    // Rendering draws the template pixel for pixel onto its canvas.
    if (image.width() != CertificateRenderer::canvasWidth ||
        image.height() != CertificateRenderer::canvasHeight) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("La imagen seleccionada no tiene el tamaño "
                            "correcto.\nDebe ser exactamente 3508 x 2481 "
                            "píxeles."));
        return;
    }

    templatePath = fileName;
    loadImage(fileName);
    ui->FileMessage->setText(QStringLiteral("Plantilla seleccionada: ") + fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Plantilla seleccionada: ") + fileName, 0);
}

void MainWindow::loadImage(const QString &fileName)
{
    const QPixmap image(fileName);
    ui->CertPreview->setPixmap(
        image.scaled(ui->CertPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void MainWindow::openCSVFileDialog()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Seleccionar archivo CSV"),
                                                          QString(), tr("Archivos CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    csvFilePath = fileName;
    loadCSV(fileName);
}

void MainWindow::loadCSV(const QString &fileName)
{
    QList<QStringList> lines;
    if (!RecipientList::read(fileName, lines)) {
        ui->CSVFileMessage->setText(QStringLiteral("Error al abrir el archivo CSV"));
        return;
    }

    QAbstractItemModel *previous = ui->CSVTable->model();
    ui->CSVTable->setModel(RecipientList::buildModel(lines, this));
    ui->CSVTable->resizeColumnsToContents();
    // A list of many lines is a large model; the one it replaces is not kept.
    if (previous && previous->parent() == this)
        previous->deleteLater();

    ui->CSVFileMessage->setText(QStringLiteral("Archivo seleccionado: ") + fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Archivo seleccionado: ") + fileName, 0);
}

QPoint MainWindow::findTargetTextPosition(const QPixmap &templatePixmap)
{
    return findTargetTextPosition(templatePixmap.size());
}

QPoint MainWindow::findTargetTextPosition(const QSize &templateSize)
{
    const TitleLocation found = locateTitleText(templateSize);
    qDebug() << "Texto detectado:" << found.keyword << "en posición aproximada ("
             << found.position.x() << ", " << found.position.y() << ")";
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V.1.0.2025 - Texto detectado: ") + found.keyword, 0);
    return found.position;
}

void MainWindow::generateCertificate()
{
    if (csvFilePath.isEmpty() || templatePath.isEmpty()) {
        tell(this, QMessageBox::Warning, errorTitle,
             QStringLiteral("Por favor, carga una imagen y un archivo CSV primero."));
        return;
    }
    generatedCertificates.clear();
    runCertificateBatch(csvFilePath, templatePath);
}

void MainWindow::runCertificateBatch(const QString &csvFile, const QString &templateFile)
{
    CertificateBatch::Hooks hooks;
    hooks.locate = [this](const QSize &templateSize) {
        return findTargetTextPosition(templateSize);
    };
    hooks.templateLoadFailed = [] { qDebug() << "Error al cargar la plantilla de certificado."; };
    hooks.saved = [this](const QString &name, const QString &fileName) {
        generatedCertificates.append(fileName);
        qDebug() << "Certificado generado para:" << name << "en" << fileName;
    };
    hooks.saveFailed = [](const QString &name) {
        qDebug() << "Error al guardar el certificado para:" << name;
    };

    CertificateBatch batch(hooks);
    if (!batch.run(csvFile, templateFile)) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("No se pudo abrir el archivo CSV."));
        return;
    }
    navegaPaginaCuatro();
}

void MainWindow::createZIP()
{
    if (generatedCertificates.isEmpty()) {
        tell(this, QMessageBox::Warning, errorTitle,
             QStringLiteral("No hay certificados generados para guardar."));
        return;
    }
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Seleccionar carpeta para guardar certificados"),
                                          QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    exportCertificates(folder, generatedCertificates);
}

void MainWindow::exportCertificates(const QString &folder, const QStringList &files)
{
    if (!QDir(folder).exists()) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("La carpeta seleccionada no existe."));
        return;
    }

    CertificateExporter exporter(
        {[](const QString &file) { qWarning() << "No se pudo cargar la imagen:" << file; },
         [](const QString &destination) {
             qWarning() << "No se pudo guardar la imagen:" << destination;
         }});
    const int written = exporter.run(folder, files);

    if (written > 0) {
        tell(this, QMessageBox::Information, QStringLiteral("Éxito"),
             QStringLiteral("Se guardaron %1 imágenes con calidad reducida en:\n%2")
                 .arg(written)
                 .arg(folder));
        ui->SubTitleLabelTxt_5->setText(QStringLiteral("TAREA FINALIZADA"));
        ui->MessageSender->hide();
        ui->MessageSender_2->show();
        ui->cupertinoloader_3->hide();
        ui->ZIPCerts->hide();
        ui->statusBar->showMessage(QStringLiteral("ORVI LIVE - Imágenes guardadas correctamente"),
                                   0);
        uncheckTaskButtons();
    } else {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("No se pudo guardar ninguna imagen."));
    }

    ui->cupertinoloader_3->hide();
    ui->MessageSender->hide();
    uncheckTaskButtons();
}
