#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

// Small file helpers that the suites share.
QByteArray readFile(const QString &fileName);
bool writeFile(const QString &fileName, const QByteArray &bytes);
// SHA-256 in lower-case hex by Qt's own code, a check on the program's.
QString sha256Hex(const QByteArray &bytes);
// The JPEG files of a folder, by name.
QStringList jpegsIn(const QString &folder);
// The same files with their bytes, to compare two folders' certificates.
QMap<QString, QByteArray> jpegBytesIn(const QString &folder);
// Every entry but . and .., hidden ones included: a temporary file left
// behind shows here.
QStringList allFilesIn(const QString &folder);
QStringList sorted(QStringList list);
// The text in UTF-16 LE with its byte-order mark, as spreadsheets save it.
QByteArray utf16le(const QString &text);
// Saves a test template; PNGs stored without compression, since deflating
// tens of megabytes per case is most of what a template costs a test.
bool saveTemplate(const QImage &image, const QString &fileName, const char *format = nullptr);

// Makes every write of this process past `bytes` fail, as a full disk stops a
// write half way, for as long as it lives; works for root too, where folder
// permissions do not. A negative size sets no limit. Unix only: elsewhere it
// is never active.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }
    void lift();

private:
    quint64 m_savedLimit = 0;
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};

#endif // TESTFILES_H
