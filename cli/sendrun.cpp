/*
 * Sends a batch of certificates by mail and tells how each one went. start() fills
 * CertificateSender::Options from the batch record or from a list, checks the journal, then queues
 * a dry run or starts a CertificateJob. The job's results come back through onResult(), which
 * counts them and notes their rows; onFinished() then looks for rows that were not noted. Both
 * paths end in finish(), which prints the totals, settles the exit status and emits finished().
 * Sentences and progress go to standard error, and standard output is kept for the JSON lines or
 * the dry run's listing.
 */
#include "sendrun.h"

#include "batchrecord.h"
#include "clitext.h"
#include "columnoption.h"
#include "generaterun.h"
#include "listfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Also carries notices that are not errors, such as the totals and a repaired journal, so that
// standard output can be piped without them.
void printError(const QString &line)
{
    std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}
} // namespace

SendRun::SendRun(SendOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Standard error is the stream tested, because progress is drawn there; piping standard output
    // does not turn the redrawn line off.
    m_terminal = ::isatty(STDERR_FILENO) == 1;
    // A negative descriptor means there is nothing to watch; m_interrupts then stays null.
    if (GenerateRun::interruptDescriptor() >= 0) {
        m_interrupts =
            new QSocketNotifier(GenerateRun::interruptDescriptor(), QSocketNotifier::Read, this);
        connect(m_interrupts, &QSocketNotifier::activated, this, &SendRun::onInterrupt);
    }
}

SendRun::~SendRun() = default;

bool SendRun::start()
{
    // Started before the inputs are read, so the seconds in the totals and the estimate of time
    // left include reading and checking them.
    m_clock.start();
    CertificateSender::Options options;
    options.delivery.server = m_options.server;
    options.delivery.perMinute = m_options.perMinute;
    options.perDay = m_options.perDay;
    options.fromName = m_options.fromName;
    options.fromAddress = m_options.fromAddress;
    options.subject = m_options.subject;
    options.body = m_options.body;
    options.attachment = m_options.attachment;
    // A batch takes precedence over a list. Both readers use the attachment kind set just above,
    // and both fill the folder and the recipients that the steps below need.
    if (!(m_options.batch.isEmpty() ? fromList(options) : fromRecord(options)))
        return false;
    // Needs options.folder, so it comes after the reader, and before any message leaves: the
    // journal is what tells who was already sent theirs.
    if (!journalUsable(options.folder))
        return false;
    // Copied before `options` is moved into the job; onFinished() compares this list with the rows
    // reported.
    m_recipients = options.recipients;

    if (m_options.dryRun) {
        // After the caller has entered its event loop, which finished() ends.
        QMetaObject::invokeMethod(
            this, [this, options] { dryRun(options); }, Qt::QueuedConnection);
        return true;
    }
    m_job = CertificateSender::job(std::move(options));
    connect(m_job.get(), &CertificateJob::result, this, &SendRun::onResult);
    connect(m_job.get(), &CertificateJob::finished, this, &SendRun::onFinished);
    // The connecting line is redrawn in place with control codes, which would only litter a log
    // file.
    if (m_terminal) {
        m_connectingTimer = new QTimer(this);
        m_connectingTimer->setInterval(250);
        connect(m_connectingTimer, &QTimer::timeout, this, &SendRun::showConnecting);
        m_connectingTimer->start();
    }
    m_job->start();
    return true;
}

void SendRun::showConnecting()
{
    if (!m_job)
        return;
    // The cast holds because m_job was made by CertificateSender::job(). A negative time means no
    // connection is being made.
    const qint64 ms = static_cast<const CertificateSender *>(m_job->work())->connectingMs();
    // The line is erased once, on the first tick after the connection ends. Erasing on every tick
    // would also wipe the progress line that showProgress() draws in the same place.
    if (ms < 0) {
        if (m_connectingShown)
            std::fputs("\r\033[K", stderr);
        m_connectingShown = false;
        return;
    }
    m_connectingShown = true;
    // The return goes back to the first column and the code at the end clears what is left of the
    // line, so a shorter text leaves no tail of a longer one.
    std::fprintf(stderr, "\r%s\033[K",
                 qUtf8Printable(
                     CliText::connecting(m_options.server.host, m_options.server.port, ms / 1000)));
    std::fflush(stderr);
}

