#include "safesave.h"

#include "savefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <signal.h>
#endif

namespace {

// Short and file-name safe: the machine only has to be told apart from the
// others sharing a network folder.
QString machineTag()
{
    static const QString tag = QStringLiteral("%1").arg(
        qChecksum(QSysInfo::machineHostName().toUtf8()), 4, 16, QLatin1Char('0'));
    return tag;
}

bool processIsGone(qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    return false;
#else
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

} // namespace

namespace SafeSave {

QString temporaryPrefix()
{
    return QStringLiteral(".brevanto-tmp-");
}

QString temporaryTemplate(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("%1%2-%3-XXXXXX")
                                     .arg(temporaryPrefix(), machineTag())
                                     .arg(QCoreApplication::applicationPid()));
}

int removeLeftovers(const QString &folder)
{
    const QDir dir(folder);
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    int removed = 0;
    const QFileInfoList candidates = dir.entryInfoList(
        {temporaryPrefix() + u'*'},
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : candidates) {
        // <prefix><machine>-<pid>-<random>
        const QStringList parts = file.fileName().mid(temporaryPrefix().size()).split(u'-');
        bool isNumber = false;
        const qint64 pid = parts.size() == 3 ? parts.at(1).toLongLong(&isNumber) : 0;
        const bool ownMachine = isNumber && parts.at(0) == machineTag();
        // Another machine's process cannot be asked; a live writer keeps its
        // file's time fresh.
        const bool stale = (ownMachine && processIsGone(pid)) || file.lastModified() < dayAgo;
        if (!stale || file.isSymLink())
            continue;
        // A folder is what a killed export was building an archive in.
        if (file.isDir() ? QDir(file.filePath()).removeRecursively()
                         : QFile::remove(file.filePath()))
            ++removed;
    }
    return removed;
}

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

    SaveFile file(path);
    if (!file.open()) {
        fail(file.errorString());
        return;
    }
    // On a full disk write() stops short without an error: the count is
    // what tells.
    QFileDevice *device = file.device();
    if (device->write(bytes) != bytes.size()) {
        fail(device->error() == QFileDevice::NoError ? QString() : device->errorString());
        file.cancel();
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
