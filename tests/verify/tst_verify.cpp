#include "base45.h"
#include "certificatepayload.h"
#include "institutionkey.h"
#include "qrcode.h"
#include "testenvironment.h"

#include <QRegularExpression>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

// The signing and reading of a certificate's code, without the programs:
// Ed25519 against RFC 8032, base45 against RFC 9285, and the payload
// against every change that must make it fail.
class TestVerify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rfc8032_data();
    void rfc8032();
    void base45_data();
    void base45();
    void base45Refuses_data();
    void base45Refuses();
    void payloadRoundTrip_data();
    void payloadRoundTrip();
    void tampered_data();
    void tampered();
    void fieldLimits_data();
    void fieldLimits();
    void documentedExample();
    void encryptedKey();
    void qrCodeReadsBack();

private:
    CertificateFields m_fields;
    InstitutionKey m_key;
    InstitutionKey m_otherKey;
};

namespace {

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QString textOf(const QByteArray &record)
{
    return CertificatePayload::text(record);
}

} // namespace

void TestVerify::initTestCase()
{
    m_fields.issued = QDate(2026, 12, 17);
    m_fields.folio = QStringLiteral("CERT-2026-0042");
    m_fields.institution = QStringLiteral("Instituto Tecnológico del Valle");
    m_fields.course = QStringLiteral("Química orgánica");
    m_fields.name = QStringLiteral("María José Núñez");
    m_key = InstitutionKey::generate();
    m_otherKey = InstitutionKey::generate();
    QVERIFY(m_key.hasPrivate());
    QVERIFY(m_otherKey.hasPrivate());
    QVERIFY(m_key.keyId() != m_otherKey.keyId());
}

void TestVerify::rfc8032_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    // RFC 8032, section 7.1.
    QTest::newRow("TEST 1")
        << fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
        << fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
        << QByteArray()
        << fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                   "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    QTest::newRow("TEST 2")
        << fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
        << fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
        << fromHex("72")
        << fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    QTest::newRow("TEST 3")
        << fromHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
        << fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025")
        << fromHex("af82")
        << fromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                   "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
}

void TestVerify::rfc8032()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);

    const InstitutionKey signer = InstitutionKey::fromRawPrivate(secret);
    QCOMPARE(signer.rawPublic().toHex(), publicKey.toHex());
    QCOMPARE(signer.sign(message).toHex(), signature.toHex());

    const InstitutionKey checker = InstitutionKey::fromRawPublic(publicKey);
    QVERIFY(!checker.hasPrivate());
    QVERIFY(checker.verify(message, signature));
    QVERIFY(checker.sign(message).isEmpty());
    QByteArray changed = signature;
    changed[10] = char(changed[10] ^ 0x01);
    QVERIFY(!checker.verify(message, changed));
    QVERIFY(!checker.verify(message + 'x', signature));
    QVERIFY(!checker.verify(message, signature.left(63)));
}

void TestVerify::base45_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    // RFC 9285's examples, then the edges of a group.
    QTest::newRow("AB") << QByteArray("AB") << QByteArray("BB8");
    QTest::newRow("Hello!!") << QByteArray("Hello!!") << QByteArray("%69 VD92EX0");
    QTest::newRow("base-45") << QByteArray("base-45") << QByteArray("UJCLQE7W581");
    QTest::newRow("ietf!") << QByteArray("ietf!") << QByteArray("QED8WEX0");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("largest pair") << QByteArray("\xFF\xFF", 2) << QByteArray("FGW");
    QTest::newRow("largest single") << QByteArray("\xFF", 1) << QByteArray("U5");
    QTest::newRow("zeros") << QByteArray(3, '\0') << QByteArray("00000");
}

void TestVerify::base45()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(Base45::encode(bytes), text);
    const std::optional<QByteArray> decoded = Base45::decode(text);
    QVERIFY(decoded);
    QCOMPARE(decoded->toHex(), bytes.toHex());
}

void TestVerify::base45Refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("group past 65535") << QByteArray("GGW");
    QTest::newRow("largest group") << QByteArray(":::");
    QTest::newRow("pair past 255") << QByteArray("GG");
    QTest::newRow("lone last character") << QByteArray("BB8A");
    QTest::newRow("lower case") << QByteArray("bb8");
    QTest::newRow("outside the alphabet") << QByteArray("BB#");
    QTest::newRow("line break") << QByteArray("BB8\n");
}

void TestVerify::base45Refuses()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Base45::decode(text));
}

