#include "certificatejob.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcCertificates, "brevanto.certificates")

CertificateJob::CertificateJob(std::unique_ptr<JobWork> work, int workers, QObject *parent,
                               JobLimits limits)
    : QObject(parent),
      m_work(std::move(work)), m_limits{qMax(1, limits.groupFiles), qMax(0, limits.groupMs),
                                        qMax(0, limits.holdAfter)}
{
    m_pool.setMaxThreadCount(workers > 0 ? workers : QThread::idealThreadCount());
    // Half of what dispatch() hands out: the workers still hold the other
    // half while the job's thread reports these and hands out more.
    m_wakeAfter = 2 * m_pool.maxThreadCount();
    // The same threads for the whole job, so per-thread state (a canvas) is
    // made once per worker.
    m_pool.setExpiryTimeout(-1);
    // Syncing waits on the disk: a thread of its own, so no worker stands idle.
    m_commitPool.setMaxThreadCount(1);
    m_commitPool.setExpiryTimeout(-1);
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this, &CertificateJob::commitPending);
}

CertificateJob::~CertificateJob()
{
    // The workers run the work's functions and post back to this object:
    // both must outlive them. Posted calls still queued die with the object.
    cancel();
    m_pool.clear();
    m_pool.waitForDone();
    m_commitPool.waitForDone();
}

int CertificateJob::workerCount() const
{
    return m_pool.maxThreadCount();
}

void CertificateJob::waitForWorkers()
{
    m_pool.waitForDone();
    m_commitPool.waitForDone();
    m_work->settle();
}

void CertificateJob::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_steps.clear();
    m_done.clear();
    m_next = m_reported = m_inFlight = m_progress = m_handedOut = 0;
    m_wrappingUp = false;
    m_wrappedUp = false;
    m_pending.clear();
    m_pendingStaged = 0;
    m_committing = false;
    m_committingCount = 0;
    m_continuing = false;
    m_commitTimer.setInterval(m_limits.groupMs);
    m_report = CertificateReport();
    {
        const QMutexLocker lock(&m_arrivedMutex);
        m_lastWake.start();
        m_planned = JobPlan();
        m_committed.clear();
        m_wrapUpCompleted = false;
    }
    JobWork *work = m_work.get();
    post(m_pool, m_tasks, [this, work] {
        JobPlan decided = work->plan();
        {
            const QMutexLocker lock(&m_arrivedMutex);
            m_planned = std::move(decided);
        }
        QMetaObject::invokeMethod(this, &CertificateJob::onPlanned, Qt::QueuedConnection);
    });
}

void CertificateJob::TaskQueue::run()
{
    std::function<void()> task;
    {
        const QMutexLocker lock(&job.m_arrivedMutex);
        task = tasks.dequeue();
    }
    task();
}

void CertificateJob::post(QThreadPool &pool, TaskQueue &queue, std::function<void()> task)
{
    {
        const QMutexLocker lock(&m_arrivedMutex);
        queue.tasks.enqueue(std::move(task));
    }
    pool.start(&queue);
}

void CertificateJob::cancel()
{
    m_cancelled = true;
    m_work->cancel();
    // A held job has nothing in flight whose return would end it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_limits.holdAfter > 0 && !m_steps.isEmpty())
                flush();
        },
        Qt::QueuedConnection);
}

void CertificateJob::onPlanned()
{
    JobPlan plan;
    {
        const QMutexLocker lock(&m_arrivedMutex);
        plan = std::move(m_planned);
    }
    m_report.set.folder = plan.folder;
    if (!plan.pagePoints.isEmpty())
        m_report.set.pagePoints = plan.pagePoints;
    if (plan.refusal != CertificateReport::Outcome::Done) {
        m_running = false;
        m_report.outcome = plan.refusal;
        emit finished(m_report);
        return;
    }
    m_steps = std::move(plan.steps);
    for (const JobStep &step : std::as_const(m_steps)) {
        if (step.work)
            ++m_report.total;
    }
    dispatch();
    flush();
}

bool CertificateJob::canHandOut() const
{
    if (isCancelled() || m_next >= m_steps.size())
        return false;
    // Items decided already (skipped lines) are handed out and reported a
    // run at a time, each run in an event of its own: a list of a million
    // of them neither holds up the event loop nor a cancel behind it.
    const int held = int(m_pending.size()) + m_committingCount;
    if (m_next - m_reported + held >= readyAhead)
        return false;
    if (!m_steps.at(m_next).work)
        return true;
    // A few per worker keep every worker busy while the results travel back
    // in runs, and keep memory flat: an item waiting here holds no image, and
    // nothing is rendered far ahead of the report.
    return m_inFlight < 4 * workerCount() &&
           !(m_limits.holdAfter > 0 && m_handedOut >= m_limits.holdAfter);
}

void CertificateJob::dispatch()
{
    while (canHandOut()) {
        const std::function<CertificateResult()> work = m_steps.at(m_next).work;
        const int index = m_next++;
        if (!work)
            continue;
        ++m_inFlight;
        ++m_handedOut;
        {
            const QMutexLocker lock(&m_arrivedMutex);
            ++m_toArrive;
        }
        post(m_pool, m_tasks, [this, index, work] {
            CertificateResult outcome;
            if (!isCancelled())
                outcome = work();
            stepDone(index, std::move(outcome));
        });
    }
}

