#ifndef SHA256_H
#define SHA256_H

#include <QByteArray>
#include <QString>

#include <memory>

// SHA-256 in lower-case hex, as the batch record and the design store keep it.
// OpenSSL's uses the processor's SHA instructions: a tenth of the time of
// Qt's own, which a batch pays once per certificate and page 1 once per
// template. Empty when the file does not open or cannot be read to its end.
namespace Sha256 {
QString ofFile(const QString &path);
QString of(const QByteArray &bytes);

// Bytes given in parts as they are read, so a file read for another reason
// is not read again to be hashed.
class Stream
{
public:
    Stream();
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    void add(const char *data, qsizetype size);
    // Empty when hashing failed.
    QString hex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
} // namespace Sha256

#endif // SHA256_H
