#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

// The "stored" method of the ZIP format: no compression at all.
constexpr int storedMethod = 0;
constexpr qint64 chunkSize = 1 << 20;

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

QString withCode(const QString &name, int code)
{
    return QStringLiteral("%1 (%2)").arg(name).arg(code);
}

} // namespace

ZipWriter::ZipWriter(const QString &fileName) : m_file(fileName) {}

// Without commit() the archive is closed into the temporary file, which goes
// with m_file.
ZipWriter::~ZipWriter() = default;

bool ZipWriter::open()
{
    // QSaveFile would write into whatever a link points at.
    if (QFileInfo(m_file.fileName()).isSymLink() && !QFile::remove(m_file.fileName()))
        return fail(Error::LinkNotRemoved, m_file.fileName());
    if (!m_file.open(QIODevice::WriteOnly))
        return fail(Error::CreateFailed, QStringLiteral("%1: %2").arg(nativeName(m_file.fileName()),
                                                                      m_file.errorString()));
    m_zip = std::make_unique<QuaZip>(&m_file);
    // Closing the archive must not close the device: the save file is
    // committed here, after every check.
    m_zip->setAutoClose(false);
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate)) {
        fail(Error::OpenFailed, withCode(nativeName(m_file.fileName()), m_zip->getZipError()));
        m_zip.reset();
        m_file.cancelWriting();
        return false;
    }
    return true;
}

bool ZipWriter::writable()
{
    if (!m_zip && !m_spoilt)
        fail(Error::NotOpen, QString());
    return m_zip && !m_spoilt;
}

bool ZipWriter::fail(Error error, const QString &words)
{
    m_errorKind = error;
    m_error = words;
    return false;
}

bool ZipWriter::spoil(Error error, const QString &words)
{
    m_spoilt = true;
    m_file.cancelWriting();
    return fail(error, words);
}

bool ZipWriter::writeEntry(const QuaZipNewInfo &info, QIODevice *source)
{
    QuaZipFile entry(m_zip.get());
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, storedMethod, 0))
        return spoil(Error::EntryOpenFailed, withCode(info.name, entry.getZipError()));
    while (!source->atEnd()) {
        const QByteArray chunk = source->read(chunkSize);
        if (chunk.isEmpty() || entry.write(chunk) != chunk.size()) {
            entry.close();
            if (chunk.isEmpty())
                return spoil(Error::EntryReadFailed,
                             QStringLiteral("%1: %2").arg(info.name, source->errorString()));
            // A short write to a file sets no error of its own: the disk
            // took part of the data.
            if (m_file.error() == QFileDevice::NoError)
                return spoil(Error::EntryShortWrite, info.name);
            return spoil(Error::EntryWriteFailed,
                         QStringLiteral("%1: %2").arg(info.name, m_file.errorString()));
        }
    }
    entry.close();
    if (entry.getZipError() != ZIP_OK)
        return spoil(Error::EntryCloseFailed, withCode(info.name, entry.getZipError()));
    return true;
}

bool ZipWriter::addFile(const QString &entryName, const QString &sourceFile)
{
    if (!writable())
        return false;
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(Error::SourceUnreadable,
                    QStringLiteral("%1: %2").arg(nativeName(sourceFile), source.errorString()));
    }
    return writeEntry(QuaZipNewInfo(entryName, sourceFile), &source);
}

bool ZipWriter::addData(const QString &entryName, const QByteArray &data)
{
    if (!writable())
        return false;
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QuaZipNewInfo info(entryName);
    info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    return writeEntry(info, &source);
}

bool ZipWriter::commit()
{
    if (!writable())
        return false;
    m_zip->close();
    const int zipError = m_zip->getZipError();
    m_zip.reset();
    if (zipError != ZIP_OK)
        return spoil(Error::FinishFailed, withCode(nativeName(m_file.fileName()), zipError));
    if (!m_file.commit())
        return spoil(Error::SaveFailed, QStringLiteral("%1: %2").arg(nativeName(m_file.fileName()),
                                                                     m_file.errorString()));
    return true;
}