// Fills the folder and recipients from the record, then refuses a batch that cannot give a single
// message: no certificates, no addresses, or no files to attach. One usable row is enough to go
// on.
bool SendRun::fromRecord(CertificateSender::Options &options)
{
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(m_options.batch, &error);
    // The messages name the record file itself, even when only its folder was given.
    const QString where = QFileInfo(m_options.batch).isDir()
                              ? QDir(m_options.batch).filePath(QLatin1String(BatchRecord::fileName))
                              : m_options.batch;
    if (error.kind != BatchRecord::ReadError::Kind::None) {
        printError(CliText::recordRefusal(where, error));
        return false;
    }

    options.folder = record.folder;
    options.recipients = CertificateSender::recipients(record, m_options.attachment);
    if (options.recipients.isEmpty()) {
        printError(CliText::recordWithoutCertificates(where));
        return false;
    }
    if (std::all_of(options.recipients.cbegin(), options.recipients.cend(),
                    [](const MailRecipient &r) { return r.address.isEmpty(); })) {
        printError(CliText::recordWithoutAddresses(where));
        return false;
    }
    // Nothing to attach at all is a batch moved or deleted, not a few
    // people to skip.
    if (std::none_of(options.recipients.cbegin(), options.recipients.cend(),
                     [](const MailRecipient &r) { return QFileInfo(r.attachment).isFile(); })) {
        // Pictures are expected in the batch's own folder but PDFs in the folders they were
        // exported to, so each case names different places.
        if (m_options.attachment == CertificateSender::Attachment::Jpeg) {
            printError(CliText::certificatesNotInFolder(options.recipients.size(),
                                                        QDir::toNativeSeparators(record.folder)));
        } else {
            QStringList folders;
            for (const BatchRecord::Export &e : record.exports) {
                // Two exports into the same folder name it once, and an export that made no single
                // PDFs is left out.
                if (e.pdfs && !folders.contains(QDir::toNativeSeparators(e.folder)))
                    folders << QDir::toNativeSeparators(e.folder);
            }
            printError(CliText::pdfsNotInFolders(where, folders));
        }
        return false;
    }
    return true;
}

// Checks run from the cheapest to the most specific: the folder, the list file, its rows, the
// column choices and last the address column. The first that fails is the one told.
bool SendRun::fromList(CertificateSender::Options &options)
{
    if (!QFileInfo(m_options.certificates).isDir()) {
        printError(CliText::notAFolder(QStringLiteral("--certificates"), m_options.certificates));
        return false;
    }
    // Made absolute so that the journal and the attachments are found from the same place whatever
    // form the argument had.
    options.folder = QDir(m_options.certificates).absolutePath();
    ListFile list;
    qsizetype quoteLine = 0;
    const ListFile::Error listError = ListFile::read(m_options.listPath, list, nullptr, &quoteLine,
                                                     m_options.list.sheetOr(m_options.sheet));
    if (listError != ListFile::Error::None) {
        printError(CliText::listRefused(m_options.listPath, listError, quoteLine, m_options.sheet));
        return false;
    }
    // `list.table` is dereferenced only after the read reported no error.
    const RecipientList::Table &table = *list.table;
    // A table of one line is refused here too, before the choices are looked at, so choosing a
    // list without headings does not change this.
    if (table.lineCount() < 2) {
        printError(CliText::listWithoutRows(m_options.listPath));
        return false;
    }
    RecipientList::Choices choices;
    QString error;
    if (!m_options.list.choices(m_options.nameColumn, m_options.emailColumn, list, choices,
                                error)) {
        printError(error);
        return false;
    }
    // With no column of addresses there is nothing to send.
    if (RecipientList::resolve(table, choices).emailColumn() < 0) {
        printError(CliText::listLacksAddresses());
        return false;
    }
    // The recipients come first, since attachFrom() works on that list to tie each one to a file
    // in the folder.
    options.recipients = CertificateSender::recipients(table, choices);
    CertificateSender::attachFrom(options.folder, options.attachment, options.recipients);
    return true;
}

// True when the journal loads or has just been repaired. Otherwise the reason is printed and
// start() gives up before anything is sent.
bool SendRun::journalUsable(const QString &folder)
{
    SendJournal journal(QDir(folder).filePath(QLatin1String(SendJournal::fileName)));
    SendJournal::LoadError error;
    if (journal.load(&error))
        return true;
    // Only a bad line can be repaired; other load errors stop the run even with the repair option.
    const bool repairable = error.kind == SendJournal::LoadError::Kind::BadLine;
    // A dry run does not rewrite the journal, so a bad line stops it even when repair was asked
    // for.
    if (!repairable || !m_options.repairJournal || m_options.dryRun) {
        printError(CliText::journalRefused(error.message(), repairable && !m_options.dryRun));
        return false;
    }
    int dropped = 0;
    QString why;
    if (!journal.repair(&dropped, &why)) {
        printError(CliText::journalNotRepaired(why));
        return false;
    }
    printError(CliText::journalRepaired(dropped));
    return true;
}

