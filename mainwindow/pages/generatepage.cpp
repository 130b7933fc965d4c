#include "generatepage.h"
#include "ui_generatepage.h"

#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jobprogressview.h"
#include "reporttext.h"
#include "titlelocator.h"
#include "usermessage.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

GeneratePage::GeneratePage(QWidget *parent) : QWidget(parent), ui(new Ui::GeneratePage)
{
    ui->setupUi(this);
    // The notice that the window may stop responding no longer holds: while a
    // batch runs, its place shows the progress.
    ui->LOG->hide();
    m_progress = new JobProgressView(ui->GenerateProgress, ui->GenerateProgressText,
                                     ui->CancelGenerate, QStringLiteral("certificados"), this);
    connect(m_progress, &JobProgressView::busyChanged, this, &GeneratePage::busyChanged);
    connect(ui->ContinueGenerate, &QPushButton::clicked, this, [this] { continueBatch(); });
    ui->ContinueGenerate->setToolTip(
        QStringLiteral("Escribe solo los certificados que faltaron al cancelar."));
    updateContinueButton();
}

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
    return !m_report.set.certificates.isEmpty();
}

void GeneratePage::showPreview(const QImage &templateImage, const QString &name)
{
    m_cancelled = false;
    updateContinueButton();
    if (templateImage.isNull() || name.isEmpty()) {
        ui->CertGeneratePreview->clear();
        return;
    }
    // The very renderer the batch uses, so what shows is what prints.
    const QImage &certificate = m_previewRenderer.render(
        templateImage, name, locateTitleText(templateImage.size()).position);
    ui->CertGeneratePreview->setPixmap(
        QPixmap::fromImage(certificate.scaled(ui->CertGeneratePreview->contentsRect().size(),
                                              Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

GeneratePage::Replace GeneratePage::askBeforeReplacing(const QStringList &files)
{
    QStringList foreign;
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
        const QFileInfo info(QDir::current().filePath(file));
        if (info.exists() && !m_writtenThisRun.contains(info.absoluteFilePath()))
            foreign << info.fileName();
    }
    if (foreign.isEmpty())
        return Replace::All;

    QMessageBox box(QMessageBox::Question, QStringLiteral("Certificados existentes"),
                    ReportText::replaceQuestion(foreign), QMessageBox::NoButton, window());
    QPushButton *replace = box.addButton(QStringLiteral("Reemplazar"), QMessageBox::AcceptRole);
    QPushButton *newFolder =
        box.addButton(QStringLiteral("Guardar en una carpeta nueva"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(newFolder);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return Replace::All;
    if (box.clickedButton() == newFolder)
        return Replace::NewFolder;
    return Replace::Cancel;
}

namespace {

// "<list> 2026-12-15 10.42" beside the certificates, or with " (2)" when taken.
QString newBatchFolder(const QString &listPath)
{
    const QString base = QFileInfo(listPath).completeBaseName() + u' ' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!QDir::current().mkdir(name))
        return QString();
    return QDir::current().absoluteFilePath(name);
}

} // namespace

bool GeneratePage::startBatch(const Inputs &inputs)
{
    if (isRunning())
        return false;
    m_folder.clear();
    switch (askBeforeReplacing(CertificateBatch::fileNames(*inputs.list, inputs.choices))) {
    case Replace::All:
        break;
    case Replace::NewFolder:
        m_folder = newBatchFolder(inputs.listPath);
        if (m_folder.isEmpty()) {
            UserMessage::error(window(), ReportText::folderNotCreated(QDir::currentPath()));
            return false;
        }
        break;
    case Replace::Cancel:
        return false;
    }
    m_inputs = inputs;
    m_report = CertificateReport();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    m_leftOut.clear();
    m_repeats.clear();
    run({});
    return true;
}

bool GeneratePage::canContinue() const
{
    return m_cancelled && !isRunning() && m_inputs.list;
}

bool GeneratePage::continueBatch()
{
    if (!canContinue())
        return false;
    run(m_doneLines);
    return true;
}

void GeneratePage::run(const QSet<int> &doneLines)
{
    CertificateBatch::Options options;
    options.templateImage = m_inputs.templateImage;
    options.list = m_inputs.list;
    options.choices = m_inputs.choices;
    options.jpegQuality = m_inputs.jpegQuality;
    options.folder = m_folder;
    options.doneLines = doneLines;
    std::unique_ptr<CertificateJob> job = CertificateBatch::job(options);
    connect(job.get(), &CertificateJob::result, this, &GeneratePage::onResult);
    m_continuing = !doneLines.isEmpty();
    m_cancelled = false;
    emit batchStarted(m_inputs.templateImage.size());
    m_progress->run(
        std::move(job),
        [this](const CertificateJob &, const CertificateReport &report) { onFinished(report); });
    updateContinueButton();
}

void GeneratePage::onResult(const CertificateResult &result)
{
    m_doneLines.insert(result.index);
    if (result.status == CertificateResult::Status::Written) {
        m_writtenThisRun.insert(QFileInfo(result.fileName).absoluteFilePath());
        if (result.uncoveredCharacter)
            m_missingGlyphs.append(result.name);
        qCDebug(lcCertificates) << "written:" << result.name << result.fileName;
    } else if (result.status == CertificateResult::Status::Skipped) {
        if (result.reason == CertificateResult::Reason::LeftOut)
            m_leftOut << result.name;
        else if (result.reason == CertificateResult::Reason::Repeat)
            m_repeats << result.name;
    } else if (result.status == CertificateResult::Status::Failed) {
        qCWarning(lcCertificates) << result.fileName << ReportText::reason(result.reason)
                                  << result.detail;
    }
}

void GeneratePage::onFinished(const CertificateReport &report)
{
    if (!m_continuing) {
        m_report = report;
    } else {
        // A continued batch: one report for the whole list.
        m_report.outcome = report.outcome;
        m_report.written += report.written;
        for (auto it = report.skipped.cbegin(); it != report.skipped.cend(); ++it)
            m_report.skipped[it.key()] += it.value();
        for (auto it = report.failed.cbegin(); it != report.failed.cend(); ++it)
            m_report.failed[it.key()] += it.value();
        if (m_report.detail.isEmpty())
            m_report.detail = report.detail;
        m_report.set.certificates += report.set.certificates;
        std::sort(m_report.set.certificates.begin(), m_report.set.certificates.end(),
                  [](const CertificateResult &a, const CertificateResult &b) {
                      return a.index < b.index;
                  });
    }
    m_report.set.folder = report.set.folder;
    m_cancelled = report.outcome == CertificateReport::Outcome::Cancelled;
    updateContinueButton();

    const QString folder = m_folder.isEmpty() ? QDir::currentPath() : m_folder;
    if (m_report.written == 0) {
        // Cancelled before anything was written: the user knows why.
        if (m_cancelled)
            return;
        QStringList text;
        if (m_report.total == 0)
            text << QStringLiteral("La lista no tiene ningún destinatario con nombre.");
        else
            text << QStringLiteral("No se pudo guardar ningún certificado en:\n%1")
                        .arg(QDir::toNativeSeparators(folder));
        text << ReportText::batchLines(m_report);
        UserMessage::error(window(), text.join(u'\n'));
        return;
    }

    QStringList lines = ReportText::batchLines(m_report);
    lines << ReportText::leftOutLines(m_leftOut, m_repeats);
    if (!m_missingGlyphs.isEmpty()) {
        // Printed, but with a box where no installed font has the character.
        lines << QStringLiteral("Nombres con caracteres que ninguna fuente instalada "
                                "tiene (se imprimen como un cuadro): %1.")
                     .arg(ReportText::shortNameList(m_missingGlyphs));
    }
    CertificateSet certificates = m_report.set;
    certificates.folder = folder;
    emit batchFinished(certificates, lines);
}

bool GeneratePage::isRunning() const
{
    return m_progress->isRunning();
}

void GeneratePage::stopJob()
{
    m_progress->stop();
}

void GeneratePage::setInputsEnabled(bool enabled)
{
    ui->GenerateCertsClick->setEnabled(enabled);
    ui->PaginaTresBackPageButton->setEnabled(enabled);
    updateContinueButton();
}

void GeneratePage::reset()
{
    m_inputs = Inputs();
    m_report = CertificateReport();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    m_leftOut.clear();
    m_repeats.clear();
    m_cancelled = false;
    m_folder.clear();
    ui->CertGeneratePreview->clear();
    updateContinueButton();
}

void GeneratePage::updateContinueButton()
{
    // Page 4 holds the latest batch: "Siguiente" goes back to it.
    const bool forward = hasBatch() && ui->GenerateCertsClick->isEnabled();
    ui->PaginaTresNextPageButton->setEnabled(forward);
    ui->PaginaTresNextPageButton->setToolTip(
        hasBatch() ? QString() : QStringLiteral("Primero genera los certificados con «GENERAR»."));
    ui->ContinueGenerate->setVisible(canContinue());
    ui->ContinueGenerate->setEnabled(canContinue() && ui->GenerateCertsClick->isEnabled());
}
