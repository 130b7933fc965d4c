#ifndef INSTITUTIONKEY_H
#define INSTITUTIONKEY_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// The institution's Ed25519 key, private and public or public alone. The
// private half only ever leaves as PKCS#8 encrypted with a passphrase: no
// function here hands out its bytes, so nothing can log or store it in the
// clear by mistake.
class InstitutionKey
{
public:
    enum class Error {
        None,
        NotAKey,      // no PEM key in the bytes, or a damaged one
        NotEncrypted, // a private key in the clear, which the program never uses
        Passphrase,   // the encrypted key does not open with this passphrase
        NotEd25519,
    };

    static constexpr int keyIdSize = 4;
    static constexpr int signatureSize = 64;

    InstitutionKey() = default;

    static InstitutionKey generate();
    // A public key PEM, or a PKCS#8 encrypted private key PEM opened with
    // `passphrase` (only asked for the latter).
    static InstitutionKey fromPem(QByteArrayView pem, const QByteArray &passphrase,
                                  Error *error = nullptr);
    static InstitutionKey fromRawPublic(QByteArrayView raw);
    // RFC 8032's 32-byte secret; for known test vectors and nothing else.
    static InstitutionKey fromRawPrivate(QByteArrayView seed);

    bool isNull() const { return !m_key; }
    bool hasPrivate() const { return m_private; }

    // Empty when there is no private half or the passphrase is empty.
    QByteArray encryptedPem(const QByteArray &passphrase) const;
    QByteArray publicPem() const;
    // The 32 bytes of RFC 8032's public key.
    QByteArray rawPublic() const;
    // SHA-256 of rawPublic().
    QByteArray fingerprint() const;
    // The first 16 hex digits of the fingerprint in groups of four:
    // "3f2a 9c01 77be 0d4e".
    QString fingerprintText() const;
    // The first four bytes of the fingerprint, which a payload names its key by.
    QByteArray keyId() const;

    // The 64-byte signature; empty without a private half.
    QByteArray sign(QByteArrayView message) const;
    bool verify(QByteArrayView message, QByteArrayView signature) const;

private:
    explicit InstitutionKey(EVP_PKEY *key, bool hasPrivate);

    std::shared_ptr<EVP_PKEY> m_key;
    bool m_private = false;
};

#endif // INSTITUTIONKEY_H
