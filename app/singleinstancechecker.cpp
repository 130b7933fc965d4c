#include "singleinstancechecker.h"

namespace {

const char SegmentKey[] = "BREVANTO";

// On Unix a segment outlives a process killed without cleanup. Attaching and
// detaching again lets the system drop a segment that nobody else holds, while
// a segment of a live instance survives because that instance is attached.
void releaseAbandonedSegment()
{
    QSharedMemory probe(QString::fromLatin1(SegmentKey));
    if (probe.attach(QSharedMemory::ReadOnly))
        probe.detach();
}

} // namespace

SingleInstanceChecker::SingleInstanceChecker(QObject *parent)
    : QObject(parent), sharedMemory(QString::fromLatin1(SegmentKey))
{
#ifndef Q_OS_WIN
    releaseAbandonedSegment();
#endif
    sharedMemory.create(1, QSharedMemory::ReadWrite);
}

SingleInstanceChecker::~SingleInstanceChecker()
{
    sharedMemory.detach();
}

bool SingleInstanceChecker::isAnotherInstanceRunning()
{
    // Only a successful create leaves the handle attached.
    return !sharedMemory.isAttached();
}
