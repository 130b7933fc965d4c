#ifndef CSVTABLE_H
#define CSVTABLE_H

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

// Every line of a list as spreadsheets write it (comma, semicolon or tab
// separated text with quoted fields), split into fields. The field texts sit
// one after the other in a single buffer, so a list of a million lines costs
// little more than its own text.
class CsvTable
{
public:
    // A field longer than this (1 MB of text) is cut here: no name or label
    // is that long, and a file of one endless field must not fill the memory.
    static constexpr qsizetype maxFieldLength = 1024 * 1024;

    // Lines ended by LF, CR LF or CR. A field that starts with a double quote
    // runs to the matching quote, separators and line ends included, and a
    // doubled quote in it is one quote; any other field is taken as written.
    // An empty text has no lines; an empty line is one empty field.
    // `progress`, when given, is set to the characters read so far now and
    // then, so another thread can show how far it is.
    static CsvTable parse(QString text, std::atomic<qsizetype> *progress = nullptr);

    // Comma, unless the first line that holds any separator holds no comma
    // but semicolons or tabs (Excel in Spanish-speaking locales, Excel's
    // Unicode text); then the more frequent. A title line above the table is
    // passed over.
    static QChar separatorOf(QStringView text);

    qsizetype lineCount() const { return m_lineEnds.size(); }
    qsizetype fieldCount(qsizetype line) const;
    // Empty past the end of the line.
    QStringView field(qsizetype line, qsizetype column) const;
    QStringList fields(qsizetype line) const;
    // The most fields any line holds.
    qsizetype widestLine() const { return m_widest; }
    // Every field, one after the other: what field() points into. A copy
    // shares it.
    const QString &text() const { return m_text; }

    QChar separator() const { return m_separator; }
    // A quote that never closes runs to the end of the file; the line
    // (counted from 1, as a text editor does) where it opened, or 0.
    qsizetype unclosedQuoteLine() const { return m_unclosedQuoteLine; }
    // Fields longer than maxFieldLength, cut there: how many, and the line
    // (counted from 1) of the first; 0 when none.
    qsizetype cutFields() const { return m_cutFields; }
    qsizetype firstCutLine() const { return m_firstCutLine; }

private:
    QString m_text;
    QList<qsizetype> m_fieldEnds; // end of each field in m_text
    QList<qsizetype> m_lineEnds;  // one past the last field of each line in m_fieldEnds
    qsizetype m_widest = 0;
    QChar m_separator = u',';
    qsizetype m_unclosedQuoteLine = 0;
    qsizetype m_cutFields = 0;
    qsizetype m_firstCutLine = 0;
};

#endif // CSVTABLE_H
