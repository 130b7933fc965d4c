#ifndef SAFESAVE_H
#define SAFESAVE_H

#include "certificateresult.h"

#include <QByteArray>
#include <QString>

// The one way files are written.
namespace SafeSave {

// A temporary file in the same folder, renamed over `path` only when every
// byte is in it. A symbolic link at `path` is replaced, never followed. Sets
// fileName, status, reason, detail, size and modified of `result`.
void write(const QString &path, const QByteArray &bytes, CertificateResult &result);
// Why a file could not be written to `path`, judged after the fact.
CertificateResult::Reason failureReason(const QString &path, qint64 bytesNeeded);

} // namespace SafeSave

#endif // SAFESAVE_H
