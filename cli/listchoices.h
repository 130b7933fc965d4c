#ifndef LISTCHOICES_H
#define LISTCHOICES_H

#include "batchrecord.h"
#include "columnoption.h"
#include "recipientlist.h"

#include <QCommandLineOption>
#include <QList>
#include <QPair>
#include <QString>

class QCommandLineParser;
struct ListFile;

// Every choice of page 2 as `generate` and `send` take it, so that a list
// gives on the command line the files it gives in the window: where the
// table starts, rows and values left out, repeats, capitals, or all of them
// from a batch record (--choices Lote.json).
struct ListChoices
{
    // 0: found as page 2 finds it.
    int headerRow = 0;
    bool noHeader = false;
    // The table's last row; 0: found as page 2 finds it.
    int tableEnd = 0;
    // "Label=Valor": rows whose value in that column is Valor are left out.
    QList<QPair<QString, QString>> omit;
    // Spreadsheet rows, first and last of each range.
    QList<QPair<int, int>> omitRows;
    bool includeRepeats = false;
    bool fixCapitals = false;
    bool stripParentheses = false;
    // A Lote.json (or its folder) whose choices are the starting point, as
    // read() found it.
    QString choicesFile;
    BatchRecord record;
    BatchRecord::ReadError recordError;

    static QList<QCommandLineOption> options();
    // `sheet` when given; else the sheet the --choices record was made from.
    QString sheetOr(const QString &sheet) const;
    // Takes the values of options(); false with a sentence in `error`.
    bool read(const QCommandLineParser &parser, QString &error);
    // The choices for `list`, with the column arguments; false with a
    // sentence in `error`.
    bool choices(const ColumnOption::Argument &nameColumn,
                 const ColumnOption::Argument &emailColumn, const ListFile &list,
                 RecipientList::Choices &out, QString &error) const;
};

#endif // LISTCHOICES_H