void TestVerify::payloadRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("printedName");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << QStringLiteral("María José Núñez")
                           << QStringLiteral("María José Núñez") << QString();
    // An accent typed as its own character signs as the composed letter.
    QTest::newRow("decomposed accents") << QStringLiteral("Jose\u0301 Nu\u0301n\u0303ez")
                                        << QStringLiteral("José Núñez") << QString();
    QTest::newRow("address before it")
        << QStringLiteral("Ana Ruiz") << QStringLiteral("Ana Ruiz")
        << QStringLiteral("https://certificados.example.edu/verificar.html");
    QTest::newRow("empty name") << QString() << QString() << QString();
}

void TestVerify::payloadRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, printedName);
    QFETCH(QString, url);

    CertificateFields fields = m_fields;
    fields.name = name;
    const QByteArray record = CertificatePayload::sign(fields, m_key);
    QVERIFY(!record.isEmpty());
    const QString text = CertificatePayload::text(record, url);
    if (url.isEmpty()) {
        QVERIFY(text.startsWith(QLatin1String("BRV1:")));
    } else {
        QVERIFY(text.startsWith(url + QLatin1String("#BRV1:")));
        // What a browser would change in an address is escaped already.
        QVERIFY(!text.contains(u' '));
    }

    const CertificatePayload::Verification result =
        CertificatePayload::verify(text, {m_otherKey, m_key});
    QCOMPARE(result.status, CertificatePayload::Status::Valid);
    QCOMPARE(result.fields.name, printedName);
    QCOMPARE(result.fields.folio, m_fields.folio);
    QCOMPARE(result.fields.institution, m_fields.institution);
    QCOMPARE(result.fields.course, m_fields.course);
    QCOMPARE(result.fields.issued, m_fields.issued);
    QCOMPARE(result.keyId, m_key.keyId());
    // Pasted with blanks around it, as copied from a mail.
    QCOMPARE(CertificatePayload::verify(QStringLiteral("  %1\n").arg(text), {m_key}).status,
             CertificatePayload::Status::Valid);

    const QString code = CertificatePayload::shortCode(result.signature);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){2}$"))
            .match(code)
            .hasMatch(),
        qPrintable(code));
}

void TestVerify::tampered_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CertificatePayload::Status>("status");

    const QByteArray record = CertificatePayload::sign(m_fields, m_key);
    QVERIFY(!record.isEmpty());
    const qsizetype signatureAt = record.size() - InstitutionKey::signatureSize;

    QByteArray folioByte = record;
    folioByte[8] = char(folioByte[8] ^ 0x01);
    QTest::newRow("a byte of the folio")
        << textOf(folioByte) << CertificatePayload::Status::BadSignature;
    QByteArray dateByte = record;
    dateByte[6] = char(dateByte[6] + 1);
    QTest::newRow("the date") << textOf(dateByte) << CertificatePayload::Status::BadSignature;
    QByteArray signatureByte = record;
    signatureByte[signatureAt + 5] = char(signatureByte[signatureAt + 5] ^ 0x80);
    QTest::newRow("a byte of the signature")
        << textOf(signatureByte) << CertificatePayload::Status::BadSignature;

    CertificateFields renamed = m_fields;
    renamed.name = QStringLiteral("María José Núñes");
    const QByteArray renamedBody = CertificatePayload::body(renamed, m_key.keyId());
    QTest::newRow("another name, the old signature")
        << textOf(renamedBody + record.mid(signatureAt))
        << CertificatePayload::Status::BadSignature;

    const QByteArray forgedBody = CertificatePayload::body(m_fields, m_key.keyId());
    const QByteArray forgedSignature =
        m_otherKey.sign(CertificatePayload::domain.toByteArray() + forgedBody);
    QTest::newRow("signed by another key under this key's id")
        << textOf(forgedBody + forgedSignature) << CertificatePayload::Status::BadSignature;
    // The signature must cover the domain prefix, not the bare record.
    QTest::newRow("signed without the domain")
        << textOf(forgedBody + m_key.sign(forgedBody)) << CertificatePayload::Status::BadSignature;

    QTest::newRow("another institution's key")
        << textOf(CertificatePayload::sign(m_fields, m_otherKey))
        << CertificatePayload::Status::UnknownKey;

    QByteArray version = record;
    version[0] = 2;
    QTest::newRow("unknown version") << textOf(version) << CertificatePayload::Status::Damaged;
    QTest::newRow("cut short") << textOf(record.chopped(1)) << CertificatePayload::Status::Damaged;
    QTest::newRow("a byte more") << textOf(record + 'x') << CertificatePayload::Status::Damaged;
    QByteArray longField = record;
    longField[7] = char(200);
    QTest::newRow("a length past the end")
        << textOf(longField) << CertificatePayload::Status::Damaged;
    QByteArray notUtf8 = forgedBody;
    notUtf8[8] = char(0xC3);
    notUtf8[9] = 'x';
    QTest::newRow("a field not in UTF-8")
        << textOf(notUtf8 + m_key.sign(CertificatePayload::domain.toByteArray() + notUtf8))
        << CertificatePayload::Status::Damaged;
    QTest::newRow("no prefix") << QString::fromLatin1(Base45::encode(record))
                               << CertificatePayload::Status::Damaged;
    QTest::newRow("bad base45") << textOf(record).append(u'a')
                                << CertificatePayload::Status::Damaged;
    QTest::newRow("empty") << QString() << CertificatePayload::Status::Damaged;
}

