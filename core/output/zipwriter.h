#ifndef ZIPWRITER_H
#define ZIPWRITER_H

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

class QIODevice;
class QuaZip;
class QuaZipNewInfo;

// Writes one ZIP archive of finished certificates. Entries are stored as they
// are (JPEG and PDF data does not compress) under UTF-8 names, so accented
// names open right on every system. The archive is written to a temporary file
// and only appears under its name once commit() succeeds; until then, or on
// any failure, nothing is left behind. Like every other file, a symbolic link
// at the archive's name is replaced, never written through.
class ZipWriter
{
public:
    // What went wrong last. errorString() holds the system's own words for
    // it: a file or entry name with what the file system said ("<name>:
    // <reason>"), or with the ZIP library's code ("<name> (<code>)").
    enum class Error {
        None,
        LinkNotRemoved, // the link's name
        CreateFailed,   // "<file>: <reason>"
        OpenFailed,     // "<file> (<code>)"
        NotOpen,
        EntryOpenFailed,  // "<entry> (<code>)"
        EntryReadFailed,  // "<entry>: <reason>", the source would not read
        EntryWriteFailed, // "<entry>: <reason>"
        EntryShortWrite,  // the entry name: the disk took part of the data
        EntryCloseFailed, // "<entry> (<code>)"
        SourceUnreadable, // "<file>: <reason>"
        FinishFailed,     // "<file> (<code>)"
        SaveFailed,       // "<file>: <reason>"
    };

    explicit ZipWriter(const QString &fileName);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool open();
    // Adds `sourceFile` as `entryName`, keeping its time. A source that cannot
    // be opened leaves the archive as it was; a failed write spoils it.
    bool addFile(const QString &entryName, const QString &sourceFile);
    bool addData(const QString &entryName, const QByteArray &data);
    // Finishes the archive and puts it in place.
    bool commit();

    Error error() const { return m_errorKind; }
    QString errorString() const { return m_error; }

private:
    bool writeEntry(const QuaZipNewInfo &info, QIODevice *source);
    bool writable();
    bool fail(Error error, const QString &words);
    bool spoil(Error error, const QString &words);

    QSaveFile m_file;
    std::unique_ptr<QuaZip> m_zip;
    bool m_spoilt = false;
    Error m_errorKind = Error::None;
    QString m_error;
};

#endif // ZIPWRITER_H
