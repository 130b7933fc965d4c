#include "certificatescan.h"

#include "certificatepayload.h"
#include "qrcode.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <functional>
#include <optional>

namespace {

bool isPdf(QFile &file)
{
    return file.peek(5) == "%PDF-";
}

// The unsigned integer at `at`, after blanks.
std::optional<qint64> numberAt(QByteArrayView bytes, qsizetype at)
{
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    qint64 value = 0;
    const qsizetype start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 18)
        value = value * 10 + (bytes[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

// A stream's /Length: a number in its dictionary, or an object "N 0 R"
// holding the number, as libharu writes it.
std::optional<qint64> streamLength(QByteArrayView pdf, QByteArrayView dictionary)
{
    const qsizetype key = dictionary.indexOf("/Length");
    if (key < 0)
        return std::nullopt;
    const qsizetype at = key + 7;
    const std::optional<qint64> number = numberAt(dictionary, at);
    if (!number)
        return std::nullopt;
    const QByteArrayView rest = dictionary.sliced(at).trimmed();
    const QByteArray digits = QByteArray::number(*number);
    const QByteArrayView afterNumber = rest.sliced(digits.size()).trimmed();
    if (!afterNumber.startsWith("0 R"))
        return number;
    for (const char *before : {"\n", "\r", " "}) {
        const QByteArray object = before + digits + " 0 obj";
        const qsizetype found = pdf.indexOf(object);
        if (found >= 0)
            return numberAt(pdf, found + object.size());
    }
    return std::nullopt;
}

// Calls `each` with every JPEG stream of the PDF in file order, until it
// returns false.
void forEachJpeg(QByteArrayView pdf, const std::function<bool(QByteArrayView)> &each)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype filter = pdf.indexOf("/DCTDecode", from);
        if (filter < 0)
            return;
        const qsizetype open = pdf.lastIndexOf("obj", filter);
        const qsizetype keyword = pdf.indexOf("stream", filter);
        if (keyword < 0)
            return;
        from = keyword + 6;
        qsizetype data = from;
        if (data < pdf.size() && pdf[data] == '\r')
            ++data;
        if (data < pdf.size() && pdf[data] == '\n')
            ++data;
        const qsizetype start = open < 0 ? filter : open;
        const QByteArrayView dictionary = pdf.sliced(start, keyword - start);
        std::optional<qint64> length = streamLength(pdf, dictionary);
        if (!length || *length <= 0 || data + *length > pdf.size()) {
            // No usable length: the JPEG ends at its last end marker before
            // "endstream".
            const qsizetype end = pdf.indexOf("endstream", data);
            const qsizetype marker =
                end < 0 ? -1 : pdf.first(end).lastIndexOf(QByteArrayView("\xFF\xD9", 2));
            if (marker < data)
                continue;
            length = marker + 2 - data;
        }
        from = data + *length;
        if (!each(pdf.sliced(data, *length)))
            return;
    }
}

bool isCertificateCode(const QString &text)
{
    return text.contains(CertificatePayload::textPrefix);
}

void collect(const QImage &image, int index, QList<CertificateScan::Code> &found)
{
    const qsizetype before = found.size();
    for (const QString &text : QrCode::read(image)) {
        if (isCertificateCode(text))
            found.append({index, text});
    }
    if (found.size() == before)
        found.append({index, QString()});
}

} // namespace

QList<CertificateScan::Code> CertificateScan::codes(const QString &path, Error *error)
{
    *error = Error::None;
    QList<Code> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = Error::Unreadable;
        return found;
    }
    if (!isPdf(file)) {
        QImageReader reader(&file);
        const QImage image = reader.read();
        if (image.isNull()) {
            *error = Error::NotAPicture;
            return found;
        }
        collect(image, 0, found);
        return found;
    }
    const qint64 size = file.size();
    const uchar *mapped = file.map(0, size);
    if (!mapped) {
        *error = Error::Unreadable;
        return found;
    }
    const QByteArrayView pdf(reinterpret_cast<const char *>(mapped), qsizetype(size));
    int images = 0;
    forEachJpeg(pdf, [&](QByteArrayView jpeg) {
        ++images;
        collect(QImage::fromData(jpeg, "JPEG"), images, found);
        return true;
    });
    if (images == 0)
        *error = Error::NotAPicture;
    return found;
}
