/*
 * Turns free text, addresses, dates and file names into mail header values. Text first passes
 * through flattened(), which takes out line breaks and control characters, and then goes out as
 * plain ASCII where it can, else as encoded words or percent-encoded UTF-8. Addresses take another
 * path: envelopeAddress() converts the domain to ASCII and leaves the last check to
 * isSafeAddress(), which messageId() consults as well.
 */
#include "mailheaders.h"

#include <QLocale>
#include <QUrl>
#include <QUuid>

#include <atomic>

namespace {

bool isPrintableAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// Encoded words of at most 75 characters: 45 bytes of UTF-8 make 60 of
// base64, plus the 12 of "=?UTF-8?B?" and "?=". Characters are never split.
QList<QByteArray> encodedWords(const QString &text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    auto close = [&] {
        if (!chunk.isEmpty())
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, since half of one has no valid UTF-8 form.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, width).toUtf8();
        i += width - 1;
        // A 4-byte character after 43 bytes would make 47, so the word is closed first and the
        // character opens the next one.
        if (chunk.size() + bytes.size() > 45)
            close();
        chunk += bytes;
    }
    close();
    return words;
}

} // namespace

namespace MailHeaders {

// A line break left in a value could start a new header line: "Hi\r\nBcc: x" becomes "Hi Bcc: x".
// simplified() then trims the ends and joins runs of spaces, the new ones included.
QString flattened(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return out.simplified();
}

QByteArray unstructured(const QString &text)
{
    const QString plain = flattened(text);
    // "=?" in plain text would be read as the start of an encoded word.
    if (isPrintableAscii(plain) && !plain.contains(QLatin1String("=?")) && plain.size() <= 900)
        return plain.toLatin1();
    // The line break and space fold the header. Readers drop white space between neighbouring
    // encoded words, so the text joins up again without gaps.
    return encodedWords(plain).join("\r\n ");
}

// Only the name is cleaned and encoded; the address goes between the angle brackets as it was
// given.
QByteArray mailbox(const QString &name, const QString &address)
{
    const QString plain = flattened(name);
    const QByteArray angle = '<' + address.toUtf8() + '>';
    if (plain.isEmpty())
        return angle;
    QByteArray phrase;
    if (isPrintableAscii(plain) && !plain.contains(QLatin1String("=?"))) {
        QByteArray quoted = plain.toLatin1();
        // Backslashes go first; the other way round, those added before the quotes would be
        // doubled too.
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        phrase = '"' + quoted + '"';
    } else {
        // Encoded words are not recognised inside a quoted string, so this phrase stands without
        // quotes.
        phrase = encodedWords(plain).join("\r\n ");
    }
    return phrase + ' ' + angle;
}

// Stricter than the mail standards: quoted local parts, bracketed IP domains and non-ASCII
// characters are refused.
bool isSafeAddress(const QString &address)
{
    if (address.size() > 254 || address.count(u'@') != 1)
        return false;
    const qsizetype at = address.indexOf(u'@');
    if (at == 0 || at == address.size() - 1)
        return false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f)
            return false;
        if (QStringView(u"<>()[]\\,;:\"").contains(c))
            return false;
    }
    return true;
}

AddressForm envelopeAddress(const QString &address, QString *form)
{
    const QString a = address.trimmed();
    const qsizetype at = a.lastIndexOf(u'@');
    if (at <= 0 || at == a.size() - 1)
        return AddressForm::Unusable;
    const QString local = a.left(at);
    const QString domain = QString::fromLatin1(QUrl::toAce(a.mid(at + 1)));
    if (domain.isEmpty())
        return AddressForm::Unusable;
    bool ascii = true;
    // A copy for the check alone: with each non-ASCII unit turned into x, isSafeAddress() can
    // judge the rest, while form gets the real local part.
    QString stand = local;
    for (QChar &c : stand) {
        const char16_t u = c.unicode();
        // Controls and separators of any script could break the envelope
        // or a header line as ASCII ones would.
        if (u >= 0x7f && (u < 0xa0 || c.isSpace() || c.category() == QChar::Other_Format))
            return AddressForm::Unusable;
        if (u >= 0x7f) {
            ascii = false;
            c = u'x';
        }
    }
    if (!isSafeAddress(stand + u'@' + domain))
        return AddressForm::Unusable;
    if (form)
        *form = local + u'@' + domain;
    return ascii ? AddressForm::Ascii : AddressForm::NeedsUtf8;
}

QByteArray date(const QDateTime &when)
{
    // Day and month names are English in mail, whatever the user's language.
    const QDateTime local = when.toOffsetFromUtc(when.offsetFromUtc());
    const int offset = local.offsetFromUtc() / 60;
    // The sign is written apart from the digits, as -30 minutes divided by 60 gives 0 and would
    // lose it. An offset of -210 minutes becomes "-0330".
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QChar(offset < 0 ? u'-' : u'+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone)
        .toLatin1();
}

QByteArray messageId(const QString &fromAddress)
{
    static std::atomic<quint64> counter{0};
    const QString domain = fromAddress.mid(fromAddress.indexOf(u'@') + 1);
    // An address that fails the check, such as one with a non-ASCII local part, gets a fixed name
    // under the reserved .invalid domain.
    const QByteArray right = isSafeAddress(fromAddress) ? domain.toLatin1() : "brevanto.invalid";
    return '<' + QUuid::createUuid().toByteArray(QUuid::Id128) + '.' +
           QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '.' +
           QByteArray::number(++counter) + '@' + right + '>';
}

QByteArray attachmentDisposition(const QString &fileName)
{
    const QString plain = flattened(fileName);
    QByteArray ascii;
    for (const QChar c : plain)
        ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\')
                     ? char(c.unicode())
                     : '_';
    const QByteArray plainName = "filename=\"" + ascii + '"';
    // Equal only if no character was replaced. "résumé.pdf" becomes "r_sum_.pdf" and so is sent in
    // both forms, as is a name with a quote or backslash.
    if (ascii == plain.toLatin1() && isPrintableAscii(plain))
        return "attachment; " + plainName;
    // The UTF-8 name first: readers that know RFC 2231 take it, older ones
    // still find the ASCII stand-in.
    return "attachment; filename*=UTF-8''" + plain.toUtf8().toPercentEncoding() + "; " + plainName;
}

} // namespace MailHeaders
