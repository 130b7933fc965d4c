#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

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

// Why writing to `device` failed. A short write to a file sets no error of
// its own (the disk took part of the data), so say what happened.
QString writeFailure(const QIODevice *device)
{
    const auto *file = qobject_cast<const QFileDevice *>(device);
    if (file && file->error() == QFileDevice::NoError)
        return QStringLiteral("escritura incompleta, ¿disco lleno?");
    return device->errorString();
}

} // namespace

ZipWriter::ZipWriter(const QString &fileName) : m_file(fileName) {}

// Without commit() the archive is closed into the temporary file, which goes
// with m_file.
ZipWriter::~ZipWriter() = default;

bool ZipWriter::open()
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("No se pudo crear %1: %2")
                      .arg(nativeName(m_file.fileName()), m_file.errorString());
        return false;
    }
    m_zip = std::make_unique<QuaZip>(&m_file);
    // Closing the archive must not close the device: the save file is
    // committed here, after every check.
    m_zip->setAutoClose(false);
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdCreate)) {
        m_error = QStringLiteral("No se pudo crear %1 (error %2 del ZIP).")
                      .arg(nativeName(m_file.fileName()))
                      .arg(m_zip->getZipError());
        m_zip.reset();
        m_file.cancelWriting();
        return false;
    }
    return true;
}

bool ZipWriter::writable()
{
    if (!m_zip && !m_spoilt)
        m_error = QStringLiteral("El ZIP no está abierto.");
    return m_zip && !m_spoilt;
}

bool ZipWriter::spoil(const QString &error)
{
    m_spoilt = true;
    m_error = error;
    m_file.cancelWriting();
    return false;
}

bool ZipWriter::writeEntry(const QuaZipNewInfo &info, QIODevice *source)
{
    QuaZipFile entry(m_zip.get());
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, storedMethod, 0))
        return spoil(QStringLiteral("No se pudo añadir %1 al ZIP (error %2).")
                         .arg(info.name)
                         .arg(entry.getZipError()));
    while (!source->atEnd()) {
        const QByteArray chunk = source->read(chunkSize);
        if (chunk.isEmpty() || entry.write(chunk) != chunk.size()) {
            entry.close();
            return spoil(QStringLiteral("No se pudo escribir %1 en el ZIP: %2")
                             .arg(info.name,
                                  chunk.isEmpty() ? source->errorString() : writeFailure(&m_file)));
        }
    }
    entry.close();
    if (entry.getZipError() != ZIP_OK)
        return spoil(QStringLiteral("No se pudo cerrar %1 en el ZIP (error %2).")
                         .arg(info.name)
                         .arg(entry.getZipError()));
    return true;
}

bool ZipWriter::addFile(const QString &entryName, const QString &sourceFile)
{
    if (!writable())
        return false;
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("No se pudo leer %1: %2")
                      .arg(nativeName(sourceFile), source.errorString());
        return false;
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
        return spoil(QStringLiteral("No se pudo terminar %1 (error %2 del ZIP).")
                         .arg(nativeName(m_file.fileName()))
                         .arg(zipError));
    if (!m_file.commit())
        return spoil(QStringLiteral("No se pudo guardar %1: %2")
                         .arg(nativeName(m_file.fileName()), m_file.errorString()));
    return true;
}
