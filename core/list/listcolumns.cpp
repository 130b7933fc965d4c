#include "listcolumns.h"

#include "csvtable.h"
#include "listlabel.h"
#include "personname.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace {

using ListColumns::NameRule;
using ListColumns::NameSource;
using PersonName::isBlank;

// Columns looked at to find the header, the names and the addresses: more
// than any list people make; a line of a million separators is not read
// field by field.
constexpr int detectionColumns = 200;
// Lines looked at for the header, and rows sampled for what columns hold.
constexpr qsizetype headerSearchLines = 100;
constexpr qsizetype sampleRows = 2000;

enum class LabelKind { None, FullName, Given, Family, Email };

// Known labels, written as words, by their ListLabel::key(): "nombre s"
// stands for "Nombre(s)" and "Nombres" alike.
QSet<QString> keysOf(std::initializer_list<const char *> labels)
{
    QSet<QString> keys;
    for (const char *label : labels)
        keys.insert(ListLabel::key(QString::fromUtf8(label)));
    return keys;
}

LabelKind labelKind(QStringView label)
{
    static const QSet<QString> fullNames = keysOf({
        "nombre completo",
        "nombres completos",
        "nombre y apellidos",
        "nombre y apellido",
        "nombres y apellidos",
        "apellidos y nombre",
        "apellidos y nombres",
        "apellido y nombre",
        "apellidos nombre",
        "nombre del participante",
        "nombre de la participante",
        "nombre del asistente",
        "nombre del alumno",
        "nombre del estudiante",
        "participante",
        "participantes",
        "asistente",
        "asistentes",
        "alumno",
        "alumna",
        "alumno a",
        "estudiante",
        "nombre de usuario nombre original",
        "nombre de usuario",
        "full name",
        "name",
        "nome completo",
    });
    static const QSet<QString> given = keysOf({
        "nombre",
        "nombres",
        "primer nombre",
        "first name",
        "given name",
        "nome",
    });
    static const QSet<QString> family = keysOf({
        "apellido",
        "apellidos",
        "apellido paterno",
        "apellido materno",
        "primer apellido",
        "segundo apellido",
        "last name",
        "surname",
        "family name",
        "sobrenome",
    });
    static const QSet<QString> email = keysOf({
        "correo",
        "correo electronico",
        "correos",
        "email",
        "mail",
        "direccion de correo",
        "direccion de correo electronico",
        "direccion de email",
        "email address",
        "correo e",
        "correo institucional",
    });
    const QString key = ListLabel::key(label);
    if (key.isEmpty())
        return LabelKind::None;
    if (fullNames.contains(key))
        return LabelKind::FullName;
    if (given.contains(key))
        return LabelKind::Given;
    if (family.contains(key))
        return LabelKind::Family;
    if (email.contains(key))
        return LabelKind::Email;
    // A longer question that says it: "Escribe tu nombre completo".
    static const QStringList fullPhrases{"nombre completo", "nombre y apellidos",
                                         "nombres y apellidos", "apellidos y nombre", "full name"};
    const QString padded = u' ' + ListLabel::words(label) + u' ';
    for (const QString &phrase : fullPhrases) {
        if (padded.contains(u' ' + phrase + u' '))
            return LabelKind::FullName;
    }
    return LabelKind::None;
}

bool isBlankLine(const CsvTable &table, qsizetype line)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    for (qsizetype column = 0; column < count; ++column) {
        if (!isBlank(table.field(line, column)))
            return false;
    }
    return true;
}

bool holdsLabel(const CsvTable &table, qsizetype line)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    for (qsizetype column = 0; column < count; ++column) {
        if (labelKind(table.field(line, column)) != LabelKind::None)
            return true;
    }
    return false;
}

// A header of its own: two labels, or a label first. A person's row may
// hold one label-like value ("Asistente" as a role) but not first.
bool readsAsHeader(const CsvTable &table, qsizetype line)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    int labels = 0;
    bool first = true;
    for (qsizetype column = 0; column < count; ++column) {
        const QStringView field = table.field(line, column);
        if (isBlank(field))
            continue;
        if (labelKind(field) != LabelKind::None && (first || ++labels >= 2))
            return true;
        first = false;
    }
    return false;
}

// Fields that are not blank, up to two, and the first of them.
int filledFields(const CsvTable &table, qsizetype line, int *first)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    int filled = 0;
    for (qsizetype column = 0; column < count && filled < 2; ++column) {
        if (isBlank(table.field(line, column)))
            continue;
        if (filled++ == 0)
            *first = int(column);
    }
    return filled;
}

