#include "exportpage.h"
#include "ui_exportpage.h"

#include "certificateexporter.h"
#include "certificatejob.h"
#include "jobprogressview.h"
#include "preferences.h"
#include "qualitypreference.h"
#include "reporttext.h"
#include "senddialog.h"
#include "usermessage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QUrl>

ExportPage::ExportPage(QWidget *parent) : QWidget(parent), ui(new Ui::ExportPage)
{
    ui->setupUi(this);
    m_progress = new JobProgressView(ui->ExportProgress, ui->ExportProgressText, ui->CancelExport,
                                     QStringLiteral("imágenes"), this);
    connect(m_progress, &JobProgressView::busyChanged, this, &ExportPage::busyChanged);
    connect(ui->OpenWorkingFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_certificates.folder)); });
    m_sendButton = new QPushButton(QStringLiteral("Enviar por correo"), this);
    m_sendButton->setObjectName(QStringLiteral("SendByMail"));
    m_sendButton->setGeometry(ui->OpenWorkingFolder->geometry().translated(0, 32));
    m_sendButton->setFont(ui->OpenWorkingFolder->font());
    m_sendButton->setStyleSheet(ui->OpenWorkingFolder->styleSheet());
    // The extra export formats stay off until the user asks for them, and are
    // then remembered.
    const std::pair<QCheckBox *, QString> options[] = {
        {ui->ExportPdfOption, QStringLiteral("exportPdf")},
        {ui->ExportZipOption, QStringLiteral("exportZip")}};
    for (const auto &[option, key] : options) {
        option->setChecked(QSettings().value(key, false).toBool());
        connect(option, &QCheckBox::toggled, this,
                [this, key = key](bool checked) { Preferences::store(window(), key, checked); });
    }
    reset();
}

ExportPage::~ExportPage()
{
    delete m_progress;
    delete ui;
}

QPushButton *ExportPage::exportButton() const
{
    return ui->ZIPCerts;
}

QLabel *ExportPage::activityLabel() const
{
    return ui->cupertinoloader_3;
}

QPushButton *ExportPage::backButton() const
{
    return ui->PaginaCuatroBackPageButton;
}

QPushButton *ExportPage::newBatchButton() const
{
    return ui->PaginaCuatroNewBatchButton;
}

void ExportPage::showBatch(const CertificateSet &certificates, const QStringList &reportLines,
                           std::optional<CertificateBatch::Options> recipe)
{
    m_certificates = certificates;
    m_recipe = std::move(recipe);
    ui->BatchReport->setText(reportLines.join(u'\n'));
    ui->WorkingFolderText->setText(QStringLiteral("Carpeta de los certificados: ") +
                                   QDir::toNativeSeparators(certificates.folder));
    // A new batch has not been exported yet.
    showFinished(false);
}

void ExportPage::reset()
{
    m_certificates = CertificateSet();
    m_recipe.reset();
    ui->BatchReport->clear();
    ui->WorkingFolderText->clear();
    showFinished(false);
    showRunning(false);
}

void ExportPage::showFinished(bool finished)
{
    ui->SubTitleLabelTxt_5->setText(finished ? QStringLiteral("TAREA FINALIZADA")
                                             : QStringLiteral("UNIFICAR Y DESCARGAR"));
    ui->MessageSender_2->setVisible(finished);
    ui->PaginaCuatroNewBatchButton->setVisible(finished);
    ui->ZIPCerts->show();
}

// "Preparando todo..." and its spinner, only while an export runs.
void ExportPage::showRunning(bool running)
{
    ui->MessageSender->setVisible(running);
    ui->cupertinoloader_3->setVisible(running);
}