void TestVerify::tampered()
{
    QFETCH(QString, text);
    QFETCH(CertificatePayload::Status, status);
    QCOMPARE(CertificatePayload::verify(text, {m_key}).status, status);
}

void TestVerify::fieldLimits_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("signs");
    const QString longest(CertificatePayload::maxFieldBytes, u'a');
    QTest::newRow("first day") << QDate(2000, 1, 1) << QStringLiteral("Ana") << true;
    QTest::newRow("last day") << QDate(2000, 1, 1).addDays(0xFFFF) << QStringLiteral("Ana") << true;
    QTest::newRow("past the last day")
        << QDate(2000, 1, 1).addDays(0x10000) << QStringLiteral("Ana") << false;
    QTest::newRow("before 2000") << QDate(1999, 12, 31) << QStringLiteral("Ana") << false;
    QTest::newRow("no date") << QDate() << QStringLiteral("Ana") << false;
    QTest::newRow("255 bytes") << QDate(2026, 1, 1) << longest << true;
    QTest::newRow("256 bytes") << QDate(2026, 1, 1) << longest + u'a' << false;
    // Counted in UTF-8 bytes, not characters.
    QTest::newRow("128 two-byte letters")
        << QDate(2026, 1, 1) << QString(128, QChar(0x00F1)) << false;
}

void TestVerify::fieldLimits()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QFETCH(bool, signs);
    CertificateFields fields = m_fields;
    fields.issued = date;
    fields.name = name;
    const QByteArray record = CertificatePayload::sign(fields, m_key);
    QCOMPARE(!record.isEmpty(), signs);
    if (!signs)
        return;
    const CertificatePayload::Verification result =
        CertificatePayload::verify(CertificatePayload::text(record), {m_key});
    QCOMPARE(result.status, CertificatePayload::Status::Valid);
    QCOMPARE(result.fields.issued, date);
    QCOMPARE(result.fields.name, name);
}

