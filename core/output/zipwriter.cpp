/*
 * Builds a ZIP archive front to back: writeEntry() puts out a local header and the data of each
 * entry and collects its directory record in m_directory, and commit() appends that directory and
 * the closing records. The order is open(), then addFile() and addData() as often as needed, then
 * commit(); writable() turns away calls outside it. Sequential output goes through put(), which
 * advances m_offset, the position the directory refers to. fail() just reports an error, while
 * spoil() also cancels the file for good.
 */
#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

namespace {

// One mebibyte bounds the memory used per entry and sets how often the cancel check is asked.
constexpr qint64 chunkSize = 1 << 20;
// All ones in a classic field tell the reader to take the value from the ZIP64 record.
constexpr quint32 saturated32 = 0xFFFFFFFF;
constexpr quint16 saturated16 = 0xFFFF;
// Version 2.0 reads stored entries with UTF-8 names; 4.5 is the one that
// brings ZIP64. Info-ZIP unzip 6.0 knows both.
constexpr quint16 plainVersion = 20;
constexpr quint16 zip64Version = 45;
// Made on Unix, so the high half of the external attributes is the mode.
constexpr quint16 madeBy = (3 << 8) | zip64Version;
// Bit 11 of the entry flags marks the name as UTF-8.
constexpr quint16 utf8Names = 1 << 11;
constexpr quint16 zip64ExtraId = 0x0001;
// The Unix file type bits for a regular file, joined to the permissions in writeEntry().
constexpr quint32 regularFile = 0100000;

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// Little-endian fields appended one after the other.
class Record
{
public:
    Record &u16(quint16 value) { return append(qToLittleEndian(value)); }
    Record &u32(quint32 value) { return append(qToLittleEndian(value)); }
    Record &u64(quint64 value) { return append(qToLittleEndian(value)); }
    Record &bytes(const QByteArray &data)
    {
        m_data += data;
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    // Copies the value's memory as it is, so it must already be little-endian. The parameter type
    // of u16(), u32() or u64() fixes how many bytes go out, whatever type the caller passes.
    template <typename T> Record &append(T value)
    {
        m_data.append(reinterpret_cast<const char *>(&value), sizeof value);
        return *this;
    }

    QByteArray m_data;
};

// MS-DOS time and date, in local time as every unzip reads them; the format
// starts in 1980.
std::pair<quint16, quint16> dosTime(const QDateTime &when)
{
    QDateTime local = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    if (local.date().year() < 1980)
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    const QTime t = local.time();
    const QDate d = local.date();
    // Seconds are stored in steps of two, so an odd one is rounded down. 13:45:31 gives 26624 +
    // 1440 + 15 = 28079, and 5 March 2024 gives 22528 + 96 + 5 = 22629.
    return {quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2)),
            quint16(((d.year() - 1980) << 9) | (d.month() << 5) | d.day())};
}

quint32 unixMode(QFileDevice::Permissions permissions)
{
    // Qt's permission flags have other values than the Unix mode bits, so each is mapped by hand.
    // Owner read and write with group read gives 0640.
    const std::pair<QFileDevice::Permission, quint32> bits[] = {
        {QFileDevice::ReadOwner, 0400},  {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},   {QFileDevice::ReadGroup, 0040},
        {QFileDevice::WriteGroup, 0020}, {QFileDevice::ExeGroup, 0010},
        {QFileDevice::ReadOther, 0004},  {QFileDevice::WriteOther, 0002},
        {QFileDevice::ExeOther, 0001}};
    quint32 mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (permissions & permission)
            mode |= bit;
    }
    return mode;
}

} // namespace

ZipWriter::ZipWriter(const QString &fileName) : ZipWriter(fileName, Limits()) {}

ZipWriter::ZipWriter(const QString &fileName, Limits limits) : m_file(fileName), m_limits(limits) {}

// Without commit() the temporary file goes with m_file.
ZipWriter::~ZipWriter() = default;

bool ZipWriter::open()
{
    if (!m_file.open())
        return fail(Error::CreateFailed, QStringLiteral("%1: %2").arg(nativeName(m_file.fileName()),
                                                                      m_file.errorString()));
    m_open = true;
    return true;
}

// NotOpen is set before open() and after a successful commit(). A spoilt archive keeps the error
// that spoilt it.
bool ZipWriter::writable()
{
    if (!m_open && !m_spoilt)
        fail(Error::NotOpen, QString());
    return m_open && !m_spoilt;
}

