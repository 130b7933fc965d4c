/*
 * Takes a template image and a CSV list through checking, preview, batch generation and export.
 * The chosen files and name column are kept in members, which the preview and the summary read at
 * once and generateCertificate passes to a batch. A batch and an export are both CertificateJobs
 * run through startJob, showJobProgress and endJob, and runningJob keeps a second one from
 * starting meanwhile. Results arrive by signal: certificateDone collects the written files with
 * their stamps and recipients, and exportCertificates later hands these to the exporter. Each
 * finishing handler calls endJob before it shows a box or changes page.
 */
#include "mainwindow.h"
#include "ui_exportpage.h"
#include "ui_generatepage.h"
#include "ui_listpage.h"
#include "ui_mainwindow.h"
#include "ui_templatepage.h"

#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificaterenderer.h"
#include "qualitypreference.h"
#include "recipientlist.h"
#include "recipienttablemodel.h"
#include "titlelocator.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QUrl>

namespace {

const QString errorTitle = QStringLiteral("Error");
// Shared by page 1's refusal and the batch's TemplateUnreadable outcome, so both report an
// undecodable template in the same words.
const QString notAnImage = QStringLiteral("El archivo seleccionado no es una imagen válida.");

QString sizeRefusal(const QSize &size)
{
    return QStringLiteral("La imagen seleccionada no tiene el tamaño "
                          "correcto.\nDebe ser exactamente 3508 x 2481 "
                          "píxeles.\nLa imagen seleccionada mide %1 x %2 píxeles.")
        .arg(size.width())
        .arg(size.height());
}

// Characters of a column label in the name column choice, and of the first
// name under the table.
constexpr int maxChoiceLabel = 40;
constexpr int maxShownName = 80;
// No column grows wider than this however long its texts.
constexpr int maxColumnWidth = 320;

// "A", "B", ... "Z", "AA": the column as a spreadsheet names it.
QString spreadsheetColumn(int column)
{
    // There is no zero digit in this numbering, hence the n - 1 in both the remainder and the
    // division. Column 25 gives n = 26, remainder 25, "Z", then n = 0 and the loop ends. Column 27
    // gives n = 28, remainder 1, "B", then n = 1, "A", so "AB".
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// The number in the user's locale followed by the singular or plural noun; zero takes the plural.
// The noun may carry a %1 that the caller fills in afterwards, as showListSummary does for the
// column number.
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
    // The cap comes after resizeColumnsToContents, which would otherwise set the wide columns back
    // to their full text width.
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->columnWidth(column) > maxColumnWidth)
            view->setColumnWidth(column, maxColumnWidth);
    }
}

// A modal box with a single Ok button and, unlike QMessageBox's static
// helpers, no default button.
void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // exec() runs its own event loop and returns once the box is closed. Timers and job signals
    // are still delivered meanwhile, so callers must have their state in order before they call
    // this.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// "disco lleno: 3, la carpeta no permite escribir: 1"
QString countsByReason(const QMap<CertificateResult::Reason, int> &counts, const QString &detail)
{
    // The map yields reasons in key order, so the same counts read the same way each time. The
    // detail is attached to SystemError alone, the other reasons being complete without it.
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        QString reason = CertificateResult::reasonText(it.key());
        if (it.key() == CertificateResult::Reason::SystemError && !detail.isEmpty())
            reason += QStringLiteral(" (%1)").arg(detail);
        parts << QStringLiteral("%1: %2").arg(reason).arg(it.value());
    }
    return parts.join(QStringLiteral(", "));
}

// A few names, then how many more: the report has room for a few lines only.
QString shortNameList(const QStringList &names)
{
    // With six names the text shows four and ends in " y 2 más"; with exactly four there is no
    // tail.
    constexpr int shown = 4;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" y %1 más").arg(names.size() - shown);
    return text;
}

