#ifndef RECIPIENTLIST_H
#define RECIPIENTLIST_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

class QFile;

// The recipient list as spreadsheets write it: comma, semicolon or tab
// separated text with quoted fields. The preview table and the generation
// both read it here, so they always agree on the decoding, the fields and the
// names. Nothing here touches a GUI object, so it runs in any thread.
namespace RecipientList {

// A column found automatically: for resolve(), by labels and values (see
// detectNameColumns(), detectEmailColumn()); for the fixed rules of
// classify(), the usual layout (the sixth field, else the first and second).
constexpr int automaticColumn = -1;

// A field longer than this (1 MB of text) is cut here: no name or label is
// that long, and a file of one endless field must not fill the memory.
constexpr qsizetype maxFieldLength = 1024 * 1024;

class Roster;

// Every line of a list, split into fields. The field texts sit one after the
// other in a single buffer, so a list of a million lines costs little more
// than its own text.
class Table
{
public:
    qsizetype lineCount() const { return m_lineEnds.size(); }
    qsizetype fieldCount(qsizetype line) const;
    // Empty past the end of the line.
    QStringView field(qsizetype line, qsizetype column) const;
    QStringList fields(qsizetype line) const;
    // The most fields any line holds.
    qsizetype widestLine() const { return m_widest; }

    QChar separator() const { return m_separator; }
    // A quote that never closes runs to the end of the file; the line
    // (counted from 1, as a text editor does) where it opened, or 0.
    qsizetype unclosedQuoteLine() const { return m_unclosedQuoteLine; }
    // Fields longer than maxFieldLength, cut there: how many, and the line
    // (counted from 1) of the first; 0 when none.
    qsizetype cutFields() const { return m_cutFields; }
    qsizetype firstCutLine() const { return m_firstCutLine; }

private:
    friend Table parse(QString text, std::atomic<qsizetype> *progress);
    friend class Roster;

