#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificaterenderer.h"
#include "qualitypreference.h"
#include "recipientlist.h"
#include "recipienttablemodel.h"
#include "titlelocator.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTableView>

namespace {

const QString errorTitle = QStringLiteral("Error");

// Characters of a column label in the name column choice, and of the first
// name under the table.
constexpr int maxChoiceLabel = 40;
constexpr int maxShownName = 80;
// No column grows wider than this however long its texts.
constexpr int maxColumnWidth = 320;

// "A", "B", ... "Z", "AA": the column as a spreadsheet names it.
QString spreadsheetColumn(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString count(qsizetype n, const char *one, const char *many)
{
    return QLocale().toString(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

// Sized from the first rows only: a list of a million lines must not be
// measured line by line.
void sizeColumns(QTableView *view)
{
    view->horizontalHeader()->setResizeContentsPrecision(RecipientTableModel::sizingRows);
    view->resizeColumnsToContents();
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->columnWidth(column) > maxColumnWidth)
            view->setColumnWidth(column, maxColumnWidth);
    }
}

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
    // reader's allocation limit, comes back null; the header alone still tells
    // the size of an image too large to decode.
    QImageReader reader(fileName);
    const QSize declared = reader.size();
    const QImage image = reader.read();
    const QSize size = image.isNull() ? declared : image.size();
    if (!size.isValid() || (image.isNull() && CertificateRenderer::acceptsTemplateSize(size))) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("El archivo seleccionado no es una imagen válida."));
        return;
    }
    // Rendering draws the template pixel for pixel onto its canvas.
    if (!CertificateRenderer::acceptsTemplateSize(size)) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("La imagen seleccionada no tiene el tamaño "
                            "correcto.\nDebe ser exactamente 3508 x 2481 "
                            "píxeles.\nLa imagen seleccionada mide %1 x %2 píxeles.")
                 .arg(size.width())
                 .arg(size.height()));
        return;
    }

    templateImage = image;
    templatePath = fileName;
    loadImage(fileName);
    ui->FileMessage->setText(QStringLiteral("Plantilla seleccionada: ") + fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Plantilla seleccionada: ") + fileName, 0);
    updateCertificatePreview();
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
    RecipientList::Table table;
    if (!RecipientList::read(fileName, table)) {
        ui->CSVFileMessage->setText(QStringLiteral("Error al abrir el archivo CSV"));
        return;
    }

    auto *model = new RecipientTableModel(std::move(table), this);
    // A column chosen for an earlier list that this one lacks cannot stand.
    if (nameColumn >= model->columnCount())
        nameColumn = RecipientList::automaticColumn;
    model->setNameColumn(nameColumn);

    QAbstractItemModel *previous = ui->CSVTable->model();
    ui->CSVTable->setModel(model);
    sizeColumns(ui->CSVTable);
    // A list of many lines is a large model; the one it replaces is not kept.
    if (previous && previous->parent() == this)
        previous->deleteLater();

    const QSignalBlocker quiet(ui->NameColumnChoice);
    ui->NameColumnChoice->clear();
    ui->NameColumnChoice->addItem(QStringLiteral("Automática"), RecipientList::automaticColumn);
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString label = model->headerData(column, Qt::Horizontal).toString();
        ui->NameColumnChoice->addItem(
            QStringLiteral("%1 (%2): %3")
                .arg(column + 1)
                .arg(spreadsheetColumn(column), label.left(maxChoiceLabel).simplified()),
            column);
    }
    ui->NameColumnChoice->setCurrentIndex(nameColumn + 1);
    showListSummary();

    ui->CSVFileMessage->setText(QStringLiteral("Archivo seleccionado: ") + fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Archivo seleccionado: ") + fileName, 0);
    updateCertificatePreview();
}

