/*
 * Runs batches of certificates and keeps what is known about the latest one. start() settles the
 * folder, the recipients and any clash with files already there, then run() hands a job to the
 * progress view. Results come back one by one through onResult(), and onFinished() adds the run's
 * report to the batch's, writes the record and announces it. A cancelled batch keeps its inputs,
 * folder, date and finished lines, so that continueBatch() can call run() again for the rest.
 * forgetCancel() and reset() take that possibility away.
 */
#include "batchcontroller.h"

#include "certificatejob.h"
#include "jobprogressview.h"
#include "pagetext.h"
#include "preferences.h"
#include "reporttext.h"
#include "usermessage.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

namespace {

const char *const folderKey = "certificateFolder";

// "<list> 2026-12-15 10.42" inside `parent`, or with " (2)" when taken.
QString newBatchFolder(const QString &parent, const QString &listPath)
{
    const QDir dir(parent);
    // completeBaseName() drops only the last suffix, so "alumnos.2026.csv" gives "alumnos.2026".
    // The time has a dot because Windows allows no colon in a folder name.
    const QString base = QFileInfo(listPath).completeBaseName() + u' ' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    QString name = base;
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    // An empty string tells start() that the folder could not be made.
    if (!dir.mkdir(name))
        return QString();
    return dir.absoluteFilePath(name);
}

} // namespace

BatchController::BatchController(JobProgressView *progress, QWidget *window, QObject *parent)
    : QObject(parent), m_progress(progress), m_window(window)
{
}

// An empty factory brings defaultJob back, so run() can call m_makeJob without testing it.
void BatchController::setJobFactory(JobFactory makeJob)
{
    m_makeJob = makeJob ? std::move(makeJob) : JobFactory(&BatchController::defaultJob);
}

std::unique_ptr<CertificateJob>
BatchController::defaultJob(const CertificateBatch::Options &options)
{
    return CertificateBatch::job(options);
}

QString BatchController::defaultCertificateFolder()
{
    const QString chosen = QSettings().value(QLatin1String(folderKey)).toString();
    // A remembered folder that no longer exists is passed over, and the search goes on as if none
    // had been chosen.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        return QDir(chosen).absolutePath();
    const QString current = QDir::currentPath();
    // A folder that has gone keeps its name, so the batch says it is gone.
    auto same = [](const QString &a, const QString &b) {
        // Canonical paths follow symbolic links, so a link to the home folder counts as home. They
        // are empty for a path that does not exist, and without the test below two missing folders
        // would count as the same.
        const QString canonicalA = QFileInfo(a).canonicalFilePath();
        const QString canonicalB = QFileInfo(b).canonicalFilePath();
        return !canonicalA.isEmpty() && canonicalA == canonicalB;
    };
    // A menu or desktop launch starts in the home folder (or the root):
    // certificates never land loose there.
    if (same(current, QDir::homePath()) || same(current, QDir::rootPath()))
        return homeCertificateFolder();
    return current;
}

QString BatchController::homeCertificateFolder()
{
    return QDir(QDir::homePath()).absoluteFilePath(QStringLiteral("BREVANTO"));
}

QString BatchController::certificateFolder() const
{
    return m_certificateFolder.isEmpty() ? defaultCertificateFolder() : m_certificateFolder;
}

// The path is made absolute, so a later change of working directory does not move it. An empty one
// brings the default back. Nothing is stored here: chooseCertificateFolder() does that.
void BatchController::setCertificateFolder(const QString &folder)
{
    m_certificateFolder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

void BatchController::chooseCertificateFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(m_window, PageText::certificateFolderTitle(),
                                          certificateFolder(), QFileDialog::ShowDirsOnly);
    // The dialog gives an empty string when dismissed; the folder in use and the remembered one
    // then stay as they were.
    if (folder.isEmpty())
        return;
    setCertificateFolder(folder);
    Preferences::store(m_window, QLatin1String(folderKey), m_certificateFolder);
}

