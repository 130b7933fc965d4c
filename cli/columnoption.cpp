/*
 * Turns the text of a column argument into column indexes of a list, in two stages. parse() runs
 * while the command line is read and judges the form alone; resolve() runs once the list is loaded
 * and matches labels and numbers against it. choices() does the second stage for both arguments
 * with one header line. Outputs are assigned on success, and a refusal leaves its sentence in
 * `error`.
 */
#include "columnoption.h"

#include "optiontext.h"

namespace ColumnOption {

// "3+2" gives columns {2, 1} with empty labels; "Nombre+2" gives columns {-1, 1}, labels
// {"Nombre", ""} and the whole label "Nombre+2". An empty part, as in "3+" or "+3", makes the
// whole argument invalid.
Argument parseArgument(QStringView text)
{
    Argument argument;
    const QStringView value = text.trimmed();
    if (value.isEmpty()) {
        argument.kind = Argument::Kind::Invalid;
        return argument;
    }
    if (value.compare(u"auto", Qt::CaseInsensitive) == 0)
        return argument;
    if (value.compare(u"none", Qt::CaseInsensitive) == 0) {
        argument.kind = Argument::Kind::None;
        return argument;
    }
    argument.kind = Argument::Kind::Columns;
    for (const QStringView part : value.split(u'+')) {
        const QStringView trimmed = part.trimmed();
        if (trimmed.isEmpty()) {
            argument.kind = Argument::Kind::Invalid;
            return argument;
        }
        bool number = false;
        const int n = trimmed.toInt(&number);
        bool digits = true;
        // Only digits make a number, so "-1" and "3a" are labels to look up. A run of digits that
        // is 0 or too large for an int is refused rather than taken as a label.
        for (const QChar c : trimmed)
            digits = digits && c.isDigit();
        if (digits && (!number || n < 1)) {
            argument.kind = Argument::Kind::Invalid;
            return argument;
        }
        argument.columns << (digits ? n - 1 : -1);
        argument.labels << (digits ? QString() : trimmed.toString());
    }
    // A label that itself holds "+" stays whole.
    if (argument.columns.size() > 1 && argument.columns.contains(-1)) {
        argument.wholeLabel = value.toString();
    }
    return argument;
}

bool columnsOf(const Argument &argument, const RecipientList::Table &table, qsizetype headerLine,
               QList<int> &columns, QString &missing)
{
    QList<int> found;
    // The text is tried as one heading first, so a column headed "Nombre+Apellidos" wins over two
    // columns called "Nombre" and "Apellidos".
    if (!argument.wholeLabel.isEmpty()) {
        const int column = ListLabel::columnIn(table, headerLine, argument.wholeLabel);
        if (column >= 0) {
            columns = {column};
            return true;
        }
    }
    for (qsizetype i = 0; i < argument.columns.size(); ++i) {
        int column = argument.columns.at(i);
        if (column < 0) {
            column = ListLabel::columnIn(table, headerLine, argument.labels.at(i));
            if (column < 0) {
                missing = argument.labels.at(i);
                return false;
            }
        }
        found << column;
    }
    columns = found;
    return true;
}

bool parse(const QString &flag, const QString &value, Allowed allowed, Argument &out,
           QString &error)
{
    using Kind = Argument::Kind;
    const Argument argument = parseArgument(value);
    switch (argument.kind) {
    case Kind::Invalid:
        error = OptionText::refusal(OptionText::Refusal::ColumnFromOne, {flag, value});
        return false;
    case Kind::None:
        if (allowed == Allowed::NameColumns) {
            error = OptionText::refusal(OptionText::Refusal::NameNeedsColumn, {flag});
            return false;
        }
        break;
    case Kind::Columns:
        // "2+3" is refused at once, but a joined text with a label in it passes: whether it is one
        // heading holding "+" is known only when the header is read.
        if (allowed == Allowed::SingleColumn && argument.columns.size() > 1 &&
            argument.wholeLabel.isEmpty()) {
            error = OptionText::refusal(OptionText::Refusal::SingleColumn, {flag, value});
            return false;
        }
        break;
    case Kind::Automatic:
        break;
    }
    out = argument;
    return true;
}

bool resolve(const QString &flag, const Argument &argument, const RecipientList::Table &table,
             qsizetype headerLine, QList<int> &columns, QString &error)
{
    using Kind = Argument::Kind;
    switch (argument.kind) {
    case Kind::Automatic:
        columns.clear();
        return true;
    case Kind::None:
        columns = {RecipientList::noColumn};
        return true;
    case Kind::Invalid:
        error = OptionText::refusal(OptionText::Refusal::BadColumn, {flag});
        return false;
    case Kind::Columns:
        break;
    }
    QString missing;
    QList<int> found;
    if (!columnsOf(argument, table, headerLine, found, missing)) {
        // Without a header no label can match, so the sentence says that instead of blaming the
        // label.
        error = OptionText::refusal(headerLine < 0 ? OptionText::Refusal::NoHeaderForLabel
                                                   : OptionText::Refusal::NoSuchLabel,
                                    {flag, missing});
        return false;
    }
    for (const int column : std::as_const(found)) {
        // Columns count from 0 here: a list four wide takes 0 to 3, and index 4 is reported as 5,
        // the number the user typed.
        if (column >= table.widestLine()) {
            error = OptionText::refusal(
                OptionText::Refusal::ColumnPastEnd,
                {flag, QString::number(column + 1), QString::number(table.widestLine())});
            return false;
        }
    }
    columns = found;
    return true;
}

bool choices(const Argument &nameColumn, const Argument &emailColumn,
             const RecipientList::Table &table, RecipientList::Choices &out, QString &error)
{
    RecipientList::Choices result;
    // `result` still holds the default choices here, so the header is looked for before any column
    // is fixed.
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
    // An empty list stands for "auto". For "none" the list holds RecipientList::noColumn, which
    // first() passes on.
    result.emailColumn = email.isEmpty() ? RecipientList::automaticColumn : email.first();
    out = result;
    return true;
}

} // namespace ColumnOption
