#ifndef JOBWORK_H
#define JOBWORK_H

#include "certificateresult.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>

// One item of a job, in input order: decided already (a skipped line), or a
// piece of work that any worker may run alongside the others.
struct JobStep
{
    // Used when `work` is empty; its index is the item's in every case.
    CertificateResult ready;
    std::function<CertificateResult()> work;
};

struct JobPlan
{
    // Where the written files are: the report's set takes it.
    QString folder;
    // The page a PDF of each certificate gets, in points; the report's set
    // takes it. Empty: A4 landscape.
    QSizeF pagePoints;
    QList<JobStep> steps;
    // Anything but Done ends the job before its first step.
    CertificateReport::Outcome refusal = CertificateReport::Outcome::Done;
};

// A job description: what to do, not how to schedule it. A CertificateJob
// owns it and outlives every call it makes into it.
class JobWork
{
public:
    virtual ~JobWork() = default;
    // Once per run, on a worker, before any step.
    virtual JobPlan plan() = 0;
    // On a worker, after the last step of a run that was not cancelled. It
    // watches `cancelled` and returns false when it stopped for it, leaving
    // nothing half made under a final name.
    virtual bool wrapUp(const std::atomic_bool &cancelled)
    {
        Q_UNUSED(cancelled);
        return true;
    }
    // On the job's thread, when the job is cancelled: a step that waits
    // (a send keeping its pace) stops waiting, a plan under way may stop
    // with the refusal Cancelled.
    virtual void cancel() {}
    // On a worker: puts the staged files of a group of results in place
    // (see CertificateResult::staged). Groups come in input order, one at a
    // time.
    virtual void commit(QList<CertificateResult> &group) { Q_UNUSED(group); }
    // Once the workers have stopped for good (the program ends): puts in
    // place whatever was staged and not committed yet, unreported.
    virtual void settle() {}
};

#endif // JOBWORK_H
