/*
 * Reads a ZIP archive held in memory and unpacks single entries through zlib. open() must come
 * first: it searches from the end of the bytes for the end record, follows it to the central
 * directory and fills a hash of entries plus a list of names in directory order. read() then looks
 * up one entry, goes to its local header to find where the data begins, and copies or inflates it
 * under the caller's limit.
 */
#include "zipreader.h"

#include <zlib.h>

namespace {

// Numbers in a ZIP are little-endian: the bytes 34 12 read as 0x1234. These helpers check no
// bounds, so the caller must know that the whole number lies inside b.
quint16 u16(const QByteArray &b, qint64 at)
{
    return quint16(uchar(b.at(at))) | quint16(uchar(b.at(at + 1))) << 8;
}

quint32 u32(const QByteArray &b, qint64 at)
{
    // The upper half is widened before the shift: as a plain int, 0x8000 << 16 would overflow.
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

quint64 u64(const QByteArray &b, qint64 at)
{
    return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32;
}

// Written as u32() returns them: the bytes 50 4B 03 04 in the archive give 0x04034b50.
constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 end64Signature = 0x06064b50;
constexpr quint32 locator64Signature = 0x07064b50;

} // namespace

ZipReader::Error ZipReader::open(QByteArray bytes)
{
    m_bytes = std::move(bytes);
    m_entries.clear();
    m_order.clear();
    const qint64 size = m_bytes.size();
    if (size < 22)
        return Error::NotZip;
    // The end record sits in the last 64 KiB and 22 bytes (its comment).
    qint64 end = -1;
    // Going backwards, the signature nearest the end of the file wins.
    for (qint64 at = size - 22; at >= qMax<qint64>(0, size - 22 - 65535); --at) {
        if (u32(m_bytes, at) == endSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Error::NotZip;
    quint64 count = u16(m_bytes, end + 10);
    quint64 directorySize = u32(m_bytes, end + 12);
    quint64 directory = u32(m_bytes, end + 16);
    // The ZIP64 locator is 20 bytes long, stands right before the end record and holds the offset
    // of the ZIP64 end record. The 64-bit values found there replace all three read above, whose
    // fields are too narrow for very large archives.
    if (end >= 20 && u32(m_bytes, end - 20) == locator64Signature) {
        const quint64 end64 = u64(m_bytes, end - 20 + 8);
        if (end64 + 56 > quint64(size) || u32(m_bytes, qint64(end64)) != end64Signature)
            return Error::Damaged;
        count = u64(m_bytes, qint64(end64) + 32);
        directorySize = u64(m_bytes, qint64(end64) + 40);
        directory = u64(m_bytes, qint64(end64) + 48);
    }
    // A directory record takes at least 46 bytes, so 100 bytes of directory hold no more than 2
    // entries; a larger count is refused before the loop.
    if (directory + directorySize > quint64(size) || count > directorySize / 46)
        return Error::Damaged;

    qint64 at = qint64(directory);
    for (quint64 i = 0; i < count; ++i) {
        if (at + 46 > size || u32(m_bytes, at) != centralSignature)
            return Error::Damaged;
        Entry e;
        e.flags = u16(m_bytes, at + 8);
        e.method = u16(m_bytes, at + 10);
        e.compressed = u32(m_bytes, at + 20);
        e.size = u32(m_bytes, at + 24);
        const qint64 nameLength = u16(m_bytes, at + 28);
        const qint64 extraLength = u16(m_bytes, at + 30);
        const qint64 commentLength = u16(m_bytes, at + 32);
        e.localHeader = u32(m_bytes, at + 42);
        if (at + 46 + nameLength + extraLength + commentLength > size)
            return Error::Damaged;
        const QString name = QString::fromUtf8(m_bytes.mid(at + 46, nameLength));
        // ZIP64: the fields that overflowed, in their order, in the extra field.
        qint64 extra = at + 46 + nameLength;
        const qint64 extraEnd = extra + extraLength;
        while (extra + 4 <= extraEnd) {
            const quint16 id = u16(m_bytes, extra);
            const qint64 length = u16(m_bytes, extra + 2);
            qint64 field = extra + 4;
            // field moves on only past a value that was taken: if compressed alone is 0xffffffff,
            // its 64-bit value comes first in the block.
            if (id == 0x0001) {
                if (e.size == 0xffffffff && field + 8 <= extraEnd) {
                    e.size = u64(m_bytes, field);
                    field += 8;
                }
                if (e.compressed == 0xffffffff && field + 8 <= extraEnd) {
                    e.compressed = u64(m_bytes, field);
                    field += 8;
                }
                if (e.localHeader == 0xffffffff && field + 8 <= extraEnd)
                    e.localHeader = u64(m_bytes, field);
            }
            extra += 4 + length;
        }
        // A repeated name keeps its first place in the order, while the later record replaces the
        // entry that read() will use.
        if (!m_entries.contains(name))
            m_order << name;
        m_entries.insert(name, e);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return Error::None;
}

ZipReader::Error ZipReader::read(const QString &name, QByteArray &out, qint64 limit) const
{
    out.clear();
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend())
        return Error::Missing;
    const Entry &e = *it;
    if (e.flags & 0x1)
        return Error::Encrypted;
    const qint64 size = m_bytes.size();
    const qint64 local = qint64(e.localHeader);
    if (local < 0 || local + 30 > size || u32(m_bytes, local) != localSignature)
        return Error::Damaged;
    // The local header has its own name and extra lengths, which can differ from the directory's.
    // With local at 100 and lengths of 8 and 20, the data begins at 158.
    const qint64 data = local + 30 + u16(m_bytes, local + 26) + u16(m_bytes, local + 28);
    if (e.compressed > quint64(size) || data + qint64(e.compressed) > size)
        return Error::Damaged;
    if (e.method == 0) {
        if (qint64(e.compressed) > limit)
            return Error::TooLarge;
        out = m_bytes.mid(data, qint64(e.compressed));
        return Error::None;
    }
    if (e.method != 8)
        return Error::Damaged;

    z_stream z = {};
    // Negative window bits make zlib expect raw deflate data, without the zlib header and
    // checksum, which is how ZIP entries hold it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return Error::Damaged;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_bytes.constData() + data));
    z.avail_in = uInt(qMin<quint64>(e.compressed, 0x7fffffff));
    // Grown as it fills, so a claimed size costs nothing until it is real.
    out.resize(qMin<qint64>(qMax<qint64>(qint64(e.size), 4096), qMin<qint64>(limit, 1 << 24)));
    qint64 written = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (written == out.size()) {
            if (written >= limit) {
                inflateEnd(&z);
                out.clear();
                return Error::TooLarge;
            }
            // Doubles, but stops at the limit: with a limit of 10000 the sizes go 4096, 8192,
            // 10000.
            out.resize(qMin<qint64>(limit, written * 2));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        z.avail_out = uInt(qMin<qint64>(out.size() - written, 0x7fffffff));
        status = inflate(&z, Z_NO_FLUSH);
        written = out.size() - qint64(z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_out > 0)
            break; // input ended early
        // Here the output was full, not the input short, so the loop goes on and grows out.
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&z);
    // Only a stream that reached its own end marker counts; partial output is dropped.
    if (status != Z_STREAM_END) {
        out.clear();
        return Error::Damaged;
    }
    out.resize(written);
    return Error::None;
}