bool ZipWriter::fail(Error error, const QString &words)
{
    m_errorKind = error;
    m_error = words;
    return false;
}

// Nothing resets m_spoilt, so the object cannot be used for another archive. The callers build the
// words before cancel() runs, while the device still holds its error.
bool ZipWriter::spoil(Error error, const QString &words)
{
    m_spoilt = true;
    m_open = false;
    m_file.cancel();
    return fail(error, words);
}

bool ZipWriter::put(const QByteArray &bytes, const QString &what)
{
    QFileDevice *device = m_file.device();
    // The offset moves only after a full write, so it stays equal to the bytes in the file.
    if (device->write(bytes) == bytes.size()) {
        m_offset += quint64(bytes.size());
        return true;
    }
    // A short write to a file sets no error of its own: the disk took part
    // of the data.
    if (device->error() == QFileDevice::NoError)
        return spoil(Error::EntryShortWrite, what);
    return spoil(Error::EntryWriteFailed,
                 QStringLiteral("%1: %2").arg(what, device->errorString()));
}

bool ZipWriter::writeEntry(const QString &entryName, QIODevice *source, qint64 size,
                           const QDateTime &modified, quint32 mode)
{
    const QByteArray name = entryName.toUtf8();
    const quint64 offset = m_offset;
    // Chosen before any data is read, because the form of the local header depends on it. A size
    // equal to the limit already counts as big: by default 4294967295 is the marker itself and
    // cannot stand for a size.
    const bool bigEntry = quint64(size) >= m_limits.bytes;
    const auto [time, date] = dosTime(modified);

    // The local header goes first with the checksum left open: it is known
    // once the data has been through, and then written into its place.
    Record local;
    local.u32(0x04034b50)
        .u16(bigEntry ? zip64Version : plainVersion)
        .u16(utf8Names)
        .u16(0) // stored
        .u16(time)
        .u16(date)
        .u32(0)
        .u32(bigEntry ? saturated32 : quint32(size))
        .u32(bigEntry ? saturated32 : quint32(size))
        .u16(quint16(name.size()))
        .u16(bigEntry ? 20 : 0)
        .bytes(name);
    // Two 2-byte fields and two 8-byte sizes make the 20 bytes announced in the header.
    if (bigEntry)
        local.u16(zip64ExtraId).u16(16).u64(quint64(size)).u64(quint64(size));
    if (!put(local.data(), entryName))
        return false;

    uLong crc = crc32(0, nullptr, 0);
    qint64 copied = 0;
    // A size of zero skips the loop and leaves the checksum at its starting value.
    while (copied < size) {
        if (m_cancelled && m_cancelled())
            return spoil(Error::Cancelled, QString());
        // A read may return less than asked and the loop carries on. An empty one before `size` is
        // reached means the source failed or shrank, and the header already promises more.
        const QByteArray chunk = source->read(std::min(chunkSize, size - copied));
        if (chunk.isEmpty())
            return spoil(Error::EntryReadFailed,
                         QStringLiteral("%1: %2").arg(entryName, source->errorString()));
        crc =
            crc32_z(crc, reinterpret_cast<const Bytef *>(chunk.constData()), size_t(chunk.size()));
        if (!put(chunk, entryName))
            return false;
        copied += chunk.size();
    }
    // A source that grew meanwhile would make the sizes lie.
    if (!source->atEnd())
        return spoil(Error::EntryReadFailed,
                     QStringLiteral("%1: %2").arg(entryName, QStringLiteral("size changed")));

    QFileDevice *device = m_file.device();
    const quint32 checksum = qToLittleEndian(quint32(crc));
    // The checksum field lies 14 bytes into the local header, after a 4-byte signature and five
    // 2-byte fields. The second seek goes back to the end, or the next entry would overwrite this
    // one's data; m_offset stays put because no bytes were added.
    if (!device->seek(qint64(offset) + 14) ||
        device->write(reinterpret_cast<const char *>(&checksum), 4) != 4 ||
        !device->seek(qint64(m_offset)))
        return spoil(Error::EntryWriteFailed,
                     QStringLiteral("%1: %2").arg(entryName, device->errorString()));

    // In the central directory only the fields that overflow move into the
    // ZIP64 extra field, in this order.
    const bool bigOffset = offset >= m_limits.bytes;
    // A small entry that starts beyond the limit has only its offset here: 8 bytes, announced as
    // 12 with the two header fields.
    Record extra;
    if (bigEntry)
        extra.u64(quint64(size)).u64(quint64(size));
    if (bigOffset)
        extra.u64(offset);
    // The mode goes into the upper half of the external attributes together with the file type, so
    // 0644 is stored as 0100644 shifted left by 16 bits.
    Record central;
    central.u32(0x02014b50)
        .u16(madeBy)
        .u16(bigEntry || bigOffset ? zip64Version : plainVersion)
        .u16(utf8Names)
        .u16(0)
        .u16(time)
        .u16(date)
        .u32(quint32(crc))
        .u32(bigEntry ? saturated32 : quint32(size))
        .u32(bigEntry ? saturated32 : quint32(size))
        .u16(quint16(name.size()))
        .u16(extra.data().isEmpty() ? 0 : quint16(4 + extra.data().size()))
        .u16(0) // comment
        .u16(0) // disk
        .u16(0) // internal attributes
        .u32((regularFile | mode) << 16)
        .u32(bigOffset ? saturated32 : quint32(offset))
        .bytes(name);
    if (!extra.data().isEmpty())
        central.u16(zip64ExtraId).u16(quint16(extra.data().size())).bytes(extra.data());
    // Added last, so the directory lists only entries whose data and checksum are written in full.
    m_directory += central.data();
    ++m_entries;
    return true;
}

