#include "roster.h"

#include "largepages.h"
#include "listlabel.h"
#include "personname.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace {

using RecipientList::LineReason;
using RecipientList::NameRule;

// Labels a roster keeps; a header of a million separators has no more.
constexpr qsizetype maxLabelColumns = 1000;
// Lists this long are read on two threads.
constexpr qsizetype parallelLines = 100000;
// Lines the summary names for each kind of fault.
constexpr qsizetype maxListedLines = 5;
// Names to review that the summary lists.
constexpr qsizetype maxReviewLines = 10;

// The fields of `columns` that the line has, tidied, joined with one blank.
// Most names are one field that needs no tidying: that field itself, trimmed;
// any other is made in `scratch`.
template <typename FieldAt>
QStringView joinedName(qsizetype count, const FieldAt &fieldAt, const QList<int> &columns,
                       QString &scratch, bool *tidied)
{
    QStringView only;
    int parts = 0;
    for (const int column : columns) {
        if (column < 0 || column >= count)
            continue;
        const QStringView trimmed = fieldAt(column).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (++parts > 1)
            break;
        only = trimmed;
    }
    if (parts == 0)
        return QStringView();
    if (parts == 1 && PersonName::isTidy(only))
        return only;
    qsizetype room = 0;
    for (const int column : columns) {
        if (column >= 0 && column < count)
            room += fieldAt(column).size() + 1;
    }
    if (scratch.size() < room)
        scratch.resize(room);
    QChar *out = scratch.data();
    qsizetype length = 0;
    for (const int column : columns) {
        if (column < 0 || column >= count)
            continue;
        const qsizetype start = length + (length > 0 ? 1 : 0);
        const qsizetype added = PersonName::appendTidy(out + start, fieldAt(column), tidied);
        if (added == 0)
            continue;
        if (length > 0)
            out[length] = QChar(u' ');
        length = start + added;
    }
    return QStringView(scratch).first(length);
}

// The one reading of a line's name that every caller shares. `name` is a
// field of the line or lies in `scratch`.
template <typename FieldAt>
LineReason reasonOf(qsizetype count, const FieldAt &fieldAt, const NameRule &rule, QString &scratch,
                    QStringView &name, bool *tidied = nullptr)
{
    name = QStringView();
    bool empty = true;
    for (qsizetype column = 0; empty && column < count; ++column)
        empty = PersonName::isBlank(fieldAt(column));
    if (empty)
        return LineReason::EmptyLine;
    if (rule.sixFields && count < 6)
        return LineReason::TooFewFields;
    if (!rule.sixFields) {
        bool reached = false;
        for (const int column : rule.columns)
            reached = reached || column < count;
        for (const int column : rule.fallback)
            reached = reached || column < count;
        if (!reached)
            return LineReason::MissingColumn;
    }
    bool mended = false;
    name = joinedName(count, fieldAt, rule.columns, scratch, &mended);
    if (name.isEmpty()) {
        mended = false;
        name = joinedName(count, fieldAt, rule.fallback, scratch, &mended);
    }
    if (tidied)
        *tidied = mended;
    return name.isEmpty() ? LineReason::NoName : LineReason::None;
}

template <typename FieldAt>
RecipientList::LineVerdict verdictOf(qsizetype count, const FieldAt &fieldAt, const NameRule &rule)
{
    RecipientList::LineVerdict verdict;
    QString scratch;
    QStringView name;
    verdict.reason = reasonOf(count, fieldAt, rule, scratch, name);
    verdict.name = name.toString();
    return verdict;
}

NameRule fixedRule(int nameColumn)
{
    if (nameColumn < 0)
        return ListColumns::usualLayout();
    NameRule rule;
    rule.columns = {nameColumn};
    return rule;
}