// Goes through the recipients as a real run would, with the same skip reasons, names and messages,
// but makes no connection and writes nothing to the journal.
void SendRun::dryRun(const CertificateSender::Options &options)
{
    SendJournal journal(QDir(options.folder).filePath(QLatin1String(SendJournal::fileName)));
    // The outcome is not looked at because start() has already refused a journal that does not
    // load.
    journal.load();
    for (const MailRecipient &r : options.recipients) {
        CertificateResult result;
        result.index = r.line;
        result.row = r.row;
        result.name = r.name;
        result.address = r.address;
        result.fileName = CertificateSender::attachedName(options, r);
        result.status = CertificateResult::Status::Skipped;
        result.reason = CertificateSender::skipReason(options, r, &journal, nullptr);
        // Skipped rows go through onResult() to be counted and told as in a real run. The others
        // are counted here, since onResult() would call them "sent".
        if (result.reason != CertificateResult::Reason::None) {
            onResult(result);
            continue;
        }
        const MailMessage m = CertificateSender::message(options, r);
        ++m_sent;
        if (m_options.json) {
            printLine(result, QStringLiteral("would-send"));
        } else {
            std::printf("fila %d: a %s <%s>, «%s», adjunto %s\n", r.row, qUtf8Printable(r.name),
                        qUtf8Printable(m.toAddress), qUtf8Printable(m.subject),
                        qUtf8Printable(QDir::toNativeSeparators(m.attachmentPath)));
        }
    }
    // Flushed before finish() writes to standard error, so the totals come after the rows when
    // both streams share a screen.
    std::fflush(stdout);
    finish();
}

void SendRun::showProgress()
{
    const int total = int(m_recipients.size());
    const int done = m_sent + m_skipped + m_failed;
    if (total <= 0)
        return;
    // Assumes the remaining rows take as long as those done: 10 of 30 after 20000 ms gives 20000 *
    // 20 / 10 / 1000 = 40 seconds. Before the first result there is no pace to go by, and the test
    // also avoids dividing by zero.
    const qint64 left = done > 0 ? m_clock.elapsed() * (total - done) / done / 1000 : 0;
    const QString line = CliText::sentSoFar(m_sent, m_skipped, m_failed, total, left);
    if (m_terminal) {
        std::fprintf(stderr, "\r%s\033[K", qUtf8Printable(line));
        // The finished line is erased because the totals from finish() take its place.
        if (done == total)
            std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    } else {
        printError(line);
    }
}

void SendRun::printLine(const CertificateResult &result, const QString &status)
{
    // The file is given by name alone, whether the result holds a bare name or a whole path.
    // "reason" and "response" are added below only when there is something to say.
    QJsonObject line{{QStringLiteral("line"), result.index},
                     {QStringLiteral("row"), result.row},
                     {QStringLiteral("name"), result.name},
                     {QStringLiteral("email"), result.address},
                     {QStringLiteral("file"), QFileInfo(result.fileName).fileName()},
                     {QStringLiteral("status"), status}};
    if (result.reason != CertificateResult::Reason::None)
        line.insert(QStringLiteral("reason"), reasonText(result.reason));
    if (!result.detail.isEmpty())
        line.insert(QStringLiteral("response"), result.detail);
    // QJsonObject does not keep the order of insertion, so the wanted order of the keys is handed
    // over with it.
    printJson(line, {"line", "row", "name", "email", "file", "status", "reason", "response"});
}

