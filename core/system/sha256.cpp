/*
 * Computes SHA-256 through OpenSSL, either over bytes already in memory or over parts fed to a
 * stream, and returns it as hex text. Reading a file goes through the stream, so its size does not
 * matter to memory use. A stream is created, fed in order and finished once; an error at any step
 * sticks and surfaces as an empty string at the end.
 */
#include "sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

QString hex(const unsigned char *digest, unsigned int length)
{
    // fromRawData does not copy, which is enough because toHex makes its own array while `digest`
    // is still alive.
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace

struct Sha256::Stream::Context
{
    // `ok` holds while the digest can take more bytes; it starts false and only a successful
    // initialisation sets it.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> digest{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool ok = false;
};

Sha256::Stream::Stream() : m_context(std::make_unique<Context>())
{
    m_context->ok =
        m_context->digest && EVP_DigestInit_ex(m_context->digest.get(), EVP_sha256(), nullptr) == 1;
}

// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares it.
Sha256::Stream::~Stream() = default;

void Sha256::Stream::add(const char *data, qsizetype size)
{
    if (m_context->ok && size > 0)
        m_context->ok = EVP_DigestUpdate(m_context->digest.get(), data, size_t(size)) == 1;
}

QString Sha256::Stream::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_context->ok || EVP_DigestFinal_ex(m_context->digest.get(), digest, &length) != 1)
        return QString();
    // Finishing ends the digest, so later add() calls do nothing and a second hex() returns an
    // empty string.
    m_context->ok = false;
    return ::hex(digest, length);
}

QString Sha256::ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    Stream stream;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A failed read discards what was hashed so far, since a digest of half a file would pass
        // for that of the whole.
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        stream.add(buffer.constData(), read);
    }
    return stream.hex();
}

QString Sha256::of(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1)
        return QString();
    return hex(digest, length);
}
