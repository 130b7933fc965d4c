#include "savefile.h"

#include "safesave.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// What a new file gets, as for any program: read-write for all, less the
// user's mask. QTemporaryFile would leave it readable by the owner only.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}
#endif

bool renameOver(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING))
        return true;
    *error = qt_error_string(int(GetLastError()));
    return false;
#else
    // rename() replaces a link at `to` itself, never what it points at.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = qt_error_string(errno);
    return false;
#endif
}

} // namespace

SaveFile::SaveFile(const QString &fileName) : m_fileName(fileName) {}

SaveFile::~SaveFile() = default;

bool SaveFile::open()
{
    const QFileInfo target(m_fileName);
    m_file = std::make_unique<QTemporaryFile>(SafeSave::temporaryTemplate(target.absolutePath()));
    if (!m_file->open()) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
#ifndef Q_OS_WIN
    struct stat existing;
    const bool keep = !target.isSymLink() &&
                      ::stat(QFile::encodeName(m_fileName).constData(), &existing) == 0 &&
                      S_ISREG(existing.st_mode);
    ::fchmod(m_file->handle(), keep ? (existing.st_mode & 07777) : newFileMode());
#endif
    return true;
}

QFileDevice *SaveFile::device() const
{
    return m_file.get();
}

bool SaveFile::commit()
{
    if (!m_file) {
        return false;
    }
    auto fail = [this](const QString &reason) {
        m_error = reason;
        m_file.reset();
        return false;
    };
    if (m_file->error() != QFileDevice::NoError || !m_file->flush())
        return fail(m_file->errorString());
#ifndef Q_OS_WIN
    // As QSaveFile does: the data is on the disk before the name points at it.
    if (::fdatasync(m_file->handle()) != 0 && errno != EINVAL)
        return fail(qt_error_string(errno));
#endif
    const QString temporary = m_file->fileName();
    m_file->close();
    QString error;
    if (!renameOver(temporary, m_fileName, &error))
        return fail(error);
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}

void SaveFile::cancel()
{
    m_file.reset();
}
