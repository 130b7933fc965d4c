#ifndef LISTCOLUMNS_H
#define LISTCOLUMNS_H

#include <QList>
#include <QStringView>

class CsvTable;

// What the labels and the values of a list say: which line is the header,
// where the names and the addresses are.
namespace ListColumns {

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
// line of fewer than six fields gives no name.
struct NameRule
{
    QList<int> columns;
    QList<int> fallback;
    bool sixFields = false;
    NameSource source = NameSource::Chosen;
};

// Column F, with A and B joined where F is blank when `fallback`, on lines
// of six fields or more.
NameRule usualLayout(bool fallback = true);

// Leading lines that are not part of the table (a report block, a title,
// blank lines) are passed over: the header is the first line whose field
// count is the one most lines share and that holds a known label; failing
// that, the first line that is not blank, unless it reads as a row (a name
// where the names are, an address where the addresses are, and no label):
// then -1, the list has no header.
qsizetype detectHeader(const CsvTable &table);

// The table's last line, counted from 0: a blank line after its rows,
// followed by lines that are not rows of it (another section's title,
// another header, a summary starting "Total") up to another header or
// the list's end, ends it there. Blank lines, and rows that lack cells,
// among the others do not; a list without such an end gives its last line.
qsizetype detectTableEnd(const CsvTable &table, qsizetype headerLine);

// "Automática": a full-name label wins; else a given-name label joined with
// the family-name labels; columns whose values are mostly addresses,
// numbers, dates, times or yes/no answers are never taken. Failing those,
// the usual layout (column F, else A and B) when F can hold names, then the
// column whose values read most as names, then the usual layout anyway.
NameRule detectNameColumns(const CsvTable &table, qsizetype headerLine);

// The column labelled as an e-mail address ("Correo", "E-mail", ...) or,
// failing that, whose values are mostly addresses; -1 when none.
int detectEmailColumn(const CsvTable &table, qsizetype headerLine);

// One address of a plausible local@domain.tld shape: no blanks, no line
// breaks, no second address.
bool isPlausibleAddress(QStringView text);
// Letters outside ASCII before the @ ("bgüemes@..."): only a server that
// offers SMTPUTF8 takes such an address.
bool hasAccentedLocalPart(QStringView address);

} // namespace ListColumns

#endif // LISTCOLUMNS_H
