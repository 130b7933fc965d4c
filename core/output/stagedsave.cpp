/*
 * Saves files in two steps: stage() writes the bytes under a temporary name and notes that name in
 * the result, and commit() flushes the whole group to disk before renaming each temporary file
 * over its target. What passes between the steps is CertificateResult::staged: non-empty means a
 * temporary file is waiting, and both a rename and a failure clear it. discard() is for a staged
 * file that will not be committed. On systems other than Unix, stage() saves directly and commit()
 * does nothing.
 */
#include "stagedsave.h"

#include "safesave.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StagedSave {

#ifdef Q_OS_UNIX

namespace {

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString folderOf(const QString &path)
{
    // "out/a.pdf" gives "out", and a bare "a.pdf" gives "." for the current folder.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : path.left(slash);
}

QString targetOf(const CertificateResult &result)
{
    // Only the last part of fileName counts, joined to the temporary file's folder, so the rename
    // stays within one folder: "out/tmp1" with "sub/Ana.pdf" gives "out/Ana.pdf".
    const QString name = result.fileName.mid(result.fileName.lastIndexOf(u'/') + 1);
    return folderOf(result.staged) + u'/' + name;
}

// Takes the error number as an argument because errno may change on the way here. It does not
// remove the temporary file; callers unlink it first, since the name is cleared here.
void fail(CertificateResult &result, const QString &target, qint64 bytes, int error)
{
    result.status = CertificateResult::Status::Failed;
    // The system's own answer first: judged by free space alone, a full disk
    // looks like some other error once another worker has freed its file.
    result.reason = error == ENOSPC || error == EDQUOT ? CertificateResult::Reason::DiskFull
                                                       : SafeSave::failureReason(target, bytes);
    result.detail = systemWords(error);
    result.staged.clear();
}

bool writeAll(int fd, const QByteArray &bytes, int &error)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the data, so the loop goes on from where it stopped. Empty
    // input skips it and succeeds with an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk may stop a write short without an error.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

bool isAvailable()
{
    return true;
}

void stage(const QString &path, const QByteArray &bytes, CertificateResult &result)
{
    // Named as every temporary file of the program, so that a killed run's
    // are recognised and removed.
    const QString pattern = SafeSave::temporaryTemplate(folderOf(path));
    // The last six characters of the template are cut off and a random number in base 36 takes
    // their place.
    const QByteArray prefix = QFile::encodeName(pattern.left(pattern.size() - 6));
    int fd = -1;
    QByteArray temporary;
    int error = 0;
    // O_EXCL refuses a name that exists, and only that refusal is worth another random name. Other
    // errors end the loop at once.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        fail(result, path, bytes.size(), error);
        return;
    }
    struct stat written = {};
    const bool ok = writeAll(fd, bytes, error) && ::fstat(fd, &written) == 0;
    if (!ok && error == 0)
        error = errno;
    // Closes the descriptor whether or not the write went well, and checks the answer because some
    // file systems report a failed write only here.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ::unlink(temporary.constData());
        fail(result, path, bytes.size(), error);
        return;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        fail(result, path, bytes.size(), error);
        return;
    }
    result.status = CertificateResult::Status::Written;
    result.reason = CertificateResult::Reason::None;
    result.staged = QFile::decodeName(temporary);
    result.size = qint64(written.st_size);
    // A rename keeps the time; taken in UTC, no time zone is read per file.
    result.modified = QDateTime::fromMSecsSinceEpoch(
        qint64(written.st_mtim.tv_sec) * 1000 + written.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

void commit(QList<CertificateResult> &group)
{
    QString folder;
    for (const CertificateResult &result : std::as_const(group)) {
        if (!result.staged.isEmpty()) {
            // syncfs() covers just the file system of this folder, so the staged files of one
            // group have to share it.
            folder = folderOf(result.staged);
            break;
        }
    }
    if (folder.isEmpty())
        return;

    // Every byte of the group on the disk before any of them takes its name.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = false;
    int error = errno;
#ifdef Q_OS_LINUX
    if (dir >= 0) {
        synced = ::syncfs(dir) == 0;
        error = errno;
    }
#endif
    // Without a working syncfs() each file is synced by itself. The first failure ends the loop
    // and fails the whole group.
    if (!synced) {
        synced = true;
        for (const CertificateResult &result : std::as_const(group)) {
            if (result.staged.isEmpty())
                continue;
            const int fd =
                ::open(QFile::encodeName(result.staged).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0) {
                error = errno;
                synced = false;
            }
            if (fd >= 0)
                ::close(fd);
            if (!synced)
                break;
        }
    }

    for (CertificateResult &result : group) {
        if (result.staged.isEmpty())
            continue;
        const QString target = targetOf(result);
        const QByteArray from = QFile::encodeName(result.staged);
        // A rename replaces a symbolic link at the target rather than
        // writing through it.
        if (!synced || ::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
            // errno is kept before unlink() can change it. After a failed sync no rename is tried,
            // and each staged file reports the sync's error.
            const int why = synced ? errno : error;
            ::unlink(from.constData());
            fail(result, target, result.size, why);
            continue;
        }
        result.staged.clear();
    }
    if (dir >= 0)
        ::close(dir);
}

void discard(const QString &staged)
{
    if (!staged.isEmpty())
        ::unlink(QFile::encodeName(staged).constData());
}

#else

bool isAvailable()
{
    return false;
}

void stage(const QString &path, const QByteArray &bytes, CertificateResult &result)
{
    // Goes straight to the final path, which leaves nothing for commit() to rename.
    SafeSave::write(path, bytes, result);
}

void commit(QList<CertificateResult> &) {}

void discard(const QString &staged)
{
    if (!staged.isEmpty())
        QFile::remove(staged);
}

#endif

} // namespace StagedSave