    QString m_text;
    QList<qsizetype> m_fieldEnds; // end of each field in m_text
    QList<qsizetype> m_lineEnds;  // one past the last field of each line in m_fieldEnds
    qsizetype m_widest = 0;
    QChar m_separator = u',';
    qsizetype m_unclosedQuoteLine = 0;
    qsizetype m_cutFields = 0;
    qsizetype m_firstCutLine = 0;
};

// A byte-order mark decides (UTF-8, UTF-16 LE or BE). Without one: UTF-16 LE
// or BE when every other byte is NUL (as a text of mostly Latin letters is
// in UTF-16), else UTF-8,
// with U+FFFD for stray bytes when the rest holds valid multi-byte sequences;
// Windows-1252 only when no multi-byte sequence is valid UTF-8.
QString decode(const QByteArray &bytes);
// The encoding decode() takes for these bytes: "UTF-8", "UTF-8 BOM",
// "UTF-16LE", "UTF-16BE" or "Windows-1252".
QString encodingName(const QByteArray &bytes);

// A whole file decoded as decode() does, read in parts so the bytes are
// never all held at once. `bytesRead`, when given, follows the read.
QString readText(QFile &file, std::atomic<qint64> *bytesRead = nullptr);

// Comma, unless the first line that holds any separator holds no comma but
// semicolons or tabs (Excel in Spanish-speaking locales, Excel's Unicode
// text); then the more frequent. A title line above the table is passed over.
QChar separatorOf(QStringView text);

// Lines ended by LF, CR LF or CR. A field that starts with a double quote
// runs to the matching quote, separators and line ends included, and a
// doubled quote in it is one quote; any other field is taken as written. An
// empty text has no lines; an empty line is one empty field. `progress`,
// when given, is set to the characters read so far now and then, so another
// thread can show how far it is.
Table parse(QString text, std::atomic<qsizetype> *progress = nullptr);

// Reads the whole file, header line included. False when it is not a regular
// file or does not open; `table` is then left alone. ListFile::read() says
// why, and reports its progress.
bool read(const QString &fileName, Table &table);
bool read(const QString &fileName, QList<QStringList> &lines);

// Why a line names nobody.
enum class LineReason {
    None,
    EmptyLine,     // nothing but blanks and separators
    TooFewFields,  // automatic column: fewer than six fields
    MissingColumn, // the chosen column is past the line's end
    NoName,        // long enough, but the name fields are blank
    BeforeTable,   // a line above the header: a report block, a title, a blank line
    HeaderLine,    // the line of the column labels
    LeftOut,       // left out by the user: its own box, or a value rule
    Repeat,        // the same person as an earlier line (Entry::repeatOf)
};
struct LineVerdict
{
    // Empty unless `reason` is None.
    QString name;
    LineReason reason = LineReason::None;
};

// The fixed rules of one line, with no look at the rest of the list: the
// name, automatic, field 5, or else field 0 and field 1 joined with one blank,
// on lines of six fields or more; a chosen column (counted from 0), that
// field. Trimmed; line breaks and runs of blanks inside print as one blank.
// resolve() below reads the whole list and goes through the same function.
LineVerdict classify(const Table &table, qsizetype line, int nameColumn = automaticColumn);
LineVerdict classify(const QStringList &fields, int nameColumn = automaticColumn);

// The name of classify(); empty when the line yields no certificate.
QString recipientName(const QStringList &fields, int nameColumn = automaticColumn);
QString recipientName(const Table &table, qsizetype line, int nameColumn = automaticColumn);

// ---------------------------------------------------------------------------
// What the user chose on page 2 (or on the command line), and what the list
// gives with it. The preview, the count line, the batch, its file names, the
// page-4 report, the e-mail sender and brevanto-cli all read a list through
// resolve(), so they always agree.

// No column at all (the e-mail column "Ninguna").
constexpr int noColumn = -2;

// Leaves out every row whose field in `column` is `value` (both trimmed,
// compared without case).
struct ValueRule
{
    int column = -1;
    QString value;
    bool operator==(const ValueRule &other) const
    {
        return column == other.column && value == other.value;
    }
};

struct Choices
{
    enum class Header {
        Automatic, // found: see detectHeader()
        None,      // every line is a row, from line 0
        Line,      // `headerLine` holds the labels; lines above it are left out
    };
    Header header = Header::Automatic;
    // With Header::Line, counted from 0.
    qsizetype headerLine = 0;
    // Empty: automatic (see detectNameColumns()). Otherwise the columns,
    // counted from 0, in the order their fields are joined with one blank.
    QList<int> nameColumns;
    // automaticColumn, noColumn, or a column counted from 0.
    int emailColumn = automaticColumn;
    // Table lines (counted from 0) the user left out with their box.
    QSet<qsizetype> leftOutLines;
    QList<ValueRule> leftOutValues;
    // Repeats give a certificate each (with _2, _3) instead of one.
    bool includeRepeats = false;
    // Names all in lower or all in upper case print with Spanish capitals.
    bool fixCase = false;

