#include "certificatejob.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcCertificates, "brevanto.certificates")

CertificateJob::CertificateJob(std::unique_ptr<JobWork> work, int workers, QObject *parent)
    : QObject(parent), m_work(std::move(work))
{
    m_pool.setMaxThreadCount(workers > 0 ? workers : QThread::idealThreadCount());
    // The same threads for the whole job, so per-thread state (a canvas) is
    // made once per worker.
    m_pool.setExpiryTimeout(-1);
}

CertificateJob::~CertificateJob()
{
    // The workers run the work's functions and post back to this object:
    // both must outlive them. Posted calls still queued die with the object.
    cancel();
    m_pool.clear();
    m_pool.waitForDone();
}

int CertificateJob::workerCount() const
{
    return m_pool.maxThreadCount();
}

void CertificateJob::waitForWorkers()
{
    m_pool.waitForDone();
}

void CertificateJob::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_steps.clear();
    m_done.clear();
    m_next = m_reported = m_inFlight = m_progress = 0;
    m_wrappingUp = false;
    m_wrappedUp = false;
    m_report = CertificateReport();
    JobWork *work = m_work.get();
    m_pool.start([this, work] {
        const JobPlan decided = work->plan();
        QMetaObject::invokeMethod(
            this, [this, decided] { onPlanned(decided); }, Qt::QueuedConnection);
    });
}

void CertificateJob::cancel()
{
    m_cancelled = true;
    m_work->cancel();
}

void CertificateJob::onPlanned(const JobPlan &plan)
{
    m_report.set.folder = plan.folder;
    if (!plan.pagePoints.isEmpty())
        m_report.set.pagePoints = plan.pagePoints;
    if (plan.refusal != CertificateReport::Outcome::Done) {
        m_running = false;
        m_report.outcome = plan.refusal;
        emit finished(m_report);
        return;
    }
    m_steps = plan.steps;
    for (const JobStep &step : std::as_const(m_steps)) {
        if (step.work)
            ++m_report.total;
    }
    dispatch();
    flush();
}

void CertificateJob::dispatch()
{
    // Two per worker keep every worker busy while the results travel back,
    // and keep memory flat: nothing is rendered far ahead of the report.
    const int limit = 2 * workerCount();
    while (!isCancelled() && m_next < m_steps.size() && m_inFlight < limit) {
        const int index = m_next++;
        const std::function<CertificateResult()> work = m_steps.at(index).work;
        if (!work)
            continue;
        ++m_inFlight;
        m_pool.start([this, index, work] {
            CertificateResult outcome;
            if (!isCancelled())
                outcome = work();
            QMetaObject::invokeMethod(
                this, [this, index, outcome] { onStepDone(index, outcome); }, Qt::QueuedConnection);
        });
    }
}

void CertificateJob::onStepDone(int index, const CertificateResult &result)
{
    --m_inFlight;
    m_done.insert(index, result);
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

        switch (outcome.status) {
        case CertificateResult::Status::Cancelled:
            continue;
        case CertificateResult::Status::Skipped:
            ++m_report.skipped[outcome.reason];
            emit result(outcome);
            continue;
        case CertificateResult::Status::Written:
            ++m_report.written;
            m_report.set.certificates.append(outcome);
            break;
        case CertificateResult::Status::Failed:
            ++m_report.failed[outcome.reason];
            if (m_report.detail.isEmpty())
                m_report.detail = outcome.detail;
            break;
        }
        emit result(outcome);
        emit progress(++m_progress, m_report.total);
    }

    if (!m_running || m_inFlight > 0 || m_wrappingUp)
        return;
    if (isCancelled()) {
        finish();
    } else if (m_reported == m_steps.size()) {
        // wrapUp() may take a while (closing an archive): not on this thread.
        m_wrappingUp = true;
        JobWork *work = m_work.get();
        m_pool.start([this, work] {
            const bool completed = work->wrapUp(m_cancelled);
            QMetaObject::invokeMethod(
                this,
                [this, completed] {
                    m_wrappedUp = completed;
                    finish();
                },
                Qt::QueuedConnection);
        });
    }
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