bool ZipWriter::addFile(const QString &entryName, const QString &sourceFile)
{
    if (!writable())
        return false;
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly)) {
        // No byte of the entry is out yet, so the archive stays open and the caller may go on with
        // the next file.
        return fail(Error::SourceUnreadable,
                    QStringLiteral("%1: %2").arg(nativeName(sourceFile), source.errorString()));
    }
    const QFileInfo info(sourceFile);
    return writeEntry(entryName, &source, source.size(), info.lastModified(),
                      unixMode(info.permissions()));
}

bool ZipWriter::addData(const QString &entryName, const QByteArray &data)
{
    if (!writable())
        return false;
    // A buffer lets bytes in memory take the same path as a file. With no file to ask, the time is
    // now and the mode 0644.
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    return writeEntry(entryName, &source, data.size(), QDateTime::currentDateTime(), 0644);
}

bool ZipWriter::commit()
{
    if (!writable())
        return false;
    // Taken before put() moves m_offset and before the directory is cleared.
    const quint64 directoryOffset = m_offset;
    const quint64 directorySize = quint64(m_directory.size());
    const quint64 entries = quint64(m_entries);
    if (!put(m_directory, nativeName(m_file.fileName())))
        return false;
    m_directory.clear();

    // Count and directory overflow separately: 65535 small entries need the ZIP64 record at the
    // default limits, yet the classic size and offset keep their real values.
    const bool manyEntries = entries >= m_limits.entries;
    const bool bigDirectory = directoryOffset >= m_limits.bytes || directorySize >= m_limits.bytes;
    Record end;
    if (manyEntries || bigDirectory) {
        const quint64 zip64End = m_offset;
        // The stated size leaves out the signature and the size field itself: two 2-byte, two
        // 4-byte and four 8-byte fields make 44.
        end.u32(0x06064b50)
            .u64(44) // the size of what follows
            .u16(madeBy)
            .u16(zip64Version)
            .u32(0)
            .u32(0)
            .u64(entries)
            .u64(entries)
            .u64(directorySize)
            .u64(directoryOffset);
        // The locator leads a reader to the record above, which starts at zip64End.
        end.u32(0x07064b50).u32(0).u64(zip64End).u32(1);
    }
    // Written in both cases, since readers search for this record first, from the end of the file.
    end.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(manyEntries ? saturated16 : quint16(entries))
        .u16(manyEntries ? saturated16 : quint16(entries))
        .u32(bigDirectory ? saturated32 : quint32(directorySize))
        .u32(bigDirectory ? saturated32 : quint32(directoryOffset))
        .u16(0);
    if (!put(end.data(), nativeName(m_file.fileName())))
        return false;
    if (!m_file.commit())
        return spoil(Error::SaveFailed, QStringLiteral("%1: %2").arg(nativeName(m_file.fileName()),
                                                                     m_file.errorString()));
    // From here on further calls are refused with NotOpen.
    m_open = false;
    return true;
}
