/*
 * Turns the bytes of an .xlsx or .ods workbook into the CSV text of one sheet, together with the
 * names of its sheets. read() first recognises an OLE file by its signature, then opens the bytes
 * as a zip and hands them to readXlsx() or readOds(). Both stream through the XML parts, turn cell
 * values into display text and place them in a Grid, whose csv() becomes the result. The .xlsx
 * path must load relations, shared strings and styles before any sheet, because cells refer to
 * them by index. Names gathered before a failure stay in the Sheet.
 */
#include "workbook.h"

#include "zipreader.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QXmlStreamReader>

#include <cmath>

namespace Workbook {

namespace {

// A list is a few thousand rows; a part of a workbook larger than this is a
// bomb, not a list.
constexpr qint64 partLimit = 64 * 1024 * 1024;
// The most a spreadsheet program itself holds.
constexpr int maxRows = 1048576;
// Valid column indexes run from 0 to 16383 (column XFD). columnOf() returns this constant itself
// for a reference further right, which is the first index setCell() refuses.
constexpr int maxColumns = 16384;
// Shared strings kept, in characters, whatever their count.
constexpr qint64 maxStringCharacters = 64 * 1024 * 1024;

// Rows of cells; trailing empties never stored, so "ten million repeated
// empty cells" cost nothing.
class Grid
{
public:
    // Stores a text at a position counted from 0, growing the rows and that row's cells only as
    // far as needed. False means the position is past the sheet limits.
    bool setCell(int row, int column, const QString &text)
    {
        // This test comes before the one for empty text, so an empty cell out of range also
        // returns false. readXlsx() therefore looks at the text before it treats false as an
        // error.
        if (row >= maxRows || column >= maxColumns)
            return false;
        // Returning before any resize keeps m_rows empty for a sheet whose cells are all blank,
        // which isEmpty() relies on. An empty text does not erase one stored earlier at the same
        // position.
        if (text.isEmpty())
            return true;
        if (m_rows.size() <= row)
            m_rows.resize(row + 1);
        QStringList &cells = m_rows[row];
        // Cells to the left that were never set are filled with empty strings: a first text at
        // column 2 leaves two empty cells before it.
        while (cells.size() <= column)
            cells << QString();
        cells[column] = text;
        return true;
    }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // Writes one line per stored row, blank rows included, so line n of the CSV is row n of the
    // sheet. Rows may differ in their number of fields, as each ends at its last filled cell.
    QString csv() const
    {
        QString out;
        for (const QStringList &cells : m_rows) {
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (c > 0)
                    out += u',';
                // A copy, because replace() below changes the string in place. Quoting every
                // filled field lets commas and line breaks inside a cell survive: the cells Ana,
                // empty and 5" come out as "Ana",,"5""".
                QString field = cells.at(c);
                if (!field.isEmpty())
                    out += u'"' + field.replace(u'"', QLatin1String("\"\"")) + u'"';
            }
            out += QLatin1String("\r\n");
        }
        return out;
    }

private:
    QList<QStringList> m_rows;
};

// Maps the archive's errors to the workbook's. Whatever is not named here counts as damage, so a
// required part that cannot be read ends as Damaged.
Error fromZip(ZipReader::Error e)
{
    switch (e) {
    case ZipReader::Error::None:
        return Error::None;
    case ZipReader::Error::Encrypted:
        return Error::Protected;
    case ZipReader::Error::TooLarge:
        return Error::TooLarge;
    default:
        return Error::Damaged;
    }
}

// A number as a cell of the General format shows it: integers without ".0".
QString general(double v)
{
    // The finite and size tests come before the cast, since converting a double outside the range
    // of qint64 is undefined. Whole numbers below 1e15 are exact in a double, so 12345678901
    // prints in full and not with an exponent.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    return QString::number(v, 'g', 15);
}

// ---- .xlsx -------------------------------------------------------------

// Excel's date codes as QDate's: y, m and d kept; the time, text in quotes
// and [..] sections dropped. Empty when the code is not a date's.
QString dateFormat(const QString &code)
{
    // Traced with "dd/mm/yyyy hh:mm": the date part gives "dd/MM/yyyy" and a blank, the first h
    // sets `clock`, and from there the colon and the minutes are dropped. The closing loop then
    // removes the blank, leaving "dd/MM/yyyy".
    QString out;
    bool date = false;
    bool clock = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u';')
            break; // the first section is the positive numbers'
        // Colours and locale tags sit in brackets. Read as code, the d of "[Red]0.00" would turn a
        // plain number into a date.
        if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            i = end < 0 ? code.size() : end;
            continue;
        }
        // Quoted text is carried over in QDate's single quotes and does not set `date`, so the d
        // in 0" days" is no day field. An unclosed quote runs to the end of the code.
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            const QString literal = code.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += u'\'' + literal + u'\'';
            i = end < 0 ? code.size() : end;
            continue;
        }
        // The escaped character is copied and skipped, so "dd\-mm" gives "dd-MM".
        if (c == u'\\' && i + 1 < code.size()) {
            out += code.at(++i);
            continue;
        }
        const QChar l = c.toLower();
        if (l == u'y' || l == u'd') {
            date = true;
            out += l == u'y' ? u'y' : u'd';
        } else if (l == u'm') {
            // Minutes after an hour, months otherwise.
            if (clock)
                continue;
            date = true;
            out += u'M';
        } else if (l == u'h' || l == u's') {
            clock = true;
        } else if (l == u'a' &&
                   code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // Four more characters, and the loop's own step makes five: the whole marker goes,
            // before its M can be read as a month.
            i += 4;
        } else if (!clock) {
            // Other letters are quoted so that QDate prints them instead of reading them as
            // fields. The characters _ and * only control spacing and fill in a cell, so they are
            // dropped.
            if (c.isLetter())
                out += u'\'' + QString(c) + u'\'';
            else if (c != u'_' && c != u'*')
                out += c;
        }
    }
    // This is how the caller tells a number from a date: an empty result sends the value to
    // general().
    if (!date)
        return QString();
    // The time's separators left at the end go.
    while (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'')
        out.chop(1);
    return out;
}