// Line numbers by a 64-bit key, open addressing, sized once: no allocation
// per line. A key may have several lines (a collision, or the same key).
class LineIndex
{
public:
    // Over `buffer`, which the caller keeps between readings: a list read
    // again with other choices does not fault in fresh pages for it.
    LineIndex(qsizetype lines, std::vector<qint32> &buffer) : m_slots(buffer)
    {
        qsizetype size = 16;
        while (size < 2 * lines)
            size *= 2;
        LargePages::reserve(m_slots, size);
        m_slots.assign(size_t(size), -1);
        m_mask = size_t(size) - 1;
    }
    // A million lines spread their slots over many MB: each look-up would
    // wait for memory unless its slot is asked for some lines ahead.
    void prefetch(quint64 key) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(&m_slots[size_t(key) & m_mask]);
#else
        Q_UNUSED(key);
#endif
    }
    // Calls `visit(line)` for every line stored under `key` until it returns true.
    template <typename Visit>
    qsizetype find(quint64 key, const std::vector<quint64> &keys, const Visit &visit) const
    {
        for (size_t i = size_t(key) & m_mask;; i = (i + 1) & m_mask) {
            const qint32 line = m_slots[i];
            if (line < 0)
                return -1;
            if (keys[size_t(line)] == key && visit(line))
                return line;
        }
    }
    void insert(quint64 key, qsizetype line)
    {
        size_t i = size_t(key) & m_mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & m_mask;
        m_slots[i] = qint32(line);
    }

private:
    std::vector<qint32> &m_slots;
    size_t m_mask = 0;
};

// The keys of a reading and the slots of their indexes, kept per thread from
// one reading to the next: a list read again with other choices does not
// fault in fresh pages for them (a list of a million lines keeps some 40 MB
// here).
struct KeyBuffers
{
    std::vector<quint64> personKeys;
    std::vector<quint64> nameKeys;
    std::vector<qint32> personSlots;
    std::vector<qint32> nameSlots;
};

KeyBuffers &keyBuffers()
{
    thread_local KeyBuffers buffers;
    return buffers;
}