void CertificateJob::stepDone(int index, CertificateResult result)
{
    bool wake = false;
    {
        const QMutexLocker lock(&m_arrivedMutex);
        m_arrived.append({index, std::move(result)});
        --m_toArrive;
        wake = m_arrived.size() == m_wakeAfter || m_toArrive == 0 || m_lastWake.hasExpired(100);
        if (wake)
            m_lastWake.start();
    }
    if (wake)
        QMetaObject::invokeMethod(this, &CertificateJob::onStepsDone, Qt::QueuedConnection);
}

void CertificateJob::onStepsDone()
{
    QList<std::pair<int, CertificateResult>> arrived;
    {
        const QMutexLocker lock(&m_arrivedMutex);
        arrived.swap(m_arrived);
    }
    for (auto &[index, result] : arrived) {
        --m_inFlight;
        m_done.insert(index, std::move(result));
    }
    dispatch();
    flush();
}

void CertificateJob::flush()
{
    while (m_reported < m_next) {
        const JobStep &step = m_steps.at(m_reported);
        CertificateResult outcome;
        if (!step.work) {
            outcome = step.ready;
        } else if (m_done.contains(m_reported)) {
            outcome = m_done.take(m_reported);
        } else {
            break;
        }
        outcome.index = step.ready.index;
        ++m_reported;
        // Behind a staged file, everything waits, so the order holds.
        if (!outcome.staged.isEmpty() || !m_pending.isEmpty() || m_committing) {
            if (!outcome.staged.isEmpty()) {
                ++m_pendingStaged;
                if (!m_commitTimer.isActive())
                    m_commitTimer.start();
            }
            m_pending.append(outcome);
            continue;
        }
        report(outcome);
    }
    if (m_pendingStaged >= m_limits.groupFiles)
        commitPending();
    // In the last stretch a group closes as soon as the sync before it is
    // done, so the last sync, which no drawing overlaps, has little to write.
    else if (m_pendingStaged > 0 && !m_committing &&
             m_steps.size() - m_reported <= m_limits.groupFiles)
        commitPending();
    // Nothing in flight will come back to hand out more: the next run goes
    // in an event of its own.
    if (m_running && m_inFlight == 0 && !m_continuing && canHandOut()) {
        m_continuing = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_continuing = false;
                dispatch();
                flush();
            },
            Qt::QueuedConnection);
    }

    if (!m_running || m_inFlight > 0 || m_wrappingUp || m_committing)
        return;
    if (!m_pending.isEmpty()) {
        // Nothing more is coming: the last group closes now.
        commitPending();
        return;
    }
    if (isCancelled()) {
        finish();
    } else if (m_reported == m_steps.size()) {
        // wrapUp() may take a while (closing an archive): not on this thread.
        m_wrappingUp = true;
        JobWork *work = m_work.get();
        post(m_pool, m_tasks, [this, work] {
            const bool completed = work->wrapUp(m_cancelled);
            {
                const QMutexLocker lock(&m_arrivedMutex);
                m_wrapUpCompleted = completed;
            }
            QMetaObject::invokeMethod(this, &CertificateJob::onWrappedUp, Qt::QueuedConnection);
        });
    }
}

void CertificateJob::report(CertificateResult outcome)
{
    switch (outcome.status) {
    case CertificateResult::Status::Cancelled:
        return;
    case CertificateResult::Status::Skipped:
        ++m_report.skipped[outcome.reason];
        emit result(outcome);
        return;
    case CertificateResult::Status::Written:
        ++m_report.written;
        m_report.set.certificates.append(outcome);
        break;
    case CertificateResult::Status::Failed:
        ++m_report.failed[outcome.reason];
        if (outcome.reason == CertificateResult::Reason::SystemError && !outcome.detail.isEmpty())
            ++m_report.systemErrors[outcome.detail];
        break;
    }
    emit result(outcome);
    emit progress(++m_progress, m_report.total);
}

void CertificateJob::commitPending()
{
    m_commitTimer.stop();
    if (m_committing || m_pending.isEmpty())
        return;
    m_committing = true;
    QList<CertificateResult> group;
    group.swap(m_pending);
    m_pendingStaged = 0;
    m_committingCount = int(group.size());
    JobWork *work = m_work.get();
    post(m_commitPool, m_commitTasks, [this, work, group = std::move(group)]() mutable {
        work->commit(group);
        // Moved, not shared: once the job's thread has it, nothing of the
        // group is left on this thread to release after it.
        {
            const QMutexLocker lock(&m_arrivedMutex);
            m_committed = std::move(group);
        }
        QMetaObject::invokeMethod(this, &CertificateJob::onCommitted, Qt::QueuedConnection);
    });
}

void CertificateJob::onCommitted()
{
    m_committing = false;
    m_committingCount = 0;
    QList<CertificateResult> group;
    {
        const QMutexLocker lock(&m_arrivedMutex);
        group.swap(m_committed);
    }
    for (const CertificateResult &outcome : group)
        report(outcome);
    flush();
}

void CertificateJob::onWrappedUp()
{
    {
        const QMutexLocker lock(&m_arrivedMutex);
        m_wrappedUp = m_wrapUpCompleted;
    }
    finish();
}

void CertificateJob::finish()
{
    m_running = false;
    m_wrappingUp = false;
    // A cancel after the last item still stops what is made once at the end.
    if (isCancelled() && (m_reported < m_steps.size() || !m_wrappedUp))
        m_report.outcome = CertificateReport::Outcome::Cancelled;
    qCDebug(lcCertificates) << "job ended:" << m_report.written << "written of" << m_report.total
                            << "," << m_report.skippedCount() << "skipped,"
                            << m_report.failedCount() << "failed," << workerCount() << "workers";
    emit finished(m_report);
}
