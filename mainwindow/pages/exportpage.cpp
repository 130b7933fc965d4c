/*
 * Shows one batch of written certificates and runs the work on it: exporting to a folder,
 * rewriting damaged files and mailing. showBatch() rebuilds the page's state from a BatchRecord;
 * for a reopened batch startCheck() then compares the files on a worker thread and onChecked()
 * brings the outcome back, unless the page has moved on by then. Exports and rewrites are both a
 * CertificateJob run by the one JobProgressView, so isRunning() guards the start of each and both
 * collect into m_results. A rewrite ends in another check, which is what refreshes the report and
 * the buttons.
 */
#include "exportpage.h"
#include "ui_exportpage.h"

#include "certificateexporter.h"
#include "certificatejob.h"
#include "jobprogressview.h"
#include "pagetext.h"
#include "preferences.h"
#include "qualitypreference.h"
#include "reporttext.h"
#include "senddialog.h"
#include "statustext.h"
#include "usermessage.h"

#include "filestamp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

// What a look at a reopened batch's files found.
struct ExportPage::Check
{
    // m_checkGeneration as it stood when the check began; onChecked() compares the two.
    int generation = 0;
    // Record rows, not data lines; rewriteCertificates() converts them with dataLine().
    QList<int> missing;
    QList<int> changed;
    // The certificates still exactly as the record has them.
    QHash<int, FileStamp> unchanged;
    // Stays Ready when the check was not asked to read the sources. onChecked() looks at it only
    // when the page has no recipe, which is exactly when they were read.
    CertificateBatch::Sources sources = CertificateBatch::Sources::Ready;
    // Set only when the sources were read again and found Ready.
    std::optional<CertificateBatch::Options> recipe;
};

namespace {

// The pool that checks a reopened batch's files: its own, so the page can
// wait for it before it goes.
QThreadPool &checkPool()
{
    // Made on first use and shared by every ExportPage, so waiting for it waits for the checks of
    // all of them.
    static QThreadPool pool;
    return pool;
}

} // namespace

ExportPage::ExportPage(QWidget *parent) : QWidget(parent), ui(new Ui::ExportPage)
{
    ui->setupUi(this);
    // The view works on widgets that belong to the form, so it can only be made after setupUi().
    m_progress = new JobProgressView(ui->ExportProgress, ui->ExportProgressText, ui->CancelExport,
                                     PageText::imagesUnit(), this);
    connect(m_progress, &JobProgressView::busyChanged, this, &ExportPage::busyChanged);
    // The folder is read from m_record at the click, so the button follows whichever batch is
    // shown by then.
    connect(ui->OpenWorkingFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_record.folder)); });
    connect(ui->RewriteCertificates, &QPushButton::clicked, this, &ExportPage::rewriteCertificates);
    ui->RewriteCertificates->setToolTip(PageText::rewriteTip());
    m_sendButton = new QPushButton(PageText::sendByMail(), this);
    m_sendButton->setObjectName(QStringLiteral("SendByMail"));
    // This button is not in the form: it sits 32 pixels below OpenWorkingFolder and borrows its
    // font and style, so a change to that button in the form carries over to this one.
    m_sendButton->setGeometry(ui->OpenWorkingFolder->geometry().translated(0, 32));
    m_sendButton->setFont(ui->OpenWorkingFolder->font());
    m_sendButton->setStyleSheet(ui->OpenWorkingFolder->styleSheet());
    // The extra export formats stay off until the user asks for them, and are
    // then remembered.
    const std::pair<QCheckBox *, QString> options[] = {
        {ui->ExportPdfOption, QStringLiteral("exportPdf")},
        {ui->ExportZipOption, QStringLiteral("exportZip")}};
    for (const auto &[option, key] : options) {
        // Set before the signal is connected, so that loading a stored choice does not store it
        // again.
        option->setChecked(QSettings().value(key, false).toBool());
        // The key is copied into the lambda, which outlives the local array it comes from.
        connect(option, &QCheckBox::toggled, this,
                [this, key = key](bool checked) { Preferences::store(window(), key, checked); });
    }
    reset();
}