// docs/verification.md's worked example, which other verifiers check
// themselves against: the layout must still give exactly these bytes.
void TestVerify::documentedExample()
{
    const InstitutionKey key = InstitutionKey::fromRawPrivate(
        fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    QCOMPARE(key.fingerprintText(), QStringLiteral("21fe 31df a154 a261"));
    QCOMPARE(key.keyId().toHex(), QByteArray("21fe31df"));
    const QByteArray body = fromHex("0121fe31df26770e434552542d323032362d3030343220496e7374697475"
                                    "746f205465636e6f6cc3b36769636f2064656c2056616c6c65125175c3ad"
                                    "6d696361206f7267c3a16e696361144d6172c3ad61204a6f73c3a9204ec3"
                                    "bac3b1657a");
    const QByteArray signature =
        fromHex("e1ce42942d8c84b76d009653c06403257a6d4e33c24db06f3b0c8e0e2a77bacf"
                "59d4087663b0e2fa874cee54871c9d6882347b6f88c14088a97e6dec7ae5bb07");
    const QString text = QStringLiteral(
        "BRV1:J6036WL9SD2FVM8GIA5W58469%6646.Q6U34F/DBWENWEHWE-34Z CB/DXXDRUMOED82E6VC5UDI-A "
        "VD:YCIDA8XOJ$DGPCN44$KE-WO5/DGPCMP2GEC8XOOCCKI9PSE6HL3/9LRN8JM2OFH3Q/WIHYHM8NF30KQA/"
        "SC9X4$ DKO6/ 9Z2EJQ1QZ156FQ9QA QM/ECGMAUVTW9*UAZR3O9DPS6M4EHJOKCHA:FD+T-1T70");
    const QString url = QStringLiteral("https://certificados.example.edu/verificar.html");

    QCOMPARE(CertificatePayload::body(m_fields, key.keyId()).toHex(), body.toHex());
    const QByteArray record = CertificatePayload::sign(m_fields, key);
    QCOMPARE(record.toHex(), (body + signature).toHex());
    QCOMPARE(CertificatePayload::text(record), text);
    QCOMPARE(
        CertificatePayload::text(record, url),
        url + u'#' +
            QString(text).replace(u'%', QLatin1String("%25")).replace(u' ', QLatin1String("%20")));
    QCOMPARE(CertificatePayload::shortCode(signature), QStringLiteral("JR3D-6MY1-KM4N"));

    const CertificatePayload::Verification result =
        CertificatePayload::verify(text, {InstitutionKey::fromRawPublic(key.rawPublic())});
    QCOMPARE(result.status, CertificatePayload::Status::Valid);
    QCOMPARE(result.fields.name, QStringLiteral("María José Núñez"));
}

void TestVerify::encryptedKey()
{
    const QByteArray passphrase("frase de paso larga");
    const QByteArray pem = m_key.encryptedPem(passphrase);
    QVERIFY(pem.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    QVERIFY(m_key.encryptedPem(QByteArray()).isEmpty());

    InstitutionKey::Error error = InstitutionKey::Error::None;
    const InstitutionKey opened = InstitutionKey::fromPem(pem, passphrase, &error);
    QCOMPARE(error, InstitutionKey::Error::None);
    QVERIFY(opened.hasPrivate());
    QCOMPARE(opened.rawPublic(), m_key.rawPublic());

    QVERIFY(InstitutionKey::fromPem(pem, "otra frase", &error).isNull());
    QCOMPARE(error, InstitutionKey::Error::Passphrase);
    QVERIFY(InstitutionKey::fromPem(pem, QByteArray(), &error).isNull());
    QCOMPARE(error, InstitutionKey::Error::Passphrase);

    const InstitutionKey publicOnly =
        InstitutionKey::fromPem(m_key.publicPem(), QByteArray(), &error);
    QCOMPARE(error, InstitutionKey::Error::None);
    QVERIFY(!publicOnly.hasPrivate());
    QCOMPARE(publicOnly.fingerprint(), m_key.fingerprint());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{4}( [0-9a-f]{4}){3}$"))
                .match(publicOnly.fingerprintText())
                .hasMatch());
    QCOMPARE(publicOnly.fingerprintText().remove(u' '),
             QString::fromLatin1(m_key.keyId().toHex() + m_key.fingerprint().mid(4, 4).toHex()));

    // A key in the clear is refused, not used.
    const QByteArray clear("-----BEGIN PRIVATE KEY-----\n"
                           "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
                           "-----END PRIVATE KEY-----\n");
    QVERIFY(InstitutionKey::fromPem(clear, passphrase, &error).isNull());
    QCOMPARE(error, InstitutionKey::Error::NotEncrypted);
    QVERIFY(InstitutionKey::fromPem("not a key", passphrase, &error).isNull());
    QCOMPARE(error, InstitutionKey::Error::NotAKey);
    // An Ed448 key is a key, but not one that signs certificates here.
    EVP_PKEY *ed448 = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448");
    QVERIFY(ed448);
    BIO *bio = BIO_new(BIO_s_mem());
    QCOMPARE(PEM_write_bio_PUBKEY(bio, ed448), 1);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QByteArray ed448Pem(data, size);
    BIO_free(bio);
    EVP_PKEY_free(ed448);
    QVERIFY(InstitutionKey::fromPem(ed448Pem, QByteArray(), &error).isNull());
    QCOMPARE(error, InstitutionKey::Error::NotEd25519);
}

void TestVerify::qrCodeReadsBack()
{
    const QString text = CertificatePayload::text(CertificatePayload::sign(m_fields, m_key));
    const QImage code = QrCode::image(text, 4);
    QVERIFY(!code.isNull());
    // Quiet zone: the outer four modules are white all round.
    for (int i = 0; i < code.width(); ++i) {
        QCOMPARE(qGray(code.pixel(i, 15)), 255);
        QCOMPARE(qGray(code.pixel(15, i)), 255);
        QCOMPARE(qGray(code.pixel(code.width() - 16, i)), 255);
    }
    QCOMPARE(QrCode::read(code), QStringList{text});
    QVERIFY(QrCode::read(QImage(400, 400, QImage::Format_RGB32)).isEmpty());
    QVERIFY(QrCode::image(QString(8000, u'A'), 4).isNull());
}

BREVANTO_TEST_MAIN(TestVerify)
#include "tst_verify.moc"
