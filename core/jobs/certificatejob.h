#ifndef CERTIFICATEJOB_H
#define CERTIFICATEJOB_H

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcCertificates)

// What happened to one item of a job: a line of the recipient list, or a
// certificate to export.
struct CertificateResult
{
    enum class Status { Written, Skipped, Failed, Cancelled };
    enum class Reason {
        None,
        EmptyLine,
        TooFewFields,
        MissingColumn,
        NoName,
        FolderMissing,
        FolderNotWritable,
        DiskFull,
        SourceUnreadable,
        EncodeFailed,
        SystemError,
    };

    Status status = Status::Cancelled;
    Reason reason = Reason::None;
    // Position in the job's input: the list line (1 is the first after the
    // header), or the index of the file to export.
    int index = -1;
    // The recipient's name, or the certificate a copy is made from.
    QString name;
    // The file written, or the one that was meant to be.
    QString fileName;
    // The system's own words for a failure.
    QString detail;
    // The written file as it was right after its commit, so that a later
    // export can tell whether it is still exactly as written.
    qint64 size = -1;
    QDateTime modified;
    // The name holds a character that no installed font has: it prints as a box.
    bool uncoveredCharacter = false;

    // Spanish, for the user: "disco lleno", "líneas sin nombre", ...
    static QString reasonText(Reason reason);
};

// How a job ended, and what it did.
struct CertificateReport
{
    enum class Outcome {
        Done,
        Cancelled,
        ListUnreadable,
        TemplateUnreadable,
        TemplateWrongSize,
        FolderMissing,
    };

    Outcome outcome = Outcome::Done;
    // Items that had work to do (certificates to render or copy).
    int total = 0;
    int written = 0;
    QMap<CertificateResult::Reason, int> skipped;
    QMap<CertificateResult::Reason, int> failed;
    // The system's words for the first failure it explained.
    QString detail;

    int skippedCount() const;
    int failedCount() const;
};

// The engine under the batch and the export. A job lives on the thread that
// starts it (the GUI thread) and does its work on a Qt thread pool of
// `workers` threads; everything it tells arrives there, in input order:
//
//   progress(done, total)  after each item with work, done counting up to
//                          total once (less when cancelled);
//   result(r)              one per input item, skipped ones included;
//   finished(report)       once, last.
//
// A new kind of job derives from this class and gives a plan: every item in
// input order, either decided already (a skipped line) or a piece of work that
// any worker may run. Per-worker state (a canvas) is the job's own business:
// keep it per thread, as the batch does; the job's threads live as long as
// the job, so there is one per worker.
class CertificateJob : public QObject
{
    Q_OBJECT

public:
    ~CertificateJob() override;

    // Starts the work; returns at once.
    void start();
    // Stops after the items in progress; what was written stays written and
    // reported. `finished` follows with the outcome Cancelled.
    void cancel();
    bool isRunning() const { return m_running; }
    // Blocks until none of the job's work runs: every file is then complete
    // or was never put under its name. For the end of the program.
    void waitForWorkers();
    int workerCount() const;

    // The one way files are written: a temporary file in the same folder,
    // renamed over `path` only when every byte is in it. A symbolic link at
    // `path` is replaced, never followed. Sets status, reason, detail, size
    // and modified of `result`.
    static void saveFile(const QString &path, const QByteArray &bytes, CertificateResult &result);
    // Why a file could not be written to `path`, judged after the fact.
    static CertificateResult::Reason failureReason(const QString &path, qint64 bytesNeeded);

signals:
    void progress(int done, int total);
    void result(const CertificateResult &result);
    void finished(const CertificateReport &report);

protected:
    // `workers` 0: one per core.
    explicit CertificateJob(int workers, QObject *parent);

    struct Step
    {
        // Used when `work` is empty.
        CertificateResult ready;
        // Runs on a worker; must be safe alongside other steps.
        std::function<CertificateResult()> work;
    };
    struct Plan
    {
        CertificateReport::Outcome refusal = CertificateReport::Outcome::Done;
        QList<Step> steps;
    };

    // Runs once on a worker before any step: reads the inputs and decides
    // every item in input order.
    virtual Plan plan() = 0;
    // On the job's thread, after the plan and before the first result.
    virtual void planned() {}
    // On a worker, after the last step of a job that was not cancelled.
    virtual void wrapUp() {}

    bool isCancelled() const { return m_cancelled.load(); }
    // Derived classes call this first in their destructors: the workers may
    // still be running their virtual functions.
    void stopWorkers();

private:
    void onPlanned(const Plan &plan);
    void dispatch();
    void onStepDone(int index, const CertificateResult &result);
    void flush();
    void finish();

    QThreadPool m_pool;
    std::atomic_bool m_cancelled{false};
    bool m_running = false;
    bool m_wrappingUp = false;
    QList<Step> m_steps;
    QMap<int, CertificateResult> m_done;
    int m_next = 0;
    int m_reported = 0;
    int m_inFlight = 0;
    int m_progress = 0;
    CertificateReport m_report;
};

#endif // CERTIFICATEJOB_H
