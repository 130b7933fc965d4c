#include "columnoption.h"

namespace ColumnOption {

bool parse(const QString &flag, const QString &value, Allowed allowed,
           RecipientList::ColumnArgument &out, QString &error)
{
    using Kind = RecipientList::ColumnArgument::Kind;
    const RecipientList::ColumnArgument argument = RecipientList::parseColumnArgument(value);
    switch (argument.kind) {
    case Kind::Invalid:
        error = QStringLiteral("%1: las columnas se cuentan desde 1 (%2)").arg(flag, value);
        return false;
    case Kind::None:
        if (allowed == Allowed::NameColumns) {
            error = QStringLiteral("%1 none: hace falta una columna para el nombre").arg(flag);
            return false;
        }
        break;
    case Kind::Columns:
        if (allowed == Allowed::SingleColumn && argument.columns.size() > 1 &&
            argument.wholeLabel.isEmpty()) {
            error = QStringLiteral("%1: una sola columna (%2)").arg(flag, value);
            return false;
        }
        break;
    case Kind::Automatic:
        break;
    }
    out = argument;
    return true;
}

bool resolve(const QString &flag, const RecipientList::ColumnArgument &argument,
             const RecipientList::Table &table, qsizetype headerLine, QList<int> &columns,
             QString &error)
{
    using Kind = RecipientList::ColumnArgument::Kind;
    switch (argument.kind) {
    case Kind::Automatic:
        columns.clear();
        return true;
    case Kind::None:
        columns = {RecipientList::noColumn};
        return true;
    case Kind::Invalid:
        error = QStringLiteral("%1: columna no válida").arg(flag);
        return false;
    case Kind::Columns:
        break;
    }
    QString missing;
    QList<int> found;
    if (!RecipientList::columnsOf(argument, table, headerLine, found, missing)) {
        error = headerLine < 0
                    ? QStringLiteral("%1 \"%2\": la lista no tiene encabezado; indica la "
                                     "columna por su número")
                          .arg(flag, missing)
                    : QStringLiteral("%1 \"%2\": ninguna columna del encabezado se llama así")
                          .arg(flag, missing);
        return false;
    }
    for (const int column : std::as_const(found)) {
        if (column >= table.widestLine()) {
            error = QStringLiteral("%1 %2: la lista tiene %3 columnas")
                        .arg(flag)
                        .arg(column + 1)
                        .arg(table.widestLine());
            return false;
        }
    }
    columns = found;
    return true;
}

bool choices(const RecipientList::ColumnArgument &nameColumn,
             const RecipientList::ColumnArgument &emailColumn, const RecipientList::Table &table,
             RecipientList::Choices &out, QString &error)
{
    RecipientList::Choices result;
    const qsizetype header = RecipientList::headerLineOf(table, result);
    // The header found is kept, so the labels and the rows agree.
    if (header < 0) {
        result.header = RecipientList::Choices::Header::None;
    } else {
        result.header = RecipientList::Choices::Header::Line;
        result.headerLine = header;
    }
    QList<int> names;
    if (!resolve(QStringLiteral("--name-column"), nameColumn, table, header, names, error))
        return false;
    result.nameColumns = names;
    QList<int> email;
    if (!resolve(QStringLiteral("--email-column"), emailColumn, table, header, email, error))
        return false;
    result.emailColumn = email.isEmpty() ? RecipientList::automaticColumn : email.first();
    out = result;
    return true;
}

} // namespace ColumnOption
