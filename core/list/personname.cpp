/*
 * Tidies, judges and compares names, keeping no state but constant tables built on first use.
 * Tidying goes through appendTidy(), which writes into the caller's buffer, while tidy() allocates
 * one. Comparison rests on a Latin-1 folding table with Unicode decomposition for the rest, so
 * comparable(), comparableHash() and the quick path of sameComparable() agree on which names are
 * equal. Capitals are changed only in text that caseOf() finds to be in a single case.
 * withoutTail() returns a view into its argument, whose text must outlive the result.
 */
#include "personname.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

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

// The size check comes first so that longer words cost no allocation; a particle longer than three
// letters would need it raised.
bool isParticle(QStringView word)
{
    static const QSet<QString> particles{"de", "del", "la", "las", "los", "y",  "e",
                                         "da", "das", "do", "dos", "van", "von"};
    return word.size() <= 3 && particles.contains(word.toString().toLower());
}

// A hyphen or apostrophe starts a new capital: "GARCÍA-LÓPEZ" gives "García-López". `start` stays
// set over other characters, so "(ana" gives "(Ana".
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

// The base letter of each Latin-1 character, lower case, accents dropped
// (0 where the character is not a letter): the common names without a
// Unicode decomposition per character.
const std::array<char16_t, 256> &latinFold()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> fold{};
        for (int c = 0; c < 256; ++c) {
            // "É" decomposes to "E" and a combining accent; the front is the base letter, which
            // then folds to "e".
            const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
            QChar base = decomposed.isEmpty() ? QChar(c) : decomposed.front();
            fold[c] = base.toCaseFolded().unicode();
        }
        return fold;
    }();
    return table;
}

// Each folded character of `name` to `add`: Latin-1 from the table, anything
// else decomposed, marks dropped, folded.
template <typename Add> void foldEach(QStringView name, const Add &add)
{
    const std::array<char16_t, 256> &fold = latinFold();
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
}

} // namespace

namespace PersonName {

// Digits and letters without case set neither flag, so text made only of them is not single().
Case caseOf(QStringView text)
{
    Case found;
    for (const QChar c : text) {
        found.lower = found.lower || c.isLower();
        found.upper = found.upper || c.isUpper();
    }
    return found;
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// The result is never longer than the trimmed field. `tidied` is only ever set, not cleared, so
// the caller initialises it.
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
            // The LF of a CR LF pair is not counted: "Ana\r\nRuiz" has a run of 1 and becomes "Ana
            // Ruiz" without setting `tidied`, while two spaces make 2 and set it.
            if (!(u == u'\n' && i > 0 && in[i - 1] == u'\r'))
                ++run;
            if (u != u' ' && !isLineBreak(c))
                odd = true;
            continue;
        }
        // Trimmed text ends in a non-blank, so each run is judged here before the text runs out.
        if (tidied && (run > 1 || odd))
            *tidied = true;
        run = 0;
        odd = false;
        *write++ = c;
    }
    return write - out;
}

QString tidy(QStringView field, bool *tidied)
{
    QString text(field.size(), Qt::Uninitialized);
    text.truncate(appendTidy(text.data(), field, tidied));
    return text;
}

// No blank but the space, and never two in a row.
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
        // A lone line break fails here too, although appendTidy() replaces it without reporting
        // it.
        if (u < 0x80 ? (u >= 0x09 && u <= 0x0D) : c.isSpace())
            return false;
    }
    return true;
}

// Words are split at blanks alone, so a dash standing by itself counts as one: "Ana - Ruiz" has
// three. `multiWord` is left untouched when the length or a character rules the text out.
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

bool nameShaped(QStringView text)
{
    // Text in one case passes whatever its words are, and text with no words at all passes at the
    // end.
    if (caseOf(text).single())
        return true;
    const QList<QStringView> words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        // A particle is excused only after the first word: "de la Rosa" fails, "Ana de la Rosa"
        // passes.
        if (i > 0 && isParticle(words.at(i)))
            continue;
        if (!words.at(i).front().isUpper())
            return false;
    }
    return true;
}

