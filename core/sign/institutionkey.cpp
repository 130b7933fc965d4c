#include "institutionkey.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Bio memoryBio(QByteArrayView bytes)
{
    return Bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())), BIO_free);
}

QByteArray contentsOf(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

// Hands OpenSSL the passphrase we hold. Without a callback OpenSSL would ask
// on the terminal, which a command run from a script must never do.
int givePassphrase(char *buffer, int size, int, void *data)
{
    const auto *passphrase = static_cast<const QByteArray *>(data);
    if (!passphrase || passphrase->isEmpty() || passphrase->size() > size)
        return -1;
    std::memcpy(buffer, passphrase->constData(), size_t(passphrase->size()));
    return int(passphrase->size());
}

void setError(InstitutionKey::Error *error, InstitutionKey::Error value)
{
    if (error)
        *error = value;
}

} // namespace

InstitutionKey::InstitutionKey(EVP_PKEY *key, bool hasPrivate)
    : m_key(key, EVP_PKEY_free), m_private(hasPrivate)
{
}

InstitutionKey InstitutionKey::generate()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    return key ? InstitutionKey(key, true) : InstitutionKey();
}

InstitutionKey InstitutionKey::fromPem(QByteArrayView pem, const QByteArray &passphrase,
                                       Error *error)
{
    setError(error, Error::None);
    const QByteArrayView text(pem);
    EVP_PKEY *key = nullptr;
    bool isPrivate = false;
    if (text.contains("-----BEGIN PUBLIC KEY-----")) {
        Bio bio = memoryBio(text);
        key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    } else if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
        Bio bio = memoryBio(text);
        key = PEM_read_bio_PrivateKey(bio.get(), nullptr, givePassphrase,
                                      const_cast<QByteArray *>(&passphrase));
        if (!key) {
            setError(error, Error::Passphrase);
            return {};
        }
        isPrivate = true;
    } else if (text.contains("PRIVATE KEY-----")) {
        setError(error, Error::NotEncrypted);
        return {};
    }
    if (!key) {
        setError(error, Error::NotAKey);
        return {};
    }
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        setError(error, Error::NotEd25519);
        return {};
    }
    return InstitutionKey(key, isPrivate);
}

InstitutionKey InstitutionKey::fromRawPublic(QByteArrayView raw)
{
    if (raw.size() != 32)
        return {};
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw.data()), 32);
    return key ? InstitutionKey(key, false) : InstitutionKey();
}

InstitutionKey InstitutionKey::fromRawPrivate(QByteArrayView seed)
{
    if (seed.size() != 32)
        return {};
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.data()), 32);
    return key ? InstitutionKey(key, true) : InstitutionKey();
}

QByteArray InstitutionKey::encryptedPem(const QByteArray &passphrase) const
{
    if (!m_private || passphrase.isEmpty())
        return {};
    // OpenSSL's default of 2048 PBKDF2 rounds lets a stolen file be tried
    // against millions of passphrases a second; this many cost a fraction of
    // a second each time the key is opened.
    constexpr int rounds = 600000;
    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> clear(
        EVP_PKEY2PKCS8(m_key.get()), PKCS8_PRIV_KEY_INFO_free);
    if (!clear)
        return {};
    const std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> encrypted(
        PKCS8_encrypt_ex(-1, EVP_aes_256_cbc(), passphrase.constData(), int(passphrase.size()),
                         nullptr, 0, rounds, clear.get(), nullptr, nullptr),
        X509_SIG_free);
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!encrypted || !bio || PEM_write_bio_PKCS8(bio.get(), encrypted.get()) != 1)
        return {};
    return contentsOf(bio.get());
}

QByteArray InstitutionKey::publicPem() const
{
    if (!m_key)
        return {};
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
        return {};
    return contentsOf(bio.get());
}

QByteArray InstitutionKey::rawPublic() const
{
    if (!m_key)
        return {};
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()),
                                    &length) != 1 ||
        length != 32)
        return {};
    return raw;
}

QByteArray InstitutionKey::fingerprint() const
{
    const QByteArray raw = rawPublic();
    return raw.isEmpty() ? QByteArray() : QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
}

QString InstitutionKey::fingerprintText() const
{
    const QByteArray hex = fingerprint().left(8).toHex();
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (!text.isEmpty())
            text += u' ';
        text += QString::fromLatin1(hex.mid(i, 4));
    }
    return text;
}

QByteArray InstitutionKey::keyId() const
{
    return fingerprint().left(keyIdSize);
}

QByteArray InstitutionKey::sign(QByteArrayView message) const
{
    if (!m_private)
        return {};
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(signatureSize, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // Ed25519 hashes the message itself: no digest is named.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.data()),
                       size_t(message.size())) != 1 ||
        length != size_t(signatureSize))
        return {};
    return signature;
}

bool InstitutionKey::verify(QByteArrayView message, QByteArrayView signature) const
{
    if (!m_key || signature.size() != signatureSize)
        return false;
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) == 1 &&
           EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
               size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.data()),
               size_t(message.size())) == 1;
}
