#include "recipientlist.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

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

Utf8Scan scanUtf8(QByteArrayView bytes, Utf8Scan scan = {})
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end && !(scan.multiByte && scan.invalid)) {
        // Eight plain ASCII bytes at a time: most of a list is that.
        if (end - p >= 8) {
            quint64 eight;
            std::memcpy(&eight, p, 8);
            if ((eight & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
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

// UTF-16 written without a byte-order mark: text of mostly Latin letters has
// a NUL in every other byte, in the odd places for little-endian, the even
// ones for big-endian. 1 for LE, 2 for BE, 0 when it does not look so.
int utf16WithoutMark(QByteArrayView bytes)
{
    const qsizetype sample = qMin<qsizetype>(bytes.size() & ~qsizetype(1), 8192);
    if (sample < 4)
        return 0;
    qsizetype evenNuls = 0, oddNuls = 0;
    for (qsizetype i = 0; i < sample; i += 2) {
        evenNuls += bytes[i] == '\0';
        oddNuls += bytes[i + 1] == '\0';
    }
    const qsizetype pairs = sample / 2;
    // Most pairs carry one NUL on the same side, hardly any on the other.
    if (oddNuls * 10 >= pairs * 6 && evenNuls * 10 <= pairs)
        return 1;
    if (evenNuls * 10 >= pairs * 6 && oddNuls * 10 <= pairs)
        return 2;
    return 0;
}

QString decodeWith(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// Fresh memory is faulted in a page at a time, and a list of a million
// lines fills a few hundred MB of it: in 2 MB pages that goes several times
// faster. Only for large buffers, about to be written.
void preferLargePages(const void *data, qsizetype bytes)
{
#ifdef Q_OS_LINUX
    constexpr qsizetype large = 8 * 1024 * 1024;
    if (bytes < large)
        return;
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Room for `count` items at least, in large pages when it is a lot of them.
template <typename Container> void reserveLarge(Container &container, qsizetype count)
{
    if (qsizetype(container.capacity()) >= count)
        return;
    container.reserve(count);
    preferLargePages(container.data(),
                     qsizetype(container.capacity()) * qsizetype(sizeof(*container.data())));
}

// How much of `bytes` ends with whole UTF-8 sequences: a sequence the part
// cuts short is left for the next part, so no part splits one.
qsizetype wholeSequences(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char c = p[size - back];
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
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

// Trimmed, each run of blanks and line breaks as one blank: a name typed over
// two lines of a cell still prints on one. `tidied` is set when a run of two
// or more (a line break written CR LF counts once), or a tab, was mended.
// Appends `field` tidied to `out` (which has room for it); returns how many
// characters it added.
qsizetype appendTidy(QChar *out, QStringView field, bool *tidied)
{
    const QStringView trimmed = field.trimmed();
    const QChar *in = trimmed.data();
    const qsizetype size = trimmed.size();
    QChar *write = out;
    qsizetype run = 0;
    bool odd = false;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = in[i];
        const char16_t u = c.unicode();
        // Most characters are plain letters: no property look-up for them.
        const bool space = u == u' ' || (u < 0x80 ? (u >= 0x09 && u <= 0x0D) : c.isSpace());
        if (space) {
            if (run == 0)
                *write++ = QChar(u' ');
            if (!(u == u'\n' && i > 0 && in[i - 1] == u'\r'))
                ++run;
            if (u != u' ' && !isLineBreak(c))
                odd = true;
            continue;
        }
        if (tidied && (run > 1 || odd))
            *tidied = true;
        run = 0;
        odd = false;
        *write++ = c;
    }
    return write - out;
}

QString tidy(QStringView field, bool *tidied = nullptr)
{
    QString text(field.size(), Qt::Uninitialized);
    text.truncate(appendTidy(text.data(), field, tidied));
    return text;
}

// A trimmed field that tidying leaves as it is: no blank but the space, and
// never two in a row.
bool isTidy(QStringView trimmed)
{
    bool space = false;
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == u' ') {
            if (space)
                return false;
            space = true;
            continue;
        }
        space = false;
        if (u < 0x80 ? (u >= 0x09 && u <= 0x0D) : c.isSpace())
            return false;
    }
    return true;
}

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
    if (parts == 1 && isTidy(only))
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
        const qsizetype added = appendTidy(out + start, fieldAt(column), tidied);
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
RecipientList::LineReason reasonOf(qsizetype count, const FieldAt &fieldAt,
                                   const RecipientList::NameRule &rule, QString &scratch,
                                   QStringView &name, bool *tidied = nullptr)
{
    using RecipientList::LineReason;
    name = QStringView();
    bool empty = true;
    for (qsizetype column = 0; empty && column < count; ++column)
        empty = isBlank(fieldAt(column));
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
RecipientList::LineVerdict verdictOf(qsizetype count, const FieldAt &fieldAt,
                                     const RecipientList::NameRule &rule)
{
    RecipientList::LineVerdict verdict;
    QString scratch;
    QStringView name;
    verdict.reason = reasonOf(count, fieldAt, rule, scratch, name);
    verdict.name = name.toString();
    return verdict;
}

RecipientList::NameRule usualLayout(bool fallback = true)
{
    RecipientList::NameRule rule;
    rule.columns = {5};
    if (fallback)
        rule.fallback = {0, 1};
    rule.sixFields = true;
    rule.source = RecipientList::NameSource::UsualLayout;
    return rule;
}

RecipientList::NameRule fixedRule(int nameColumn)
{
    if (nameColumn < 0)
        return usualLayout();
    RecipientList::NameRule rule;
    rule.columns = {nameColumn};
    return rule;
}

// ---------------------------------------------------------------------------
// What the labels and the values of a list say.

// Columns looked at to find the header, the names and the addresses: more
// than any list people make; a line of a million separators is not read
// field by field.
constexpr int detectionColumns = 200;
// Lines looked at for the header, and rows sampled for what columns hold.
constexpr qsizetype headerSearchLines = 100;
constexpr qsizetype sampleRows = 2000;
// Labels a roster keeps; a header of a million separators has no more.
constexpr qsizetype maxLabelColumns = 1000;
// Lists this long are read on two threads.
constexpr qsizetype parallelLines = 100000;
// Lines the summary names for each kind of fault.
constexpr qsizetype maxListedLines = 5;

enum class LabelKind { None, FullName, Given, Family, Email };

LabelKind labelKind(QStringView label)
{
    static const QSet<QString> fullNames{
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
        "fullname",
        "name",
        "nome completo",
    };
    static const QSet<QString> given{
        "nombre",     "nombres",   "nombre s",   "primer nombre",
        "first name", "firstname", "given name", "nome",
    };
    static const QSet<QString> family{
        "apellido",         "apellidos",       "apellido s",       "apellido paterno",
        "apellido materno", "primer apellido", "segundo apellido", "last name",
        "lastname",         "surname",         "family name",      "sobrenome",
    };
    static const QSet<QString> email{
        "correo",
        "correo electronico",
        "correos",
        "e mail",
        "email",
        "mail",
        "direccion de correo",
        "direccion de correo electronico",
        "direccion de email",
        "direccion de e mail",
        "email address",
        "e mail address",
        "correo e",
        "correo institucional",
    };
    const QString key = RecipientList::normalizedLabel(label);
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
    const QString padded = u' ' + key + u' ';
    for (const QString &phrase : fullPhrases) {
        if (padded.contains(u' ' + phrase + u' '))
            return LabelKind::FullName;
    }
    return LabelKind::None;
}

bool isBlankLine(const RecipientList::Table &table, qsizetype line)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    for (qsizetype column = 0; column < count; ++column) {
        if (!isBlank(table.field(line, column)))
            return false;
    }
    return true;
}

bool holdsLabel(const RecipientList::Table &table, qsizetype line)
{
    const qsizetype count = qMin<qsizetype>(table.fieldCount(line), detectionColumns);
    for (qsizetype column = 0; column < count; ++column) {
        if (labelKind(table.field(line, column)) != LabelKind::None)
            return true;
    }
    return false;
}

bool isYesNo(QStringView text)
{
    static const QSet<QString> answers{"si",        "no",    "yes", "true",   "false",
                                       "verdadero", "falso", "ok",  "asistio"};
    if (text.size() > 9)
        return false;
    return answers.contains(RecipientList::normalizedLabel(text));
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
    const QStringList words = RecipientList::normalizedLabel(text).split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        bool number = false;
        for (const QChar c : word)
            number = number || c.isDigit();
        if (!number && !isTimeWord(word))
            return false;
    }
    return true;
}

bool isParticle(QStringView word)
{
    static const QSet<QString> particles{"de", "del", "la", "las", "los", "y",  "e",
                                         "da", "das", "do", "dos", "van", "von"};
    return word.size() <= 3 && particles.contains(word.toString().toLower());
}

// Letters and the marks names carry, one to six words.
bool readsAsName(QStringView text, bool *multiWord)
{
    if (text.size() > 80)
        return false;
    int letters = 0;
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isLetter() || c.isMark()) {
            ++letters;
        } else if (c.isSpace()) {
            inWord = false;
            continue;
        } else if (!QStringView(u".'-,\u2019").contains(c)) {
            return false;
        }
        if (!inWord)
            ++words;
        inWord = true;
    }
    if (multiWord)
        *multiWord = words >= 2;
    return letters >= 2 && words <= 6;
}

// A name as people type it in a row: all in lower case, all in upper case,
// or every word but the particles capitalised ("Ana de la Rosa"), where a
// title reads "Lista de participantes".
bool nameShaped(QStringView text)
{
    bool lower = false, upper = false;
    for (const QChar c : text) {
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
    }
    if (lower != upper)
        return true;
    const QList<QStringView> words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && isParticle(words.at(i)))
            continue;
        if (!words.at(i).front().isUpper())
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

QList<ColumnStats> columnStats(const RecipientList::Table &table, qsizetype from)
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
            if (RecipientList::isPlausibleAddress(value))
                ++s.addresses;
            if (isNotAName(value)) {
                ++s.notName;
                continue;
            }
            bool multiWord = false;
            if (readsAsName(value, &multiWord)) {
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
qsizetype commonFieldCount(const RecipientList::Table &table, qsizetype from)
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

const std::array<char16_t, 256> &latinFold();
const std::array<char16_t, 256> &latinFoldTable()
{
    return latinFold();
}

// Lower case, accents dropped: what two names must share to be one.
QString comparable(QStringView name)
{
    const std::array<char16_t, 256> &fold = latinFoldTable();
    QString text;
    text.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x100) {
            text += QChar(fold[u]);
            continue;
        }
        // Anything else: decomposed, marks dropped, folded.
        const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
        for (const QChar d : decomposed) {
            if (!d.isMark())
                text += d.toCaseFolded();
        }
    }
    return text;
}

