#include "recipientlist.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five bytes it
// leaves undefined map to the C1 controls of the same value, as Windows does.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = (byte >= 0x80 && byte <= 0x9F) ? QChar(cp1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

struct Utf8Scan
{
    bool multiByte = false; // at least one valid multi-byte sequence
    bool invalid = false;   // at least one byte that no valid sequence explains
};

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan scan;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end && !(scan.multiByte && scan.invalid)) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The ranges of RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        bool valid = length > 0 && end - p >= length && p[1] >= low && p[1] <= high;
        for (int i = 2; valid && i < length; ++i)
            valid = (p[i] & 0xC0) == 0x80;
        if (valid) {
            scan.multiByte = true;
            p += length;
        } else {
            scan.invalid = true;
            ++p;
        }
    }
    return scan;
}

QString decodeWith(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Trimmed, each run of line breaks as one blank: a name typed over two lines
// of a cell still prints on one.
QString printable(QStringView field)
{
    const QStringView trimmed = field.trimmed();
    QString text;
    text.reserve(trimmed.size());
    bool inBreak = false;
    for (const QChar c : trimmed) {
        if (isLineBreak(c)) {
            if (!inBreak)
                text += u' ';
            inBreak = true;
        } else {
            text += c;
            inBreak = false;
        }
    }
    return text;
}

// Fields a line needs before it can hold a name.
qsizetype fieldsNeeded(int nameColumn)
{
    return nameColumn >= 0 ? qsizetype(nameColumn) + 1 : 6;
}

template <typename FieldAt>
RecipientList::LineVerdict verdictOf(qsizetype count, const FieldAt &fieldAt, int nameColumn)
{
    using RecipientList::LineReason;
    RecipientList::LineVerdict verdict;
    bool empty = true;
    for (qsizetype column = 0; empty && column < count; ++column)
        empty = isBlank(fieldAt(column));
    if (empty) {
        verdict.reason = LineReason::EmptyLine;
    } else if (count < fieldsNeeded(nameColumn)) {
        verdict.reason = nameColumn >= 0 ? LineReason::MissingColumn : LineReason::TooFewFields;
    } else if (nameColumn >= 0) {
        verdict.name = printable(fieldAt(nameColumn));
    } else {
        verdict.name = printable(fieldAt(5));
        if (verdict.name.isEmpty())
            verdict.name = printable(fieldAt(0)) + u' ' + printable(fieldAt(1));
    }
    if (verdict.reason == LineReason::None && isBlank(verdict.name)) {
        verdict.name.clear();
        verdict.reason = LineReason::NoName;
    }
    return verdict;
}

} // namespace

namespace RecipientList {

qsizetype Table::fieldCount(qsizetype line) const
{
    if (line < 0 || line >= m_lineEnds.size())
        return 0;
    return m_lineEnds.at(line) - (line == 0 ? 0 : m_lineEnds.at(line - 1));
}

QStringView Table::field(qsizetype line, qsizetype column) const
{
    if (column < 0 || column >= fieldCount(line))
        return QStringView();
    const qsizetype index = (line == 0 ? 0 : m_lineEnds.at(line - 1)) + column;
    const qsizetype begin = index == 0 ? 0 : m_fieldEnds.at(index - 1);
    return QStringView(m_text).sliced(begin, m_fieldEnds.at(index) - begin);
}

QStringList Table::fields(qsizetype line) const
{
    const qsizetype count = fieldCount(line);
    QStringList list;
    list.reserve(count);
    for (qsizetype column = 0; column < count; ++column)
        list.append(field(line, column).toString());
    return list;
}

QString decode(const QByteArray &bytes)
{
    const QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringDecoder::Utf8, body.sliced(3));
    if (body.startsWith("\xFF\xFE"))
        return decodeWith(QStringDecoder::Utf16LE, body.sliced(2));
    if (body.startsWith("\xFE\xFF"))
        return decodeWith(QStringDecoder::Utf16BE, body.sliced(2));
    const Utf8Scan scan = scanUtf8(body);
    if (scan.invalid && !scan.multiByte)
        return fromWindows1252(body);
    return decodeWith(QStringDecoder::Utf8, body);
}

