#ifndef MAILHEADERS_H
#define MAILHEADERS_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Header values as RFC 5322 and RFC 2047 want them. Every function takes the
// text as the user or the list wrote it; line breaks and other controls
// become blanks first, so nothing a value holds can start a new header.
namespace MailHeaders {

// Controls (CR, LF, tab, NEL, line and paragraph separators...) as single
// blanks, outer blanks trimmed.
QString flattened(const QString &text);
// Plain ASCII stays as it is; anything else becomes UTF-8 encoded words of
// at most 75 characters, folded onto continuation lines.
QByteArray unstructured(const QString &text);
// `"Name" <address>`, the name quoted, or encoded words when it is not
// ASCII; just the address when there is no name.
QByteArray mailbox(const QString &name, const QString &address);
// An address SMTP can carry as it is: printable ASCII, one @, no blanks,
// brackets, quotes or separators that would break the envelope.
bool isSafeAddress(const QString &address);
// How an address can travel: `form` gets it with its domain in ASCII (IDNA)
// form, as every server takes it. A part before the @ that is not ASCII
// needs a server that offers SMTPUTF8.
enum class AddressForm { Ascii, NeedsUtf8, Unusable };
AddressForm envelopeAddress(const QString &address, QString *form);
// "Tue, 15 Dec 2026 14:53:01 +0000".
QByteArray date(const QDateTime &when);
// "<random.time@domain>", unique for every call.
QByteArray messageId(const QString &fromAddress);
// Content-Disposition of an attachment: a quoted ASCII file name, and the
// UTF-8 one per RFC 2231 when it is not ASCII.
QByteArray attachmentDisposition(const QString &fileName);

} // namespace MailHeaders

#endif // MAILHEADERS_H
