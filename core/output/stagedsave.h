#ifndef STAGEDSAVE_H
#define STAGEDSAVE_H

#include "certificateresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Many files at the disk's pace. Each is written complete under a temporary
// name beside its target; a whole group is then made durable with one sync
// and only after that renamed into place. A kill or a power cut leaves every
// target complete or absent, as a save of its own would, for one sync per
// group instead of one per file.
namespace StagedSave {

// Whether this system stages; where it does not, callers save each file with
// SafeSave::write.
bool isAvailable();

// Writes `bytes` to a new temporary file in the folder of `path` (absolute).
// Written: `result.staged` names the temporary file and size and modified
// are those the target will have; fileName is left as the caller set it.
// Failed: reason and detail set, nothing left behind.
void stage(const QString &path, const QByteArray &bytes, CertificateResult &result);

// Makes the staged files of `group` durable together, then renames each over
// its target (`fileName`, in the temporary file's folder) in order, and
// clears `staged`. Results without a staged file are left alone. A rename
// that fails turns its result into a failure and removes the temporary file.
void commit(QList<CertificateResult> &group);

// Removes a temporary file that will never be committed.
void discard(const QString &staged);

} // namespace StagedSave

#endif // STAGEDSAVE_H