// Formats that a workbook uses by id alone, without writing their code in styles.xml. An empty
// result means the cell is shown as a number.
QString builtinDateFormat(int id)
{
    switch (id) {
    case 14:
    case 22:
        return QStringLiteral("d/M/yyyy");
    case 15:
        return QStringLiteral("d-MMM-yy");
    case 16:
        return QStringLiteral("d-MMM");
    case 17:
        return QStringLiteral("MMM-yy");
    default:
        return QString();
    }
}

// The day count of a serial, with the time of day cut off by floor(): 45292.75 is 1 January 2024.
// In the 1904 system, serial 0 is 1 January 1904.
QDate serialDate(double serial, bool from1904)
{
    const qint64 days = qint64(std::floor(serial));
    if (from1904)
        return QDate(1904, 1, 1).addDays(days);
    // 1900 counts a 29 February that never was: serial 60.
    if (days < 60)
        return QDate(1899, 12, 31).addDays(days);
    // One day earlier as the base makes up for the extra day: serial 59 is 28 February 1900 and
    // serial 61 is 1 March.
    return QDate(1899, 12, 30).addDays(days);
}

// Reads the letters of a cell reference as a number in base 26 with A as 1, then counts from 0:
// "AB12" gives 1 * 26 + 2 = 28, so column 27. The digits end the loop.
int columnOf(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.toUpper().unicode() - 'A' + 1);
        // Stopping here keeps a long run of letters from overflowing the int, and gives a column
        // that setCell() refuses.
        if (column > maxColumns)
            return maxColumns;
    }
    return column - 1;
}

