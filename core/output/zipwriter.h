#ifndef ZIPWRITER_H
#define ZIPWRITER_H

#include "savefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <limits>

class QIODevice;

// Writes one ZIP archive of finished certificates. Entries are stored as they
// are (JPEG and PDF data does not compress) under UTF-8 names, so accented
// names open right on every system. Sizes, offsets and counts that do not fit
// the classic fields go into ZIP64 records, and only then, so a small archive
// stays readable by the oldest tools. The archive is written to a temporary
// file and only appears under its name once commit() succeeds; until then, or
// on any failure, nothing is left behind. Like every other file, a symbolic
// link at the archive's name is replaced, never written through.
class ZipWriter
{
public:
    // What went wrong last. errorString() holds the system's own words for
    // it: a file or entry name with what the file system said ("<name>:
    // <reason>").
    enum class Error {
        None,
        CreateFailed, // "<file>: <reason>"
        NotOpen,
        EntryReadFailed,  // "<entry>: <reason>", the source would not read
        EntryWriteFailed, // "<entry>: <reason>"
        EntryShortWrite,  // the entry name: the disk took part of the data
        SourceUnreadable, // "<file>: <reason>"
        SaveFailed,       // "<file>: <reason>"
        Cancelled,
    };

    // Where a value stops fitting its classic field; lower limits make small
    // archives take the ZIP64 path too.
    struct Limits
    {
        quint64 bytes = std::numeric_limits<quint32>::max();
        quint64 entries = std::numeric_limits<quint16>::max();
    };

    explicit ZipWriter(const QString &fileName);
    ZipWriter(const QString &fileName, Limits limits);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Asked between blocks of data: true stops the archive, which is then
    // spoilt with Error::Cancelled.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    bool open();
    // Adds `sourceFile` as `entryName`, keeping its time and permissions. A
    // source that cannot be opened leaves the archive as it was; a failed
    // write spoils it.
    bool addFile(const QString &entryName, const QString &sourceFile);
    bool addData(const QString &entryName, const QByteArray &data);
    // Finishes the archive and puts it in place.
    bool commit();
    int entryCount() const { return m_entries; }

    Error error() const { return m_errorKind; }
    QString errorString() const { return m_error; }

private:
    bool writeEntry(const QString &name, QIODevice *source, qint64 size, const QDateTime &modified,
                    quint32 mode);
    bool put(const QByteArray &bytes, const QString &what);
    bool writable();
    bool fail(Error error, const QString &words);
    bool spoil(Error error, const QString &words);

    SaveFile m_file;
    const Limits m_limits;
    std::function<bool()> m_cancelled;
    bool m_open = false;
    bool m_spoilt = false;
    // The central directory, written at the end.
    QByteArray m_directory;
    int m_entries = 0;
    quint64 m_offset = 0;
    Error m_errorKind = Error::None;
    QString m_error;
};

#endif // ZIPWRITER_H
