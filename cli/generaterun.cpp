/*
 * Carries out one `generate` run: it reads and checks the inputs, writes the certificates, then
 * makes the PDFs and the archive if asked, and ends with a record and an exit status. start()
 * reads on a second thread; afterwards each phase is a job in m_job whose finished signal leads to
 * nextStep(), until finish() emits finished(). The caller therefore needs a running event loop.
 * Signals arrive through a pipe, so catchInterrupts() has to come before the GenerateRun is
 * constructed. Progress and messages go to stderr, JSON lines to stdout.
 */
#include "generaterun.h"

#include "certificatebatch.h"
#include "certificateexporter.h"
#include "clitext.h"
#include "keyrun.h"
#include "listfile.h"
#include "paperformat.h"
#include "safesave.h"
#include "templateimage.h"
#include "verifytext.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by a QSocketNotifier: the handler
// itself may call nothing of Qt.
int interruptPipe[2] = {-1, -1};
// Set by the first event the application's loop handles. Before it, no
// notifier can see the pipe, and a command is still checking and reading
// its inputs, with nothing written that a signal could leave half done.
std::atomic_bool eventsHandled{false};
// A lock inside the atomic could be held by the very thread the signal interrupted, and the
// handler would then wait for ever.
static_assert(std::atomic_bool::is_always_lock_free, "read in a signal handler");

extern "C" void onSignal(int)
{
    // _exit() may be called in a signal handler; exit() may not, as it runs destructors and
    // flushes streams that the signal may have caught in mid-use.
    if (!eventsHandled.load())
        ::_exit(GenerateRun::Interrupted);
    // The byte's value carries nothing. If the pipe is full the write fails without blocking, and
    // the bytes already waiting wake the notifier just as well.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(interruptPipe[1], &byte, 1);
}

void printError(const QString &line)
{
    std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

void printLine(const QJsonObject &line)
{
    printJson(line, {"line", "row", "name", "file", "status", "reason"});
}

} // namespace

// Builds the line by hand because QJsonObject sorts its keys, while readers get them in the order
// of `keys`. Keys the object lacks are skipped. Key names are written without escaping, so they
// must be plain text.
void printJson(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    QByteArray line = "{";
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        if (line.size() > 1)
            line += ',';
        // A value alone is not a JSON document: it goes out inside an array.
        const QByteArray item = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // The array's brackets are cut off again: the name Ana becomes ["Ana"] and then "Ana",
        // with quotes and escapes as JSON wants them.
        line += '"' + QByteArray(key) + "\":" + item.mid(1, item.size() - 2);
    }
    line += "}\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // A reader follows the run line by line.
    std::fflush(stdout);
}

QString reasonText(CertificateResult::Reason reason)
{
    return CertificateResult::reasonWords(reason);
}

GenerateRun::GenerateRun(GenerateOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Tests stderr, where the bar is drawn, so piping the JSON from stdout elsewhere does not lose
    // the bar.
    m_terminal = ::isatty(STDERR_FILENO) == 1;
    // The pipe exists only after catchInterrupts(). Without it this run has no notifier and
    // onInterrupt() is not called.
    if (interruptPipe[0] >= 0) {
        m_interrupts = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, this);
        connect(m_interrupts, &QSocketNotifier::activated, this, &GenerateRun::onInterrupt);
    }
}

GenerateRun::~GenerateRun() = default;

bool GenerateRun::catchInterrupts()
{
    // The pipe comes before the handlers, which write to it. Non-blocking matters at both ends:
    // the handler must not hang on a full pipe, and drainInterrupts() stops when a read finds
    // nothing.
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal, rather than fail with EINTR in
    // code that does not expect it.
    action.sa_flags = SA_RESTART;
    // The queued call runs once the event loop turns, which is when a notifier can first answer.
    // With no application object the flag stays false and a signal ends the process at once.
    if (QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { eventsHandled = true; }, Qt::QueuedConnection);
    }
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

