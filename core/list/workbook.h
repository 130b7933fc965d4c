#ifndef WORKBOOK_H
#define WORKBOOK_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// A spreadsheet's workbook (.xlsx, .ods) read as the list it holds: one sheet
// turned into the CSV text a spreadsheet would have saved of it, each cell as
// the sheet shows it, so that everything after is the CSV path.
namespace Workbook {

enum class Format { None, Xlsx, Ods };

enum class Error {
    None,
    Damaged,   // not a workbook that reads: a broken archive or XML
    Protected, // saved with a password
    OldFormat, // an .xls of before 2007
    TooLarge,  // more than a list can be (see the limits in workbook.cpp)
    NoSheet,   // no sheet of the name or number asked
};

// By the file's name: .xlsx, .xlsm and .xls (read to say it is the old
// format) as Xlsx, .ods; None for anything else, read as CSV.
Format formatOf(const QString &path);

struct Sheet
{
    // Every sheet's name, in the workbook's order.
    QStringList names;
    // The one read: asked by name or number (from 1), else the first that
    // holds anything.
    int chosen = -1;
    // Its cells, as CSV text: every field quoted, lines ended by CR LF.
    QString csv;
};

// `bytes` is the whole file.
Error read(const QByteArray &bytes, Format format, const QString &sheet, Sheet &out);

} // namespace Workbook

#endif // WORKBOOK_H