QString fixCapitals(QStringView name)
{
    // A name in mixed case comes back with its spacing intact; below, runs of spaces collapse as
    // the words are rejoined.
    if (!caseOf(name).single())
        return name.toString();
    const QList<QStringView> words = name.split(u' ', Qt::SkipEmptyParts);
    QStringList fixed;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QStringView word = words.at(i);
        fixed << (i > 0 && isParticle(word) ? word.toString().toLower() : capitalised(word));
    }
    return fixed.join(u' ');
}

QString comparable(QStringView name)
{
    QString text;
    text.reserve(name.size());
    foldEach(name, [&text](char16_t c) { text += QChar(c); });
    return text;
}

QString comparableName(QStringView name)
{
    return comparable(tidy(name));
}

// Names that compare equal hash equal from the same starting `hash`, but equal hashes do not prove
// equal names, so confirm a hit with sameComparable(). The product wraps at 64 bits.
quint64 comparableHash(QStringView name, quint64 hash)
{
    foldEach(name, [&hash](char16_t c) {
        hash ^= c;
        hash *= 1099511628211ULL;
    });
    return hash;
}

bool sameComparable(QStringView a, QStringView b)
{
    // Each Latin-1 character folds to exactly one unit, so equal sizes can be compared by
    // position. Other text may shrink or grow: "é" typed as "e" plus a combining accent is two
    // characters but folds to one, and needs the full comparison.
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

namespace {

// Words that name a device or an account rather than a person, as meeting
// reports show those who joined without their name; folded as latinFold().
bool isDeviceWord(QStringView word)
{
    // Entries must be unaccented lower-case ASCII of 2 to 8 letters, matching the size check and
    // the `folded` buffer; one outside those limits could not match.
    static constexpr std::array<std::string_view, 21> words{
        "iphone", "ipad",     "android", "galaxy",   "samsung", "huawei", "xiaomi",
        "redmi",  "motorola", "pc",      "laptop",   "macbook", "tablet", "celular",
        "movil",  "telefono", "usuario", "invitado", "guest",   "user",   "desktop",
    };
    // Checked on every name of a list: no allocation.
    if (word.size() < 2 || word.size() > 8)
        return false;
    const std::array<char16_t, 256> &fold = latinFold();
    char folded[8];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c >= 0x100 || fold[c] == 0 || fold[c] >= 0x80)
            return false;
        folded[i] = char(fold[c]);
    }
    const std::string_view found(folded, size_t(word.size()));
    return std::find(words.cbegin(), words.cend(), found) != words.cend();
}

} // namespace

bool needsLook(QStringView name)
{
    // withoutTail() returns its argument unchanged when it removes nothing, so a different size
    // means a tail was found.
    if (withoutTail(name).size() != name.size())
        return true;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        // The extra blank past the end closes a last word, so "Usuario" alone is still checked.
        const QChar c = i < name.size() ? name[i] : QChar(u' ');
        if (c.isDigit() || c == u'@')
            return true;
        if (c.isLetter()) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            if (isDeviceWord(name.sliced(start, i - start)))
                return true;
            start = -1;
        }
    }
    return false;
}

QStringView withoutTail(QStringView name)
{
    const QStringView trimmed = name.trimmed();
    if (!trimmed.endsWith(u')'))
        return name;
    int depth = 0;
    // Scanning back from the last parenthesis finds its partner even when nested: in "Ana (x (y))"
    // the depth goes 1, 2, 1, 0 and "Ana" is kept. Only the last group goes, so "Ana (A) (B)"
    // gives "Ana (A)"; without a partner the name is returned whole.
    for (qsizetype i = trimmed.size() - 1; i >= 0; --i) {
        if (trimmed[i] == u')') {
            ++depth;
        } else if (trimmed[i] == u'(' && --depth == 0) {
            const QStringView kept = trimmed.first(i).trimmed();
            return kept.isEmpty() ? name : kept;
        }
    }
    return name;
}

bool severalWords(QStringView name)
{
    // Once the ends are trimmed, a remaining blank must have a word on both sides.
    const QStringView trimmed = name.trimmed();
    for (const QChar c : trimmed) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace PersonName