    bool operator==(const Choices &other) const;
    bool operator!=(const Choices &other) const { return !(*this == other); }
};

// How the automatic name columns were found.
enum class NameSource {
    Chosen,      // the user's columns
    FullName,    // a full-name label ("Nombre completo", "Participante", ...)
    GivenFamily, // given-name label, then family-name labels in column order
    UsualLayout, // today's rule: column F, else A and B, on lines of six fields
    Content,     // the column whose values read most as names
};

// Where the names come from: `columns` joined; where all of them are blank
// on a line, `fallback` joined. `sixFields`: the usual layout's rule that a
// line of fewer than six fields gives no name (TooFewFields).
struct NameRule
{
    QList<int> columns;
    QList<int> fallback;
    bool sixFields = false;
    NameSource source = NameSource::Chosen;
};

// One table line as the choices read it. Made on request from the roster,
// which keeps its lines far more compactly.
struct Entry
{
    // The printed name (tidied, capitals fixed when chosen). Set for None,
    // and also for Repeat and LeftOut lines that have a name.
    QString name;
    LineReason reason = LineReason::None;
    // For a Repeat: the table line of the certificate it joins.
    qsizetype repeatOf = -1;
    // The e-mail column's field, trimmed; empty without an e-mail column.
    QString address;
    bool addressValid = false;
    // Runs of blanks in the name printed as one.
    bool tidied = false;
    // The name was all lower or all upper case (and fixed when chosen).
    bool lowerCase = false;
    bool upperCase = false;
    // Printed with Spanish capitals instead (Choices::fixCase).
    bool caseFixed = false;
};

// What a list gives, counted for the count line.
struct Summary
{
    qsizetype certificates = 0;
    qsizetype emptyLines = 0;  // nothing but blanks and separators
    qsizetype shortLines = 0;  // too few fields to reach the name
    qsizetype blankNames = 0;  // long enough, but the name fields are blank
    qsizetype beforeTable = 0; // lines above the header
    qsizetype leftOut = 0;     // rows left out by the user
    qsizetype repeats = 0;     // rows joined to an earlier one
    // The first certificate's name, and the first three.
    QString firstName;
    QStringList firstNames;
    // Names printed on more than one certificate (different e-mail, or no
    // e-mail column): the user should check them. At most 20.
    QStringList sameNames;
    qsizetype sameNameLines = 0;
    qsizetype tidiedNames = 0;
    qsizetype lowerCaseNames = 0;
    qsizetype upperCaseNames = 0;
    // Names printed with capitals fixed (Choices::fixCase).
    qsizetype capitalsFixed = 0;
    // Certificate lines without a valid address, with an e-mail column; the
    // first few of them as table lines.
    qsizetype invalidAddresses = 0;
    QList<qsizetype> invalidAddressLines;
    // The first few rows left out and repeats, as table lines.
    QList<qsizetype> firstLeftOut;
    QList<qsizetype> firstRepeats;
};

// The list resolved with a set of choices: a verdict per table line.
class Roster
{
public:
    qsizetype lineCount() const { return m_lines.size(); }
    Entry entry(qsizetype line) const;
    // Every line's entry: a list of a million lines makes a million of them.
    QList<Entry> entries() const;
    // Parts of entry() without making the rest; the views hold while the
    // roster does.
    LineReason reason(qsizetype line) const { return LineReason(m_lines.at(line).reason); }
    QStringView name(qsizetype line) const;
    QStringView address(qsizetype line) const;
    qsizetype repeatOf(qsizetype line) const { return m_lines.at(line).repeatOf; }

    // The header line (counted from 0), or -1 when the list has none.
    qsizetype headerLine() const { return m_headerLine; }
    bool headerAutomatic() const { return m_headerAutomatic; }
    // Rows are counted from 1 after the header (the first line when there is
    // none): what brevanto-cli calls a data line and CertificateResult::index.
    qsizetype dataLineCount() const { return qMax<qsizetype>(0, lineCount() - m_headerLine - 1); }
    int dataLine(qsizetype tableLine) const { return int(tableLine - m_headerLine); }
    qsizetype tableLine(int dataLine) const { return qsizetype(dataLine) + m_headerLine; }

    const NameRule &nameRule() const { return m_nameRule; }
    // The printed columns (the fallback aside), and their labels.
    QList<int> nameColumns() const { return m_nameRule.columns; }
    bool nameAutomatic() const { return m_nameRule.source != NameSource::Chosen; }
    // The e-mail column, or -1 for none.
    int emailColumn() const { return m_emailColumn; }
    bool emailAutomatic() const { return m_emailAutomatic; }

    // The header's text for a column, trimmed; empty without a header.
    QString label(int column) const;
    QStringList labels(const QList<int> &columns) const;
    // The column whose label matches (compared as normalizedLabel() does),
    // or -1.
    int columnOf(QStringView label) const;

