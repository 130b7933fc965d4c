#ifndef ROSTER_H
#define ROSTER_H

#include "csvtable.h"
#include "listcolumns.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

// What the user chose on page 2 (or on the command line), and what the list
// gives with it. The preview, the count line, the batch, its file names, the
// page-4 report, the e-mail sender and brevanto-cli all read a list through
// resolve(), so they always agree. Nothing here touches a GUI object, so it
// runs in any thread.
namespace RecipientList {

using Table = CsvTable;
using NameRule = ListColumns::NameRule;
using NameSource = ListColumns::NameSource;

// A column found automatically: for resolve(), by labels and values (see
// ListColumns); for the fixed rules of classify(), the usual layout (the
// sixth field, else the first and second).
constexpr int automaticColumn = -1;
// No column at all (the e-mail column "Ninguna").
constexpr int noColumn = -2;

// Why a line names nobody.
enum class LineReason {
    None,
    EmptyLine,     // nothing but blanks and separators
    TooFewFields,  // automatic column: fewer than six fields
    MissingColumn, // the chosen column is past the line's end
    NoName,        // long enough, but the name fields are blank
    BeforeTable,   // a line above the header: a report block, a title, a blank line
    HeaderLine,    // the line of the column labels
    AfterTable,    // a line below the table's end: another section, a summary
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
        Automatic, // found: see ListColumns::detectHeader()
        None,      // every line is a row, from line 0
        Line,      // `headerLine` holds the labels; lines above it are left out
    };
    Header header = Header::Automatic;
    // With Header::Line, counted from 0.
    qsizetype headerLine = 0;
    enum class End {
        Automatic, // found: see ListColumns::detectTableEnd()
        Line,      // `endLine` is the table's last line; the lines below are left out
    };
    End end = End::Automatic;
    // With End::Line, counted from 0.
    qsizetype endLine = 0;
    // Empty: automatic (see ListColumns::detectNameColumns()). Otherwise the
    // columns, counted from 0, in the order their fields are joined with one
    // blank.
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
    // A parenthesised tail ("(Invitado)") is not printed.
    bool stripParentheses = false;

    bool operator==(const Choices &other) const;
    bool operator!=(const Choices &other) const { return !(*this == other); }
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
    // Valid, with accents before the @: it may fail (hasAccentedLocalPart()).
    bool addressMayFail = false;
    // Runs of blanks in the name printed as one.
    bool tidied = false;
    // The name was all lower or all upper case (and fixed when chosen).
    bool lowerCase = false;
    bool upperCase = false;
    // Printed with Spanish capitals instead (Choices::fixCase).
    bool caseFixed = false;
    // The name may not be a person's as printed (PersonName::needsLook).
    bool needsLook = false;
};

// What a list gives, counted for the count line.
struct Summary
{
    qsizetype certificates = 0;
    qsizetype emptyLines = 0;  // nothing but blanks and separators
    qsizetype shortLines = 0;  // too few fields to reach the name
    qsizetype blankNames = 0;  // long enough, but the name fields are blank
    qsizetype beforeTable = 0; // lines above the header
    qsizetype afterTable = 0;  // lines below the table's end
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
    // Valid addresses with accents before the @, which only some servers
    // take: counted apart from the invalid ones.
    qsizetype mayFailAddresses = 0;
    QList<qsizetype> mayFailAddressLines;
    // The first few rows left out and repeats, as table lines.
    QList<qsizetype> firstLeftOut;
    QList<qsizetype> firstRepeats;
    // Certificates whose name needs a look: PersonName::needsLook(), or a
    // single word where most names have two or more. The first few as
    // table lines, in list order.
    qsizetype toReview = 0;
    QList<qsizetype> reviewLines;
    // A column labelled as a role ("Rol", "Role", "Función") where most
    // certificates share one value: its other values, the most frequent
    // first, for the user to leave out. -1 and empty otherwise.
    int roleColumn = -1;
    QStringList otherRoles;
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
    // The table's last line (counted from 0): the list's last line unless
    // the table ends before it.
    qsizetype tableEnd() const { return m_tableEnd; }
    bool endAutomatic() const { return m_endAutomatic; }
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
    // The column whose label matches (see ListLabel), or -1.
    int columnOf(QStringView label) const;

    const Summary &summary() const { return m_summary; }

private:
    friend Roster resolve(const Table &table, const Choices &choices, const NameRule &rule);
    // Makes one roster: see roster.cpp.
    class Reader;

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
        NeedsLook = 64,
        SeveralWords = 128,
    };

    QList<Line> m_lines;
    QString m_text;
    QString m_names;
    QStringList m_labels;
    qsizetype m_headerLine = -1;
    bool m_headerAutomatic = true;
    qsizetype m_tableEnd = -1;
    bool m_endAutomatic = true;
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
// The table's last line the choices give, below `headerLine`.
qsizetype tableEndOf(const Table &table, const Choices &choices, qsizetype headerLine);

// What a list will give with a name column choice, with the fixed rules of
// classify() and line 0 as the header: kept for callers that know the
// column. The page, the batch and the command line use resolve().
Summary summarize(const Table &table, int nameColumn = automaticColumn);

} // namespace RecipientList

#endif // ROSTER_H