void SendRun::onResult(const CertificateResult &result)
{
    using Status = CertificateResult::Status;
    // Left out of m_reported on purpose: onFinished() then counts the row among those not tried
    // and gives it its line.
    if (result.status == Status::Cancelled)
        return;
    // Clears the progress or connecting line so that the next message does not start in the middle
    // of it.
    if (m_terminal)
        std::fputs("\r\033[K", stderr);
    m_reported.insert(result.row);
    QString status;
    switch (result.status) {
    case Status::Written:
        ++m_sent;
        status = QStringLiteral("sent");
        // The message did go out, so it stays counted as sent; the flag makes the exit status tell
        // that its record is missing.
        if (result.reason == CertificateResult::Reason::JournalFailed) {
            m_unjournaled = true;
            printError(CliText::sentNotJournaled(result));
        }
        break;
    case Status::Skipped:
        ++m_skipped;
        status = QStringLiteral("skipped");
        // Someone already sent theirs is the normal case when a batch is run again, so it is
        // counted and put in the JSON but not announced.
        if (result.reason != CertificateResult::Reason::AlreadySent)
            printError(CliText::notSent(result));
        break;
    case Status::Failed:
        ++m_failed;
        status = QStringLiteral("failed");
        printError(CliText::notSent(result));
        break;
    case Status::Cancelled:
        return;
    }
    if (m_options.json)
        printLine(result, status);
    if (!m_options.dryRun)
        showProgress();
}

void SendRun::onFinished(const CertificateReport &report)
{
    // The workers must have ended before the sender's stop reason is read below.
    m_job->waitForWorkers();
    if (report.outcome == CertificateReport::Outcome::Cancelled)
        m_interrupted = true;
    if (m_connectingTimer)
        m_connectingTimer->stop();
    if (m_connectingShown)
        std::fputs("\r\033[K", stderr);
    const auto *sender = static_cast<const CertificateSender *>(m_job->work());
    const CertificateSender::Stop stop = sender->stop();
    using Reason = CertificateResult::Reason;
    // A stop ends the whole run, not one row. The daily limit and a failed journal have their own
    // exit statuses, so only the other reasons set m_stopped, which finish() turns into BadInput.
    if (stop.reason != Reason::None) {
        m_dailyLimit = stop.reason == Reason::DailyLimit;
        m_stopped = stop.reason != Reason::JournalFailed && !m_dailyLimit;
        m_unjournaled = m_unjournaled || stop.reason == Reason::JournalFailed;
        printError(CliText::sendStopped(stop, m_options.server));
    }
    // What the run never reached still gets its line: a reader of the JSON
    // must not take a missing row for a sent one.
    for (const MailRecipient &r : std::as_const(m_recipients)) {
        if (m_reported.contains(r.row))
            continue;
        ++m_notTried;
        if (m_options.json) {
            CertificateResult line;
            line.index = r.line;
            line.row = r.row;
            line.name = r.name;
            line.address = r.address;
            line.fileName = r.file;
            line.reason = CertificateResult::Reason::NotTried;
            printLine(line, QStringLiteral("not-sent"));
        }
    }
    if (m_notTried > 0)
        printError(CliText::notTried(m_notTried));
    finish();
}

void SendRun::finish()
{
    // Milliseconds become seconds with three decimals: 12345 ms is 12.345.
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    if (m_options.json) {
        QJsonObject summary{{QLatin1String(m_options.dryRun ? "would_send" : "sent"), m_sent},
                            {QStringLiteral("skipped"), m_skipped},
                            {QStringLiteral("failed"), m_failed},
                            {QStringLiteral("seconds"), qRound(seconds * 1000) / 1000.0}};
        if (!m_options.dryRun)
            summary.insert(QStringLiteral("not_sent"), m_notTried);
        printJson(summary, {"sent", "would_send", "skipped", "failed", "not_sent", "seconds"});
    }
    printError(CliText::sent(m_sent, m_options.dryRun, m_skipped, m_failed, m_notTried, seconds,
                             m_interrupted));
    // The order decides when several apply: a run with two failed rows that then met the daily
    // limit exits with 4, not 3, and an interrupted one gives 130 whatever else happened.
    if (m_interrupted)
        m_exitStatus = Interrupted;
    else if (m_stopped)
        m_exitStatus = BadInput;
    else if (m_dailyLimit)
        m_exitStatus = DailyLimit;
    else if (m_failed > 0 || m_unjournaled || m_notTried > 0)
        m_exitStatus = SomeFailed;
    else
        m_exitStatus = Done;
    // Emitted last, so that a slot connected to it already finds the final exitStatus().
    emit finished();
}

void SendRun::onInterrupt()
{
    // Until the descriptor is read empty, the notifier would keep firing.
    GenerateRun::drainInterrupts();
    m_interrupted = true;
    // Cancelling only asks the job to stop. The run still ends through onFinished(), so what was
    // sent until then is reported and counted.
    if (m_job && m_job->isRunning())
        m_job->cancel();
}