// A summary's line: "Total", "Totales: 45", "Promedio".
bool startsSummary(const CsvTable &table, qsizetype line)
{
    static const QSet<QString> words{"total", "totales", "subtotal", "resumen", "promedio", "suma"};
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    for (qsizetype column = 0; column < count; ++column) {
        const QStringView field = table.field(line, column);
        if (isBlank(field))
            continue;
        const QString folded = ListLabel::words(field.left(40));
        return words.contains(folded.section(u' ', 0, 0));
    }
    return false;
}

bool isYesNo(QStringView text)
{
    static const QSet<QString> answers{"si",        "no",    "yes", "true",   "false",
                                       "verdadero", "falso", "ok",  "asistio"};
    if (text.size() > 9)
        return false;
    return answers.contains(ListLabel::words(text));
}

// The words of dates, times and durations: "1 días 0 horas", "9:14 a. m.",
// "Dec 15, 2026".
bool isTimeWord(const QString &word)
{
    static const QSet<QString> words{
        "a",       "m",       "p",          "am",      "pm",        "h",         "min",
        "s",       "seg",     "dia",        "dias",    "hora",      "horas",     "minuto",
        "minutos", "segundo", "segundos",   "semana",  "semanas",   "mes",       "meses",
        "ano",     "anos",    "day",        "days",    "hour",      "hours",     "minute",
        "minutes", "second",  "seconds",    "hrs",     "hr",        "mins",      "cet",
        "cest",    "utc",     "gmt",        "ene",     "feb",       "mar",       "abr",
        "may",     "jun",     "jul",        "ago",     "sep",       "sept",      "oct",
        "nov",     "dic",     "jan",        "apr",     "aug",       "dec",       "de",
        "del",     "enero",   "febrero",    "marzo",   "abril",     "mayo",      "junio",
        "julio",   "agosto",  "septiembre", "octubre", "noviembre", "diciembre", "t",
        "z"};
    return words.contains(word);
}

// An address, a number, a date, a time, a duration, a code of more digits
// than letters, or a yes/no answer: never a name.
bool isNotAName(QStringView text)
{
    int digits = 0, letters = 0;
    for (const QChar c : text) {
        if (c == u'@')
            return true;
        if (c.isDigit())
            ++digits;
        else if (c.isLetter())
            ++letters;
    }
    if (digits == 0)
        return isYesNo(text);
    if (digits >= letters)
        return true;
    const QStringList words = ListLabel::words(text).split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        bool number = false;
        for (const QChar c : word)
            number = number || c.isDigit();
        if (!number && !isTimeWord(word))
            return false;
    }
    return true;
}

// What the values of each column are, over the first rows after `from`.
struct ColumnStats
{
    int nonBlank = 0;
    int notName = 0;
    int names = 0;
    int multiWordNames = 0;
    int addresses = 0;

    bool excluded() const { return nonBlank > 0 && notName * 2 > nonBlank; }
    bool mostlyAddresses() const { return nonBlank > 0 && addresses * 2 > nonBlank; }
};

QList<ColumnStats> columnStats(const CsvTable &table, qsizetype from)
{
    const int columns = int(qMin<qsizetype>(table.widestLine(), detectionColumns));
    QList<ColumnStats> stats(columns);
    qsizetype rows = 0;
    for (qsizetype line = qMax<qsizetype>(from, 0); line < table.lineCount() && rows < sampleRows;
         ++line) {
        const qsizetype count = qMin<qsizetype>(table.fieldCount(line), columns);
        bool any = false;
        for (qsizetype column = 0; column < count; ++column) {
            const QStringView value = table.field(line, column).trimmed();
            if (value.isEmpty())
                continue;
            any = true;
            ColumnStats &s = stats[column];
            ++s.nonBlank;
            if (ListColumns::isPlausibleAddress(value))
                ++s.addresses;
            if (isNotAName(value)) {
                ++s.notName;
                continue;
            }
            bool multiWord = false;
            if (PersonName::readsAsName(value, &multiWord)) {
                ++s.names;
                s.multiWordNames += multiWord ? 1 : 0;
            }
        }
        rows += any ? 1 : 0;
    }
    return stats;
}

// The column whose values read most as names, or -1.
int contentNameColumn(const QList<ColumnStats> &stats, bool multiWordOnly)
{
    int best = -1;
    double bestScore = 0;
    for (int column = 0; column < stats.size(); ++column) {
        const ColumnStats &s = stats.at(column);
        if (s.nonBlank == 0 || s.excluded() || s.mostlyAddresses())
            continue;
        const double multi = double(s.multiWordNames) / s.nonBlank;
        const double any = double(s.names) / s.nonBlank;
        // Full names before single words; either must be most of the column.
        double score = 0;
        if (multi > 0.5)
            score = 1 + multi;
        else if (!multiWordOnly && any >= 0.6)
            score = any;
        if (score > bestScore) {
            bestScore = score;
            best = column;
        }
    }
    return best;
}