QChar separatorOf(QStringView text)
{
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == u'\n' || c == u'\r')
            break;
        if (c == u'"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            continue;
        }
        fieldStart = true;
        if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        else if (c == u'\t')
            ++tabs;
        else
            fieldStart = false;
    }
    if (commas > 0 || (semicolons == 0 && tabs == 0))
        return u',';
    return tabs > semicolons ? QChar(u'\t') : QChar(u';');
}

Table parse(QString text)
{
    Table table;
    table.m_separator = separatorOf(text);
    const QChar separator = table.m_separator;

    // The unquoted fields are never longer than their source, so they are
    // written over the text as it is read.
    const qsizetype size = text.size();
    QChar *data = text.data();
    qsizetype read = 0;
    qsizetype write = 0;
    qsizetype physicalLine = 1;
    while (read < size) {
        for (;;) {
            if (read < size && data[read] == u'"') {
                const qsizetype openedOn = physicalLine;
                bool closed = false;
                ++read;
                while (read < size) {
                    const QChar c = data[read];
                    if (c == u'"') {
                        if (read + 1 < size && data[read + 1] == u'"') {
                            data[write++] = c;
                            read += 2;
                            continue;
                        }
                        ++read;
                        closed = true;
                        break;
                    }
                    if (c == u'\n' || (c == u'\r' && (read + 1 >= size || data[read + 1] != u'\n')))
                        ++physicalLine;
                    data[write++] = c;
                    ++read;
                }
                if (!closed && table.m_unclosedQuoteLine == 0)
                    table.m_unclosedQuoteLine = openedOn;
            }
            // An unquoted field, or whatever follows a closing quote, as written.
            while (read < size) {
                const QChar c = data[read];
                if (c == separator || c == u'\n' || c == u'\r')
                    break;
                data[write++] = c;
                ++read;
            }
            table.m_fieldEnds.append(write);
            if (read < size && data[read] == separator) {
                ++read;
                continue;
            }
            break;
        }
        const qsizetype first = table.m_lineEnds.isEmpty() ? 0 : table.m_lineEnds.last();
        table.m_widest = qMax(table.m_widest, table.m_fieldEnds.size() - first);
        table.m_lineEnds.append(table.m_fieldEnds.size());
        if (read < size) {
            if (data[read] == u'\r' && read + 1 < size && data[read + 1] == u'\n')
                ++read;
            ++read;
            ++physicalLine;
        }
    }
    text.truncate(write);
    table.m_text = std::move(text);
    return table;
}

bool read(const QString &fileName, Table &table)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    table = parse(decode(file.readAll()));
    return true;
}

bool read(const QString &fileName, QList<QStringList> &lines)
{
    Table table;
    if (!read(fileName, table))
        return false;
    lines.clear();
    lines.reserve(table.lineCount());
    for (qsizetype line = 0; line < table.lineCount(); ++line)
        lines.append(table.fields(line));
    return true;
}

LineVerdict classify(const Table &table, qsizetype line, int nameColumn)
{
    return verdictOf(
        table.fieldCount(line),
        [&table, line](qsizetype column) { return table.field(line, column); }, nameColumn);
}

LineVerdict classify(const QStringList &fields, int nameColumn)
{
    return verdictOf(
        fields.size(), [&fields](qsizetype column) { return QStringView(fields.at(column)); },
        nameColumn);
}

QString recipientName(const QStringList &fields, int nameColumn)
{
    return classify(fields, nameColumn).name;
}

QString recipientName(const Table &table, qsizetype line, int nameColumn)
{
    return classify(table, line, nameColumn).name;
}

Summary summarize(const Table &table, int nameColumn)
{
    Summary summary;
    for (qsizetype line = 1; line < table.lineCount(); ++line) {
        const LineVerdict verdict = classify(table, line, nameColumn);
        switch (verdict.reason) {
        case LineReason::None:
            if (summary.certificates++ == 0)
                summary.firstName = verdict.name;
            break;
        case LineReason::EmptyLine:
            ++summary.emptyLines;
            break;
        case LineReason::TooFewFields:
        case LineReason::MissingColumn:
            ++summary.shortLines;
            break;
        case LineReason::NoName:
            ++summary.blankNames;
            break;
        }
    }
    return summary;
}

} // namespace RecipientList
