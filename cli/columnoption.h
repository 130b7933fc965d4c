#ifndef COLUMNOPTION_H
#define COLUMNOPTION_H

#include "recipientlist.h"

#include <QString>

// The column arguments of brevanto-cli (--name-column, --email-column), in
// Spanish for the user; `generate` and `send` share them.
namespace ColumnOption {

// What a column argument may be.
enum class Allowed {
    NameColumns,  // auto, N, N+M..., "Label", "Label+Label"
    SingleColumn, // auto, N, "Label", none
};

// Parses `value` of `flag` ("--name-column"); false with a sentence in
// `error` when it cannot be used.
bool parse(const QString &flag, const QString &value, Allowed allowed,
           RecipientList::ColumnArgument &out, QString &error);

// Looks a parsed argument up in the list's header: `columns` empty for
// "auto", {RecipientList::noColumn} for "none". False with a sentence in
// `error` when a label or a number names no column of the list.
bool resolve(const QString &flag, const RecipientList::ColumnArgument &argument,
             const RecipientList::Table &table, qsizetype headerLine, QList<int> &columns,
             QString &error);

// Both arguments into the list choices of a run.
bool choices(const RecipientList::ColumnArgument &nameColumn,
             const RecipientList::ColumnArgument &emailColumn, const RecipientList::Table &table,
             RecipientList::Choices &out, QString &error);

} // namespace ColumnOption

#endif // COLUMNOPTION_H