void MainWindow::updateCertificatePreview()
{
    // The list as the table shows it, read with the chosen name column.
    QString name;
    const auto *model = qobject_cast<const RecipientTableModel *>(ui->CSVTable->model());
    if (!templateImage.isNull() && model) {
        const RecipientList::Table &table = model->table();
        for (qsizetype line = 1; line < table.lineCount() && name.isEmpty(); ++line)
            name = RecipientList::recipientName(table, line, nameColumn);
    }
    if (name.isEmpty()) {
        ui->CertGeneratePreview->clear();
        return;
    }
    // The very renderer the batch uses, so what shows is what prints.
    CertificateRenderer renderer;
    const QImage &certificate =
        renderer.render(templateImage, name, locateTitleText(templateImage.size()).position);
    ui->CertGeneratePreview->setPixmap(
        QPixmap::fromImage(certificate.scaled(ui->CertGeneratePreview->contentsRect().size(),
                                              Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void MainWindow::chooseNameColumn(int index)
{
    if (index < 0)
        return;
    nameColumn = ui->NameColumnChoice->itemData(index).toInt();
    if (auto *model = qobject_cast<RecipientTableModel *>(ui->CSVTable->model()))
        model->setNameColumn(nameColumn);
    showListSummary();
    updateCertificatePreview();
}

void MainWindow::showListSummary()
{
    const auto *model = qobject_cast<const RecipientTableModel *>(ui->CSVTable->model());
    if (!model) {
        ui->CSVSummary->clear();
        return;
    }
    const RecipientList::Table &table = model->table();
    const RecipientList::Summary summary = RecipientList::summarize(table, nameColumn);

    QString text = count(summary.certificates, "certificado", "certificados");
    QStringList omitted;
    if (summary.blankNames > 0)
        omitted << count(summary.blankNames, "línea sin nombre", "líneas sin nombre");
    if (summary.shortLines > 0) {
        omitted << (nameColumn < 0 ? count(summary.shortLines, "línea con menos de 6 columnas",
                                           "líneas con menos de 6 columnas")
                                   : count(summary.shortLines, "línea sin la columna %1",
                                           "líneas sin la columna %1")
                                         .arg(nameColumn + 1));
    }
    if (summary.emptyLines > 0)
        omitted << count(summary.emptyLines, "línea vacía", "líneas vacías");
    if (!omitted.isEmpty()) {
        const QString last = omitted.takeLast();
        const bool one = summary.blankNames + summary.shortLines + summary.emptyLines == 1;
        text += (one ? QStringLiteral("; se omitirá ") : QStringLiteral("; se omitirán ")) +
                (omitted.isEmpty() ? last : omitted.join(QStringLiteral(", ")) + " y " + last);
    }
    text += u'.';
    if (summary.certificates > 0) {
        QString first = summary.firstName;
        if (first.size() > maxShownName)
            first = first.left(maxShownName) + QChar(0x2026);
        text += QStringLiteral(" Primer nombre: «%1».").arg(first);
    } else if (table.lineCount() <= 1) {
        text += QStringLiteral(" La lista no tiene líneas después de los títulos.");
    }
    if (table.unclosedQuoteLine() > 0) {
        text += QStringLiteral("\nLas comillas que se abren en la línea %1 no se cierran: "
                               "todo lo que sigue quedó en ese campo.")
                    .arg(table.unclosedQuoteLine());
    }
    if (model->hiddenColumns() > 0) {
        text += QStringLiteral("\nLa lista tiene %1 columnas; se muestran y pueden elegirse "
                               "las primeras %2.")
                    .arg(QLocale().toString(table.widestLine()))
                    .arg(RecipientTableModel::maxColumns);
    }
    ui->CSVSummary->setText(text);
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
    batch.setJpegQuality(QualityPreference::jpegQuality());
    if (!batch.run(csvFile, templateFile, nameColumn)) {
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
    const bool maximizeCompression = QualityPreference::maximizeCompression();
    exporter.setJpegQuality(QualityPreference::jpegQuality(maximizeCompression));
    const int written = exporter.run(folder, files);

    if (written > 0) {
        tell(this, QMessageBox::Information, QStringLiteral("Éxito"),
             QStringLiteral("Se guardaron %1 imágenes con %2 en:\n%3")
                 .arg(written)
                 .arg(maximizeCompression ? QStringLiteral("calidad reducida")
                                          : QStringLiteral("calidad alta"))
                 .arg(folder));
        ui->SubTitleLabelTxt_5->setText(QStringLiteral("TAREA FINALIZADA"));
        ui->MessageSender->hide();
        ui->MessageSender_2->show();
        ui->cupertinoloader_3->hide();
        ui->ZIPCerts->hide();
        ui->PaginaCuatroNewBatchButton->show();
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