BatchController::Replace BatchController::askBeforeReplacing(const QString &folder,
                                                             const QStringList &files)
{
    // Any certificate already there belongs to an earlier batch, this run's
    // included: none is replaced without asking.
    const QDir dir(folder);
    QStringList existing;
    for (const QString &file : files) {
        // An empty name has to be skipped: filePath() would give the folder itself, which exists
        // and would be listed as a certificate.
        if (!file.isEmpty() && QFileInfo::exists(dir.filePath(file)))
            existing << file;
    }
    if (existing.isEmpty())
        return Replace::All;

    QMessageBox box(QMessageBox::Question, PageText::existingCertificatesTitle(),
                    ReportText::replaceQuestion(existing), QMessageBox::NoButton, m_window);
    QPushButton *replace = box.addButton(PageText::replace(), QMessageBox::AcceptRole);
    QPushButton *newFolder = box.addButton(PageText::saveInNewFolder(), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(PageText::cancel(), QMessageBox::RejectRole);
    // Enter alone picks the new folder, the answer that replaces nothing.
    box.setDefaultButton(newFolder);
    box.setEscapeButton(cancel);
    box.exec();
    // Two of the buttons share AcceptRole, so the answer is told by the button clicked and not by
    // its role. Closing the box counts as the escape button, which is cancel.
    if (box.clickedButton() == replace)
        return Replace::All;
    if (box.clickedButton() == newFolder)
        return Replace::NewFolder;
    return Replace::Cancel;
}

bool BatchController::start(const Inputs &inputs)
{
    if (isRunning() || !inputs.list)
        return false;
    const QString parent = certificateFolder();
    // ~/BREVANTO is made when first needed; any other folder the user or the
    // start chose must still be there.
    if (parent == homeCertificateFolder() && !QDir().mkpath(parent)) {
        // The message names the folder above, the one in which the new folder could not be made.
        UserMessage::error(m_window,
                           ReportText::folderNotCreated(QFileInfo(parent).absolutePath()));
        return false;
    }
    Inputs taken = inputs;
    // Without a roster from the caller, the list is resolved here, once. The question about
    // existing files, the job, its continuations and later redraws then all work from the same
    // roster.
    if (!taken.roster)
        taken.roster = std::make_shared<const RecipientList::Roster>(
            RecipientList::resolve(*taken.list, taken.choices));
    m_folder = parent;
    switch (askBeforeReplacing(parent, CertificateBatch::fileNames(*taken.roster))) {
    case Replace::All:
        break;
    case Replace::NewFolder:
        m_folder = newBatchFolder(parent, taken.listPath);
        if (m_folder.isEmpty()) {
            UserMessage::error(m_window, ReportText::folderNotCreated(parent));
            return false;
        }
        break;
    case Replace::Cancel:
        return false;
    }
    // The new batch is settled from here on. What the previous one gathered has to go before
    // run(), because onResult() appends to these lists.
    m_inputs = taken;
    m_report = CertificateReport();
    m_results.clear();
    m_record = BatchRecord();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    // An empty set marks a first run: run() then takes today's date, and merge() replaces the
    // report instead of adding to it.
    run({});
    return true;
}

bool BatchController::canContinue() const
{
    // reset() empties m_inputs, so without a list there is nothing to go on with.
    return m_cancelled && !isRunning() && m_inputs.list;
}

bool BatchController::continueBatch()
{
    if (!canContinue())
        return false;
    run(m_doneLines);
    return true;
}

// Built from the kept inputs, folder and date, so it describes the batch only after start() has
// filled them. The finished lines are left out, since they matter to one run alone; run() adds
// them.
CertificateBatch::Options BatchController::recipe() const
{
    CertificateBatch::Options options;
    options.templateImage = m_inputs.templateImage;
    options.templateSha256 = m_inputs.templateSha256;
    options.list = m_inputs.list;
    options.sheet = m_inputs.listSheet;
    options.listSha256 = m_inputs.listSha256;
    options.listEncoding = m_inputs.listEncoding;
    options.roster = m_inputs.roster;
    options.choices = m_inputs.choices;
    options.jpegQuality = m_inputs.jpegQuality;
    options.folder = m_folder;
    // A redraw at another quality prints every field the batch printed, on
    // the day it printed them.
    options.design = m_inputs.design;
    options.date = m_batchDate;
    return options;
}

void BatchController::run(const QSet<int> &doneLines)
{
    // A continued batch keeps its first date: one begun on 15 December and continued after
    // midnight still prints 15 December. If it was cancelled before any line was done, the set is
    // empty and the date is taken afresh.
    if (doneLines.isEmpty())
        m_batchDate = QDate::currentDate();
    CertificateBatch::Options options = recipe();
    options.doneLines = doneLines;
    // Only what is drawn now is signed; a redraw from recipe() carries the
    // codes the record keeps.
    options.signer = m_inputs.signer;
    std::unique_ptr<CertificateJob> job = m_makeJob(options);
    // The cast is not checked at run time: whatever factory is set must make jobs whose work() is
    // a CertificateBatch.
    const auto *batch = static_cast<const CertificateBatch *>(job->work());
    // Connected before the job is handed over, so that no early result is missed. With `this` as
    // context, a signal sent from another thread is delivered in the controller's own.
    connect(job.get(), &CertificateJob::result, this,
            [this, batch](const CertificateResult &result) { onResult(*batch, result); });
    // Read before the job starts: continueBatch() passes m_doneLines itself, which onResult()
    // changes as results come in.
    m_continuing = !doneLines.isEmpty();
    m_cancelled = false;
    m_placementTold = false;
    emit started(m_inputs.templateImage.size());
    m_progress->run(
        std::move(job),
        [this](const CertificateJob &, const CertificateReport &report) { onFinished(report); });
    // Sent after the progress view has taken the job, so a listener that asks isRunning() gets the
    // answer for this run.
    emit stateChanged();
}

void BatchController::onResult(const CertificateBatch &batch, const CertificateResult &result)
{
    // Results come once the batch has placed its fields: what it found is
    // told once, not looked for again.
    if (!m_placementTold) {
        m_placementTold = true;
        emit placementFound(batch.placement());
    }
    m_doneLines.insert(result.index);
    if (result.status != CertificateResult::Status::Cancelled)
        m_results.append(result);
    if (result.status == CertificateResult::Status::Written) {
        // The certificate was written all the same; the name is only kept for the note in
        // onFinished(). Names from continued runs join the earlier ones, as only start() and
        // reset() clear the list.
        if (result.uncoveredCharacter)
            m_missingGlyphs.append(result.name);
    } else if (result.status == CertificateResult::Status::Failed) {
        qCWarning(lcCertificates) << result.fileName << ReportText::reason(result.reason)
                                  << result.detail;
    }
}

void BatchController::merge(const CertificateReport &report)
{
    if (!m_continuing) {
        m_report = report;
        return;
    }
    // The outcome is that of the latest run, while the counts add up: 40 written before the cancel
    // and 60 after it make 100.
    m_report.outcome = report.outcome;
    m_report.written += report.written;
    for (auto it = report.skipped.cbegin(); it != report.skipped.cend(); ++it)
        m_report.skipped[it.key()] += it.value();
    for (auto it = report.failed.cbegin(); it != report.failed.cend(); ++it)
        m_report.failed[it.key()] += it.value();
    for (auto it = report.systemErrors.cbegin(); it != report.systemErrors.cend(); ++it)
        m_report.systemErrors[it.key()] += it.value();
    m_report.set.certificates += report.set.certificates;
    // Continued certificates are appended after the earlier ones, so the set is put back in list
    // order: 1, 2, 5 followed by 3, 4 becomes 1 to 5.
    std::sort(
        m_report.set.certificates.begin(), m_report.set.certificates.end(),
        [](const CertificateResult &a, const CertificateResult &b) { return a.index < b.index; });
}

void BatchController::onFinished(const CertificateReport &report)
{
    // Merging comes first because the tests below are about the whole batch: a continuation that
    // writes nothing still renews the record if an earlier part wrote something.
    merge(report);
    m_report.set.folder = report.set.folder;
    // Set before stateChanged(), since canContinue() reads it.
    m_cancelled = report.outcome == CertificateReport::Outcome::Cancelled;
    emit stateChanged();

    if (m_report.written == 0) {
        // Cancelled before anything was written: the user knows why.
        if (m_cancelled)
            return;
        QStringList text;
        if (m_report.total == 0)
            text << PageText::noNamedRecipient();
        else
            text << PageText::nothingSaved(QDir::toNativeSeparators(m_folder));
        text << ReportText::batchLines(m_report);
        UserMessage::error(m_window, text.join(u'\n'));
        return;
    }

    // The record is what page 4, the exports and the mail read from now on.
    m_record = CertificateBatch::record(recipe(), m_inputs.templatePath, m_inputs.listPath,
                                        m_results, m_cancelled);
    QString error;
    // A record that cannot be written brings only a warning: the certificates are already on disk,
    // and finished() still goes out with the record held in memory.
    if (!m_record.write(&error))
        UserMessage::warning(m_window, ReportText::recordNotWritten(m_record.filePath(), error));

    QStringList notes;
    if (!m_missingGlyphs.isEmpty()) {
        // Printed, but with a box where no installed font has the character.
        notes << PageText::uncoveredNames(ReportText::shortNameList(m_missingGlyphs));
    }
    // Also reached by a cancelled batch, provided it wrote at least one certificate.
    emit finished(m_record, notes);
}

bool BatchController::isRunning() const
{
    return m_progress->isRunning();
}

void BatchController::stop()
{
    m_progress->stop();
}

void BatchController::forgetCancel()
{
    // Only the right to continue goes; the report, the record and what recipe() needs stay for
    // exports.
    m_cancelled = false;
    emit stateChanged();
}

// The folder the user chose and the job factory outlive a reset; the inputs, results and record do
// not.
void BatchController::reset()
{
    m_inputs = Inputs();
    m_report = CertificateReport();
    m_doneLines.clear();
    m_missingGlyphs.clear();
    m_cancelled = false;
    m_folder.clear();
    m_results.clear();
    m_record = BatchRecord();
    emit stateChanged();
}
