#ifndef COLUMNOPTION_H
#define COLUMNOPTION_H

#include "recipientlist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The column arguments of brevanto-cli (--name-column, --email-column), in
// Spanish for the user; `generate` and `send` share them.
namespace ColumnOption {

// A column as the command line names it: "auto", "none", "3", "3+2" or a
// label ("Nombre completo", "Nombre+Apellidos"), columns counted from 1.
struct Argument
{
    enum class Kind { Automatic, None, Columns, Invalid };
    Kind kind = Kind::Automatic;
    // Columns counted from 0, or labels to look up: one entry per joined
    // part, a label where `columns` holds -1.
    QList<int> columns;
    QStringList labels;
    // The whole text when it may be one label holding "+".
    QString wholeLabel;
};
Argument parseArgument(QStringView text);
// The columns of a parsed argument in the list's header, labels matched as
// ListLabel does; false, with the label that matched no column in
// `missing`, when one is not found.
bool columnsOf(const Argument &argument, const RecipientList::Table &table, qsizetype headerLine,
               QList<int> &columns, QString &missing);

// What a column argument may be.
enum class Allowed {
    NameColumns,  // auto, N, N+M..., "Label", "Label+Label"
    SingleColumn, // auto, N, "Label", none
};

// Parses `value` of `flag` ("--name-column"); false with a sentence in
// `error` when it cannot be used.
bool parse(const QString &flag, const QString &value, Allowed allowed, Argument &out,
           QString &error);

// Looks a parsed argument up in the list's header: `columns` empty for
// "auto", {RecipientList::noColumn} for "none". False with a sentence in
// `error` when a label or a number names no column of the list.
bool resolve(const QString &flag, const Argument &argument, const RecipientList::Table &table,
             qsizetype headerLine, QList<int> &columns, QString &error);

// Both arguments into the list choices of a run.
bool choices(const Argument &nameColumn, const Argument &emailColumn,
             const RecipientList::Table &table, RecipientList::Choices &out, QString &error);

} // namespace ColumnOption

#endif // COLUMNOPTION_H