    const Summary &summary() const { return m_summary; }

private:
    friend Roster resolve(const Table &table, const Choices &choices, const NameRule &rule);

    // A line's address, and most names, are the list's own fields: they
    // point into the table's text, which the roster shares. The other names
    // (joined, tidied, capitals fixed) sit one after the other in m_names.
    struct Line
    {
        qsizetype name = 0;
        qsizetype address = 0;
        quint32 nameLength = 0;
        quint32 addressLength = 0;
        qint32 repeatOf = -1;
        quint8 reason = 0;
        quint8 flags = 0;
    };
    enum LineFlag : quint8 {
        OwnName = 1,
        AddressValid = 2,
        Tidied = 4,
        LowerCase = 8,
        UpperCase = 16,
        CaseFixed = 32,
    };

    static const QString &textOf(const Table &table) { return table.m_text; }

    QList<Line> m_lines;
    QString m_text;
    QString m_names;
    QStringList m_labels;
    qsizetype m_headerLine = -1;
    bool m_headerAutomatic = true;
    NameRule m_nameRule;
    int m_emailColumn = -1;
    bool m_emailAutomatic = true;
    Summary m_summary;
};

Roster resolve(const Table &table, const Choices &choices);
// The same with the name rule already decided (Choices::nameColumns aside).
Roster resolve(const Table &table, const Choices &choices, const NameRule &rule);

// The header the choices give: the line, or -1 for none.
qsizetype headerLineOf(const Table &table, const Choices &choices);

// Leading lines that are not part of the table (a report block, a title,
// blank lines) are passed over: the header is the first line whose field
// count is the one most lines share and that holds a known label; failing
// that, the first line that is not blank, unless it reads as a row (a name
// where the names are, an address where the addresses are, and no label):
// then -1, the list has no header.
qsizetype detectHeader(const Table &table);

// "Automática": a full-name label wins; else a given-name label joined with
// the family-name labels; columns whose values are mostly addresses,
// numbers, dates, times or yes/no answers are never taken. Failing those,
// the usual layout (column F, else A and B) when F can hold names, then the
// column whose values read most as names, then the usual layout anyway.
NameRule detectNameColumns(const Table &table, qsizetype headerLine);

// The column labelled as an e-mail address ("Correo", "E-mail", ...) or,
// failing that, whose values are mostly addresses; -1 when none.
int detectEmailColumn(const Table &table, qsizetype headerLine);

// One address of a plausible local@domain.tld shape: no blanks, no line
// breaks, no second address.
bool isPlausibleAddress(QStringView text);

// A label compared without case, accents or punctuation: "  E-mail: " and
// "e mail" are one.
QString normalizedLabel(QStringView label);

// Spanish capitals for a name all in lower or all in upper case: "juan de la
// o pérez" gives "Juan de la O Pérez" (de, del, la, las, los, y, e, da, das,
// do, dos, van, von in lower case except first). Any other name as it is.
QString fixCapitals(QStringView name);

// A name compared for repeats: case, accents and runs of blanks aside.
QString comparableName(QStringView name);

// A column as the command line names it: "auto", "none", "3", "3+2" or a
// label ("Nombre completo", "Nombre+Apellidos"), columns counted from 1.
struct ColumnArgument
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
ColumnArgument parseColumnArgument(QStringView text);
// The columns of a parsed argument in the list's header; false, with the
// label that matched no column in `missing`, when one is not found.
bool columnsOf(const ColumnArgument &argument, const Table &table, qsizetype headerLine,
               QList<int> &columns, QString &missing);

// What a list will give with a name column choice, with the fixed rules of
// classify() and line 0 as the header: kept for callers that know the
// column. The page, the batch and the command line use resolve().
Summary summarize(const Table &table, int nameColumn = automaticColumn);

} // namespace RecipientList

#endif // RECIPIENTLIST_H
