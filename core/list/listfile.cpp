#include "listfile.h"

bool ListFile::load(const QString &path, ListFile &out)
{
    // Stamped before the read: a change while reading shows as not current.
    const FileStamp before = FileStamp::of(path);
    auto table = std::make_shared<RecipientList::Table>();
    if (!RecipientList::read(path, *table))
        return false;
    out.path = path;
    out.stamp = before;
    out.table = std::move(table);
    return true;
}
