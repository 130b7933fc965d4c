/*
 * Turns the page 2 options of the command line into the RecipientList::Choices for one list.
 * options() declares them, read() checks their form without needing the list, and choices()
 * settles them against the loaded table, so the calls go in that order; sheetOr() sees the
 * --choices record only after read(). When there is such a record its choices are the base, and
 * the other options are laid over it. Rows count from 1 in the options and from 0 in the result.
 */
#include "listchoices.h"

#include "batchrecord.h"
#include "clitext.h"
#include "listfile.h"
#include "optiontext.h"
#include "sha256.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QCommandLineOption valued(const char *name)
{
    // The non-empty value name is what makes the parser expect a value after the option; without
    // one it would be a plain flag.
    return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE"));
}

} // namespace

// read() looks these options up by name, so a parser must have them added before it is handed to
// read(), and a name changed here has to change there too.
QList<QCommandLineOption> ListChoices::options()
{
    return {valued("header-row"),
            QCommandLineOption(QStringLiteral("no-header")),
            valued("table-end"),
            valued("omit"),
            valued("omit-rows"),
            QCommandLineOption(QStringLiteral("include-repeats")),
            QCommandLineOption(QStringLiteral("fix-capitals")),
            QCommandLineOption(QStringLiteral("strip-parentheses")),
            valued("choices")};
}

QString ListChoices::sheetOr(const QString &sheet) const
{
    if (!sheet.isEmpty() || choicesFile.isEmpty())
        return sheet;
    // An unreadable record is refused later, with its reason.
    return record.list.sheet;
}

bool ListChoices::read(const QCommandLineParser &parser, QString &error)
{
    using OptionText::Refusal;
    noHeader = parser.isSet(QStringLiteral("no-header"));
    if (parser.isSet(QStringLiteral("header-row"))) {
        const QString value = parser.value(QStringLiteral("header-row"));
        bool ok = false;
        // A failed conversion, overflow included, leaves `ok` false. Zero is refused as well,
        // because the field uses 0 for "not given".
        headerRow = value.trimmed().toInt(&ok);
        if (!ok || headerRow < 1) {
            error = OptionText::refusal(Refusal::HeaderRowForm, {value});
            return false;
        }
        if (noHeader) {
            error = OptionText::refusal(Refusal::HeaderTwice);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("table-end"))) {
        const QString value = parser.value(QStringLiteral("table-end"));
        bool ok = false;
        tableEnd = value.trimmed().toInt(&ok);
        if (!ok || tableEnd < 1) {
            error = OptionText::refusal(Refusal::TableEndForm, {value});
            return false;
        }
    }
    for (const QString &value : parser.values(QStringLiteral("omit"))) {
        // Only the first "=" divides, so "Nota=a=b" means the value "a=b" in column "Nota". "=x"
        // and text without "=" are refused, while "Nota=" is accepted and stands for an empty
        // value.
        const qsizetype equals = value.indexOf(u'=');
        if (equals <= 0 || value.left(equals).trimmed().isEmpty()) {
            error = OptionText::refusal(Refusal::OmitForm, {value});
            return false;
        }
        omit.append({value.left(equals).trimmed(), value.mid(equals + 1).trimmed()});
    }
    for (const QString &value : parser.values(QStringLiteral("omit-rows"))) {
        static const QRegularExpression range(
            QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+))?\\s*$"));
        // "3,7-9" becomes the ranges {3, 3} and {7, 9}. An empty part, as in "3,", does not match
        // and refuses the whole value, and so does a reversed range such as "9-7".
        for (const QString &part : value.split(u',')) {
            const QRegularExpressionMatch m = range.match(part);
            // Digits too large for an int convert to 0, which the check below refuses as a first
            // or as a last row.
            const int first = m.hasMatch() ? m.captured(1).toInt() : 0;
            const int last = m.hasMatch() && m.hasCaptured(2) ? m.captured(2).toInt() : first;
            if (!m.hasMatch() || first < 1 || last < first) {
                error = OptionText::refusal(Refusal::OmitRowsForm, {value});
                return false;
            }
            omitRows.append({first, last});
        }
    }
    includeRepeats = parser.isSet(QStringLiteral("include-repeats"));
    fixCapitals = parser.isSet(QStringLiteral("fix-capitals"));
    stripParentheses = parser.isSet(QStringLiteral("strip-parentheses"));
    if (parser.isSet(QStringLiteral("choices"))) {
        choicesFile = parser.value(QStringLiteral("choices"));
        if (choicesFile.isEmpty()) {
            error = OptionText::refusal(Refusal::Empty, {QStringLiteral("--choices")});
            return false;
        }
        // A record that cannot be read does not fail here: recordError keeps the reason, and
        // choices() refuses it when it is called.
        record = BatchRecord::read(choicesFile, &recordError);
    }
    return true;
}

