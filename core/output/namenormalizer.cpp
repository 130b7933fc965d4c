#include "namenormalizer.h"

namespace {

struct Replacement
{
    char16_t from;
    char16_t to;
};

constexpr Replacement replacements[] = {
    {u'á', u'a'}, {u'Á', u'A'}, {u'é', u'e'}, {u'É', u'E'}, {u'í', u'i'}, {u'Í', u'I'},
    {u'ó', u'o'}, {u'Ó', u'O'}, {u'ú', u'u'}, {u'Ú', u'U'}, {u'à', u'a'}, {u'è', u'e'},
    {u'ì', u'i'}, {u'ò', u'o'}, {u'ù', u'u'}, {u'ä', u'a'}, {u'ë', u'e'}, {u'ï', u'i'},
    {u'ö', u'o'}, {u'ü', u'u'}, {u'ñ', u'n'}, {u'Ñ', u'N'}, {u' ', u'_'},
};

constexpr int maxFileNameBytes = 255;

// What Windows refuses in a file name (and what NTFS reads as a stream or a
// wildcard), plus the controls: refused everywhere so the certificates can be
// copied to any folder or stick.
bool isUnsafeInFileName(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (u) {
    case u'/':
    case u'\\':
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return false;
    }
}

// Marks that only steer the direction of the text around them: in a file
// name they make "Certificado_gpj.exe.pdf" of a name ending in U+202E "fdp.exe".
bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

int utf8Length(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    // Also an unpaired surrogate, which the encoder writes as U+FFFD.
    return 3;
}

// The longest prefix of `text` that fits `budget` UTF-8 bytes without
// splitting a surrogate pair.
QString cutToUtf8Bytes(const QString &text, int budget)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int bytes = pair ? 4 : utf8Length(text.at(i));
        if (used + bytes > budget)
            break;
        used += bytes;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

} // namespace

QString normalizeName(const QString &name)
{
    QString result = name;
    for (const Replacement &r : replacements)
        result.replace(QChar(r.from), QChar(r.to), Qt::CaseSensitive);
    return result;
}

QString certificateFilePart(const QString &name)
{
    QString part = normalizeName(name);
    part.removeIf(isDirectionControl);
    for (QChar &c : part) {
        if (isUnsafeInFileName(c))
            c = u'_';
    }
    return part;
}

QString certificateFileName(const QString &filePart, int copy)
{
    const QString prefix = QStringLiteral("Certificado_");
    const QString suffix =
        (copy > 1 ? QStringLiteral("_%1").arg(copy) : QString()) + QStringLiteral(".jpg");
    const int budget = maxFileNameBytes - int(prefix.size()) - int(suffix.size());
    return prefix + cutToUtf8Bytes(filePart, budget) + suffix;
}