// The lines of the page-4 report, and of the error box when nothing was written.
QStringList batchReportLines(const CertificateReport &report)
{
    // The line with written and total is always present; the others appear only when they have
    // something to tell. Skipped lines get an empty detail because report.detail is used for
    // failures to save.
    QStringList lines;
    if (report.outcome == CertificateReport::Outcome::Cancelled)
        lines << QStringLiteral("Generación cancelada.");
    lines
        << QStringLiteral("Certificados escritos: %1 de %2.").arg(report.written).arg(report.total);
    if (report.skippedCount() > 0)
        lines << QStringLiteral("Líneas sin certificado: %1 (%2).")
                     .arg(report.skippedCount())
                     .arg(countsByReason(report.skipped, QString()));
    if (report.failedCount() > 0)
        lines << QStringLiteral("Certificados que no se pudieron guardar: %1 (%2).")
                     .arg(report.failedCount())
                     .arg(countsByReason(report.failed, report.detail));
    return lines;
}

// Callers check failedCount() first, since with no failures this would read as zero copies with
// empty parentheses.
QString exportFailureLine(const CertificateReport &report)
{
    return QStringLiteral("No se pudieron guardar %1 copias (%2).")
        .arg(report.failedCount())
        .arg(countsByReason(report.failed, report.detail));
}