quint64 addressHash(QStringView address, quint64 hash)
{
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        hash ^= (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

namespace RecipientList {

LineVerdict classify(const Table &table, qsizetype line, int nameColumn)
{
    return verdictOf(
        table.fieldCount(line),
        [&table, line](qsizetype column) { return table.field(line, column); },
        fixedRule(nameColumn));
}

LineVerdict classify(const QStringList &fields, int nameColumn)
{
    return verdictOf(
        fields.size(), [&fields](qsizetype column) { return QStringView(fields.at(column)); },
        fixedRule(nameColumn));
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
    Choices choices;
    choices.header = Choices::Header::Line;
    choices.headerLine = 0;
    choices.emailColumn = noColumn;
    choices.includeRepeats = true;
    Roster roster = resolve(table, choices, fixedRule(nameColumn));
    return roster.summary();
}

bool Choices::operator==(const Choices &other) const
{
    return header == other.header && headerLine == other.headerLine &&
           nameColumns == other.nameColumns && emailColumn == other.emailColumn &&
           leftOutLines == other.leftOutLines && leftOutValues == other.leftOutValues &&
           includeRepeats == other.includeRepeats && fixCase == other.fixCase && end == other.end &&
           (end == End::Automatic || endLine == other.endLine) &&
           stripParentheses == other.stripParentheses;
}

QStringView Roster::name(qsizetype line) const
{
    const Line &l = m_lines.at(line);
    if (l.nameLength == 0)
        return QStringView();
    return QStringView(l.flags & OwnName ? m_names : m_text).sliced(l.name, l.nameLength);
}

QStringView Roster::address(qsizetype line) const
{
    const Line &l = m_lines.at(line);
    if (l.addressLength == 0)
        return QStringView();
    return QStringView(m_text).sliced(l.address, l.addressLength);
}

Entry Roster::entry(qsizetype line) const
{
    const Line &l = m_lines.at(line);
    Entry entry;
    entry.name = name(line).toString();
    entry.reason = LineReason(l.reason);
    entry.repeatOf = l.repeatOf;
    entry.address = address(line).toString();
    entry.addressValid = l.flags & AddressValid;
    entry.addressMayFail = entry.addressValid && ListColumns::hasAccentedLocalPart(entry.address);
    entry.tidied = l.flags & Tidied;
    entry.lowerCase = l.flags & LowerCase;
    entry.upperCase = l.flags & UpperCase;
    entry.caseFixed = l.flags & CaseFixed;
    entry.needsLook = l.flags & NeedsLook;
    return entry;
}

QList<Entry> Roster::entries() const
{
    QList<Entry> list;
    list.reserve(lineCount());
    for (qsizetype line = 0; line < lineCount(); ++line)
        list.append(entry(line));
    return list;
}

QString Roster::label(int column) const
{
    if (column < 0 || column >= m_labels.size())
        return QString();
    return m_labels.at(column);
}

QStringList Roster::labels(const QList<int> &columns) const
{
    QStringList list;
    for (const int column : columns)
        list << label(column);
    return list;
}
int Roster::columnOf(QStringView label) const
{
    return ListLabel::indexIn(m_labels, label);
}

qsizetype headerLineOf(const Table &table, const Choices &choices)
{
    switch (choices.header) {
    case Choices::Header::Automatic:
        return ListColumns::detectHeader(table);
    case Choices::Header::None:
        return -1;
    case Choices::Header::Line:
        break;
    }
    if (table.lineCount() == 0)
        return -1;
    return qBound<qsizetype>(0, choices.headerLine, table.lineCount() - 1);
}

qsizetype tableEndOf(const Table &table, const Choices &choices, qsizetype headerLine)
{
    const qsizetype last = table.lineCount() - 1;
    if (choices.end == Choices::End::Automatic)
        return ListColumns::detectTableEnd(table, headerLine);
    return qBound<qsizetype>(qMax<qsizetype>(headerLine, 0), choices.endLine,
                             qMax<qsizetype>(last, 0));
}

Roster resolve(const Table &table, const Choices &choices)
{
    NameRule rule;
    if (choices.nameColumns.isEmpty()) {
        rule = ListColumns::detectNameColumns(table, headerLineOf(table, choices));
    } else {
        rule.columns = choices.nameColumns;
        rule.source = NameSource::Chosen;
    }
    return resolve(table, choices, rule);
}

// One reading of a table with a set of choices: first each line on its own
// (on two threads for a long list), then in list order the repeats, the
// names met before and the counts.
class Roster::Reader
{
public:
    Reader(const Table &table, const Choices &choices, const NameRule &rule);
    Roster read();

private:
    void readLabels();
    void readAllLines();
    void countLines();
    void readLines(qsizetype from, qsizetype to, QString &names);
    void readLine(qsizetype line, QString &scratch, QString &names);
    void keepName(Line &entry, QStringView name, bool made, QString &names, quint8 &flags) const;
    QStringView readAddress(qsizetype line, qsizetype count, quint8 &flags);
    QStringView withCase(QStringView name, quint8 &flags, QString &fixed) const;
    bool isLeftOut(qsizetype line, qsizetype count) const;
    void keyLine(qsizetype line, QStringView name, QStringView address, quint8 flags);
    quint64 lineKey(qsizetype line) const;
    bool sameFields(qsizetype a, qsizetype b) const;

    bool countedApart(qsizetype line);
    bool isRepeat(qsizetype line);
    void noteSameName(qsizetype line);
    void countCertificate(qsizetype line);
    void countRole(qsizetype line);
    void finishReview();
    void finishRoles();

    const Table &m_table;
    const Choices &m_choices;
    const NameRule &m_rule;
    Roster m_roster;
    Summary &m_summary;
    const qsizetype m_header;
    const qsizetype m_end;
    int m_email = -1;
    int m_role = -1;
    const QChar *m_text = nullptr;
    Line *m_lines = nullptr;
    // Earlier certificates by the hash of what makes a repeat, and by the
    // hash of the name alone; a hit is checked against the line it names.
    // The buffers are the calling thread's, also where another thread fills
    // them.
    KeyBuffers &m_keys;
    LineIndex m_byPerson;
    LineIndex m_byName;
    QHash<qsizetype, qsizetype> m_sameNameCount; // first line of a name -> certificates
    QList<qsizetype> m_sameNameOrder;
    // Names of one word, apart from the other names to review until it is
    // known whether most names have several.
    qsizetype m_severalWords = 0;
    qsizetype m_singleWords = 0;
    QList<qsizetype> m_singleWordLines;
    // Certificates by their value in the role column, and the order met.
    QHash<QString, qsizetype> m_roles;
    QStringList m_roleOrder;
};

Roster::Reader::Reader(const Table &table, const Choices &choices, const NameRule &rule)
    : m_table(table), m_choices(choices), m_rule(rule), m_summary(m_roster.m_summary),
      m_header(headerLineOf(table, choices)), m_end(tableEndOf(table, choices, m_header)),
      m_keys(keyBuffers()), m_byPerson(table.lineCount(), m_keys.personSlots),
      m_byName(table.lineCount(), m_keys.nameSlots)
{
    m_roster.m_headerLine = m_header;
    m_roster.m_headerAutomatic = choices.header == Choices::Header::Automatic;
    m_roster.m_tableEnd = m_end;
    m_roster.m_endAutomatic = choices.end == Choices::End::Automatic;
    m_roster.m_nameRule = rule;
    readLabels();
    m_roster.m_emailAutomatic = choices.emailColumn == automaticColumn;
    if (choices.emailColumn == automaticColumn)
        m_email = ListColumns::detectEmailColumn(table, m_header);
    else
        m_email = choices.emailColumn >= 0 ? choices.emailColumn : -1;
    m_roster.m_emailColumn = m_email;
    for (const char *role : {"rol", "role", "funcion"}) {
        if (m_role < 0)
            m_role = ListLabel::indexIn(m_roster.m_labels, QString::fromLatin1(role));
    }

    const qsizetype lines = table.lineCount();
    m_roster.m_text = table.text();
    m_text = m_roster.m_text.constData();
    LargePages::reserve(m_roster.m_lines, lines);
    m_roster.m_lines.resize(lines);
    m_lines = m_roster.m_lines.data();
    LargePages::reserve(m_keys.personKeys, lines);
    LargePages::reserve(m_keys.nameKeys, lines);
    m_keys.personKeys.assign(size_t(lines), 0);
    m_keys.nameKeys.assign(size_t(lines), 0);
}

void Roster::Reader::readLabels()
{
    if (m_header < 0)
        return;
    const qsizetype count = qMin<qsizetype>(m_table.fieldCount(m_header), maxLabelColumns);
    m_roster.m_labels.reserve(count);
    for (qsizetype column = 0; column < count; ++column)
        m_roster.m_labels << PersonName::tidy(m_table.field(m_header, column));
}

Roster Roster::Reader::read()
{
    readAllLines();
    countLines();
    finishReview();
    finishRoles();
    for (const qsizetype first : std::as_const(m_sameNameOrder)) {
        if (m_summary.sameNames.size() >= 20)
            break;
        m_summary.sameNames << m_roster.name(first).toString();
    }
    return std::move(m_roster);
}

void Roster::Reader::readAllLines()
{
    const qsizetype lines = m_table.lineCount();
    if (lines < parallelLines) {
        readLines(0, lines, m_roster.m_names);
        return;
    }
    // The second half's made names are kept apart, then put after the first
    // half's.
    const qsizetype half = lines / 2;
    QString secondNames;
    QFuture<void> second = QtConcurrent::run(
        [this, half, lines, &secondNames] { readLines(half, lines, secondNames); });
    readLines(0, half, m_roster.m_names);
    second.waitForFinished();
    if (secondNames.isEmpty())
        return;
    const qsizetype shift = m_roster.m_names.size();
    m_roster.m_names.append(secondNames);
    for (qsizetype line = half; line < lines; ++line) {
        if (m_lines[line].flags & OwnName)
            m_lines[line].name += shift;
    }
}

// In list order: repeats, names met before, the counts.
void Roster::Reader::countLines()
{
    const qsizetype lines = m_table.lineCount();
    constexpr qsizetype ahead = 16;
    for (qsizetype line = 0; line < lines; ++line) {
        if (line + ahead < lines) {
            m_byPerson.prefetch(m_keys.personKeys[size_t(line + ahead)]);
            m_byName.prefetch(m_keys.nameKeys[size_t(line + ahead)]);
        }
        if (!countedApart(line))
            countCertificate(line);
    }
}

// Each line on its own: its name, its address, whether it is left out, the
// keys of its name and of the person. Names that are not a field as it
// stands go to `names`.
void Roster::Reader::readLines(qsizetype from, qsizetype to, QString &names)
{
    QString scratch;
    for (qsizetype line = from; line < to; ++line)
        readLine(line, scratch, names);
}

void Roster::Reader::readLine(qsizetype line, QString &scratch, QString &names)
{
    Line &entry = m_lines[line];
    if (line < m_header) {
        entry.reason = quint8(LineReason::BeforeTable);
        return;
    }
    if (line == m_header) {
        entry.reason = quint8(LineReason::HeaderLine);
        return;
    }
    if (line > m_end) {
        entry.reason = quint8(LineReason::AfterTable);
        return;
    }
    const qsizetype count = m_table.fieldCount(line);
    quint8 flags = 0;
    const QStringView address = readAddress(line, count, flags);
    entry.address = address.isNull() ? 0 : address.data() - m_text;
    entry.addressLength = quint32(address.size());
    bool tidied = false;
    QStringView name;
    const LineReason reason = reasonOf(
        count, [this, line](qsizetype column) { return m_table.field(line, column); }, m_rule,
        scratch, name, &tidied);
    if (tidied)
        flags |= Tidied;
    if (reason == LineReason::EmptyLine) {
        entry.reason = quint8(reason);
        entry.flags = flags;
        return;
    }
    QString fixed;
    if (m_choices.stripParentheses)
        name = PersonName::withoutTail(name);
    if (!name.isEmpty()) {
        name = withCase(name, flags, fixed);
        if (PersonName::needsLook(name))
            flags |= NeedsLook;
        if (PersonName::severalWords(name))
            flags |= SeveralWords;
    }
    keepName(entry, name, name.data() == scratch.constData() || name.data() == fixed.constData(),
             names, flags);
    entry.flags = flags;
    if (isLeftOut(line, count)) {
        entry.reason = quint8(LineReason::LeftOut);
        return;
    }
    entry.reason = quint8(reason);
    if (reason == LineReason::None)
        keyLine(line, name, address, flags);
}

// A field of the list stays where it is; a name made from it (`made`) is
// kept in `names`.
void Roster::Reader::keepName(Line &entry, QStringView name, bool made, QString &names,
                              quint8 &flags) const
{
    if (made) {
        entry.name = names.size();
        names.append(name);
        flags |= OwnName;
    } else if (!name.isEmpty()) {
        entry.name = name.data() - m_text;
    }
    entry.nameLength = quint32(name.size());
}

// The e-mail column's field, trimmed; null without one.
QStringView Roster::Reader::readAddress(qsizetype line, qsizetype count, quint8 &flags)
{
    if (m_email < 0 || m_email >= count)
        return QStringView();
    const QStringView address = m_table.field(line, m_email).trimmed();
    if (ListColumns::isPlausibleAddress(address))
        flags |= AddressValid;
    return address;
}

// Notes a name all in one case; with Choices::fixCase, gives it Spanish
// capitals, made in `fixed`.
QStringView Roster::Reader::withCase(QStringView name, quint8 &flags, QString &fixed) const
{
    const PersonName::Case found = PersonName::caseOf(name);
    if (found.lower && !found.upper)
        flags |= LowerCase;
    if (found.upper && !found.lower)
        flags |= UpperCase;
    if (!m_choices.fixCase || !found.single())
        return name;
    fixed = PersonName::fixCapitals(name);
    if (fixed != name)
        flags |= CaseFixed;
    return fixed;
}

bool Roster::Reader::isLeftOut(qsizetype line, qsizetype count) const
{
    if (m_choices.leftOutLines.contains(line))
        return true;
    for (const ValueRule &rule : m_choices.leftOutValues) {
        if (rule.column >= 0 && rule.column < count &&
            m_table.field(line, rule.column)
                    .trimmed()
                    .compare(QStringView(rule.value).trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The same address only counts when it is one: two rows without a valid
// address are one person only when every field is the same.
void Roster::Reader::keyLine(qsizetype line, QStringView name, QStringView address, quint8 flags)
{
    const quint64 nameHash = PersonName::comparableHash(name);
    m_keys.nameKeys[size_t(line)] = nameHash;
    m_keys.personKeys[size_t(line)] = m_email >= 0 && (flags & AddressValid)
                                          ? addressHash(address, nameHash ^ 0x9E3779B97F4A7C15ULL)
                                          : lineKey(line);
}

quint64 Roster::Reader::lineKey(qsizetype line) const
{
    quint64 hash = 1469598103934665603ULL;
    const qsizetype count = m_table.fieldCount(line);
    for (qsizetype column = 0; column < count; ++column) {
        for (const QChar c : m_table.field(line, column).trimmed()) {
            hash ^= c.unicode();
            hash *= 1099511628211ULL;
        }
        hash ^= 0x1F;
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool Roster::Reader::sameFields(qsizetype a, qsizetype b) const
{
    const qsizetype count = qMax(m_table.fieldCount(a), m_table.fieldCount(b));
    for (qsizetype column = 0; column < count; ++column) {
        if (m_table.field(a, column).trimmed() != m_table.field(b, column).trimmed())
            return false;
    }
    return true;
}

// Counts a line that gives no certificate; false for one that may.
bool Roster::Reader::countedApart(qsizetype line)
{
    switch (LineReason(m_lines[line].reason)) {
    case LineReason::BeforeTable:
        ++m_summary.beforeTable;
        return true;
    case LineReason::HeaderLine:
        return true;
    case LineReason::AfterTable:
        ++m_summary.afterTable;
        return true;
    case LineReason::EmptyLine:
        ++m_summary.emptyLines;
        return true;
    case LineReason::LeftOut:
        if (m_summary.leftOut++ < maxListedLines)
            m_summary.firstLeftOut << line;
        return true;
    case LineReason::TooFewFields:
    case LineReason::MissingColumn:
        ++m_summary.shortLines;
        return true;
    case LineReason::NoName:
        ++m_summary.blankNames;
        return true;
    case LineReason::Repeat:
    case LineReason::None:
        break;
    }
    return false;
}

// Marks the line a repeat of an earlier certificate's, when it is one.
bool Roster::Reader::isRepeat(qsizetype line)
{
    const quint64 personHash = m_keys.personKeys[size_t(line)];
    const bool byAddress = m_email >= 0 && (m_lines[line].flags & AddressValid);
    const QStringView name = m_roster.name(line);
    const QStringView address = m_roster.address(line);
    const qsizetype earlier = m_byPerson.find(personHash, m_keys.personKeys, [&](qsizetype other) {
        const bool otherValid = m_lines[other].flags & AddressValid;
        return byAddress ? otherValid &&
                               m_roster.address(other).compare(address, Qt::CaseInsensitive) == 0 &&
                               PersonName::sameComparable(m_roster.name(other), name)
                         : !otherValid && sameFields(other, line);
    });
    if (earlier < 0) {
        m_byPerson.insert(personHash, line);
        return false;
    }
    m_lines[line].reason = quint8(LineReason::Repeat);
    m_lines[line].repeatOf = qint32(earlier);
    if (m_summary.repeats++ < maxListedLines)
        m_summary.firstRepeats << line;
    return true;
}

void Roster::Reader::noteSameName(qsizetype line)
{
    const quint64 nameHash = m_keys.nameKeys[size_t(line)];
    const QStringView name = m_roster.name(line);
    const qsizetype firstOfName = m_byName.find(nameHash, m_keys.nameKeys, [&](qsizetype other) {
        return PersonName::sameComparable(m_roster.name(other), name);
    });
    if (firstOfName < 0) {
        m_byName.insert(nameHash, line);
        return;
    }
    qsizetype &seen = m_sameNameCount[firstOfName];
    if (seen == 0) {
        seen = 1;
        m_sameNameOrder << firstOfName;
        ++m_summary.sameNameLines;
    }
    ++seen;
    ++m_summary.sameNameLines;
}

// A certificate, unless it repeats an earlier one.
void Roster::Reader::countCertificate(qsizetype line)
{
    if (!m_choices.includeRepeats && isRepeat(line))
        return;
    noteSameName(line);
    const quint8 flags = m_lines[line].flags;
    m_summary.tidiedNames += flags & Tidied ? 1 : 0;
    m_summary.lowerCaseNames += flags & LowerCase ? 1 : 0;
    m_summary.upperCaseNames += flags & UpperCase ? 1 : 0;
    m_summary.capitalsFixed += flags & CaseFixed ? 1 : 0;
    if (m_email >= 0 && !(flags & AddressValid)) {
        if (m_summary.invalidAddresses++ < maxListedLines)
            m_summary.invalidAddressLines << line;
    } else if (m_email >= 0 && ListColumns::hasAccentedLocalPart(QStringView(
                                   m_text + m_lines[line].address, m_lines[line].addressLength))) {
        if (m_summary.mayFailAddresses++ < maxListedLines)
            m_summary.mayFailAddressLines << line;
    }
    if (flags & NeedsLook) {
        if (m_summary.toReview++ < maxReviewLines)
            m_summary.reviewLines << line;
    } else if (flags & SeveralWords) {
        ++m_severalWords;
    } else if (m_singleWords++ < maxReviewLines) {
        m_singleWordLines << line;
    }
    if (m_role >= 0)
        countRole(line);
    const QStringView name = m_roster.name(line);
    if (m_summary.certificates++ == 0)
        m_summary.firstName = name.toString();
    if (m_summary.firstNames.size() < 3)
        m_summary.firstNames << name.toString();
}

// A certificate's value in the role column.
void Roster::Reader::countRole(qsizetype line)
{
    if (m_role >= m_table.fieldCount(line))
        return;
    const QString value = PersonName::tidy(m_table.field(line, m_role));
    if (value.isEmpty())
        return;
    qsizetype &count = m_roles[value];
    if (count++ == 0)
        m_roleOrder << value;
}

// Single words are names to review only where most names have several.
void Roster::Reader::finishReview()
{
    if (m_severalWords <= (m_severalWords + m_singleWords) / 2 || m_singleWords == 0)
        return;
    m_summary.toReview += m_singleWords;
    m_summary.reviewLines << m_singleWordLines;
    std::sort(m_summary.reviewLines.begin(), m_summary.reviewLines.end());
    m_summary.reviewLines.resize(qMin(m_summary.reviewLines.size(), maxReviewLines));
}

void Roster::Reader::finishRoles()
{
    if (m_roles.size() < 2)
        return;
    QStringList values = m_roleOrder;
    std::stable_sort(values.begin(), values.end(), [this](const QString &a, const QString &b) {
        return m_roles.value(a) > m_roles.value(b);
    });
    if (m_roles.value(values.first()) * 2 <= m_summary.certificates)
        return;
    m_summary.roleColumn = m_role;
    m_summary.otherRoles = values.mid(1);
}

Roster resolve(const Table &table, const Choices &choices, const NameRule &rule)
{
    return Roster::Reader(table, choices, rule).read();
}

} // namespace RecipientList
