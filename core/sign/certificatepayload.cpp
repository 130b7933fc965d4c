#include "certificatepayload.h"

#include "base45.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <optional>

namespace {

const QDate epoch(2000, 1, 1);
// The smallest record: the header and four empty fields.
constexpr int headerSize = 1 + InstitutionKey::keyIdSize + 2;

void appendField(QByteArray &out, const QByteArray &utf8)
{
    out += char(utf8.size());
    out += utf8;
}

// Reads one length-prefixed field; nothing when it runs past the end or is
// not UTF-8.
std::optional<QString> takeField(QByteArrayView bytes, qsizetype &at)
{
    if (at >= bytes.size())
        return std::nullopt;
    const qsizetype length = quint8(bytes[at++]);
    if (at + length > bytes.size())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes.sliced(at, length));
    if (decoder.hasError())
        return std::nullopt;
    at += length;
    return text;
}

// The record's text from a QR code or a paste: after the address's "#"
// percent escapes are undone, since that is how the address carries blanks.
QByteArray recordText(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    const qsizetype hash = trimmed.lastIndexOf(u'#');
    if (hash < 0)
        return trimmed.toLatin1();
    return QByteArray::fromPercentEncoding(trimmed.mid(hash + 1).toLatin1());
}

} // namespace

QByteArray CertificatePayload::body(const CertificateFields &fields, QByteArrayView keyId)
{
    if (keyId.size() != InstitutionKey::keyIdSize || !fields.issued.isValid())
        return {};
    const qint64 days = epoch.daysTo(fields.issued);
    if (days < 0 || days > 0xFFFF)
        return {};
    // One spelling per name: "é" typed as one character or as "e" and an
    // accent would otherwise sign as different bytes.
    const QByteArray texts[] = {
        fields.folio.normalized(QString::NormalizationForm_C).toUtf8(),
        fields.institution.normalized(QString::NormalizationForm_C).toUtf8(),
        fields.course.normalized(QString::NormalizationForm_C).toUtf8(),
        fields.name.normalized(QString::NormalizationForm_C).toUtf8(),
    };
    QByteArray out;
    out += version;
    out += keyId;
    out += char(days >> 8);
    out += char(days & 0xFF);
    for (const QByteArray &text : texts) {
        if (text.size() > maxFieldBytes)
            return {};
        appendField(out, text);
    }
    return out;
}

QByteArray CertificatePayload::sign(const CertificateFields &fields, const InstitutionKey &key)
{
    const QByteArray record = body(fields, key.keyId());
    if (record.isEmpty())
        return {};
    const QByteArray signature = key.sign(domain.toByteArray() + record);
    return signature.isEmpty() ? QByteArray() : record + signature;
}

QString CertificatePayload::text(QByteArrayView record, const QString &url)
{
    const QString payload = textPrefix + QString::fromLatin1(Base45::encode(record));
    if (url.isEmpty())
        return payload;
    QString escaped = payload;
    escaped.replace(u'%', QLatin1String("%25")).replace(u' ', QLatin1String("%20"));
    return url + u'#' + escaped;
}

CertificatePayload::Verification CertificatePayload::verify(QStringView text,
                                                            const QList<InstitutionKey> &keys)
{
    Verification result;
    const QByteArray payload = recordText(text);
    if (!payload.startsWith(QByteArrayView(textPrefix.data(), textPrefix.size())))
        return result;
    const std::optional<QByteArray> decoded = Base45::decode(payload.mid(textPrefix.size()));
    if (!decoded || decoded->size() < headerSize + 4 + InstitutionKey::signatureSize ||
        decoded->at(0) != version)
        return result;
    const QByteArrayView bytes(*decoded);
    qsizetype at = 1;
    result.keyId = bytes.sliced(at, InstitutionKey::keyIdSize).toByteArray();
    at += InstitutionKey::keyIdSize;
    const int days = quint8(bytes[at]) << 8 | quint8(bytes[at + 1]);
    at += 2;
    CertificateFields fields;
    fields.issued = epoch.addDays(days);
    for (QString *field : {&fields.folio, &fields.institution, &fields.course, &fields.name}) {
        const std::optional<QString> value = takeField(bytes, at);
        if (!value)
            return result;
        *field = *value;
    }
    if (bytes.size() - at != InstitutionKey::signatureSize)
        return result;
    result.fields = fields;
    result.signature = bytes.sliced(at).toByteArray();

    const QByteArray message = domain.toByteArray() + bytes.first(at).toByteArray();
    result.status = Status::UnknownKey;
    for (const InstitutionKey &key : keys) {
        if (key.keyId() != result.keyId)
            continue;
        if (key.verify(message, result.signature)) {
            result.status = Status::Valid;
            return result;
        }
        result.status = Status::BadSignature;
    }
    return result;
}

QString CertificatePayload::shortCode(QByteArrayView signature)
{
    static const char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    const QByteArray digest = QCryptographicHash::hash(signature, QCryptographicHash::Sha256);
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | quint8(digest[i]);
    QString code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0)
            code += u'-';
        code += QLatin1Char(alphabet[(bits >> (59 - 5 * i)) & 31]);
    }
    return code;
}
