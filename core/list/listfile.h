#ifndef LISTFILE_H
#define LISTFILE_H

#include "filestamp.h"
#include "recipientlist.h"

#include <QString>

#include <memory>

// A recipient list file read once: its lines, header included, and how the
// file was when they were read, so the window can tell it changed since.
struct ListFile
{
    QString path;
    FileStamp stamp;
    std::shared_ptr<const RecipientList::Table> table;

    // False when the file does not open; `out` is then left alone.
    static bool load(const QString &path, ListFile &out);
    // The file is still as it was read.
    bool isCurrent() const { return stamp.holds(path); }
};

#endif // LISTFILE_H
