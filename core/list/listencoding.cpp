#include "listencoding.h"

#include "largepages.h"
#include "sha256.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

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

enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

struct Detected
{
    Encoding encoding = Encoding::Utf8;
    // The byte-order mark's length, 0 without one.
    qsizetype mark = 0;
};

// What the start of the bytes says: a mark, or UTF-16 without one. Utf8
// otherwise, not yet told from Windows-1252.
Detected fromHead(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {Encoding::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {Encoding::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {Encoding::Utf16BE, 2};
    switch (utf16WithoutMark(bytes)) {
    case 1:
        return {Encoding::Utf16LE, 0};
    case 2:
        return {Encoding::Utf16BE, 0};
    default:
        return {};
    }
}

// No valid sequence at all, and stray bytes.
bool isWindows1252(const Utf8Scan &scan)
{
    return scan.invalid && !scan.multiByte;
}

Detected detect(QByteArrayView bytes)
{
    Detected detected = fromHead(bytes);
    if (detected.encoding == Encoding::Utf8 && detected.mark == 0 && isWindows1252(scanUtf8(bytes)))
        detected.encoding = Encoding::Windows1252;
    return detected;
}

QString decodeWith(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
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

} // namespace

namespace ListEncoding {

QString decode(const QByteArray &bytes)
{
    const Detected detected = detect(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(detected.mark);
    switch (detected.encoding) {
    case Encoding::Utf16LE:
        return decodeWith(QStringDecoder::Utf16LE, body);
    case Encoding::Utf16BE:
        return decodeWith(QStringDecoder::Utf16BE, body);
    case Encoding::Windows1252:
        return fromWindows1252(body);
    case Encoding::Utf8:
        break;
    }
    return decodeWith(QStringDecoder::Utf8, body);
}

QString name(const QByteArray &bytes)
{
    const Detected detected = detect(bytes);
    switch (detected.encoding) {
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Encoding::Windows1252:
        return QStringLiteral("Windows-1252");
    case Encoding::Utf8:
        break;
    }
    return detected.mark > 0 ? QStringLiteral("UTF-8 BOM") : QStringLiteral("UTF-8");
}

QString readText(QFile &file, std::atomic<qint64> *bytesRead, Sha256::Stream *hash,
                 QString *encoding)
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
            if (hash)
                hash->add(part.constData() + held, got);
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
    const Detected start = fromHead(head);
    const bool utf8Mark = start.encoding == Encoding::Utf8 && start.mark > 0;
    if (start.encoding != Encoding::Utf8) {
        part.truncate(held);
        if (more) {
            part += file.readAll();
            if (hash)
                hash->add(part.constData() + held, part.size() - held);
            if (bytesRead)
                bytesRead->store(part.size(), std::memory_order_relaxed);
        }
        if (encoding)
            *encoding = name(part);
        return decode(part);
    }

    const qint64 size = file.size();
    // No more characters than bytes, with room for what the decoder asks.
    QString text(qMax<qsizetype>(size, held) + 64, Qt::Uninitialized);
    LargePages::prefer(text.constData(), text.size() * qsizetype(sizeof(QChar)));
    qsizetype length = 0;
    const auto room = [&text, &length](qsizetype needed) {
        if (length + needed > text.size())
            text.resize(qMax(length + needed, text.size() + text.size() / 2));
    };
    Utf8Scan scan;
    qsizetype from = start.mark;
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
    const bool windows1252 = isWindows1252(scan);
    if (encoding)
        *encoding = windows1252 ? QStringLiteral("Windows-1252")
                    : utf8Mark  ? QStringLiteral("UTF-8 BOM")
                                : QStringLiteral("UTF-8");
    if (windows1252) {
        // Windows-1252 after all: read again, the bytes already hashed.
        hash = nullptr;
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

} // namespace ListEncoding