int addressColumnByValues(const QList<ColumnStats> &stats)
{
    int best = -1;
    double bestShare = 0.5;
    for (int column = 0; column < stats.size(); ++column) {
        const ColumnStats &s = stats.at(column);
        if (s.nonBlank == 0)
            continue;
        const double share = double(s.addresses) / s.nonBlank;
        if (share > bestShare) {
            bestShare = share;
            best = column;
        }
    }
    return best;
}

// The field count most of the first lines share.
qsizetype commonFieldCount(const CsvTable &table, qsizetype from)
{
    QHash<qsizetype, qsizetype> counts;
    qsizetype rows = 0;
    for (qsizetype line = from; line < table.lineCount() && rows < sampleRows; ++line) {
        if (isBlankLine(table, line))
            continue;
        ++counts[table.fieldCount(line)];
        ++rows;
    }
    qsizetype common = 0, most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() > common)) {
            most = it.value();
            common = it.key();
        }
    }
    return common;
}

} // namespace

namespace ListColumns {

NameRule usualLayout(bool fallback)
{
    NameRule rule;
    rule.columns = {5};
    if (fallback)
        rule.fallback = {0, 1};
    rule.sixFields = true;
    rule.source = NameSource::UsualLayout;
    return rule;
}

qsizetype detectHeader(const CsvTable &table)
{
    const qsizetype lines = table.lineCount();
    if (lines == 0)
        return -1;
    const qsizetype common = commonFieldCount(table, 0);
    const qsizetype searched = qMin(lines, headerSearchLines);
    for (qsizetype line = 0; line < searched; ++line) {
        if (table.fieldCount(line) == common && !isBlankLine(table, line) &&
            holdsLabel(table, line))
            return line;
    }
    qsizetype first = 0;
    while (first < searched && isBlankLine(table, first))
        ++first;
    if (first == searched)
        return 0;
    if (first + 1 >= lines || holdsLabel(table, first))
        return first;
    // A list without a header: its first line reads as the rows below it.
    const QList<ColumnStats> stats = columnStats(table, first + 1);
    const int addresses = addressColumnByValues(stats);
    if (addresses >= 0 && isPlausibleAddress(table.field(first, addresses).trimmed()))
        return -1;
    const int names = contentNameColumn(stats, true);
    if (names >= 0) {
        const QString value = PersonName::tidy(table.field(first, names));
        bool multiWord = false;
        if (PersonName::readsAsName(value, &multiWord) && multiWord &&
            PersonName::nameShaped(value))
            return -1;
    }
    return first;
}

qsizetype detectTableEnd(const CsvTable &table, qsizetype headerLine)
{
    const qsizetype lines = table.lineCount();
    const qsizetype first = qMax<qsizetype>(headerLine + 1, 0);
    const qsizetype columns =
        qMax(headerLine >= 0 ? table.fieldCount(headerLine) : 0, commonFieldCount(table, first));
    // A row may lack its last cells (a spreadsheet writes no empty ones at
    // the end). In a table of several columns a section's title is one cell
    // on a line shorter than the table's, or one first cell over another
    // header; a summary starts with its word.
    const auto rowShaped = [&](qsizetype line) {
        if (readsAsHeader(table, line) || startsSummary(table, line))
            return false;
        int firstFilled = -1;
        if (columns < 2 || filledFields(table, line, &firstFilled) >= 2)
            return true;
        if (table.fieldCount(line) < columns)
            return false;
        if (firstFilled > 0)
            return true;
        qsizetype next = line + 1;
        while (next < lines && isBlankLine(table, next))
            ++next;
        return next == lines || !readsAsHeader(table, next);
    };
    qsizetype last = -1;
    bool gap = false;
    for (qsizetype line = first; line < lines; ++line) {
        if (isBlankLine(table, line)) {
            gap = last >= 0;
            continue;
        }
        if (gap && !rowShaped(line)) {
            // A title among the rows is still the table's: the table ends
            // only where no row follows before another header or the list's
            // end.
            qsizetype next = line;
            while (next < lines && (isBlankLine(table, next) || !rowShaped(next)) &&
                   !readsAsHeader(table, next))
                ++next;
            if (next == lines || readsAsHeader(table, next))
                return last;
            line = next;
        }
        gap = false;
        last = line;
    }
    return lines - 1;
}

NameRule detectNameColumns(const CsvTable &table, qsizetype headerLine)
{
    const QList<ColumnStats> stats = columnStats(table, headerLine + 1);
    const auto usable = [&stats](int column) {
        return column >= 0 && (column >= stats.size() || !stats.at(column).excluded());
    };
    const auto hasValues = [&stats](int column) {
        return column < stats.size() && stats.at(column).nonBlank > 0;
    };

    // The labels, when the header is the table's own (its field count is the
    // rows' or it has several fields): a lone "Nombre" over rows of six is
    // not read as the name column.
    if (headerLine >= 0 &&
        (table.fieldCount(headerLine) >= 2 || commonFieldCount(table, headerLine + 1) <= 1)) {
        int full = -1, given = -1;
        QList<int> families;
        const int count = int(qMin<qsizetype>(table.fieldCount(headerLine), detectionColumns));
        for (int column = 0; column < count; ++column) {
            if (!usable(column))
                continue;
            switch (labelKind(table.field(headerLine, column))) {
            case LabelKind::FullName:
                if (full < 0)
                    full = column;
                break;
            case LabelKind::Given:
                if (given < 0)
                    given = column;
                break;
            case LabelKind::Family:
                families << column;
                break;
            case LabelKind::None:
            case LabelKind::Email:
                break;
            }
        }
        // Labels that say what the usual layout does (the given name in A, the
        // family name in B, F that can hold full names) keep its exact rule:
        // the list follows the tutorial, whatever other columns it has.
        const LabelKind sixth = labelKind(table.field(headerLine, 5));
        const bool usualLabels = given == 0 && families == QList<int>{1} &&
                                 table.widestLine() >= 6 && usable(5) &&
                                 (sixth == LabelKind::None || sixth == LabelKind::FullName);
        if (usualLabels) {
            NameRule rule = usualLayout();
            rule.source =
                sixth == LabelKind::FullName ? NameSource::FullName : NameSource::GivenFamily;
            return rule;
        }
        NameRule rule;
        if (full >= 0) {
            rule.columns = {full};
            rule.source = NameSource::FullName;
            if (given >= 0)
                rule.fallback = QList<int>{given} + families;
            else if (full == 5)
                rule = usualLayout(usable(0) && usable(1));
            rule.source = NameSource::FullName;
            return rule;
        }
        if (given >= 0) {
            if (given == 5 && families.isEmpty()) {
                rule = usualLayout(usable(0) && usable(1));
            } else {
                rule.columns = QList<int>{given} + families;
            }
            rule.source = NameSource::GivenFamily;
            return rule;
        }
    }

    // The usual layout, when column F can hold names.
    if (table.widestLine() >= 6 && usable(5) && (hasValues(5) || (usable(0) && usable(1))))
        return usualLayout(usable(0) && usable(1));

    const int column = contentNameColumn(stats, true);
    if (column >= 0) {
        NameRule rule;
        rule.columns = {column};
        rule.source = NameSource::Content;
        return rule;
    }
    return usualLayout();
}

int detectEmailColumn(const CsvTable &table, qsizetype headerLine)
{
    const QList<ColumnStats> stats = columnStats(table, headerLine + 1);
    const int byValues = addressColumnByValues(stats);
    if (headerLine >= 0) {
        const int count = int(qMin<qsizetype>(table.fieldCount(headerLine), detectionColumns));
        for (int column = 0; column < count; ++column) {
            if (labelKind(table.field(headerLine, column)) != LabelKind::Email)
                continue;
            // A label over no address at all gives way to a column of them.
            const bool holdsAddresses = column < stats.size() && stats.at(column).addresses > 0;
            if (holdsAddresses || byValues < 0)
                return column;
        }
    }
    return byValues;
}

bool hasAccentedLocalPart(QStringView address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    for (const QChar c : address.first(qMax<qsizetype>(at, 0))) {
        if (c.unicode() >= 0x80)
            return true;
    }
    return false;
}

bool isPlausibleAddress(QStringView text)
{
    if (text.size() < 6 || text.size() > 254)
        return false;
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at > 64 || text.lastIndexOf(u'@') != at)
        return false;
    const QStringView local = text.first(at);
    const QStringView domain = text.sliced(at + 1);
    if (local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."))
        return false;
    static const QString localMarks = QStringLiteral("!#$%&'*+/=?^_`{|}~.-");
    for (const QChar c : local) {
        if (c.unicode() < 0x80 ? !(c.isLetterOrNumber() || localMarks.contains(c))
                               : !c.isLetterOrNumber())
            return false;
    }
    // Labels of letters, digits and inner hyphens; two at least; the last
    // one letters only, two or more.
    int labels = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && domain[i] != u'.') {
            const QChar c = domain[i];
            if (!c.isLetterOrNumber() && c != u'-')
                return false;
            continue;
        }
        const QStringView label = domain.sliced(start, i - start);
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        ++labels;
        if (i == domain.size()) {
            if (label.size() < 2)
                return false;
            for (const QChar c : label) {
                if (!c.isLetter())
                    return false;
            }
        }
        start = i + 1;
    }
    return labels >= 2;
}

} // namespace ListColumns
