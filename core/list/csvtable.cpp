#include "csvtable.h"

#include "largepages.h"

namespace {

struct SeparatorCount
{
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    // Where the next line starts, or the end.
    qsizetype next = 0;
};

// The separators of the line that starts at `from`, quoted fields aside.
SeparatorCount countSeparators(QStringView text, qsizetype from)
{
    SeparatorCount count;
    bool quoted = false;
    bool fieldStart = true;
    qsizetype i = from;
    for (; i < text.size(); ++i) {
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
            ++count.commas;
        else if (c == u';')
            ++count.semicolons;
        else if (c == u'\t')
            ++count.tabs;
        else
            fieldStart = false;
    }
    if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
        ++i;
    count.next = i + 1;
    return count;
}

} // namespace

qsizetype CsvTable::fieldCount(qsizetype line) const
{
    if (line < 0 || line >= m_lineEnds.size())
        return 0;
    return m_lineEnds.at(line) - (line == 0 ? 0 : m_lineEnds.at(line - 1));
}

QStringView CsvTable::field(qsizetype line, qsizetype column) const
{
    if (column < 0 || column >= fieldCount(line))
        return QStringView();
    const qsizetype index = (line == 0 ? 0 : m_lineEnds.at(line - 1)) + column;
    const qsizetype begin = index == 0 ? 0 : m_fieldEnds.at(index - 1);
    return QStringView(m_text).sliced(begin, m_fieldEnds.at(index) - begin);
}

QStringList CsvTable::fields(qsizetype line) const
{
    const qsizetype count = fieldCount(line);
    QStringList list;
    list.reserve(count);
    for (qsizetype column = 0; column < count; ++column)
        list.append(field(line, column).toString());
    return list;
}

QChar CsvTable::separatorOf(QStringView text)
{
    // A title or blank lines above the table hold no separator: the first
    // line that holds one decides.
    SeparatorCount count;
    qsizetype from = 0;
    for (int line = 0; line < 100 && from < text.size(); ++line) {
        count = countSeparators(text, from);
        if (count.commas + count.semicolons + count.tabs > 0)
            break;
        from = count.next;
    }
    if (count.commas > 0 || (count.semicolons == 0 && count.tabs == 0))
        return u',';
    return count.tabs > count.semicolons ? QChar(u'\t') : QChar(u';');
}

CsvTable CsvTable::parse(QString text, std::atomic<qsizetype> *progress)
{
    CsvTable table;
    table.m_separator = separatorOf(text);
    const QChar separator = table.m_separator;

    // The unquoted fields are never longer than their source, so they are
    // written over the text as it is read.
    const qsizetype size = text.size();
    QChar *data = text.data();
    // Room for lists of short fields, generous: what is never written
    // costs no memory. Past it the lists grow in place, in small pages (large
    // ones there cost a line of millions of separators more memory than
    // they save time).
    LargePages::reserve(table.m_fieldEnds, qMax<qsizetype>(16, size / 8));
    LargePages::reserve(table.m_lineEnds, qMax<qsizetype>(4, size / 32));
    qsizetype read = 0;
    qsizetype write = 0;
    qsizetype physicalLine = 1;
    qsizetype nextProgress = 0;
    while (read < size) {
        if (progress && read >= nextProgress) {
            progress->store(read, std::memory_order_relaxed);
            nextProgress = read + 256 * 1024;
        }
        for (;;) {
            // Past maxFieldLength characters the field is read but not kept.
            const qsizetype fieldEnd = write + maxFieldLength;
            bool cut = false;
            if (read < size && data[read] == u'"') {
                const qsizetype openedOn = physicalLine;
                bool closed = false;
                ++read;
                while (read < size) {
                    const QChar c = data[read];
                    if (c == u'"') {
                        if (read + 1 < size && data[read + 1] == u'"') {
                            if (write < fieldEnd)
                                data[write++] = c;
                            else
                                cut = true;
                            read += 2;
                            continue;
                        }
                        ++read;
                        closed = true;
                        break;
                    }
                    if (c == u'\n' || (c == u'\r' && (read + 1 >= size || data[read + 1] != u'\n')))
                        ++physicalLine;
                    if (write < fieldEnd)
                        data[write++] = c;
                    else
                        cut = true;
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
                if (write < fieldEnd)
                    data[write++] = c;
                else
                    cut = true;
                ++read;
            }
            if (cut && table.m_cutFields++ == 0)
                table.m_firstCutLine = physicalLine;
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
    if (progress)
        progress->store(size, std::memory_order_relaxed);
    if (table.m_fieldEnds.capacity() > 2 * table.m_fieldEnds.size())
        table.m_fieldEnds.squeeze();
    if (table.m_lineEnds.capacity() > 2 * table.m_lineEnds.size())
        table.m_lineEnds.squeeze();
    text.truncate(write);
    // A field cut short leaves the text much longer than what is kept.
    if (table.m_cutFields > 0)
        text.squeeze();
    table.m_text = std::move(text);
    return table;
}
