/*
 * Reads, writes, lists and hashes files for the tests, and can make writes fail. The listing
 * helpers sort by name so that results compare directly, and FileSizeLimit changes state of the
 * whole process that lift() or its destructor puts back.
 */
#include "testfiles.h"

#include <QImageWriter>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList jpegsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// Keyed by file name, so two folders compare equal only when both names and bytes agree.
QMap<QString, QByteArray> jpegBytesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : jpegsIn(folder))
        files.insert(name, readFile(QDir(folder).filePath(name)));
    return files;
}

QStringList allFilesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_UNIX
    if (bytes < 0)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The signal is ignored before the limit is set, so no write in between can end the process.
    m_savedLimit = limit.rlim_cur;
    // Past the limit, write() fails with EFBIG instead of ending the process.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered: the hard one stays, which lets lift() raise it again without
    // privileges.
    limit.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!m_active)
        std::signal(SIGXFSZ, m_savedHandler);
#else
    Q_UNUSED(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit()
{
    lift();
}

// Does nothing when inactive, so calling it early and then destroying the object is fine. The
// limit goes back before the signal handler, the reverse of the constructor.
void FileSizeLimit::lift()
{
#ifdef Q_OS_UNIX
    if (!m_active)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_savedLimit);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
#endif
    m_active = false;
}

bool saveTemplate(const QImage &image, const QString &fileName, const char *format)
{
    QImageWriter writer(fileName, format);
    // With a null format the suffix of the file name decides.
    if (QByteArray(format).toLower() == "png" ||
        fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        writer.setCompression(0);
    return writer.write(image);
}
