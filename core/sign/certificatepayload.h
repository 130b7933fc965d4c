#ifndef CERTIFICATEPAYLOAD_H
#define CERTIFICATEPAYLOAD_H

#include "institutionkey.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// What a signed certificate code vouches for.
struct CertificateFields
{
    QDate issued;
    QString folio;
    QString institution;
    QString course;
    QString name;
};

// The signed record a certificate's QR code carries, and its check. The
// byte layout is a public interface that other verifiers read; it is set out
// in docs/verification.md, which must change with it.
namespace CertificatePayload {

enum class Status {
    Valid,
    BadSignature, // the bytes were changed, or signed by another key with a forged id
    UnknownKey,   // no key given has the record's key id
    Damaged,      // not a record of ours: bad base45, cut short, unknown version
};

struct Verification
{
    Status status = Status::Damaged;
    // As the record claims them; to be trusted only when status is Valid.
    CertificateFields fields;
    QByteArray keyId;
    QByteArray signature;
};

constexpr char version = 1;
// Signed before the record, so a signature over anything else this key may
// ever sign can never pass for a certificate's.
inline constexpr QByteArrayView domain("BREVANTO-CERT-V1\0", 17);
inline constexpr QLatin1StringView textPrefix("BRV1:");
constexpr int maxFieldBytes = 255;

// The record without its signature; empty when a field is longer than
// maxFieldBytes in UTF-8, the date is outside 2000-01-01 + 65535 days or the
// key id is not four bytes.
QByteArray body(const CertificateFields &fields, QByteArrayView keyId);
// The record with its signature; empty when body() is or the key cannot sign.
QByteArray sign(const CertificateFields &fields, const InstitutionKey &key);
// What the QR code holds: "BRV1:" and the record in base45, after `url` and
// "#" when there is one (with the blanks and percent signs of base45
// escaped, so a browser hands the page the same characters).
QString text(QByteArrayView record, const QString &url = QString());

// Reads a QR code's text or a pasted one, with or without the address and
// "#" before it, and checks it against `keys`.
Verification verify(QStringView text, const QList<InstitutionKey> &keys);

// "XXXX-XXXX-XXXX": the first 60 bits of SHA-256 of the signature in
// Crockford's base32, short enough to read out on the phone.
QString shortCode(QByteArrayView signature);

} // namespace CertificatePayload

#endif // CERTIFICATEPAYLOAD_H
