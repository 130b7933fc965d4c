#ifndef RECIPIENTLIST_H
#define RECIPIENTLIST_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QStandardItemModel;

// The recipient list: plain text, one record per line, split at every comma
// with no quoting. The preview table and the generation both read it here, so
// they always agree on the decoding and the fields.
namespace RecipientList {

// UTF-8 (a leading byte-order mark dropped); a file that is not valid UTF-8 is
// what spreadsheet programs on Spanish Windows write, so it is read as
// Windows-1252.
QString decode(const QByteArray &bytes);

// Lines ended by LF or CR LF, each split at every comma, empty fields kept.
// An empty text has no lines; an empty line is one empty field.
QList<QStringList> split(const QString &text);

// Reads and splits the whole file, header line included. False when the file
// does not open; `lines` is then left alone.
bool read(const QString &fileName, QList<QStringList> &lines);

// The name to print for one recipient line: field 5 trimmed, or else field 0
// and field 1 trimmed with one blank between. Empty when the line yields no
// certificate (fewer than six fields, or a blank name).
QString recipientName(const QStringList &fields);

// The preview model: first line as column labels, every other line as a row
// of unchanged field texts.
QStandardItemModel *buildModel(const QList<QStringList> &lines, QObject *parent);

} // namespace RecipientList

#endif // RECIPIENTLIST_H
