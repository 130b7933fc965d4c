#include "safesave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace SafeSave {

CertificateResult::Reason failureReason(const QString &path, qint64 bytesNeeded)
{
    // A working directory that was removed still answers to "." but has no
    // path any more.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return CertificateResult::Reason::FolderMissing;
    if (!QFileInfo(folder).isWritable())
        return CertificateResult::Reason::FolderNotWritable;
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < bytesNeeded)
        return CertificateResult::Reason::DiskFull;
    return CertificateResult::Reason::SystemError;
}

void write(const QString &path, const QByteArray &bytes, CertificateResult &result)
{
    result.fileName = path;
    auto fail = [&](const QString &detail) {
        result.status = CertificateResult::Status::Failed;
        result.reason = failureReason(path, bytes.size());
        result.detail = detail;
    };

    // QSaveFile writes through a symbolic link into whatever it points at.
    // The link is taken away instead, so the file takes its place and nothing
    // outside the folder changes.
    if (QFileInfo(path).isSymLink()) {
        QFile link(path);
        if (!link.remove()) {
            fail(link.errorString());
            return;
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
        return;
    }
    // On a full disk write() stops short without an error and commit() would
    // still put the truncated file in place: the count is what tells.
    if (file.write(bytes) != bytes.size()) {
        fail(file.error() == QFileDevice::NoError ? QString() : file.errorString());
        file.cancelWriting();
        return;
    }
    if (!file.commit()) {
        fail(file.errorString());
        return;
    }
    const QFileInfo written(path);
    result.status = CertificateResult::Status::Written;
    result.reason = CertificateResult::Reason::None;
    result.size = written.size();
    result.modified = written.lastModified();
}

} // namespace SafeSave