// The text of an <si> or <is>: its <t>, or its runs' <t>s; phonetic runs left out.
QString richText(QXmlStreamReader &xml)
{
    QString text;
    // Copied into a string because xml.name() changes with every token read. The function starts
    // on the opening tag and stops on the matching end tag, so the caller's loop carries on after
    // the element.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// Makes a relationship target into a path inside the zip. Targets are relative to xl/, unless they
// start with a slash: "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
// "xl/worksheets/sheet1.xml".
QString resolvePart(const QString &target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // "../" in a target, rare but allowed.
    while (path.contains(QLatin1String("/../"))) {
        // Removes one folder together with the "/../" behind it: in "xl/../custom/a.xml" `up` is 2
        // and `before` is -1, so six characters go and "custom/a.xml" is left.
        const qsizetype up = path.indexOf(QLatin1String("/../"));
        const qsizetype before = path.lastIndexOf(u'/', up - 1);
        path.remove(before + 1, up + 4 - before - 1);
    }
    return path;
}

// Reads the parts in the order they depend on each other: sheet names and relation ids, the ids'
// paths, shared strings, styles, and only then the sheets. `part` is reused for each of the first
// four.
Error readXlsx(const ZipReader &zip, const QString &wanted, Sheet &out)
{
    QByteArray part;
    Error e = fromZip(zip.read(QStringLiteral("xl/workbook.xml"), part, partLimit));
    if (e != Error::None)
        return e;
    bool from1904 = false;
    QStringList relations;
    {
        QXmlStreamReader xml(part);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const QString v = xml.attributes().value(QLatin1String("date1904")).toString();
                from1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet")) {
                out.names << xml.attributes().value(QLatin1String("name")).toString();
                QString id;
                for (const QXmlStreamAttribute &a : xml.attributes()) {
                    // name() is the local name, so this finds r:id whatever prefix the file uses,
                    // and does not match sheetId.
                    if (a.name() == QLatin1String("id"))
                        id = a.value().toString();
                }
                // Appended even when empty: relations and out.names must keep the same length,
                // since one index serves both.
                relations << id;
            }
        }
        if (xml.hasError() || out.names.isEmpty())
            return Error::Damaged;
    }
    QHash<QString, QString> targets;
    e = fromZip(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), part, partLimit));
    if (e != Error::None)
        return e;
    {
        QXmlStreamReader xml(part);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("Relationship"))
                targets.insert(
                    xml.attributes().value(QLatin1String("Id")).toString(),
                    resolvePart(xml.attributes().value(QLatin1String("Target")).toString()));
        }
        if (xml.hasError())
            return Error::Damaged;
    }

    QStringList strings;
    // This part and the styles are optional; a workbook of plain numbers may have neither.
    if (zip.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        e = fromZip(zip.read(QStringLiteral("xl/sharedStrings.xml"), part, partLimit));
        if (e != Error::None)
            return e;
        QXmlStreamReader xml(part);
        qint64 characters = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("si")) {
                // Cells refer to a string by its position, so an empty <si> still adds an entry.
                strings << richText(xml);
                characters += strings.constLast().size();
                // Checked after each string, so reading stops as soon as the total passes the
                // limit.
                if (characters > maxStringCharacters)
                    return Error::TooLarge;
            }
        }
        if (xml.hasError())
            return Error::Damaged;
    }

    // Each cell style's date format, if it is a date's.
    QList<QString> styleDates;
    if (zip.contains(QStringLiteral("xl/styles.xml"))) {
        e = fromZip(zip.read(QStringLiteral("xl/styles.xml"), part, partLimit));
        if (e != Error::None)
            return e;
        // Filled from the numFmt elements, which the format places before cellXfs; one pass is
        // enough because of that order.
        QHash<int, QString> codes;
        QXmlStreamReader xml(part);
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("numFmt")) {
                codes.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                             xml.attributes().value(QLatin1String("formatCode")).toString());
            } else if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs")) {
                // Other blocks of the styles part also hold xf elements, but a cell's s attribute
                // counts only those inside cellXfs.
                inCellXfs = true;
            } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            } else if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                // Each xf adds an entry, empty when it is no date, so that the list index stays
                // equal to the style number. A code written in the file goes before the built-in
                // one.
                styleDates << (codes.contains(id) ? dateFormat(codes.value(id))
                                                  : builtinDateFormat(id));
            }
        }
        if (xml.hasError())
            return Error::Damaged;
    }

    const QLocale spanish(QLocale::Spanish);
    // Fills a grid from the sheet at `index`, using the strings, styles and date system loaded
    // above.
    auto readSheet = [&](int index, Grid &grid) -> Error {
        const QString path = targets.value(relations.value(index));
        QByteArray bytes;
        const Error failed = fromZip(zip.read(path, bytes, partLimit));
        if (failed != Error::None)
            return failed;
        QXmlStreamReader xml(bytes);
        int row = -1;
        int column = -1;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("row")) {
                const int r = xml.attributes().value(QLatin1String("r")).toInt();
                // The r attribute counts from 1 and may be missing; the row then follows the
                // previous one. The column restarts at -1, so a first cell without a reference
                // lands in column 0.
                row = r > 0 ? r - 1 : row + 1;
                column = -1;
            } else if (xml.name() == QLatin1String("c") && row >= 0) {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView reference = a.value(QLatin1String("r"));
                column = reference.isEmpty() ? column + 1 : columnOf(reference);
                const QString type = a.value(QLatin1String("t")).toString();
                const int style = a.value(QLatin1String("s")).toInt();
                QString value;
                QString text;
                bool inline_ = false;
                // Takes only <v> and <is>, so a formula's own text is passed over and its stored
                // result is used. The loop ends on the cell's end tag.
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                        value = xml.readElementText();
                    else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                        text = richText(xml);
                        inline_ = true;
                    } else if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                        break;
                }
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int i = value.toInt(&ok);
                    // An index outside the shared strings fails the whole workbook, so the list
                    // never goes on with that cell silently blank.
                    if (!ok || i < 0 || i >= strings.size())
                        return Error::Damaged;
                    text = strings.at(i);
                } else if (type == QLatin1String("b")) {
                    text = value.trimmed() == QLatin1String("1") ? QStringLiteral("VERDADERO")
                                                                 : QStringLiteral("FALSO");
                } else if (type == QLatin1String("str") || type == QLatin1String("e") ||
                           type == QLatin1String("d")) {
                    // These types carry their text directly in <v>: formula strings, error codes
                    // and ISO dates.
                    text = value;
                } else if (!inline_ && !value.isEmpty()) {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    const QString format = styleDates.value(style);
                    // With a date style, 45292 and "d/M/yyyy" give "1/1/2024"; the Spanish locale
                    // supplies the month names. A value that is no number is kept as written.
                    if (ok && !format.isEmpty())
                        text = spanish.toString(serialDate(number, from1904), format);
                    else
                        text = ok ? general(number) : value;
                }
                // An empty cell beyond the limits, such as one that only has a style, is ignored;
                // only text that would be lost is an error.
                if (!grid.setCell(row, column, text) && !text.isEmpty())
                    return Error::TooLarge;
            }
        }
        return xml.hasError() ? Error::Damaged : Error::None;
    };

    // Picks the sheet and reads no more sheets than it has to. A wanted sheet is read alone;
    // otherwise they are tried in order until one has text, and the last is taken if all are
    // empty.
    return [&]() -> Error {
        int index = -1;
        if (!wanted.isEmpty()) {
            bool number = false;
            const int n = wanted.toInt(&number);
            // Text that parses as a number is a position counted from 1, so "2" is the second
            // sheet; any other text must equal a sheet's name.
            index = number ? n - 1 : int(out.names.indexOf(wanted));
            if (index < 0 || index >= out.names.size())
                return Error::NoSheet;
        }
        for (int i = index < 0 ? 0 : index; i < out.names.size(); ++i) {
            Grid grid;
            const Error failed = readSheet(i, grid);
            if (failed != Error::None)
                return failed;
            if (index >= 0 || !grid.isEmpty() || i == out.names.size() - 1) {
                out.chosen = i;
                out.csv = grid.csv();
                return Error::None;
            }
        }
        return Error::NoSheet;
    }();
}

