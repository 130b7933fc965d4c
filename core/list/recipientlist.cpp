/*
 * Loads a recipient file into a parsed table, or by way of that table into one string list per
 * line.
 */
#include "recipientlist.h"

#include <QFile>
#include <QFileInfo>

namespace RecipientList {

bool read(const QString &fileName, Table &table)
{
    // A FIFO or a device would be read for ever.
    if (!QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    table = parse(readText(file));
    return true;
}

bool read(const QString &fileName, QList<QStringList> &lines)
{
    Table table;
    // `lines` is cleared only after the table was read, so a failure leaves the caller's old
    // content.
    if (!read(fileName, table))
        return false;
    lines.clear();
    lines.reserve(table.lineCount());
    for (qsizetype line = 0; line < table.lineCount(); ++line)
        lines.append(table.fields(line));
    return true;
}
} // namespace RecipientList