int GenerateRun::interruptDescriptor()
{
    return interruptPipe[0];
}

// Empties the pipe, so several signals in a row count as one. Bytes left behind would keep the
// notifier firing.
void GenerateRun::drainInterrupts()
{
    char bytes[16];
    while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Runs on the reader thread, so it prints nothing and changes no member: it uses the options and
// m_stopReading and hands everything back in Inputs. A filled `error` means refused, `stopped`
// means a signal came; otherwise `batch` is ready. The order matters, since the column checks need
// both the design and the list, and the line range needs the resolved roster.
GenerateRun::Inputs GenerateRun::readInputs() const
{
    Inputs inputs;
    const auto refuse = [&inputs](const QString &error) {
        inputs.error = error;
        return inputs;
    };
    // Each step may take a second or more on a large template or list: a
    // signal is looked at between them.
    const auto stopped = [this, &inputs] {
        inputs.stopped = m_stopReading.load();
        return inputs.stopped;
    };
    const TemplateImage image = TemplateImage::load(m_options.templatePath);
    if (image.status() == TemplateImage::Status::Missing)
        return refuse(CliText::templateMissing(m_options.templatePath));
    if (image.status() == TemplateImage::Status::NotAnImage)
        return refuse(CliText::templateNotImage(m_options.templatePath));
    if (image.status() == TemplateImage::Status::Damaged)
        return refuse(CliText::templateDamaged(m_options.templatePath));
    if (image.status() == TemplateImage::Status::WrongSize)
        return refuse(CliText::templateWrongSize(image.size()));
    CertificateDesign design;
    if (!m_options.designPath.isEmpty()) {
        CertificateDesign::ReadError error;
        design = CertificateDesign::read(m_options.designPath, &error);
        switch (error.kind) {
        case CertificateDesign::ReadError::Kind::None:
            break;
        case CertificateDesign::ReadError::Kind::Unreadable:
            return refuse(CliText::designUnreadable(m_options.designPath, error.detail));
        case CertificateDesign::ReadError::Kind::NotJson:
            return refuse(CliText::designNotJson(m_options.designPath, error.detail));
        case CertificateDesign::ReadError::Kind::BadValue:
            return refuse(CliText::designBadValue(m_options.designPath, error.key));
        }
    }
    CertificateBatch::Options::Signer signer;
    // The key is opened only for a design that is signed; with another design a key given on the
    // command line is not read.
    if (design.isSigned()) {
        if (m_options.signingKeyPath.isEmpty())
            return refuse(CliText::signedDesignWithoutKey(m_options.designPath));
        const QString &path = m_options.signingKeyPath;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(VerifyText::keyFileUnreadable(path));
        const QByteArray pem = file.readAll();
        QByteArray passphrase;
        QString error;
        if (!KeyRun::readPassphrase(m_options.passphraseFile, passphrase, error))
            return refuse(error);
        InstitutionKey::Error keyError = InstitutionKey::Error::None;
        signer.key = InstitutionKey::fromPem(pem, passphrase, &keyError);
        // Overwritten before the key is judged, so the refusals below pass through this too.
        passphrase.fill('\0');
        if (signer.key.isNull())
            return refuse(VerifyText::keyRefused(path, keyError));
        // A file with only a public key can be read but cannot sign.
        if (!signer.key.hasPrivate())
            return refuse(VerifyText::privateKeyExpected(path));
        signer.institution = m_options.institution;
        signer.verifyUrl = m_options.verifyUrl;
    }
    if (stopped())
        return inputs;
    ListFile list;
    qsizetype quoteLine = 0;
    const ListFile::Error listError = ListFile::read(m_options.listPath, list, nullptr, &quoteLine,
                                                     m_options.list.sheetOr(m_options.sheet));
    if (listError != ListFile::Error::None)
        return refuse(
            CliText::listRefused(m_options.listPath, listError, quoteLine, m_options.sheet));
    if (stopped())
        return inputs;
    const RecipientList::Table &table = *list.table;
    RecipientList::Choices choices;
    QString columnError;
    if (!m_options.columnChoices(list, choices, columnError))
        return refuse(columnError);
    auto roster =
        std::make_shared<const RecipientList::Roster>(RecipientList::resolve(table, choices));
    if (stopped())
        return inputs;
    if (roster->summary().certificates == 0)
        return refuse(CliText::listGivesNothing(m_options.listPath));
    const QStringList missing =
        CertificateBatch::missingColumns(design, table, roster->headerLine());
    if (!missing.isEmpty())
        return refuse(CliText::listLacksColumn(m_options.listPath, missing.first()));

    const int dataLines = int(roster->dataLineCount());
    int first = 0;
    int last = 0;
    m_options.range(dataLines, first, last);
    // range() leaves first above last when --lines starts past the end, so that is refused here. A
    // --lines range that merely ends past it was cut to the list's length and goes on.
    if (m_options.firstLine > dataLines)
        return refuse(CliText::linesPastEnd(dataLines));
    // More parts than lines leave some parts empty: part 1 of 3 over 2 lines gives 1-0.
    if (m_options.shardCount > 0 && first > last)
        return refuse(CliText::shardEmpty(m_options.shard, m_options.shardCount, dataLines));

    CertificateBatch::Options &batch = inputs.batch;
    batch.design = design;
    batch.templateImage = image.image();
    batch.list = list.table;
    batch.sheet = list.sheets.value(list.sheet);
    batch.listSha256 = list.sha256;
    batch.listEncoding = list.encoding;
    batch.choices = choices;
    // Resolved once: the batch's plan and record take it as it is.
    batch.roster = std::move(roster);
    batch.jpegQuality = m_options.quality;
    batch.folder = QDir(m_options.outDir).absolutePath();
    batch.workers = m_options.jobs;
    // Recorded, so the certificates can be written again byte for byte.
    batch.date = QDate::currentDate();
    batch.signer = std::move(signer);
    int field = -1;
    double needed = 0;
    // Comes after the template, design, list and signer are in place, because the check is made on
    // the finished batch.
    switch (CertificateBatch::signingProblem(batch, &field, &needed)) {
    case CertificateBatch::SigningProblem::None:
        break;
    case CertificateBatch::SigningProblem::FieldTooLong:
        return refuse(CliText::signedFieldTooLong());
    case CertificateBatch::SigningProblem::BoxTooSmall: {
        const QImage &picture = batch.templateImage;
        const int dpi =
            PaperFormat::of(picture.size(), PaperFormat::ownDpiOf(picture.dotsPerMeterX())).dpi;
        return refuse(CliText::qrBoxTooSmall(m_options.designPath, field, dpi, needed));
    }
    }
    // Lines of other parts keep their names, so "_2" lands where a whole
    // run would put it, but are not drawn here.
    for (int line = 1; line <= dataLines; ++line) {
        if (line < first || line > last)
            batch.doneLines.insert(line);
    }
    inputs.wholeRun = first == 1 && last == dataLines;
    return inputs;
}

// False means the run was refused, with the sentence already printed, and finished() will not
// come. True means finished() follows from the event loop, also when a signal stopped the reading.
bool GenerateRun::start()
{
    m_clock.start();
    // Read on a thread of their own while this one takes the signals: a
    // template of 60 megapixels or a list of a million lines takes seconds.
    Inputs inputs;
    // The thread writes into `inputs` on this stack frame, so start() must not return while it
    // still runs.
    const std::unique_ptr<QThread> reader(
        QThread::create([this, &inputs] { inputs = readInputs(); }));
    QEventLoop loop;
    // The signal is emitted in the reader thread and queued to this one, so a read that ends
    // before exec() still stops the loop.
    connect(reader.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // A read that blocks (a FIFO given as the template, a network disk that
    // stalls) never comes back to look at the signal: it gets half a second.
    QTimer grace;
    grace.setSingleShot(true);
    connect(&grace, &QTimer::timeout, &loop, &QEventLoop::quit);
    // onInterrupt(), connected in the constructor, asks the reader to stop; this gives it 500 ms
    // to comply. A further signal starts the half second afresh.
    if (m_interrupts)
        connect(m_interrupts, &QSocketNotifier::activated, &grace, [&grace] { grace.start(500); });
    reader->start();
    loop.exec();
    // The loop ended by the timer, with the reader still stuck. The thread cannot be stopped and
    // still refers to `inputs`, so the process ends here instead of returning.
    if (!reader->isFinished()) {
        // Nothing but reading went on, and nothing was written.
        if (!m_options.quiet)
            printError(CliText::generated(0, 0, 0, double(m_clock.elapsed()) / 1000.0, true));
        ::_exit(Interrupted);
    }
    // `inputs` may be read only after wait(), when the thread is done writing to it.
    reader->wait();
    if (inputs.stopped) {
        // Nothing written yet: the end the caller's loop waits for.
        QMetaObject::invokeMethod(this, &GenerateRun::finish, Qt::QueuedConnection);
        return true;
    }
    if (!inputs.error.isEmpty()) {
        printError(inputs.error);
        return false;
    }
    // Checked before any certificate is drawn, so a long run does not end on an unusable archive
    // path. Only the --out folder is created; the archive's must exist.
    if (!m_options.zipPath.isEmpty()) {
        const QFileInfo zip(m_options.zipPath);
        if (zip.isDir() || !zip.absoluteDir().exists()) {
            printError(CliText::zipNotInFolder(m_options.zipPath));
            return false;
        }
    }
    const QFileInfo out(m_options.outDir);
    if (out.exists() && !out.isDir()) {
        printError(CliText::notAFolder(QStringLiteral("--out"), m_options.outDir));
        return false;
    }
    if (!QDir().mkpath(m_options.outDir)) {
        printError(CliText::folderNotMade(m_options.outDir));
        return false;
    }

    m_wholeRun = inputs.wholeRun;
    // Kept for the whole run: the exports take it as their recipe and the record is made from it.
    m_batch = std::move(inputs.batch);
    m_job = CertificateBatch::job(m_batch);
    connect(m_job.get(), &CertificateJob::progress, this, &GenerateRun::onProgress);
    connect(m_job.get(), &CertificateJob::result, this, &GenerateRun::onResult);
    connect(m_job.get(), &CertificateJob::finished, this, &GenerateRun::onBatchFinished);
    // Separate from m_clock, which also counts the reading and would make the time left look too
    // long.
    m_phaseClock.start();
    m_job->start();
    return true;
}

void GenerateRun::onProgress(int done, int total)
{
    if (m_options.quiet || total <= 0)
        return;
    if (m_terminal) {
        const int width = 30;
        // 45 of 150 fills 45 * 30 / 150 = 9 of the 30 places. The product is taken in 64 bits, as
        // a long list times 30 could overflow an int.
        const int filled = int(qint64(done) * width / total);
        QString line = QStringLiteral("\r%5[%1%2] %3/%4")
                           .arg(QString(filled, u'#'), QString(width - filled, u' '))
                           .arg(done)
                           .arg(total)
                           .arg(m_phase.isEmpty() ? QString() : m_phase + u' ');
        // Needs at least one finished item, as the estimate divides by `done`. With 50 of 200 done
        // after 20 s it is 20000 * 150 / 50 / 1000 = 60 s.
        if (done > 0 && done < total) {
            const qint64 left = m_phaseClock.elapsed() * (total - done) / done / 1000;
            line += QStringLiteral("  ") + CliText::timeLeft(left);
        }
        // The line starts with a carriage return and draws over the previous one; the escape at
        // its end clears what a longer line left behind.
        std::fprintf(stderr, "%s\033[K", qUtf8Printable(line));
        std::fflush(stderr);
        m_barShown = true;
        return;
    }
    // A log gets a line every 5 %.
    const int step = int(qint64(done) * 20 / total);
    if (step == m_lastStep)
        return;
    m_lastStep = step;
    std::fprintf(stderr, "brevanto-cli: %s%d %% (%d/%d)\n",
                 m_phase.isEmpty() ? "" : qUtf8Printable(m_phase + u' '), step * 5, done, total);
    std::fflush(stderr);
}

// Called before other text goes to stderr, which would otherwise continue on the bar's line.
void GenerateRun::clearBar()
{
    if (m_barShown) {
        std::fputs("\r\033[K", stderr);
        m_barShown = false;
    }
}

void GenerateRun::onResult(const CertificateResult &result)
{
    using Status = CertificateResult::Status;
    QString status;
    switch (result.status) {
    case Status::Written:
        ++m_written;
        status = QStringLiteral("written");
        break;
    case Status::Skipped:
        ++m_skipped;
        status = QStringLiteral("skipped");
        break;
    case Status::Failed:
        ++m_failed;
        status = QStringLiteral("failed");
        clearBar();
        // Failures are printed even with --quiet, which silences only the progress and the closing
        // summary.
        printError(CliText::notWritten(QFileInfo(result.fileName).fileName(), result.reason,
                                       result.detail, result.row));
        break;
    // A cancelled line is neither counted nor kept, so it appears in no output line and not among
    // the results given to the record.
    case Status::Cancelled:
        return;
    }
    m_results << result;
    QJsonObject line{{QStringLiteral("line"), result.index},
                     {QStringLiteral("row"), result.row},
                     {QStringLiteral("name"), result.name},
                     {QStringLiteral("file"), QFileInfo(result.fileName).fileName()},
                     {QStringLiteral("status"), status}};
    if (result.reason != CertificateResult::Reason::None)
        line.insert(QStringLiteral("reason"), reasonText(result.reason));
    emitLine(line);
}

// Lines wait when an export is still to come, because onExportResult() may turn "written" into
// "failed"; finish() prints them. Otherwise they go out as they happen.
void GenerateRun::emitLine(const QJsonObject &line)
{
    if (m_options.pdf || !m_options.zipPath.isEmpty()) {
        // Stored before the append, so the size is the index the line is about to get.
        m_pendingByLine.insert(line[QStringLiteral("line")].toInt(), m_pending.size());
        m_pending << line;
    } else if (m_options.json) {
        printLine(line);
    }
}

void GenerateRun::onBatchFinished(const CertificateReport &report)
{
    // Every file is complete or was never put under its name past this.
    m_job->waitForWorkers();
    m_set = report.set;
    m_folderMissing = report.outcome == CertificateReport::Outcome::FolderMissing;
    // Kept apart from m_interrupted: a signal during an export interrupts the run, but the
    // certificates were all dealt with and the record must not call the batch cancelled.
    m_batchCancelled = report.outcome == CertificateReport::Outcome::Cancelled;
    if (m_batchCancelled)
        m_interrupted = true;
    nextStep();
}

// Called after the batch and after each export. Every step is marked as done before it starts, so
// coming back here moves on to the next one: PDFs, then the archive, then finish(). A step that
// cannot start returns false and is passed over, and after a signal no new one begins.
void GenerateRun::nextStep()
{
    if (!m_interrupted && m_options.pdf && !m_pdfDone) {
        m_pdfDone = true;
        if (startExport(false))
            return;
    }
    if (!m_interrupted && !m_options.zipPath.isEmpty() && !m_zipDone) {
        m_zipDone = true;
        if (startExport(true))
            return;
    }
    finish();
}

bool GenerateRun::startExport(bool zip)
{
    if (m_set.isEmpty())
        return false;
    CertificateExporter::Options options;
    options.certificates = m_set;
    options.jpegQuality = m_options.quality;
    options.workers = m_options.jobs;
    options.pdf = m_options.pdf;
    options.combinedPdf = m_wholeRun;
    // What each certificate prints, for the text of its PDF page.
    options.recipe = m_batch;
    options.zip = zip;
    if (zip) {
        // Made beside the archive, so the last step is a rename on one disk;
        // named as the temporary files are, so that what a killed run left
        // there goes with them.
        const QString zipFolder = QFileInfo(m_options.zipPath).absolutePath();
        SafeSave::removeLeftovers(zipFolder);
        // The folder and all in it are deleted when m_zipFolder is reset, whether the archive was
        // made or not.
        m_zipFolder = std::make_unique<QTemporaryDir>(SafeSave::temporaryTemplate(zipFolder));
        if (!m_zipFolder->isValid()) {
            clearBar();
            printError(CliText::notWritten(m_options.zipPath, m_zipFolder->errorString()));
            // The run goes on to its record and summary; the flag only changes the exit status.
            m_exportFailed = true;
            m_zipFolder.reset();
            return false;
        }
        options.folder = m_zipFolder->path();
    } else {
        // The certificates are there already, as written: only the PDFs are added.
        options.folder = m_set.folder;
    }
    m_phase = zip ? QStringLiteral("ZIP") : QStringLiteral("PDF");
    // Lets the log print its 0 % line again for the new phase.
    m_lastStep = -1;
    // m_job now holds the export, so onInterrupt() cancels whichever phase is running.
    m_job = CertificateExporter::job(options);
    connect(m_job.get(), &CertificateJob::progress, this, &GenerateRun::onProgress);
    connect(m_job.get(), &CertificateJob::result, this, &GenerateRun::onExportResult);
    connect(m_job.get(), &CertificateJob::finished, this, &GenerateRun::onExportFinished);
    m_phaseClock.start();
    m_job->start();
    return true;
}

// Adjusts the certificate's own line when its export fails. result.index is a position in m_set,
// which leads to the list line and from there to the waiting JSON line.
void GenerateRun::onExportResult(const CertificateResult &result)
{
    m_exportResults << result;
    if (result.status != CertificateResult::Status::Failed)
        return;
    clearBar();
    printError(
        CliText::notWritten(QFileInfo(result.fileName).fileName(), result.reason, result.detail));
    // An index outside the set matches no certificate, so there is no line to correct.
    if (result.index < 0 || result.index >= m_set.size())
        return;
    const auto pending = m_pendingByLine.constFind(m_set.certificates.at(result.index).index);
    if (pending == m_pendingByLine.cend())
        return;
    QJsonObject &line = m_pending[*pending];
    // Only "written" changes, so a certificate that fails in both the PDF and the archive is
    // counted once, and a skipped one stays skipped. Moving it between the counters keeps their
    // sum the same.
    if (line[QStringLiteral("status")].toString() == QLatin1String("written")) {
        line.insert(QStringLiteral("status"), QStringLiteral("failed"));
        line.insert(QStringLiteral("reason"), reasonText(result.reason));
        --m_written;
        ++m_failed;
    }
}

void GenerateRun::onExportFinished(const CertificateReport &report)
{
    m_job->waitForWorkers();
    clearBar();
    // The cast holds because startExport() alone connects this slot, and always to a job from
    // CertificateExporter. The pointer is used only before nextStep(), which may replace m_job.
    const auto *exporter = static_cast<const CertificateExporter *>(m_job->work());
    if (report.outcome == CertificateReport::Outcome::Cancelled || m_interrupted) {
        m_interrupted = true;
        // Removes the temporary folder with any partial archive, so an older file at the --zip
        // path stays as it was.
        m_zipFolder.reset();
        finish();
        return;
    }
    const CertificateExporter::Extras extras = exporter->extras();
    const bool zip = exporter->options().zip;
    BatchRecord::Export done =
        CertificateExporter::recordOf(exporter->options(), m_exportResults, extras);
    // Cleared once recorded, or the archive's record would also count the results of the PDFs.
    m_exportResults.clear();
    if (exporter->options().pdf && m_wholeRun && !extras.combinedPdfWritten &&
        extras.combinedPdfReason != CertificateResult::Reason::NothingReadable) {
        printError(
            CliText::notWritten(CertificateExporter::combinedPdfName, extras.combinedPdfReason));
        m_exportFailed = true;
    }
    if (zip) {
        const QString made = QDir(m_zipFolder->path()).filePath(CertificateExporter::archiveName);
        if (!extras.archiveWritten) {
            printError(
                CliText::notWritten(m_options.zipPath, extras.archiveReason, extras.archiveDetail));
            m_exportFailed = true;
        } else if (::rename(QFile::encodeName(made).constData(),
                            QFile::encodeName(m_options.zipPath).constData()) != 0) {
            // rename() replaces an older archive in one step; nothing half written shows.
            printError(CliText::notWritten(m_options.zipPath,
                                           QString::fromLocal8Bit(std::strerror(errno))));
            m_exportFailed = true;
        } else {
            const QFileInfo archive(m_options.zipPath);
            // The record names the archive where it ended up, not the temporary folder it was made
            // in.
            done.folder = archive.absolutePath();
            done.zip = archive.fileName();
            m_exports << done;
        }
        // Also removes an archive that could not be renamed.
        m_zipFolder.reset();
    } else if (!done.files.isEmpty()) {
        m_exports << done;
    }
    nextStep();
}

void GenerateRun::finish()
{
    clearBar();
    // Comes before the exit status is worked out, because a record that cannot be written sets
    // m_exportFailed.
    writeRecord();
    for (const QJsonObject &line : std::as_const(m_pending)) {
        if (m_options.json)
            printLine(line);
    }
    m_pending.clear();
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    if (m_options.json) {
        // The totals are the last JSON line, after the waiting ones. Seconds are rounded to
        // thousandths: 12.3456 becomes 12.346.
        printJson(QJsonObject{{QStringLiteral("written"), m_written},
                              {QStringLiteral("skipped"), m_skipped},
                              {QStringLiteral("failed"), m_failed},
                              {QStringLiteral("seconds"), qRound(seconds * 1000) / 1000.0}},
                  {"written", "skipped", "failed", "seconds"});
    }
    if (!m_options.quiet) {
        // Uses printError() to reach stderr, so that stdout holds nothing but JSON.
        printError(CliText::generated(m_written, m_skipped, m_failed, seconds, m_interrupted));
    }
    // An interruption outranks failures: a run that was stopped and also had failed lines ends as
    // Interrupted.
    if (m_interrupted)
        m_exitStatus = Interrupted;
    else if (m_failed > 0 || m_exportFailed || m_folderMissing)
        m_exitStatus = SomeFailed;
    else
        m_exitStatus = Done;
    emit finished();
}

void GenerateRun::writeRecord()
{
    // Parts of one list run side by side into one folder: a record of a part
    // would replace the others'. Only a run of the whole list leaves one.
    if (!m_wholeRun || m_written == 0 || m_folderMissing)
        return;
    // m_results holds what the batch itself reported; failures in the exports are told through
    // m_exports.
    BatchRecord record = CertificateBatch::record(m_batch, m_options.templatePath,
                                                  m_options.listPath, m_results, m_batchCancelled);
    record.exports = m_exports;
    QString error;
    if (!record.write(&error)) {
        printError(CliText::notWritten(record.filePath(), error));
        m_exportFailed = true;
    }
}

// Runs in the event loop, not in the signal handler, so Qt calls are allowed. While the inputs are
// read there is no job and m_stopReading ends the work; later cancel() does, and the job's
// finished signal leads on to finish(). A signal between two phases is caught by nextStep().
void GenerateRun::onInterrupt()
{
    drainInterrupts();
    m_interrupted = true;
    m_stopReading = true;
    if (m_job && m_job->isRunning())
        m_job->cancel();
}