// ---- .ods --------------------------------------------------------------

// The text of a cell's <text:p>s, spaces and tabs as they show.
QString paragraphText(QXmlStreamReader &xml)
{
    QString text;
    // The reader already stands inside the paragraph, hence 1. Spans and links add a level and
    // their text still counts; the end tag that brings the depth to 0 is the paragraph's own.
    int depth = 1;
    while (!xml.atEnd() && depth > 0) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("s")) {
                // A run of blanks is stored as one element with a count; a missing count reads as
                // 0 and stands for one blank.
                const int n = xml.attributes().value(QLatin1String("text:c")).toInt();
                text += QString(qMax(1, n), u' ');
            } else if (xml.name() == QLatin1String("tab")) {
                text += u'\t';
            } else if (xml.name() == QLatin1String("line-break")) {
                text += u'\n';
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return text;
}

// All sheets sit in content.xml, so each is read into its own grid in one pass and the choice is
// made at the end.
Error readOds(const ZipReader &zip, const QString &wanted, Sheet &out)
{
    QByteArray manifest;
    // Asked before content.xml is parsed, since encrypted content would only look like broken XML.
    // A manifest that cannot be read is no error here.
    if (zip.read(QStringLiteral("META-INF/manifest.xml"), manifest, partLimit) ==
            ZipReader::Error::None &&
        manifest.contains("encryption-data"))
        return Error::Protected;
    QByteArray content;
    const Error e = fromZip(zip.read(QStringLiteral("content.xml"), content, partLimit));
    if (e != Error::None)
        return e;

    bool number = false;
    const int wantedNumber = wanted.toInt(&number);
    QXmlStreamReader xml(content);
    QList<Grid> grids;
    Grid *grid = nullptr;
    int row = 0;
    int tableDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("table") &&
            xml.namespaceUri().endsWith(QLatin1String(":table:1.0"))) {
            if (++tableDepth > 1)
                continue; // a table inside a cell
            out.names << xml.attributes().value(QLatin1String("table:name")).toString();
            grids.append(Grid());
            // Taken again after each append, because growing the list may move the grids.
            grid = &grids.last();
            row = 0;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("table") &&
                   xml.namespaceUri().endsWith(QLatin1String(":table:1.0"))) {
            --tableDepth;
        } else if (grid && tableDepth == 1 && xml.isStartElement() &&
                   xml.name() == QLatin1String("table-row")) {
            const int repeat = qMax(
                1, xml.attributes().value(QLatin1String("table:number-rows-repeated")).toInt());
            // One row's cells, then as many copies as it is repeated.
            QStringList cells;
            // Runs parallel to `cells`, one entry per stored cell and not per column, so a run of
            // 16000 empty cells costs one entry.
            QList<int> counts;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("table-row"))
                    break;
                if (!xml.isStartElement())
                    continue;
                // A cell hidden under a merged one still takes its place; skipping it would shift
                // the cells to its right.
                if (xml.name() != QLatin1String("table-cell") &&
                    xml.name() != QLatin1String("covered-table-cell"))
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                const int times =
                    qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
                const QString type = a.value(QLatin1String("office:value-type")).toString();
                QString text;
                QStringList paragraphs;
                int depth = 1;
                while (!xml.atEnd() && depth > 0) {
                    xml.readNext();
                    if (xml.isStartElement()) {
                        // Only paragraphs directly in the cell count; those nested deeper, as in a
                        // cell's note, are passed over. paragraphText() has already consumed the
                        // end tag, so `depth` stays as it is.
                        if (depth == 1 && xml.name() == QLatin1String("p")) {
                            paragraphs << paragraphText(xml);
                            continue;
                        }
                        ++depth;
                    } else if (xml.isEndElement()) {
                        --depth;
                    }
                }
                text = paragraphs.join(u'\n');
                // A number stored without any display text is shown from its value attribute.
                if (text.isEmpty() && type == QLatin1String("float"))
                    text = general(a.value(QLatin1String("office:value")).toDouble());
                cells << text;
                counts << times;
            }
            for (int r = 0; r < repeat; ++r) {
                // Repeated empty rows (to the sheet's end, often) are only counted.
                bool any = false;
                int c = 0;
                // Traced with cells Ana, empty, x and counts 1, 3, 1: Ana goes to column 0, the
                // empty run moves `c` from 1 to 4, and x goes to column 4.
                for (qsizetype i = 0; i < cells.size(); ++i) {
                    if (!cells.at(i).isEmpty()) {
                        any = true;
                        for (int k = 0; k < counts.at(i) && c + k < maxColumns; ++k) {
                            if (!grid->setCell(row, c + k, cells.at(i)))
                                return Error::TooLarge;
                        }
                    }
                    // Added in 64 bits and capped, because a repeat count may be close to the
                    // largest int.
                    c = int(qMin<qint64>(qint64(c) + counts.at(i), maxColumns));
                }
                if (!any) {
                    // The copies are alike, so the first empty one stands for the rest. At row 12
                    // with 1048564 repeats, `row` becomes maxRows in one step; that alone is no
                    // error, but text in a later row then fails in setCell().
                    row = int(qMin<qint64>(qint64(row) + repeat - r, maxRows));
                    break;
                }
                if (++row >= maxRows)
                    return Error::TooLarge;
            }
        }
    }
    if (xml.hasError() || out.names.isEmpty())
        return Error::Damaged;

    int index = -1;
    if (!wanted.isEmpty()) {
        index = number ? wantedNumber - 1 : int(out.names.indexOf(wanted));
        if (index < 0 || index >= out.names.size())
            return Error::NoSheet;
    } else {
        // Without a wanted sheet, the first one with text is chosen, or the last if all are empty,
        // as in readXlsx().
        index = 0;
        while (index + 1 < grids.size() && grids.at(index).isEmpty())
            ++index;
    }
    out.chosen = index;
    out.csv = grids.at(index).csv();
    return Error::None;
}

} // namespace

