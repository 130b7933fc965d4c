#ifndef RECIPIENTLIST_H
#define RECIPIENTLIST_H

#include "csvtable.h"
#include "listcolumns.h"
#include "listencoding.h"
#include "listlabel.h"
#include "personname.h"
#include "roster.h"

#include <QList>
#include <QString>
#include <QStringList>

// The recipient list in one place for its callers: the bytes decoded
// (ListEncoding), split into fields (CsvTable), the header and the name and
// e-mail columns found (ListColumns), labels compared (ListLabel), names
// tidied and compared (PersonName), and the whole read with the user's
// choices (Roster). The preview table and the generation both read it here,
// so they always agree.
namespace RecipientList {

constexpr qsizetype maxFieldLength = CsvTable::maxFieldLength;

using ListColumns::detectEmailColumn;
using ListColumns::detectHeader;
using ListColumns::detectNameColumns;
using ListColumns::isPlausibleAddress;
using ListEncoding::decode;
using ListEncoding::readText;
using PersonName::comparableName;
using PersonName::fixCapitals;

inline QString encodingName(const QByteArray &bytes)
{
    return ListEncoding::name(bytes);
}

inline QChar separatorOf(QStringView text)
{
    return CsvTable::separatorOf(text);
}

inline Table parse(QString text, std::atomic<qsizetype> *progress = nullptr)
{
    return CsvTable::parse(std::move(text), progress);
}

// Reads the whole file, header line included. False when it is not a regular
// file or does not open; `table` is then left alone. ListFile::read() says
// why, and reports its progress.
bool read(const QString &fileName, Table &table);
bool read(const QString &fileName, QList<QStringList> &lines);

} // namespace RecipientList

#endif // RECIPIENTLIST_H