void ExportPage::createZip()
{
    if (isRunning())
        return;
    if (m_certificates.isEmpty()) {
        UserMessage::warning(window(),
                             QStringLiteral("No hay certificados generados para guardar."));
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        window(), tr("Seleccionar carpeta para guardar certificados"), QString(),
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    exportTo(folder);
}

void ExportPage::exportTo(const QString &folder)
{
    if (isRunning())
        return;
    if (!QDir(folder).exists()) {
        UserMessage::error(window(), QStringLiteral("La carpeta seleccionada no existe."));
        return;
    }
    CertificateExporter::Options options;
    options.folder = folder;
    options.certificates = m_certificates;
    options.recipe = m_recipe;
    const bool maximizeCompression = QualityPreference::maximizeCompression();
    options.jpegQuality = QualityPreference::jpegQuality(maximizeCompression);
    options.pdf = ui->ExportPdfOption->isChecked();
    options.zip = ui->ExportZipOption->isChecked();
    std::unique_ptr<CertificateJob> job = CertificateExporter::job(options);
    m_failures.clear();
    connect(job.get(), &CertificateJob::result, this, [this](const CertificateResult &result) {
        if (result.status != CertificateResult::Status::Failed)
            return;
        qCWarning(lcCertificates) << "copy failed:" << result.name << result.fileName
                                  << ReportText::reason(result.reason) << result.detail;
        m_failures.append(result);
    });
    showRunning(true);
    m_progress->run(std::move(job), [this, folder,
                                     maximizeCompression](const CertificateJob &ended,
                                                          const CertificateReport &report) {
        const auto *exporter = static_cast<const CertificateExporter *>(ended.work());
        onFinished(report, folder, maximizeCompression, exporter->options(), exporter->extras());
    });
}

void ExportPage::onFinished(const CertificateReport &report, const QString &folder,
                            bool maximizeCompression, const CertificateExporter::Options &options,
                            const CertificateExporter::Extras &extras)
{
    showRunning(false);

    if (report.outcome == CertificateReport::Outcome::FolderMissing) {
        UserMessage::error(window(), QStringLiteral("La carpeta seleccionada no existe."));
    } else if (report.outcome == CertificateReport::Outcome::Cancelled) {
        // The archive is only put in place once complete: a cancel leaves none.
        emit statusMessage(
            options.zip
                ? QStringLiteral("ORVI LIVE - Exportación cancelada: no se guardó %1")
                      .arg(CertificateExporter::archiveName)
                : QStringLiteral("ORVI LIVE - Exportación cancelada: %1 de %2 imágenes guardadas")
                      .arg(report.written)
                      .arg(report.total));
    } else {
        const QStringList failures = ReportText::exportFailureLines(m_failures, options, extras);
        // Without the archive nothing of what was meant for it is saved.
        const int saved = options.zip && !extras.archiveWritten ? 0 : report.written;
        const QString quality = maximizeCompression ? QStringLiteral("calidad reducida")
                                                    : QStringLiteral("calidad alta");
        const QStringList extraLines =
            ReportText::exportExtraLines(options.pdf, options.zip, extras, report.written);
        if (saved > 0 && failures.isEmpty()) {
            QString text = QStringLiteral("Se guardaron %1 imágenes con %2 en:\n%3")
                               .arg(saved)
                               .arg(quality, folder);
            if (!extraLines.isEmpty())
                text += QStringLiteral("\n\n") + extraLines.join(u'\n');
            UserMessage::tell(window(), QMessageBox::Information, QStringLiteral("Éxito"), text);
            showFinished(true);
            emit statusMessage(QStringLiteral("ORVI LIVE - Imágenes guardadas correctamente"));
        } else {
            const QString list =
                failures.isEmpty()
                    ? QString()
                    : QStringLiteral("\n\nNo se pudieron guardar:\n") + failures.join(u'\n');
            showFinished(false);
            if (saved == 0) {
                UserMessage::error(window(),
                                   QStringLiteral("No se pudo guardar ninguna imagen.") + list);
            } else {
                QString text = QStringLiteral("Se guardaron %1 de %2 imágenes con %3 en:\n%4")
                                   .arg(saved)
                                   .arg(report.total)
                                   .arg(quality, folder);
                if (!extraLines.isEmpty())
                    text += QStringLiteral("\n\n") + extraLines.join(u'\n');
                UserMessage::tell(window(), QMessageBox::Warning, QStringLiteral("Advertencia"),
                                  text + list);
            }
            emit statusMessage(QStringLiteral("ORVI LIVE - Exportación incompleta: %1 de %2 "
                                              "imágenes guardadas")
                                   .arg(saved)
                                   .arg(report.total));
        }
    }
    emit exportEnded();
}

void ExportPage::sendByMail(const QList<MailRecipient> &recipients)
{
    if (isRunning() || m_certificates.isEmpty())
        return;
    SendDialog dialog(recipients, m_certificates.folder, window());
    dialog.exec();
    if (!dialog.reportLines().isEmpty())
        ui->BatchReport->setText(ui->BatchReport->text() + u'\n' +
                                 dialog.reportLines().join(u'\n'));
}

bool ExportPage::isRunning() const
{
    return m_progress->isRunning();
}

void ExportPage::stopJob()
{
    m_progress->stop();
}

void ExportPage::setInputsEnabled(bool enabled)
{
    for (QWidget *input : QList<QWidget *>{ui->ZIPCerts, ui->ExportPdfOption, ui->ExportZipOption,
                                           ui->PaginaCuatroBackPageButton,
                                           ui->PaginaCuatroNewBatchButton, m_sendButton})
        input->setEnabled(enabled);
}
