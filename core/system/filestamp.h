#ifndef FILESTAMP_H
#define FILESTAMP_H

#include <QDateTime>
#include <QString>

// A file as it was at one moment: enough to tell later whether it is still
// the same file without reading it again.
struct FileStamp
{
    qint64 size = -1;
    QDateTime modified;

    // Invalid when `path` is missing or a symbolic link.
    static FileStamp of(const QString &path);
    // True while `path` exists, is no symbolic link, and has this size and
    // modification time.
    bool holds(const QString &path) const;
    bool isValid() const { return size >= 0 && modified.isValid(); }
};

#endif // FILESTAMP_H
