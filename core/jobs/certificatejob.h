#ifndef CERTIFICATEJOB_H
#define CERTIFICATEJOB_H

#include "certificateresult.h"
#include "jobwork.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcCertificates)

// How a job paces what it hands out and puts in place.
struct JobLimits
{
    // A group of staged files closes at this many files or milliseconds,
    // whichever comes first. A sync costs about as much for a few hundred
    // files as for one; the time limit keeps the report and the progress
    // moving on slow disks.
    int groupFiles = 256;
    int groupMs = 250;
    // No more than this many items with work are handed out until the job
    // is cancelled; 0: no limit.
    int holdAfter = 0;
};

// The engine under the batch and the export. A job lives on the thread that
// starts it (the GUI thread) and runs its JobWork on a Qt thread pool of
// `workers` threads; everything it tells arrives there, in input order:
//
//   progress(done, total)  after each item with work, done counting up to
//                          total once (less when cancelled);
//   result(r)              one per input item, skipped ones included;
//   finished(report)       once, last.
//
// Per-worker state (a canvas) is the work's own business: keep it per
// thread; the job's threads live as long as the job, so there is one per
// worker. What a worker hands back (the plan, results, a committed group,
// the wrap-up) waits under m_arrivedMutex and a queued call fetches it, so
// nothing here is shared with a worker but that and the cancel flag.
//
// A result with a staged file is held back, with every result after it,
// until JobWork::commit has put its group in place: a group closes at a few
// hundred files or a quarter of a second, whichever comes first, and at the
// end, cancelled or not.
class CertificateJob final : public QObject
{
    Q_OBJECT

public:
    // `workers` 0: one per core.
    explicit CertificateJob(std::unique_ptr<JobWork> work, int workers = 0,
                            QObject *parent = nullptr, JobLimits limits = JobLimits());
    // Cancels and waits for the workers before the work goes.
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

    // For typed access, e.g. the exporter's extras once finished.
    JobWork *work() const { return m_work.get(); }

signals:
    void progress(int done, int total);
    void result(const CertificateResult &result);
    void finished(const CertificateReport &report);

private:
    // The tasks of one pool: each start of the pool with it runs the oldest.
    // A task is handed over here, under m_arrivedMutex, rather than inside
    // the pool, whose own lock ThreadSanitizer cannot see: it would take
    // every task a busy worker picks up for a race.
    struct TaskQueue final : QRunnable
    {
        explicit TaskQueue(CertificateJob &owner) : job(owner) { setAutoDelete(false); }
        void run() override;

        CertificateJob &job;
        QQueue<std::function<void()>> tasks;
    };

    void post(QThreadPool &pool, TaskQueue &queue, std::function<void()> task);
    void onPlanned();
    bool canHandOut() const;
    void dispatch();
    void stepDone(int index, CertificateResult result);
    void onStepsDone();
    void flush();
    void report(CertificateResult outcome);
    void commitPending();
    void onCommitted();
    void onWrappedUp();
    void finish();
    bool isCancelled() const { return m_cancelled.load(); }

    // Declared first, so it goes last: the pool below stops using it before.
    const std::unique_ptr<JobWork> m_work;
    std::atomic_bool m_cancelled{false};

    // Touched on the job's thread only.
    bool m_running = false;
    bool m_wrappingUp = false;
    // The work's wrapUp() ran to its end.
    bool m_wrappedUp = false;
    QList<JobStep> m_steps;
    QMap<int, CertificateResult> m_done;
    int m_next = 0;
    int m_reported = 0;
    int m_inFlight = 0;
    int m_progress = 0;
    int m_handedOut = 0;
    const JobLimits m_limits;
    CertificateReport m_report;
    // Results held back, in order, until the staged files among them are in
    // place; and whether a group is being committed.
    QList<CertificateResult> m_pending;
    int m_pendingStaged = 0;
    bool m_committing = false;
    // Results in the group being committed.
    int m_committingCount = 0;
    // At most this many items are handed out and not reported yet.
    static constexpr int readyAhead = 4096;
    // A queued call hands out the next run of items.
    bool m_continuing = false;
    QTimer m_commitTimer;

    // What the workers handed in and the job's thread has not taken yet (the
    // plan, results, the group just committed, how the wrap-up ended; a
    // queued call only says that something is there), and how many handed
    // out are still to come. The job's thread is woken once a run of results
    // is in, when nothing more is coming, or a tenth of a second after it
    // last was, so slow items (a paced send) report one by one: a wake-up per
    // certificate would take a core from the workers.
    QMutex m_arrivedMutex;
    JobPlan m_planned;
    QList<std::pair<int, CertificateResult>> m_arrived;
    QList<CertificateResult> m_committed;
    bool m_wrapUpCompleted = false;
    int m_toArrive = 0;
    int m_wakeAfter = 2;
    QElapsedTimer m_lastWake;

    // What the pools below run; they go after the pools stop.
    TaskQueue m_tasks{*this};
    TaskQueue m_commitTasks{*this};

    // Declared last, so they are drained first.
    QThreadPool m_commitPool;
    QThreadPool m_pool;
};

#endif // CERTIFICATEJOB_H
