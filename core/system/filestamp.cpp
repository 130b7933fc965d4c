#include "filestamp.h"

#include <QFileInfo>

FileStamp FileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    // A link may be pointed elsewhere without its own time changing.
    if (!info.exists() || info.isSymLink())
        return FileStamp();
    return FileStamp{info.size(), info.lastModified()};
}

bool FileStamp::holds(const QString &path) const
{
    if (!isValid())
        return false;
    const FileStamp now = of(path);
    return now.size == size && now.modified == modified;
}