// One line per file the export made beyond the JPEG copies, for the success box.
QStringList extraOutputLines(const CertificateExporter::Options &options,
                             const CertificateExporter::Extras &extras, int written)
{
    QStringList lines;
    // The separate PDFs and the combined one are reported together, because the combined file can
    // fail while the others were written. The two-argument arg() fills both places in one pass, so
    // a percent sign in the error text is not taken for a placeholder.
    if (options.pdf) {
        lines << (extras.combinedPdfWritten
                      ? QStringLiteral("PDF: %1 certificados y %2")
                            .arg(written)
                            .arg(CertificateExporter::combinedPdfName)
                      : QStringLiteral("PDF: %1 certificados; %2 no se pudo guardar (%3)")
                            .arg(written)
                            .arg(CertificateExporter::combinedPdfName, extras.combinedPdfError));
    }
    // A requested archive that was not written gets no line here; finishExport deals with that
    // case before it builds the success text.
    if (options.zip && extras.archiveWritten) {
        lines << QStringLiteral("ZIP: %1 (%2)")
                     .arg(CertificateExporter::archiveName,
                          QLocale().formattedDataSize(extras.archiveSize, 0,
                                                      QLocale::DataSizeTraditionalFormat));
    }
    return lines;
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
    // The size is asked for before read(), so it is known even when decoding fails. A header
    // declaring 20000 x 20000 that cannot be decoded then gets the size refusal, while a file of
    // the accepted size with damaged pixels is reported as not an image.
    const QSize declared = reader.size();
    const QImage image = reader.read();
    const QSize size = image.isNull() ? declared : image.size();
    if (!size.isValid() || (image.isNull() && CertificateRenderer::acceptsTemplateSize(size))) {
        tell(this, QMessageBox::Critical, errorTitle, notAnImage);
        return;
    }
    // Rendering draws the template pixel for pixel onto its canvas.
    if (!CertificateRenderer::acceptsTemplateSize(size)) {
        tell(this, QMessageBox::Critical, errorTitle, sizeRefusal(size));
        return;
    }

    // Members change only after both checks have passed, so a refused or cancelled choice leaves
    // the earlier template in use. The image serves the preview; the batch is given the path and
    // loads the file itself.
    templateImage = image;
    templatePath = fileName;
    loadImage(fileName);
    ui->PaginaUno->form()->FileMessage->setText(QStringLiteral("Plantilla seleccionada: ") +
                                                fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Plantilla seleccionada: ") + fileName, 0);
    updateCertificatePreview();
}

// Fills page 1's preview only, from the file and not from templateImage. Scaling keeps the
// proportions, so one side of the label may stay partly empty.
void MainWindow::loadImage(const QString &fileName)
{
    const QPixmap image(fileName);
    ui->PaginaUno->form()->CertPreview->setPixmap(image.scaled(
        ui->PaginaUno->form()->CertPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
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
        ui->PaginaDos->form()->CSVFileMessage->setText(
            QStringLiteral("Error al abrir el archivo CSV"));
        return;
    }

    // The table is moved from here on and must not be read again; later steps ask the model for
    // it. The window is the model's parent, which is how a later load recognises it as its own to
    // delete.
    auto *model = new RecipientTableModel(std::move(table), this);
    // A column chosen for an earlier list that this one lacks cannot stand.
    if (nameColumn >= model->columnCount())
        nameColumn = RecipientList::automaticColumn;
    // Set before the view gets the model, so the table is first shown and measured with the right
    // name column.
    model->setNameColumn(nameColumn);

    // Fetched before setModel(), after which the view would return the new model. A view does not
    // delete the model it loses, so a replaced one would otherwise live as long as the window.
    QAbstractItemModel *previous = ui->PaginaDos->form()->CSVTable->model();
    ui->PaginaDos->form()->CSVTable->setModel(model);
    sizeColumns(ui->PaginaDos->form()->CSVTable);
    // A list of many lines is a large model; the one it replaces is not kept.
    if (previous && previous->parent() == this)
        previous->deleteLater();

    // Clearing and refilling the box changes its current index, and the first item added becomes
    // current by itself. Without the blocker those passing values would be signalled as if the
    // user had chosen them. It holds until the function returns, so the summary and the preview
    // are refreshed explicitly below.
    const QSignalBlocker quiet(ui->PaginaDos->form()->NameColumnChoice);
    ui->PaginaDos->form()->NameColumnChoice->clear();
    ui->PaginaDos->form()->NameColumnChoice->addItem(QStringLiteral("Automática"),
                                                     RecipientList::automaticColumn);
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString label = model->headerData(column, Qt::Horizontal).toString();
        // The label counts from one while the item data holds the column counted from zero, which
        // chooseNameColumn reads back. Column 2 titled "Nombre" shows as "3 (C): Nombre". The
        // title is cut before simplified() folds line breaks and runs of spaces, so the label
        // stays on one line.
        ui->PaginaDos->form()->NameColumnChoice->addItem(
            QStringLiteral("%1 (%2): %3")
                .arg(column + 1)
                .arg(spreadsheetColumn(column), label.left(maxChoiceLabel).simplified()),
            column);
    }
    // "Automática" takes index 0, so column 2 is at index 3. This relies on automaticColumn being
    // -1, which then lands on index 0.
    ui->PaginaDos->form()->NameColumnChoice->setCurrentIndex(nameColumn + 1);
    showListSummary();

    ui->PaginaDos->form()->CSVFileMessage->setText(QStringLiteral("Archivo seleccionado: ") +
                                                   fileName);
    ui->statusBar->showMessage(
        QStringLiteral("ORVI LIVE V1.0.2025 - Archivo seleccionado: ") + fileName, 0);
    updateCertificatePreview();
}

void MainWindow::updateCertificatePreview()
{
    // The list as the table shows it, read with the chosen name column.
    QString name;
    const auto *model =
        qobject_cast<const RecipientTableModel *>(ui->PaginaDos->form()->CSVTable->model());
    if (!templateImage.isNull() && model) {
        const RecipientList::Table &table = model->table();
        for (qsizetype line = 1; line < table.lineCount() && name.isEmpty(); ++line)
            name = RecipientList::recipientName(table, line, nameColumn);
    }
    // One test covers a missing template, a missing list and a list without names, since in the
    // first two cases the search never ran. Clearing keeps an outdated certificate from staying on
    // the page.
    if (name.isEmpty()) {
        ui->PaginaTres->form()->CertGeneratePreview->clear();
        return;
    }
    // The very renderer the batch uses, so what shows is what prints.
    CertificateRenderer renderer;
    // The position is taken from locateTitleText directly. findTargetTextPosition would give the
    // same point but also write to the status bar, replacing the message about the file just
    // chosen.
    const QImage &certificate =
        renderer.render(templateImage, name, locateTitleText(templateImage.size()).position);
    ui->PaginaTres->form()->CertGeneratePreview->setPixmap(QPixmap::fromImage(
        certificate.scaled(ui->PaginaTres->form()->CertGeneratePreview->contentsRect().size(),
                           Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void MainWindow::chooseNameColumn(int index)
{
    // A combo box reports index -1 when it has no current item, and there is no column to read
    // from that.
    if (index < 0)
        return;
    // nameColumn must be stored first: the model, the summary and the preview are all brought up
    // to date from it.
    nameColumn = ui->PaginaDos->form()->NameColumnChoice->itemData(index).toInt();
    if (auto *model = qobject_cast<RecipientTableModel *>(ui->PaginaDos->form()->CSVTable->model()))
        model->setNameColumn(nameColumn);
    showListSummary();
    updateCertificatePreview();
}

void MainWindow::showListSummary()
{
    const auto *model =
        qobject_cast<const RecipientTableModel *>(ui->PaginaDos->form()->CSVTable->model());
    if (!model) {
        ui->PaginaDos->form()->CSVSummary->clear();
        return;
    }
    const RecipientList::Table &table = model->table();
    // Summarised with the same nameColumn that runCertificateBatch passes on, so the counts
    // describe the batch that would run now.
    const RecipientList::Summary summary = RecipientList::summarize(table, nameColumn);

    QString text = count(summary.certificates, "certificado", "certificados");
    QStringList omitted;
    if (summary.blankNames > 0)
        omitted << count(summary.blankNames, "línea sin nombre", "líneas sin nombre");
    if (summary.shortLines > 0) {
        // The reason depends on how names are read: automatic reading needs six columns, a chosen
        // column needs only itself to exist. With nameColumn 2 and three short lines this gives "3
        // líneas sin la columna 3".
        omitted << (nameColumn < 0 ? count(summary.shortLines, "línea con menos de 6 columnas",
                                           "líneas con menos de 6 columnas")
                                   : count(summary.shortLines, "línea sin la columna %1",
                                           "líneas sin la columna %1")
                                         .arg(nameColumn + 1));
    }
    if (summary.emptyLines > 0)
        omitted << count(summary.emptyLines, "línea vacía", "líneas vacías");
    if (!omitted.isEmpty()) {
        // The last reason is taken off so that it can be joined with " y " and the rest with
        // commas. Two blank names and one short line give "; se omitirán 2 líneas sin nombre y 1
        // línea con menos de 6 columnas".
        const QString last = omitted.takeLast();
        // The verb agrees with the total of omitted lines, not with the number of reasons: one
        // blank name and one empty line make two, so the plural is used.
        const bool one = summary.blankNames + summary.shortLines + summary.emptyLines == 1;
        text += (one ? QStringLiteral("; se omitirá ") : QStringLiteral("; se omitirán ")) +
                (omitted.isEmpty() ? last : omitted.join(QStringLiteral(", ")) + " y " + last);
    }
    text += u'.';
    if (summary.certificates > 0) {
        // Only the displayed copy is cut, with an ellipsis to show it; the name that gets printed
        // is not touched.
        QString first = summary.firstName;
        if (first.size() > maxShownName)
            first = first.left(maxShownName) + QChar(0x2026);
        text += QStringLiteral(" Primer nombre: «%1».").arg(first);
    } else if (table.lineCount() <= 1) {
        text += QStringLiteral(" La lista no tiene líneas después de los títulos.");
    }
    // Zero stands for no unclosed quote. The warning matters because the lines after it were
    // swallowed into one field, and the count of certificates above is then lower than the user
    // expects.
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
    ui->PaginaDos->form()->CSVSummary->setText(text);
}

// Only the pixmap's size is passed on; its pixels play no part in the position.
QPoint MainWindow::findTargetTextPosition(const QPixmap &templatePixmap)
{
    return findTargetTextPosition(templatePixmap.size());
}

// Besides returning the position this writes the debug line and the status bar message, so it is
// meant for the start of a batch and not for every preview refresh.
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
    if (runningJob)
        return;
    if (csvFilePath.isEmpty() || templatePath.isEmpty()) {
        tell(this, QMessageBox::Warning, errorTitle,
             QStringLiteral("Por favor, carga una imagen y un archivo CSV primero."));
        return;
    }
    // certificateDone only adds to these, so results of the previous batch must go before the next
    // one starts. From here the earlier certificates can no longer be exported, even if the new
    // batch is cancelled or fails.
    generatedCertificates.clear();
    certificateStamps.clear();
    namesWithMissingGlyphs.clear();
    certificateRecipients.clear();
    runCertificateBatch(csvFilePath, templatePath);
}

void MainWindow::runCertificateBatch(const QString &csvFile, const QString &templateFile)
{
    CertificateBatch::Options options;
    options.listFile = csvFile;
    options.templateFile = templateFile;
    options.nameColumn = nameColumn;
    options.jpegQuality = QualityPreference::jpegQuality();
    // Kept beyond the batch because the export passes it on as stampedQuality, the quality the
    // stamped files were written with. The preference itself may have changed by then.
    certificateQuality = options.jpegQuality;
    auto *batch = new CertificateBatch(options, this);
    // Recorded at the start, so that the report and openWorkingFolder name the same folder even if
    // the process changes its current directory later.
    workingFolder = QDir::currentPath();

    // The locator's status-bar text and debug line, once per batch.
    connect(batch, &CertificateBatch::templateLoaded, this,
            [this](const QSize &size) { findTargetTextPosition(size); });
    // All handlers are connected before startJob, which ends by starting the job; a signal sent
    // before its connection exists would be lost.
    connect(batch, &CertificateJob::result, this, &MainWindow::certificateDone);
    connect(batch, &CertificateJob::finished, this, &MainWindow::finishCertificateBatch);
    startJob(batch, ui->PaginaTres->form()->GenerateProgress,
             ui->PaginaTres->form()->GenerateProgressText, ui->PaginaTres->form()->CancelGenerate,
             QStringLiteral("certificados"));
}

void MainWindow::certificateDone(const CertificateResult &result)
{
    if (result.status == CertificateResult::Status::Written) {
        generatedCertificates.append(result.fileName);
        // The size and modification time as written are handed to the exporter along with the
        // quality, keyed by the same file name as the list of certificates.
        certificateStamps.insert(result.fileName, {result.size, result.modified});
        if (result.uncoveredCharacter)
            namesWithMissingGlyphs.append(result.name);
        certificateRecipients.insert(result.fileName, result.name);
        qDebug() << "Certificado generado para:" << result.name << "en" << result.fileName;
    } else if (result.status == CertificateResult::Status::Failed) {
        qDebug() << "Error al guardar el certificado para:" << result.name;
        qCWarning(lcCertificates) << result.fileName << CertificateResult::reasonText(result.reason)
                                  << result.detail;
    }
}

void MainWindow::finishCertificateBatch(const CertificateReport &report)
{
    // Comes first because the boxes below block: otherwise the progress bar and the disabled
    // buttons would stay behind them until they are closed.
    endJob();
    // These three outcomes mean the batch never got to its certificates, so the counts are of no
    // interest. Any other outcome, a cancel included, goes on to be judged by what was written.
    switch (report.outcome) {
    case CertificateReport::Outcome::ListUnreadable:
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("No se pudo abrir el archivo CSV."));
        return;
    case CertificateReport::Outcome::TemplateUnreadable:
        qDebug() << "Error al cargar la plantilla de certificado.";
        tell(this, QMessageBox::Critical, errorTitle, notAnImage);
        return;
    case CertificateReport::Outcome::TemplateWrongSize:
        // The same refusal as on page 1: the file changed since it was chosen.
        tell(this, QMessageBox::Critical, errorTitle,
             sizeRefusal(QImageReader(templatePath).size()));
        return;
    default:
        break;
    }

    if (report.written == 0) {
        // Cancelled before anything was written: the user knows why.
        if (report.outcome == CertificateReport::Outcome::Cancelled)
            return;
        // With no recipients at all the list is to blame; with some, every save failed or was
        // skipped and the folder is named. The counts follow in both cases.
        QStringList text;
        if (report.total == 0)
            text << QStringLiteral("La lista no tiene ningún destinatario con nombre.");
        else
            text << QStringLiteral("No se pudo guardar ningún certificado en:\n%1")
                        .arg(QDir::toNativeSeparators(workingFolder));
        text << batchReportLines(report);
        tell(this, QMessageBox::Critical, errorTitle, text.join(u'\n'));
        return;
    }

    // One written certificate is enough to get here. A batch cancelled or failing after 7 of 10
    // still opens page 4, with the report telling what is missing and the 7 ready to export.
    QStringList reportLines = batchReportLines(report);
    if (!namesWithMissingGlyphs.isEmpty()) {
        // Printed, but with a box where no installed font has the character.
        reportLines << QStringLiteral("Nombres con caracteres que ninguna fuente instalada "
                                      "tiene (se imprimen como un cuadro): %1.")
                           .arg(shortNameList(namesWithMissingGlyphs));
    }
    ui->PaginaCuatro->form()->BatchReport->setText(reportLines.join(u'\n'));
    ui->PaginaCuatro->form()->WorkingFolderText->setText(
        QStringLiteral("Carpeta de los certificados: ") + QDir::toNativeSeparators(workingFolder));
    navegaPaginaCuatro();
}

// Asks for a folder and passes on the files of the last batch. Despite the name, an archive is
// made only if ExportZipOption is checked, which exportCertificates reads.
void MainWindow::createZIP()
{
    if (runningJob)
        return;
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
    // Checked again here because the folder dialog runs an event loop between createZIP's own
    // check and this call.
    if (runningJob)
        return;
    if (!QDir(folder).exists()) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("La carpeta seleccionada no existe."));
        return;
    }

    CertificateExporter::Options options;
    options.folder = folder;
    options.files = files;
    // Read once and carried through to finishExport, so the quality named in the success box is
    // the one used even if the preference changes during the export.
    const bool maximizeCompression = QualityPreference::maximizeCompression();
    options.jpegQuality = QualityPreference::jpegQuality(maximizeCompression);
    options.stampedQuality = certificateQuality;
    for (auto it = certificateStamps.cbegin(); it != certificateStamps.cend(); ++it)
        options.stamps.insert(it.key(), {it.value().first, it.value().second});
    options.pdf = ui->PaginaCuatro->form()->ExportPdfOption->isChecked();
    options.zip = ui->PaginaCuatro->form()->ExportZipOption->isChecked();
    options.recipients = certificateRecipients;
    auto *exporter = new CertificateExporter(options, this);
    connect(exporter, &CertificateJob::result, this, [](const CertificateResult &result) {
        if (result.status != CertificateResult::Status::Failed)
            return;
        if (result.reason == CertificateResult::Reason::SourceUnreadable)
            qWarning() << "No se pudo cargar la imagen:" << result.name;
        else
            qWarning() << "No se pudo guardar la imagen:" << result.fileName;
    });
    // The folder and the flag are captured by value, since this runs long after exportCertificates
    // has returned. The exporter is still alive when it emits finished; endJob only schedules its
    // deletion.
    connect(exporter, &CertificateJob::finished, this,
            [this, folder, maximizeCompression, exporter](const CertificateReport &report) {
                finishExport(folder, maximizeCompression, *exporter, report);
            });
    startJob(exporter, ui->PaginaCuatro->form()->ExportProgress,
             ui->PaginaCuatro->form()->ExportProgressText, ui->PaginaCuatro->form()->CancelExport,
             QStringLiteral("imágenes"));
}

void MainWindow::finishExport(const QString &folder, bool maximizeCompression,
                              const CertificateExporter &exporter, const CertificateReport &report)
{
    // Copied before endJob hands the exporter over for deletion, so that nothing below depends on
    // how long it lives.
    const CertificateExporter::Options options = exporter.options();
    const CertificateExporter::Extras extras = exporter.extras();
    endJob();
    if (report.outcome == CertificateReport::Outcome::FolderMissing) {
        tell(this, QMessageBox::Critical, errorTitle,
             QStringLiteral("La carpeta seleccionada no existe."));
        return;
    }

    // The branches are ordered: a cancel is no error and gets only a status message, a missing
    // archive outweighs any count of written images, and only then does a count above zero mean
    // success.
    if (report.outcome == CertificateReport::Outcome::Cancelled) {
        // The archive is only put in place once complete: a cancel leaves none.
        ui->statusBar->showMessage(
            options.zip
                ? QStringLiteral("ORVI LIVE - Exportación cancelada: no se guardó %1")
                      .arg(CertificateExporter::archiveName)
                : QStringLiteral("ORVI LIVE - Exportación cancelada: %1 de %2 imágenes guardadas")
                      .arg(report.written)
                      .arg(report.total),
            0);
    } else if (options.zip && !extras.archiveWritten) {
        // Everything was meant for the archive: without it nothing was saved.
        QString text = QStringLiteral("No se pudo guardar %1 (%2).")
                           .arg(CertificateExporter::archiveName, extras.archiveError);
        if (report.failedCount() > 0)
            text += u'\n' + exportFailureLine(report);
        tell(this, QMessageBox::Critical, errorTitle, text);
    } else if (report.written > 0) {
        // Reached with at least one image saved, so a partial export is also a success; the failed
        // copies are added as a last line.
        QString text = QStringLiteral("Se guardaron %1 imágenes con %2 en:\n%3")
                           .arg(report.written)
                           .arg(maximizeCompression ? QStringLiteral("calidad reducida")
                                                    : QStringLiteral("calidad alta"))
                           .arg(folder);
        const QStringList extraLines = extraOutputLines(options, extras, report.written);
        if (!extraLines.isEmpty())
            text += QStringLiteral("\n\n") + extraLines.join(u'\n');
        if (report.failedCount() > 0)
            text += QStringLiteral("\n\n") + exportFailureLine(report);
        tell(this, QMessageBox::Information, QStringLiteral("Éxito"), text);
        // Turns page 4 to its finished state: the export button gives way to the one for a new
        // batch. The other outcomes skip this, so the export can be tried again.
        ui->PaginaCuatro->form()->SubTitleLabelTxt_5->setText(QStringLiteral("TAREA FINALIZADA"));
        ui->PaginaCuatro->form()->MessageSender->hide();
        ui->PaginaCuatro->form()->MessageSender_2->show();
        ui->PaginaCuatro->form()->cupertinoloader_3->hide();
        ui->PaginaCuatro->form()->ZIPCerts->hide();
        ui->PaginaCuatro->form()->PaginaCuatroNewBatchButton->show();
        ui->statusBar->showMessage(QStringLiteral("ORVI LIVE - Imágenes guardadas correctamente"),
                                   0);
        uncheckTaskButtons();
    } else {
        QString text = QStringLiteral("No se pudo guardar ninguna imagen.");
        if (report.failedCount() > 0)
            text += u'\n' + exportFailureLine(report);
        tell(this, QMessageBox::Critical, errorTitle, text);
    }

    ui->PaginaCuatro->form()->cupertinoloader_3->hide();
    ui->PaginaCuatro->form()->MessageSender->hide();
    uncheckTaskButtons();
}

void MainWindow::startJob(CertificateJob *job, QProgressBar *bar, QLabel *text, QPushButton *cancel,
                          const QString &unit)
{
    // The members are set before the job starts because showJobProgress and endJob work through
    // them without knowing whether a batch or an export is running.
    runningJob = job;
    jobBar = bar;
    jobText = text;
    jobCancel = cancel;
    jobUnit = unit;
    connect(job, &CertificateJob::progress, this, &MainWindow::showJobProgress);
    connect(cancel, &QPushButton::clicked, job, &CertificateJob::cancel);

    // The cancel button is not among the inputs this disables, so the job can still be stopped.
    setInputsEnabled(false);
    // A range of 0 to 0 makes the bar show a busy indicator, for the time until the first progress
    // signal brings the total.
    bar->setRange(0, 0);
    bar->setValue(0);
    text->setText(QStringLiteral("Preparando…"));
    cancel->setEnabled(true);
    for (QWidget *widget : QList<QWidget *>{bar, text, cancel})
        widget->show();
    jobClock.start();
    job->start();
}

void MainWindow::showJobProgress(int done, int total)
{
    jobBar->setRange(0, total);
    jobBar->setValue(done);
    QString text = QStringLiteral("%1 de %2 %3").arg(done).arg(total).arg(jobUnit);
    // No estimate before the first item, which would divide by zero, nor after the last, when
    // nothing is left.
    if (done > 0 && done < total) {
        // Time so far, scaled by items left over items done: 25 of 100 after 10000 ms gives 10000
        // * 75 / 25 = 30000 ms. Multiplying first keeps the precision, and adding 999 rounds up,
        // so 400 ms left reads as 1 s and not 0.
        const qint64 left = jobClock.elapsed() * (total - done) / done;
        text += QStringLiteral(" · faltan unos %1 s").arg((left + 999) / 1000);
    }
    jobText->setText(text);
}

// Needs an earlier startJob, which sets the three widgets hidden here. Both finishing handlers
// call it, whatever the outcome.
void MainWindow::endJob()
{
    if (runningJob) {
        // Cuts only this job's link to the button, which the next job of the same kind will use
        // again. Deletion is deferred because this runs inside the job's own finished signal, and
        // deleting the sender there would pull it from under its own call.
        disconnect(jobCancel, nullptr, runningJob, nullptr);
        runningJob->deleteLater();
        runningJob = nullptr;
    }
    for (QWidget *widget : QList<QWidget *>{jobBar, jobText, jobCancel})
        widget->hide();
    setInputsEnabled(true);
}

void MainWindow::setInputsEnabled(bool enabled)
{
    // The buttons that start a job, change its inputs or leave the page. A new button of that kind
    // belongs in this list; enabling sets them all, whatever their state was before the job.
    for (QPushButton *button :
         {ui->PaginaTres->form()->GenerateCertsClick, ui->PaginaCuatro->form()->ZIPCerts,
          ui->PaginaUno->form()->LoadCertButton, ui->PaginaDos->form()->LoadCSVButton,
          ui->PaginaUno->form()->PaginaUnoNextPageButton,
          ui->PaginaDos->form()->PaginaDosNextPageButton,
          ui->PaginaDos->form()->PaginaDosBackPageButton,
          ui->PaginaTres->form()->PaginaTresBackPageButton,
          ui->PaginaCuatro->form()->PaginaCuatroNewBatchButton})
        button->setEnabled(enabled);
    ui->PaginaCuatro->form()->ExportPdfOption->setEnabled(enabled);
    ui->PaginaCuatro->form()->ExportZipOption->setEnabled(enabled);
}

void MainWindow::openWorkingFolder()
{
    // fromLocalFile keeps characters such as # as part of the path, where parsing the text as a
    // URL would give them a meaning.
    QDesktopServices::openUrl(QUrl::fromLocalFile(workingFolder));
}
