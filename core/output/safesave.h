#ifndef SAFESAVE_H
#define SAFESAVE_H

#include "certificateresult.h"

#include <QByteArray>
#include <QString>

// The one way files are written.
namespace SafeSave {

// Every temporary file the program makes starts with this, followed by the
// machine and the process that made it.
QString temporaryPrefix();
// The temporary name pattern for this process, for QTemporaryFile.
QString temporaryTemplate(const QString &folder);
// Removes the temporary files a killed run left in `folder`, and the
// folders it built an archive in: those of this machine whose process is
// gone, and any untouched for a day. Returns how many went.
int removeLeftovers(const QString &folder);

// A temporary file in the same folder, renamed over `path` only when every
// byte is in it. A symbolic link at `path` is replaced, never followed. Sets
// fileName, status, reason, detail, size and modified of `result`.
void write(const QString &path, const QByteArray &bytes, CertificateResult &result);
// Why a file could not be written to `path`, judged after the fact.
CertificateResult::Reason failureReason(const QString &path, qint64 bytesNeeded);

} // namespace SafeSave

#endif // SAFESAVE_H
