#ifndef RECIPIENTLIST_H
#define RECIPIENTLIST_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The recipient list as spreadsheets write it: comma, semicolon or tab
// separated text with quoted fields. The preview table and the generation
// both read it here, so they always agree on the decoding, the fields and the
// names. Nothing here touches a GUI object, so it runs in any thread.
namespace RecipientList {

// The name column choice that follows the usual layout: the sixth field, or
// else the first and second.
constexpr int automaticColumn = -1;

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

private:
    friend Table parse(QString text);

    QString m_text;
    QList<qsizetype> m_fieldEnds; // end of each field in m_text
    QList<qsizetype> m_lineEnds;  // one past the last field of each line in m_fieldEnds
    qsizetype m_widest = 0;
    QChar m_separator = u',';
    qsizetype m_unclosedQuoteLine = 0;
};

// A byte-order mark decides (UTF-8, UTF-16 LE or BE). Without one: UTF-8,
// with U+FFFD for stray bytes when the rest holds valid multi-byte sequences;
// Windows-1252 only when no multi-byte sequence is valid UTF-8.
QString decode(const QByteArray &bytes);

// Comma, unless the first line holds no comma but semicolons or tabs (Excel
// in Spanish-speaking locales, Excel's Unicode text); then the more frequent.
QChar separatorOf(QStringView text);

// Lines ended by LF, CR LF or CR. A field that starts with a double quote
// runs to the matching quote, separators and line ends included, and a
// doubled quote in it is one quote; any other field is taken as written. An
// empty text has no lines; an empty line is one empty field.
Table parse(QString text);

// Reads the whole file, header line included. False when the file does not
// open; `table` is then left alone.
bool read(const QString &fileName, Table &table);
bool read(const QString &fileName, QList<QStringList> &lines);

// Why a line names nobody.
enum class LineReason {
    None,
    EmptyLine,     // nothing but blanks and separators
    TooFewFields,  // automatic column: fewer than six fields
    MissingColumn, // the chosen column is past the line's end
    NoName,        // long enough, but the name fields are blank
};
struct LineVerdict
{
    // Empty unless `reason` is None.
    QString name;
    LineReason reason = LineReason::None;
};

// The one reading of a recipient line that the preview count, the names and
// the batch share. The name: automatic, field 5 trimmed, or else field 0 and
// field 1 trimmed with one blank between, on lines of six fields or more; a
// chosen column (counted from 0), that field trimmed. Line breaks inside
// print as one blank.
LineVerdict classify(const Table &table, qsizetype line, int nameColumn = automaticColumn);
LineVerdict classify(const QStringList &fields, int nameColumn = automaticColumn);

// The name of classify(); empty when the line yields no certificate.
QString recipientName(const QStringList &fields, int nameColumn = automaticColumn);
QString recipientName(const Table &table, qsizetype line, int nameColumn = automaticColumn);

// What a list will give with a name column choice, header line aside.
struct Summary
{
    qsizetype certificates = 0;
    qsizetype emptyLines = 0; // nothing but blanks and separators
    qsizetype shortLines = 0; // too few fields to reach the name
    qsizetype blankNames = 0; // long enough, but the name fields are blank
    QString firstName;
};
Summary summarize(const Table &table, int nameColumn = automaticColumn);

} // namespace RecipientList

#endif // RECIPIENTLIST_H