bool ListChoices::choices(const ColumnOption::Argument &nameColumn,
                          const ColumnOption::Argument &emailColumn, const ListFile &list,
                          RecipientList::Choices &out, QString &error) const
{
    const QString &listPath = list.path;
    const RecipientList::Table &table = *list.table;
    using OptionText::Refusal;
    using Header = RecipientList::Choices::Header;
    RecipientList::Choices result;
    bool fromRecord = false;
    if (!choicesFile.isEmpty()) {
        const BatchRecord::ReadError &failure = recordError;
        // --choices may name the batch's folder, so the messages give the path of the record
        // inside it.
        const QString where = QFileInfo(choicesFile).isDir()
                                  ? QDir(choicesFile).filePath(QLatin1String(BatchRecord::fileName))
                                  : choicesFile;
        if (failure.kind != BatchRecord::ReadError::Kind::None) {
            error = OptionText::refusal(Refusal::ChoicesUnreadable,
                                        {where, CliText::recordRefusal(where, failure)});
            return false;
        }
        // The rows it leaves out are lines of the list it was made from.
        if (!record.list.sha256.isEmpty() &&
            record.list.sha256.compare(list.sha256, Qt::CaseInsensitive) != 0) {
            error = OptionText::refusal(Refusal::ChoicesOtherList, {where, listPath});
            return false;
        }
        result = record.choices;
        fromRecord = true;
    }

    // The header is settled before the columns and the --omit labels, since both are looked up by
    // its titles. --no-header and --header-row replace what the record says; with neither, the
    // record's header stays.
    if (noHeader) {
        result.header = Header::None;
        result.headerLine = 0;
    } else if (headerRow > 0) {
        if (headerRow > table.lineCount()) {
            error =
                OptionText::refusal(Refusal::HeaderPastEnd, {QString::number(headerRow),
                                                             QString::number(table.lineCount())});
            return false;
        }
        result.header = Header::Line;
        result.headerLine = headerRow - 1;
    } else if (!fromRecord) {
        // The header found is kept, so the labels and the rows agree.
        const qsizetype found = RecipientList::headerLineOf(table, result);
        result.header = found < 0 ? Header::None : Header::Line;
        // With no header found, headerLine becomes 0 instead of a negative line, and Header::None
        // carries the meaning.
        result.headerLine = qMax<qsizetype>(found, 0);
    }
    // From here on -1 means that there are no titles to match a column against.
    const qsizetype header =
        result.header == Header::None ? -1 : RecipientList::headerLineOf(table, result);
    if (tableEnd > 0) {
        if (tableEnd > table.lineCount()) {
            error =
                OptionText::refusal(Refusal::TableEndPastEnd, {QString::number(tableEnd),
                                                               QString::number(table.lineCount())});
            return false;
        }
        result.end = RecipientList::Choices::End::Line;
        result.endLine = tableEnd - 1;
    }

    // An automatic column argument keeps the record's name columns; without a record it still has
    // to be resolved against this table.
    if (!fromRecord || nameColumn.kind != ColumnOption::Argument::Kind::Automatic) {
        QList<int> names;
        if (!ColumnOption::resolve(QStringLiteral("--name-column"), nameColumn, table, header,
                                   names, error))
            return false;
        result.nameColumns = names;
    }
    if (!fromRecord || emailColumn.kind != ColumnOption::Argument::Kind::Automatic) {
        QList<int> email;
        if (!ColumnOption::resolve(QStringLiteral("--email-column"), emailColumn, table, header,
                                   email, error))
            return false;
        // The check for an empty list must come first, because first() needs an element.
        result.emailColumn = email.isEmpty() ? RecipientList::automaticColumn : email.first();
    }

    for (const auto &[label, value] : omit) {
        // The label goes through the same parser as the column options, but it must end up as
        // exactly one column, since a rule compares the value of a single column.
        const ColumnOption::Argument argument = ColumnOption::parseArgument(label);
        QList<int> columns;
        QString missing;
        if (argument.kind != ColumnOption::Argument::Kind::Columns ||
            !ColumnOption::columnsOf(argument, table, header, columns, missing) ||
            columns.size() != 1) {
            error =
                OptionText::refusal(Refusal::NoSuchLabel, {QStringLiteral("--omit"),
                                                           missing.isEmpty() ? label : missing});
            return false;
        }
        const RecipientList::ValueRule rule{columns.first(), value};
        // The record may already hold the same rule, or --omit may be repeated, so each rule is
        // added once.
        if (!result.leftOutValues.contains(rule))
            result.leftOutValues.append(rule);
    }
    for (const auto &[first, last] : omitRows) {
        // Rows as the spreadsheet counts them: table lines from 1.
        for (int row = first; row <= last && row <= table.lineCount(); ++row)
            result.leftOutLines.insert(row - 1);
    }
    // These three options can only switch a choice on. One that the record has on stays on when
    // its option is absent.
    result.includeRepeats = result.includeRepeats || includeRepeats;
    result.fixCase = result.fixCase || fixCapitals;
    result.stripParentheses = result.stripParentheses || stripParentheses;
    // `out` is written only here, so a refusal leaves the caller's choices as they were.
    out = result;
    return true;
}