// Judges by the suffix alone, in either case, without opening the file. An .xls counts as Xlsx so
// that it reaches read(), where the OLE signature leads to OldFormat.
Format formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool named = suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") ||
                       suffix == QLatin1String("ods") || suffix == QLatin1String("xls");
    if (!named)
        return Format::None;
    if (suffix == QLatin1String("ods"))
        return Format::Ods;
    return Format::Xlsx;
}

Error read(const QByteArray &bytes, Format format, const QString &sheet, Sheet &out)
{
    // Cleared first, so nothing from an earlier call is left when this one fails.
    out = Sheet();
    // Office's password protection wraps the workbook in an OLE file, as
    // the old .xls format is.
    if (bytes.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) {
        // The stream name as OLE stores it, in UTF-16 with a zero byte after each letter. The
        // length is given because the text would otherwise end at the first zero: 16 letters and
        // the 15 zeros between them make 31.
        const QByteArray encrypted("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e", 31);
        return bytes.contains(encrypted) ? Error::Protected : Error::OldFormat;
    }
    ZipReader zip;
    const ZipReader::Error opened = zip.open(bytes);
    if (opened != ZipReader::Error::None)
        return Error::Damaged;
    return format == Format::Ods ? readOds(zip, sheet, out) : readXlsx(zip, sheet, out);
}

} // namespace Workbook