ExportPage::~ExportPage()
{
    // A check in progress reports to this page: it ends first.
    ++m_checkGeneration;
    // Blocks until the worker has finished reading files. The watcher is a child of the page, so a
    // finished() still queued after this dies with it.
    checkPool().waitForDone();
    // Deleted by hand although it is a child of the page: left to the base class, it would outlive
    // m_results and the other members its callbacks use.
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

QPushButton *ExportPage::rewriteButton() const
{
    return ui->RewriteCertificates;
}

// Replaces everything known of the previous batch, then takes one of two ways: with `fresh` the
// report is shown at once, without it the page waits for startCheck(). The certificate list is
// built from the record in both cases; `fresh` only adds each file's size and time.
void ExportPage::showBatch(const BatchRecord &record, const QStringList &notes,
                           const std::optional<CertificateBatch::Options> &recipe,
                           const CertificateSet *fresh)
{
    m_record = record;
    m_notes = notes;
    m_sendLines.clear();
    m_recipe = recipe;
    m_missing.clear();
    m_changed.clear();
    m_certificates = CertificateSet();
    m_certificates.folder = record.folder;
    // Keyed by data line and pointing into `fresh`, so it must not outlive this call.
    QHash<int, const CertificateResult *> written;
    if (fresh) {
        for (const CertificateResult &certificate : fresh->certificates)
            written.insert(certificate.index, &certificate);
    }
    // A record without a page size leaves the default of CertificateSet in place.
    if (!record.templateInfo.pagePoints.isEmpty())
        m_certificates.pagePoints = record.templateInfo.pagePoints;
    for (const BatchRecord::Certificate &c : record.certificates) {
        CertificateResult certificate;
        certificate.status = CertificateResult::Status::Written;
        // Both numbers are kept because they serve different lookups: `written` goes by data line,
        // while onChecked() and onRewritten() match by row.
        certificate.index = record.dataLine(c.row);
        certificate.row = c.row;
        certificate.name = c.name;
        certificate.fileName = record.certificatePath(c);
        certificate.quality = record.quality;
        certificate.sha256 = c.sha256;
        // For a reopened batch nothing is found here, and size and time stay at their defaults
        // until onChecked() fills them in.
        if (const CertificateResult *as = written.value(certificate.index)) {
            certificate.size = as->size;
            certificate.modified = as->modified;
        }
        m_certificates.certificates << certificate;
    }
    ui->WorkingFolderText->setText(
        PageText::certificateFolderLine(QDir::toNativeSeparators(record.folder)));
    // A new batch has not been exported yet.
    showFinished(false);
    if (fresh) {
        m_sources = CertificateBatch::Sources::Ready;
        // A check of the batch shown before may still be running; the new number makes its result
        // stale.
        ++m_checkGeneration;
        m_checking = false;
        showReport();
        setInputsEnabled(m_inputsEnabled);
    } else {
        startCheck();
    }
}

// Starts comparing the batch's files with the record and returns at once. Each call takes a new
// generation, so when two checks overlap only the later one is heard. The buttons that read the
// files stay off until onChecked().
void ExportPage::startCheck()
{
    const int generation = ++m_checkGeneration;
    m_checking = true;
    setInputsEnabled(m_inputsEnabled);
    ui->BatchReport->setText(PageText::checkingBatch());
    // The worker gets its own copy, and its lambda captures no page pointer: m_record may be
    // replaced while it runs.
    const BatchRecord record = m_record;
    // A batch that still has its recipe does not need its template and list read again, as after a
    // rewrite.
    const bool needSources = !m_recipe.has_value();
    auto *watcher = new QFutureWatcher<Check>(this);
    // Connected before setFuture(), so a check that ends at once is not missed. The lambda runs on
    // the page's thread, where the widgets may be touched; the watcher is still emitting then,
    // hence deleteLater().
    connect(watcher, &QFutureWatcher<Check>::finished, this, [this, watcher] {
        watcher->deleteLater();
        onChecked(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&checkPool(), [record, generation, needSources] {
        Check check;
        check.generation = generation;
        for (const BatchRecord::Certificate &c : record.certificates) {
            const QString path = record.certificatePath(c);
            switch (record.state(c)) {
            case BatchRecord::FileState::Missing:
                check.missing << c.row;
                break;
            case BatchRecord::FileState::Changed:
                check.changed << c.row;
                break;
            case BatchRecord::FileState::Same:
                // Only files that match the record get a stamp; the others are known by their
                // absence from this map.
                check.unchanged.insert(c.row, FileStamp::of(path));
                break;
            }
        }
        if (needSources) {
            CertificateBatch::Options options;
            check.sources = CertificateBatch::optionsFrom(record, options);
            if (check.sources == CertificateBatch::Sources::Ready)
                check.recipe = options;
        }
        return check;
    }));
}

void ExportPage::onChecked(const Check &check)
{
    // If batch A starts check 5 and batch B check 6, the result numbered 5 stops here. m_checking
    // is left alone, since check 6 is still to come.
    if (check.generation != m_checkGeneration)
        return;
    m_checking = false;
    m_missing = check.missing;
    m_changed = check.changed;
    // A recipe read by the check is kept, so later checks of this batch skip that step. With no
    // recipe from either side, the reason is kept for the report.
    if (check.recipe) {
        m_recipe = check.recipe;
        m_sources = CertificateBatch::Sources::Ready;
    } else if (!m_recipe) {
        m_sources = check.sources;
    }
    for (CertificateResult &certificate : m_certificates.certificates) {
        // A missing or changed row is not in the map and gets a default stamp, which also clears
        // the size and time it had before the check.
        const FileStamp stamp = check.unchanged.value(certificate.row);
        certificate.size = stamp.size;
        certificate.modified = stamp.modified;
    }
    showReport();
    setInputsEnabled(m_inputsEnabled);
    emit checked();
}

// Builds the whole text anew from the members, so it can be called whenever one of them changes:
// after a batch is shown, checked or mailed.
void ExportPage::showReport()
{
    QStringList lines = ReportText::recordLines(m_record);
    lines << m_notes;
    // A row the record does not hold is still listed, with an empty file name.
    auto named = [this](const QList<int> &rows) {
        QStringList names;
        for (int row : rows) {
            const BatchRecord::Certificate *c = m_record.certificateAt(row);
            names << ReportText::atRow(c ? c->file : QString(), row);
        }
        return ReportText::shortNameList(names);
    };
    if (!m_missing.isEmpty())
        lines << PageText::goneFromFolder(named(m_missing));
    if (!m_changed.isEmpty())
        lines << PageText::changedSinceWritten(named(m_changed));
    // Trouble with the template or list is mentioned only when some file needs them to be written
    // again.
    const bool damaged = !m_missing.isEmpty() || !m_changed.isEmpty();
    if (damaged && m_sources != CertificateBatch::Sources::Ready)
        lines << ReportText::sourcesProblem(m_record, m_sources);
    lines << m_sendLines;
    ui->BatchReport->setText(lines.join(u'\n'));
    // Only visibility is decided here; setInputsEnabled() decides whether the button can be
    // pressed.
    ui->RewriteCertificates->setVisible(damaged && m_sources == CertificateBatch::Sources::Ready &&
                                        m_recipe.has_value());
}

void ExportPage::keepRecord()
{
    QString error;
    if (!m_record.write(&error))
        UserMessage::warning(window(), ReportText::recordNotWritten(m_record.filePath(), error));
}

// Runs the batch's own job again with every good line marked as done, so that only the damaged
// certificates are drawn. The recipe says where the template and list come from, while the
// choices, design, quality, date and folder are taken from the record, to repeat what the batch
// printed.
void ExportPage::rewriteCertificates()
{
    if (isRunning() || m_checking || !m_recipe || (m_missing.isEmpty() && m_changed.isEmpty()))
        return;
    CertificateBatch::Options options = *m_recipe;
    // The roster the recipe carries was read with the recipe's choices.
    if (!(options.choices == m_record.choices))
        options.roster.reset();
    options.choices = m_record.choices;
    options.design = m_record.design;
    options.jpegQuality = m_record.quality;
    options.date = m_record.printDate;
    options.folder = m_record.folder;
    QSet<int> wanted;
    for (int row : m_missing + m_changed)
        wanted.insert(m_record.dataLine(row));
    const int dataLines =
        options.list ? int(options.list->lineCount()) - m_record.list.headerRow : 0;
    for (int line = 1; line <= dataLines; ++line) {
        if (!wanted.contains(line))
            options.doneLines.insert(line);
    }
    std::unique_ptr<CertificateJob> job = CertificateBatch::job(options);
    m_results.clear();
    // Connected while the job is still held here, before run() takes it over, so that no result is
    // lost.
    connect(job.get(), &CertificateJob::result, this,
            [this](const CertificateResult &result) { m_results.append(result); });
    m_progress->run(
        std::move(job),
        [this](const CertificateJob &, const CertificateReport &report) { onRewritten(report); });
}

// Takes the new hashes into the record, saves it, tells the user and checks the folder again.
void ExportPage::onRewritten(const CertificateReport &report)
{
    QStringList failed;
    for (const CertificateResult &result : std::as_const(m_results)) {
        if (result.status == CertificateResult::Status::Failed) {
            failed << ReportText::atRow(result.name, result.row) + QStringLiteral(": ") +
                          ReportText::reason(result.reason);
            continue;
        }
        if (result.status != CertificateResult::Status::Written)
            continue;
        // The hash has to be in m_record before startCheck() below copies it, or the rewritten
        // file would be compared with the hash of the old one.
        for (BatchRecord::Certificate &c : m_record.certificates) {
            if (c.row == result.row) {
                c.sha256 = result.sha256;
                break;
            }
        }
    }
    // If nothing was written, no hash changed and the record file is left as it is.
    if (report.written > 0)
        keepRecord();
    if (!failed.isEmpty())
        UserMessage::error(window(), PageText::notRewritten(failed));
    else
        emit statusMessage(PageText::rewritten(report.written));
    // Done after failures and cancels too, so m_missing and m_changed follow what is in the folder
    // and not what the job was meant to do.
    startCheck();
}

void ExportPage::reset()
{
    // Makes a check still under way stale, so that it cannot fill the emptied page.
    ++m_checkGeneration;
    m_checking = false;
    m_record = BatchRecord();
    m_notes.clear();
    m_sendLines.clear();
    m_missing.clear();
    m_changed.clear();
    m_certificates = CertificateSet();
    m_recipe.reset();
    ui->RewriteCertificates->hide();
    ui->BatchReport->clear();
    ui->WorkingFolderText->clear();
    showFinished(false);
    showRunning(false);
}

void ExportPage::showFinished(bool finished)
{
    ui->SubTitleLabelTxt_5->setText(finished ? PageText::taskFinished()
                                             : PageText::mergeAndDownload());
    ui->MessageSender_2->setVisible(finished);
    ui->PaginaCuatroNewBatchButton->setVisible(finished);
    // The export button stays after a success too, since a batch can be exported again.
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
        UserMessage::warning(window(), PageText::nothingToExport());
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        window(), PageText::chooseExportFolderTitle(), QString(), QFileDialog::ShowDirsOnly);
    // An empty path means the dialog was cancelled.
    if (folder.isEmpty())
        return;
    exportTo(folder);
}

void ExportPage::exportTo(const QString &folder)
{
    // Asked again after createZip(): this method can be called on its own, and the folder dialog
    // lets events through while it is open.
    if (isRunning())
        return;
    if (!QDir(folder).exists()) {
        UserMessage::error(window(), PageText::folderMissing());
        return;
    }
    CertificateExporter::Options options;
    options.folder = folder;
    options.certificates = m_certificates;
    options.recipe = m_recipe;
    // Read once and carried to onFinished(), so the message names the quality this export used
    // even if the preference changes meanwhile.
    const bool maximizeCompression = QualityPreference::maximizeCompression();
    options.jpegQuality = QualityPreference::jpegQuality(maximizeCompression);
    options.pdf = ui->ExportPdfOption->isChecked();
    options.zip = ui->ExportZipOption->isChecked();
    std::unique_ptr<CertificateJob> job = CertificateExporter::job(options);
    m_failures.clear();
    m_results.clear();
    // Each result goes to m_results; failed ones also go to m_failures, from which onFinished()
    // makes its list.
    connect(job.get(), &CertificateJob::result, this, [this](const CertificateResult &result) {
        m_results.append(result);
        if (result.status != CertificateResult::Status::Failed)
            return;
        qCWarning(lcCertificates) << "copy failed:" << result.name << result.fileName
                                  << ReportText::reason(result.reason) << result.detail;
        m_failures.append(result);
    });
    showRunning(true);
    // The folder and the quality flag are captured by value because this method returns long
    // before the job ends.
    m_progress->run(std::move(job), [this, folder,
                                     maximizeCompression](const CertificateJob &ended,
                                                          const CertificateReport &report) {
        // The cast holds because the job was made by CertificateExporter::job() above. The
        // exporter is asked only now, as its extras are known once it has run.
        const auto *exporter = static_cast<const CertificateExporter *>(ended.work());
        onFinished(report, folder, maximizeCompression, exporter->options(), exporter->extras());
    });
}

// Tells how an export ended. A missing folder and a cancel have their own messages; otherwise the
// outcome is full, partial or nothing, judged by what was saved and not by what was written.
void ExportPage::onFinished(const CertificateReport &report, const QString &folder,
                            bool maximizeCompression, const CertificateExporter::Options &options,
                            const CertificateExporter::Extras &extras)
{
    showRunning(false);

    if (report.outcome == CertificateReport::Outcome::FolderMissing) {
        UserMessage::error(window(), PageText::folderMissing());
    } else if (report.outcome == CertificateReport::Outcome::Cancelled) {
        // The archive is only put in place once complete: a cancel leaves none.
        emit statusMessage(StatusText::exported(
            options.zip ? PageText::exportCancelledArchive(CertificateExporter::archiveName)
                        : PageText::exportCancelled(report.written, report.total)));
    } else {
        const QStringList failures = ReportText::exportFailureLines(m_failures, options, extras);
        // Without the archive nothing of what was meant for it is saved.
        const int saved = options.zip && !extras.archiveWritten ? 0 : report.written;
        const QString quality = PageText::quality(maximizeCompression);
        const QStringList extraLines =
            ReportText::exportExtraLines(options.pdf, options.zip, extras, report.written);
        // Full success needs both conditions. With 40 of 40 written but no archive, `saved` is 0
        // and the user gets an error; with 38 of 40 written and failures to list, a warning.
        if (saved > 0 && failures.isEmpty()) {
            QString text = PageText::imagesSaved(saved, quality, folder);
            if (!extraLines.isEmpty())
                text += QStringLiteral("\n\n") + extraLines.join(u'\n');
            UserMessage::tell(window(), QMessageBox::Information, PageText::success(), text);
            showFinished(true);
            emit statusMessage(StatusText::exported(PageText::imagesSavedStatus()));
        } else {
            const QString list = failures.isEmpty() ? QString() : PageText::notSavedLines(failures);
            // Takes back the finished texts an earlier successful export may have left.
            showFinished(false);
            if (saved == 0) {
                UserMessage::error(window(), PageText::nothingSavedImages() + list);
            } else {
                QString text = PageText::imagesPartlySaved(saved, report.total, quality, folder);
                if (!extraLines.isEmpty())
                    text += QStringLiteral("\n\n") + extraLines.join(u'\n');
                UserMessage::tell(window(), QMessageBox::Warning, PageText::warning(), text + list);
            }
            emit statusMessage(
                StatusText::exported(PageText::exportIncomplete(saved, report.total)));
        }
    }
    // Emitted for every outcome, after any message box has been closed.
    emit exportEnded();
}

void ExportPage::sendByMail()
{
    if (isRunning() || m_checking || m_record.certificates.isEmpty())
        return;
    SendDialog dialog(m_record, window());
    dialog.exec();
    // Without report lines the previous sending's lines stay and the record is not saved.
    if (!dialog.reportLines().isEmpty()) {
        m_sendLines = dialog.reportLines();
        showReport();
        keepRecord();
    }
}

bool ExportPage::isRunning() const
{
    return m_progress->isRunning();
}

// Stops an export or a rewrite, whichever is running.
void ExportPage::stopJob()
{
    m_progress->stop();
}

// Remembers what the window wants and combines it with m_checking. The page calls it again with
// the remembered value whenever a check starts or ends: with `enabled` true during a check, the
// back button works while export, mail and rewrite wait.
void ExportPage::setInputsEnabled(bool enabled)
{
    m_inputsEnabled = enabled;
    for (QWidget *input :
         QList<QWidget *>{ui->ExportPdfOption, ui->ExportZipOption, ui->PaginaCuatroBackPageButton,
                          ui->PaginaCuatroNewBatchButton})
        input->setEnabled(enabled);
    // What reads the batch's files waits until they are checked.
    for (QWidget *input : QList<QWidget *>{ui->ZIPCerts, m_sendButton, ui->RewriteCertificates})
        input->setEnabled(enabled && !m_checking);
}