// The base letter of each Latin-1 character, lower case, accents dropped
// (0 where the character is not a letter): the common names without a
// Unicode decomposition per character.
const std::array<char16_t, 256> &latinFold()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> fold{};
        for (int c = 0; c < 256; ++c) {
            const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
            QChar base = decomposed.isEmpty() ? QChar(c) : decomposed.front();
            fold[c] = base.toCaseFolded().unicode();
        }
        return fold;
    }();
    return table;
}

// A 64-bit FNV-1a over what comparable() gives, without making it.
quint64 comparableHash(QStringView name, quint64 hash = 1469598103934665603ULL)
{
    const std::array<char16_t, 256> &fold = latinFold();
    const auto add = [&hash](char16_t c) {
        hash ^= c;
        hash *= 1099511628211ULL;
    };
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x100) {
            add(fold[u]);
            continue;
        }
        const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
        for (const QChar d : decomposed) {
            if (!d.isMark())
                add(d.toCaseFolded().unicode());
        }
    }
    return hash;
}

// comparable(a) == comparable(b), without making either when both are Latin-1.
bool sameComparable(QStringView a, QStringView b)
{
    if (a.size() == b.size()) {
        const std::array<char16_t, 256> &fold = latinFold();
        bool latin = true;
        for (qsizetype i = 0; latin && i < a.size(); ++i) {
            const char16_t x = a[i].unicode(), y = b[i].unicode();
            if (x >= 0x100 || y >= 0x100)
                latin = false;
            else if (fold[x] != fold[y])
                return false;
        }
        if (latin)
            return true;
    }
    return comparable(a) == comparable(b);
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
        reserveLarge(m_slots, size);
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

QString capitalised(QStringView word)
{
    QString text = word.toString().toLower();
    bool start = true;
    for (QChar &c : text) {
        if (start && c.isLetter()) {
            c = c.toUpper();
            start = false;
        } else if (c == u'-' || c == u'\'' || c == QChar(0x2019)) {
            start = true;
        }
    }
    return text;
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
    switch (utf16WithoutMark(body)) {
    case 1:
        return decodeWith(QStringDecoder::Utf16LE, body);
    case 2:
        return decodeWith(QStringDecoder::Utf16BE, body);
    default:
        break;
    }
    const Utf8Scan scan = scanUtf8(body);
    if (scan.invalid && !scan.multiByte)
        return fromWindows1252(body);
    return decodeWith(QStringDecoder::Utf8, body);
}

QString encodingName(const QByteArray &bytes)
{
    const QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8 BOM");
    if (body.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (body.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    switch (utf16WithoutMark(body)) {
    case 1:
        return QStringLiteral("UTF-16LE");
    case 2:
        return QStringLiteral("UTF-16BE");
    default:
        break;
    }
    const Utf8Scan scan = scanUtf8(body);
    return scan.invalid && !scan.multiByte ? QStringLiteral("Windows-1252")
                                           : QStringLiteral("UTF-8");
}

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

QChar separatorOf(QStringView text)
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

Table parse(QString text, std::atomic<qsizetype> *progress)
{
    Table table;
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
    reserveLarge(table.m_fieldEnds, qMax<qsizetype>(16, size / 8));
    reserveLarge(table.m_lineEnds, qMax<qsizetype>(4, size / 32));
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

QString readText(QFile &file, std::atomic<qint64> *bytesRead)
{
    // The bytes pass through one part at a time, decoded straight into the
    // text: the whole file is never held twice.
    constexpr qsizetype partSize = 4 * 1024 * 1024;
    QByteArray part(partSize, Qt::Uninitialized);
    qint64 done = 0;
    // Fills `part` from `held` on; false at the end of the file.
    const auto fill = [&](qsizetype &held) {
        while (held < partSize) {
            const qint64 got = file.read(part.data() + held, partSize - held);
            if (got <= 0)
                return false;
            held += got;
            done += got;
            if (bytesRead)
                bytesRead->store(done, std::memory_order_relaxed);
        }
        return true;
    };
    qsizetype held = 0;
    bool more = fill(held);
    const QByteArrayView head(part.constData(), held);
    const bool utf8Mark = head.startsWith("\xEF\xBB\xBF");
    if (!utf8Mark &&
        (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || utf16WithoutMark(head))) {
        part.truncate(held);
        if (more) {
            part += file.readAll();
            if (bytesRead)
                bytesRead->store(part.size(), std::memory_order_relaxed);
        }
        return decode(part);
    }

    const qint64 size = file.size();
    // No more characters than bytes, with room for what the decoder asks.
    QString text(qMax<qsizetype>(size, held) + 64, Qt::Uninitialized);
    preferLargePages(text.constData(), text.size() * qsizetype(sizeof(QChar)));
    qsizetype length = 0;
    const auto room = [&text, &length](qsizetype needed) {
        if (length + needed > text.size())
            text.resize(qMax(length + needed, text.size() + text.size() / 2));
    };
    Utf8Scan scan;
    qsizetype from = utf8Mark ? 3 : 0;
    // As one decoder over the whole would: a mark at the start is dropped,
    // one that merely starts a later part is kept.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QStringDecoder later(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    bool first = true;
    for (;;) {
        const QByteArrayView bytes(part.constData() + from, held - from);
        const qsizetype whole = more ? wholeSequences(bytes) : bytes.size();
        if (!utf8Mark)
            scan = scanUtf8(bytes.first(whole), scan);
        QStringDecoder &use = first ? decoder : later;
        room(use.requiredSpace(whole));
        length = use.appendToBuffer(text.data() + length, bytes.first(whole)) - text.constData();
        first = false;
        if (!more)
            break;
        // The cut sequence starts the next part.
        const qsizetype rest = bytes.size() - whole;
        std::memmove(part.data(), bytes.data() + whole, size_t(rest));
        held = rest;
        from = 0;
        more = fill(held);
    }
    if (scan.invalid && !scan.multiByte) {
        // No valid sequence at all, and stray bytes: Windows-1252, read again.
        file.seek(0);
        length = 0;
        held = 0;
        do {
            more = fill(held);
            room(held);
            const QString chunk = fromWindows1252(QByteArrayView(part.constData(), held));
            std::copy(chunk.cbegin(), chunk.cend(), text.data() + length);
            length += held;
            held = 0;
        } while (more);
    }
    text.truncate(length);
    if (text.capacity() - length > length / 4)
        text.squeeze();
    return text;
}

bool read(const QString &fileName, Table &table)
{
    // A FIFO or a device would be read for ever.
    if (!QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    table = parse(readText(file));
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
           includeRepeats == other.includeRepeats && fixCase == other.fixCase;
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
    entry.tidied = l.flags & Tidied;
    entry.lowerCase = l.flags & LowerCase;
    entry.upperCase = l.flags & UpperCase;
    entry.caseFixed = l.flags & CaseFixed;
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
    const QString key = normalizedLabel(label);
    if (key.isEmpty())
        return -1;
    for (int column = 0; column < m_labels.size(); ++column) {
        if (normalizedLabel(m_labels.at(column)) == key)
            return column;
    }
    return -1;
}

qsizetype headerLineOf(const Table &table, const Choices &choices)
{
    switch (choices.header) {
    case Choices::Header::Automatic:
        return detectHeader(table);
    case Choices::Header::None:
        return -1;
    case Choices::Header::Line:
        break;
    }
    if (table.lineCount() == 0)
        return -1;
    return qBound<qsizetype>(0, choices.headerLine, table.lineCount() - 1);
}

qsizetype detectHeader(const Table &table)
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
        const QString value = tidy(table.field(first, names));
        bool multiWord = false;
        if (readsAsName(value, &multiWord) && multiWord && nameShaped(value))
            return -1;
    }
    return first;
}

NameRule detectNameColumns(const Table &table, qsizetype headerLine)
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

int detectEmailColumn(const Table &table, qsizetype headerLine)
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

QString normalizedLabel(QStringView label)
{
    const QString decomposed = label.toString().normalized(QString::NormalizationForm_D);
    QString text;
    text.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        text += c.isLetterOrNumber() ? c.toCaseFolded() : QChar(u' ');
    }
    return text.simplified();
}

QString fixCapitals(QStringView name)
{
    bool lower = false, upper = false;
    for (const QChar c : name) {
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
    }
    if (lower == upper)
        return name.toString();
    const QList<QStringView> words = name.split(u' ', Qt::SkipEmptyParts);
    QStringList fixed;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QStringView word = words.at(i);
        fixed << (i > 0 && isParticle(word) ? word.toString().toLower() : capitalised(word));
    }
    return fixed.join(u' ');
}

QString comparableName(QStringView name)
{
    return comparable(tidy(name));
}

ColumnArgument parseColumnArgument(QStringView text)
{
    ColumnArgument argument;
    const QStringView value = text.trimmed();
    if (value.isEmpty()) {
        argument.kind = ColumnArgument::Kind::Invalid;
        return argument;
    }
    if (value.compare(u"auto", Qt::CaseInsensitive) == 0)
        return argument;
    if (value.compare(u"none", Qt::CaseInsensitive) == 0) {
        argument.kind = ColumnArgument::Kind::None;
        return argument;
    }
    argument.kind = ColumnArgument::Kind::Columns;
    for (const QStringView part : value.split(u'+')) {
        const QStringView trimmed = part.trimmed();
        if (trimmed.isEmpty()) {
            argument.kind = ColumnArgument::Kind::Invalid;
            return argument;
        }
        bool number = false;
        const int n = trimmed.toInt(&number);
        bool digits = true;
        for (const QChar c : trimmed)
            digits = digits && c.isDigit();
        if (digits && (!number || n < 1)) {
            argument.kind = ColumnArgument::Kind::Invalid;
            return argument;
        }
        argument.columns << (digits ? n - 1 : -1);
        argument.labels << (digits ? QString() : trimmed.toString());
    }
    // A label that itself holds "+" stays whole.
    if (argument.columns.size() > 1 && argument.columns.contains(-1)) {
        argument.wholeLabel = value.toString();
    }
    return argument;
}

bool columnsOf(const ColumnArgument &argument, const Table &table, qsizetype headerLine,
               QList<int> &columns, QString &missing)
{
    const auto lookUp = [&table, headerLine](QStringView label) {
        if (headerLine < 0)
            return -1;
        const QString key = normalizedLabel(label);
        const int count = int(table.fieldCount(headerLine));
        for (int column = 0; column < count; ++column) {
            if (normalizedLabel(table.field(headerLine, column)) == key)
                return column;
        }
        return -1;
    };
    QList<int> found;
    if (!argument.wholeLabel.isEmpty()) {
        const int column = lookUp(argument.wholeLabel);
        if (column >= 0) {
            columns = {column};
            return true;
        }
    }
    for (qsizetype i = 0; i < argument.columns.size(); ++i) {
        int column = argument.columns.at(i);
        if (column < 0) {
            column = lookUp(argument.labels.at(i));
            if (column < 0) {
                missing = argument.labels.at(i);
                return false;
            }
        }
        found << column;
    }
    columns = found;
    return true;
}

Roster resolve(const Table &table, const Choices &choices)
{
    const qsizetype header = headerLineOf(table, choices);
    NameRule rule;
    if (choices.nameColumns.isEmpty()) {
        rule = detectNameColumns(table, header);
    } else {
        rule.columns = choices.nameColumns;
        rule.source = NameSource::Chosen;
    }
    Roster roster = resolve(table, choices, rule);
    return roster;
}

Roster resolve(const Table &table, const Choices &choices, const NameRule &rule)
{
    Roster roster;
    const qsizetype header = headerLineOf(table, choices);
    roster.m_headerLine = header;
    roster.m_headerAutomatic = choices.header == Choices::Header::Automatic;
    roster.m_nameRule = rule;
    if (header >= 0) {
        const qsizetype count = qMin<qsizetype>(table.fieldCount(header), maxLabelColumns);
        roster.m_labels.reserve(count);
        for (qsizetype column = 0; column < count; ++column)
            roster.m_labels << tidy(table.field(header, column));
    }
    roster.m_emailAutomatic = choices.emailColumn == automaticColumn;
    if (choices.emailColumn == automaticColumn)
        roster.m_emailColumn = detectEmailColumn(table, header);
    else
        roster.m_emailColumn = choices.emailColumn >= 0 ? choices.emailColumn : -1;
    const int email = roster.m_emailColumn;

    Summary &summary = roster.m_summary;
    const qsizetype lines = table.lineCount();
    roster.m_text = Roster::textOf(table);
    const QChar *const text = roster.m_text.constData();
    reserveLarge(roster.m_lines, lines);
    roster.m_lines.resize(lines);
    Roster::Line *const lineData = roster.m_lines.data();

    // Earlier certificates by the hash of what makes a repeat, and by the
    // hash of the name alone; a hit is checked against the line it names.
    // Kept per thread from one reading to the next (a list of a million
    // lines keeps some 40 MB here).
    // (Named through references: a thread_local named inside the lambda
    // below would be the other thread's own.)
    thread_local std::vector<quint64> personKeysBuffer;
    thread_local std::vector<quint64> nameKeysBuffer;
    thread_local std::vector<qint32> personSlots;
    thread_local std::vector<qint32> nameSlots;
    std::vector<quint64> &personKeys = personKeysBuffer;
    std::vector<quint64> &nameKeys = nameKeysBuffer;
    reserveLarge(personKeys, lines);
    reserveLarge(nameKeys, lines);
    personKeys.assign(size_t(lines), 0);
    nameKeys.assign(size_t(lines), 0);
    LineIndex byPerson(lines, personSlots);
    LineIndex byName(lines, nameSlots);
    QHash<qsizetype, qsizetype> sameNameCount; // first line of a name -> certificates
    QList<qsizetype> sameNameOrder;
    const auto lineKey = [&table](qsizetype line) {
        quint64 hash = 1469598103934665603ULL;
        const qsizetype count = table.fieldCount(line);
        for (qsizetype column = 0; column < count; ++column) {
            for (const QChar c : table.field(line, column).trimmed()) {
                hash ^= c.unicode();
                hash *= 1099511628211ULL;
            }
            hash ^= 0x1F;
            hash *= 1099511628211ULL;
        }
        return hash;
    };
    const auto addressHash = [](QStringView address, quint64 hash) {
        for (const QChar c : address) {
            const char16_t u = c.unicode();
            hash ^= (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
            hash *= 1099511628211ULL;
        }
        return hash;
    };
    const auto sameFields = [&table](qsizetype a, qsizetype b) {
        const qsizetype count = qMax(table.fieldCount(a), table.fieldCount(b));
        for (qsizetype column = 0; column < count; ++column) {
            if (table.field(a, column).trimmed() != table.field(b, column).trimmed())
                return false;
        }
        return true;
    };

    // First, each line on its own (on two threads for a long list): its
    // name, its address, whether it is left out, the keys of its name and of
    // the person. Names that are not a field as it stands go to `names`.
    const auto readLines = [&](qsizetype from, qsizetype to, QString &names) {
        QString scratch;
        for (qsizetype line = from; line < to; ++line) {
            Roster::Line &entry = lineData[line];
            if (line < header) {
                entry.reason = quint8(LineReason::BeforeTable);
                continue;
            }
            if (line == header) {
                entry.reason = quint8(LineReason::HeaderLine);
                continue;
            }
            const qsizetype count = table.fieldCount(line);
            quint8 flags = 0;
            QStringView address;
            if (email >= 0 && email < count) {
                address = table.field(line, email).trimmed();
                entry.address = address.data() - text;
                entry.addressLength = quint32(address.size());
                if (isPlausibleAddress(address))
                    flags |= Roster::AddressValid;
            }
            bool tidied = false;
            QStringView name;
            LineReason reason = reasonOf(
                count, [&table, line](qsizetype column) { return table.field(line, column); }, rule,
                scratch, name, &tidied);
            if (tidied)
                flags |= Roster::Tidied;
            if (reason == LineReason::EmptyLine) {
                entry.reason = quint8(reason);
                entry.flags = flags;
                continue;
            }
            bool leftOut = choices.leftOutLines.contains(line);
            for (const ValueRule &valueRule : choices.leftOutValues) {
                if (leftOut)
                    break;
                leftOut = valueRule.column >= 0 && valueRule.column < count &&
                          table.field(line, valueRule.column)
                                  .trimmed()
                                  .compare(QStringView(valueRule.value).trimmed(),
                                           Qt::CaseInsensitive) == 0;
            }
            QString fixed;
            if (!name.isEmpty()) {
                bool lower = false, upper = false;
                for (const QChar c : name) {
                    lower = lower || c.isLower();
                    upper = upper || c.isUpper();
                }
                if (lower && !upper)
                    flags |= Roster::LowerCase;
                if (upper && !lower)
                    flags |= Roster::UpperCase;
                if (choices.fixCase && lower != upper) {
                    fixed = fixCapitals(name);
                    if (fixed != name)
                        flags |= Roster::CaseFixed;
                    name = fixed;
                }
            }
            // A field of the list stays where it is; anything else is kept here.
            if (name.data() == scratch.constData() || name.data() == fixed.constData()) {
                entry.name = names.size();
                names.append(name);
                flags |= Roster::OwnName;
            } else if (!name.isEmpty()) {
                entry.name = name.data() - text;
            }
            entry.nameLength = quint32(name.size());
            entry.flags = flags;
            if (leftOut) {
                entry.reason = quint8(LineReason::LeftOut);
                continue;
            }
            entry.reason = quint8(reason);
            if (reason != LineReason::None)
                continue;
            const quint64 nameHash = comparableHash(name);
            // The same address only counts when it is one: two rows without
            // a valid address are one person only when every field is the
            // same.
            nameKeys[size_t(line)] = nameHash;
            personKeys[size_t(line)] = email >= 0 && (flags & Roster::AddressValid)
                                           ? addressHash(address, nameHash ^ 0x9E3779B97F4A7C15ULL)
                                           : lineKey(line);
        }
    };
    if (lines >= parallelLines) {
        QString secondNames;
        std::thread second(readLines, lines / 2, lines, std::ref(secondNames));
        readLines(0, lines / 2, roster.m_names);
        second.join();
        if (!secondNames.isEmpty()) {
            const qsizetype shift = roster.m_names.size();
            roster.m_names.append(secondNames);
            for (qsizetype line = lines / 2; line < lines; ++line) {
                if (lineData[line].flags & Roster::OwnName)
                    lineData[line].name += shift;
            }
        }
    } else {
        readLines(0, lines, roster.m_names);
    }

    // Then in list order: repeats, names met before, the counts.
    constexpr qsizetype ahead = 16;
    for (qsizetype line = 0; line < lines; ++line) {
        if (line + ahead < lines) {
            byPerson.prefetch(personKeys[size_t(line + ahead)]);
            byName.prefetch(nameKeys[size_t(line + ahead)]);
        }
        Roster::Line &entry = lineData[line];
        switch (LineReason(entry.reason)) {
        case LineReason::BeforeTable:
            ++summary.beforeTable;
            continue;
        case LineReason::HeaderLine:
            continue;
        case LineReason::EmptyLine:
            ++summary.emptyLines;
            continue;
        case LineReason::LeftOut:
            if (summary.leftOut++ < maxListedLines)
                summary.firstLeftOut << line;
            continue;
        case LineReason::TooFewFields:
        case LineReason::MissingColumn:
            ++summary.shortLines;
            continue;
        case LineReason::NoName:
            ++summary.blankNames;
            continue;
        case LineReason::Repeat:
        case LineReason::None:
            break;
        }

        // A certificate, unless it repeats an earlier one.
        const bool addressValid = entry.flags & Roster::AddressValid;
        const bool byAddress = email >= 0 && addressValid;
        const QStringView name = roster.name(line);
        const quint64 nameHash = nameKeys[size_t(line)];
        const quint64 personHash = personKeys[size_t(line)];
        if (!choices.includeRepeats) {
            const QStringView address = roster.address(line);
            const qsizetype earlier = byPerson.find(personHash, personKeys, [&](qsizetype other) {
                const bool otherValid = lineData[other].flags & Roster::AddressValid;
                return byAddress
                           ? otherValid &&
                                 roster.address(other).compare(address, Qt::CaseInsensitive) == 0 &&
                                 sameComparable(roster.name(other), name)
                           : !otherValid && sameFields(other, line);
            });
            if (earlier >= 0) {
                entry.reason = quint8(LineReason::Repeat);
                entry.repeatOf = qint32(earlier);
                if (summary.repeats++ < maxListedLines)
                    summary.firstRepeats << line;
                continue;
            }
            byPerson.insert(personHash, line);
        }
        const qsizetype firstOfName = byName.find(nameHash, nameKeys, [&](qsizetype other) {
            return sameComparable(roster.name(other), name);
        });
        if (firstOfName < 0) {
            byName.insert(nameHash, line);
        } else {
            qsizetype &seen = sameNameCount[firstOfName];
            if (seen == 0) {
                seen = 1;
                sameNameOrder << firstOfName;
                ++summary.sameNameLines;
            }
            ++seen;
            ++summary.sameNameLines;
        }
        summary.tidiedNames += entry.flags & Roster::Tidied ? 1 : 0;
        summary.lowerCaseNames += entry.flags & Roster::LowerCase ? 1 : 0;
        summary.upperCaseNames += entry.flags & Roster::UpperCase ? 1 : 0;
        summary.capitalsFixed += entry.flags & Roster::CaseFixed ? 1 : 0;
        if (email >= 0 && !addressValid) {
            if (summary.invalidAddresses++ < maxListedLines)
                summary.invalidAddressLines << line;
        }
        if (summary.certificates++ == 0)
            summary.firstName = name.toString();
        if (summary.firstNames.size() < 3)
            summary.firstNames << name.toString();
    }
    for (const qsizetype first : std::as_const(sameNameOrder)) {
        if (summary.sameNames.size() >= 20)
            break;
        summary.sameNames << roster.name(first).toString();
    }
    return roster;
}

} // namespace RecipientList
