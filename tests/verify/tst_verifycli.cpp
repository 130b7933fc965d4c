#include "base45.h"
#include "certificatepayload.h"
#include "institutionkey.h"
#include "pdfstreamwriter.h"
#include "pdfwriter.h"
#include "qrcode.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

// brevanto-cli key and verify as users run them, and the verification page
// in a real browser.
class TestVerifyCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyCommands();
    void certificateFiles_data();
    void certificateFiles();
    void combinedPdf();
    void refused_data();
    void refused();
    void keysFromSettings();
    void badArguments_data();
    void badArguments();
    void page_data();
    void page();
    void pageReachesNothing();
    void signedBatch_data();
    void signedBatch();
    void signedBatchRefused_data();
    void signedBatchRefused();
    // Last: it searches every file the cases before it left.
    void privateKeyNeverInTheClear();

private:
    struct Run
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    Run run(const QStringList &arguments, const QByteArray &passphrase = QByteArray());
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString payload(const CertificateFields &fields, const InstitutionKey &key) const;
    QImage certificateImage(const QString &code) const;
    QString writeCertificate(const QString &name, const QString &code, const char *format,
                             int quality);
    QString writePage();
    QString writeBatchInputs(const QString &folder, const QSize &size);
    QStringList zbarimg(const QString &file);

    QTemporaryDir m_dir;
    const QByteArray m_passphrase = "correcto caballo batería grapa";
    const QByteArray m_otherPassphrase = "otra institución, otra frase";
    InstitutionKey m_key;
    InstitutionKey m_otherKey;
    CertificateFields m_fields;
    QString m_page;
    // Everything the programs said, searched for secrets at the end.
    QByteArray m_said;
};

namespace {

QString signedRecordText(const QByteArray &record)
{
    return CertificatePayload::text(record);
}

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return jpeg;
}

QJsonObject jsonLine(const QByteArray &out, int index = 0)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.value(index)).object();
}

} // namespace

TestVerifyCli::Run TestVerifyCli::run(const QStringList &arguments, const QByteArray &passphrase)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BREVANTO_KEY_PASSPHRASE"));
    if (!passphrase.isEmpty())
        environment.insert(QStringLiteral("BREVANTO_KEY_PASSPHRASE"),
                           QString::fromUtf8(passphrase));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(BREVANTO_CLI), arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    m_said += result.out + result.err;
    return result;
}

QString TestVerifyCli::payload(const CertificateFields &fields, const InstitutionKey &key) const
{
    return signedRecordText(CertificatePayload::sign(fields, key));
}

// A certificate of the program's own shape: a page with its title and the
// name, the code in a corner.
QImage TestVerifyCli::certificateImage(const QString &code) const
{
    QImage page(1754, 1240, QImage::Format_RGB32);
    page.fill(QColor(250, 246, 236));
    QPainter painter(&page);
    painter.setPen(QPen(QColor(27, 42, 74), 12));
    painter.drawRect(40, 40, page.width() - 80, page.height() - 80);
    QFont font(QStringLiteral("Liberation Serif"), 60);
    painter.setFont(font);
    painter.drawText(QRect(0, 200, page.width(), 120), Qt::AlignCenter,
                     QStringLiteral("CERTIFICADO"));
    font.setPointSize(40);
    painter.setFont(font);
    painter.drawText(QRect(0, 520, page.width(), 100), Qt::AlignCenter, m_fields.name);
    if (!code.isEmpty()) {
        const QImage qr = QrCode::image(code, 5);
        painter.drawImage(page.width() - qr.width() - 80, page.height() - qr.height() - 80, qr);
    }
    return page;
}

QString TestVerifyCli::writeCertificate(const QString &name, const QString &code,
                                        const char *format, int quality)
{
    const QImage page = certificateImage(code);
    const QString file = path(name);
    if (qstrcmp(format, "PDF") == 0) {
        PdfWriter writer(QStringLiteral("Certificado"));
        if (!writer.addPage(jpegOf(page, quality)) || !writer.save(file))
            return QString();
        return file;
    }
    return page.save(file, format, quality) ? file : QString();
}

QString TestVerifyCli::writePage()
{
    if (m_page.isEmpty()) {
        const Run made = run({QStringLiteral("key"), QStringLiteral("page"),
                              QStringLiteral("--public"), path(QStringLiteral("a.pem")),
                              QStringLiteral("--out"), path(QStringLiteral("verificar.html"))});
        if (made.status == 0)
            m_page = path(QStringLiteral("verificar.html"));
    }
    return m_page;
}

void TestVerifyCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_dir.path().startsWith(TestEnvironment::root()), "temporary files stay isolated");
    m_fields.issued = QDate(2026, 12, 17);
    m_fields.folio = QStringLiteral("CERT-2026-0042");
    m_fields.institution = QStringLiteral("Instituto Tecnológico del Valle");
    m_fields.course = QStringLiteral("Química orgánica");
    m_fields.name = QStringLiteral("María José Núñez");

    // Two institutions: one by the variable, one by a passphrase file.
    const Run a = run({QStringLiteral("key"), QStringLiteral("create"), QStringLiteral("--out"),
                       path(QStringLiteral("a.key"))},
                      m_passphrase);
    QVERIFY2(a.status == 0, a.err.constData());
    QVERIFY(writeFile(path(QStringLiteral("b.passphrase")), m_otherPassphrase + '\n'));
    const Run b = run({QStringLiteral("key"), QStringLiteral("create"), QStringLiteral("--out"),
                       path(QStringLiteral("b.key")), QStringLiteral("--passphrase-file"),
                       path(QStringLiteral("b.passphrase"))});
    QVERIFY2(b.status == 0, b.err.constData());

    InstitutionKey::Error error = InstitutionKey::Error::None;
    m_key = InstitutionKey::fromPem(readFile(path(QStringLiteral("a.key"))), m_passphrase, &error);
    QVERIFY(m_key.hasPrivate());
    m_otherKey =
        InstitutionKey::fromPem(readFile(path(QStringLiteral("b.key"))), m_otherPassphrase, &error);
    QVERIFY(m_otherKey.hasPrivate());
    QVERIFY(a.out.contains(m_key.fingerprintText().toLatin1()));

    for (const char *name : {"a", "b"}) {
        const QString key = path(QString::fromLatin1(name) + QStringLiteral(".key"));
        const Run shown =
            run({QStringLiteral("key"), QStringLiteral("public"), QStringLiteral("--key"), key},
                name[0] == 'a' ? m_passphrase : m_otherPassphrase);
        QVERIFY2(shown.status == 0, shown.err.constData());
        QVERIFY(writeFile(path(QString::fromLatin1(name) + QStringLiteral(".pem")), shown.out));
    }
}

void TestVerifyCli::keyCommands()
{
    const QString key = path(QStringLiteral("a.key"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(key).permissions() & others, QFile::Permissions());
    QCOMPARE(QFileInfo(path(QStringLiteral("b.key"))).permissions() & others, QFile::Permissions());
    QVERIFY(readFile(key).startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));

    // The public key it printed is this key's, with its fingerprint.
    const QByteArray shown = readFile(path(QStringLiteral("a.pem")));
    QVERIFY(shown.startsWith("-----BEGIN PUBLIC KEY-----"));
    QVERIFY(shown.contains("Huella: " + m_key.fingerprintText().toLatin1() + '\n'));
    const InstitutionKey publicKey = InstitutionKey::fromPem(shown, QByteArray());
    QCOMPARE(publicKey.rawPublic(), m_key.rawPublic());
    // The public key file itself needs no passphrase.
    const Run again = run({QStringLiteral("key"), QStringLiteral("public"), QStringLiteral("--key"),
                           path(QStringLiteral("a.pem"))});
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, shown);

    // An existing key is never replaced, and the file stays as it was.
    const QByteArray before = readFile(key);
    const Run replace =
        run({QStringLiteral("key"), QStringLiteral("create"), QStringLiteral("--out"), key},
            m_passphrase);
    QCOMPARE(replace.status, 2);
    QVERIFY(replace.err.contains("ya existe"));
    QCOMPARE(readFile(key), before);

    const Run asArgument = run({QStringLiteral("key"), QStringLiteral("create"),
                                QStringLiteral("--out"), path(QStringLiteral("c.key")),
                                QStringLiteral("--passphrase"), QStringLiteral("secreto")});
    QCOMPARE(asArgument.status, 2);
    QVERIFY(asArgument.err.contains("BREVANTO_KEY_PASSPHRASE"));
    const Run without = run({QStringLiteral("key"), QStringLiteral("create"),
                             QStringLiteral("--out"), path(QStringLiteral("c.key"))});
    QCOMPARE(without.status, 2);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("c.key"))));
    const Run wrong =
        run({QStringLiteral("key"), QStringLiteral("public"), QStringLiteral("--key"), key},
            "not the passphrase");
    QCOMPARE(wrong.status, 2);
    QVERIFY(wrong.err.contains("frase de paso"));
    QVERIFY(wrong.out.isEmpty());
}

void TestVerifyCli::certificateFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("image");
    QTest::newRow("JPEG at 50") << QStringLiteral("c50.jpg") << QByteArray("JPEG") << 50
                                << QString() << 0;
    QTest::newRow("JPEG at 90, with the address")
        << QStringLiteral("c90.jpg") << QByteArray("JPEG") << 90
        << QStringLiteral("https://certificados.example.edu/verificar.html") << 0;
    QTest::newRow("PNG") << QStringLiteral("c.png") << QByteArray("PNG") << -1 << QString() << 0;
    QTest::newRow("PDF") << QStringLiteral("c.pdf") << QByteArray("PDF") << 90 << QString() << 1;
}

void TestVerifyCli::certificateFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(int, quality);
    QFETCH(QString, url);
    QFETCH(int, image);

    const QByteArray record = CertificatePayload::sign(m_fields, m_key);
    const QString code = CertificatePayload::text(record, url);
    const QString file = writeCertificate(name, code, format.constData(), quality);
    QVERIFY(!file.isEmpty());

    const Run json = run({QStringLiteral("verify"), file, QStringLiteral("--key"),
                          path(QStringLiteral("a.pem")), QStringLiteral("--json")});
    QVERIFY2(json.status == 0, json.out + json.err);
    QCOMPARE(json.out.count('\n'), 1);
    const QJsonObject line = jsonLine(json.out);
    QCOMPARE(line.value(QStringLiteral("file")).toString(), file);
    QCOMPARE(line.value(QStringLiteral("valid")).toBool(), true);
    QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("válido"));
    QCOMPARE(line.value(QStringLiteral("name")).toString(), m_fields.name);
    QCOMPARE(line.value(QStringLiteral("folio")).toString(), m_fields.folio);
    QCOMPARE(line.value(QStringLiteral("institution")).toString(), m_fields.institution);
    QCOMPARE(line.value(QStringLiteral("course")).toString(), m_fields.course);
    QCOMPARE(line.value(QStringLiteral("date")).toString(), QStringLiteral("2026-12-17"));
    QCOMPARE(line.value(QStringLiteral("keyId")).toString(),
             QString::fromLatin1(m_key.keyId().toHex()));
    QCOMPARE(line.value(QStringLiteral("code")).toString(),
             CertificatePayload::shortCode(record.right(InstitutionKey::signatureSize)));
    QCOMPARE(line.value(QStringLiteral("image")).toInt(), image);

    const Run text = run(
        {QStringLiteral("verify"), file, QStringLiteral("--key"), path(QStringLiteral("a.pem"))});
    QCOMPARE(text.status, 0);
    const QString said = QString::fromUtf8(text.out);
    QVERIFY2(said.contains(QStringLiteral(": válido\n")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("  Nombre: María José Núñez\n")), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("  Folio: CERT-2026-0042\n")));
    QVERIFY(said.contains(QStringLiteral("  Fecha: 17 de diciembre de 2026\n")));

    // Another reader finds the same text in the picture.
    if (format != "PDF") {
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        QVERIFY2(!zbarimg.isEmpty(), "zbarimg is missing: scripts/setup.sh installs zbar-tools");
        QProcess reader;
        reader.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), code);
    }
}

// Certificados.pdf, as the export streams it: each page is told on its own,
// the one without a code too.
void TestVerifyCli::combinedPdf()
{
    const QByteArray record = CertificatePayload::sign(m_fields, m_key);
    CertificateFields renamed = m_fields;
    renamed.name = QStringLiteral("Mario José Núñez");
    const QByteArray forged = CertificatePayload::body(renamed, m_key.keyId()) +
                              record.right(InstitutionKey::signatureSize);

    const QString file = path(QStringLiteral("Certificados.pdf"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    PdfStreamWriter writer(QStringLiteral("Certificados"));
    QVERIFY(writer.start(&out));
    QVERIFY(writer.addPage(jpegOf(certificateImage(CertificatePayload::text(record)), 50)));
    QVERIFY(writer.addPage(jpegOf(certificateImage(QString()), 50)));
    QVERIFY(writer.addPage(jpegOf(certificateImage(CertificatePayload::text(forged)), 50)));
    QVERIFY(writer.finish());
    out.close();

    const Run checked = run({QStringLiteral("verify"), file, QStringLiteral("--key"),
                             path(QStringLiteral("a.pem")), QStringLiteral("--json")});
    QCOMPARE(checked.status, 1);
    QCOMPARE(checked.out.count('\n'), 3);
    const QStringList statuses{QStringLiteral("válido"), QStringLiteral("sin código QR"),
                               QStringLiteral("firma no válida")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject line = jsonLine(checked.out, i);
        QCOMPARE(line.value(QStringLiteral("image")).toInt(), i + 1);
        QCOMPARE(line.value(QStringLiteral("status")).toString(), statuses.at(i));
        QCOMPARE(line.value(QStringLiteral("valid")).toBool(), i == 0);
    }
    QCOMPARE(jsonLine(checked.out, 0).value(QStringLiteral("name")).toString(), m_fields.name);
}

void TestVerifyCli::refused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("inPicture");
    QTest::addColumn<QString>("reason");

    const QByteArray record = CertificatePayload::sign(m_fields, m_key);
    const qsizetype signatureAt = record.size() - InstitutionKey::signatureSize;
    QByteArray changed = record;
    changed[9] = char(changed[9] ^ 0x04);
    QTest::newRow("one byte changed")
        << signedRecordText(changed) << false << QStringLiteral("firma no válida");
    QTest::newRow("another institution's key")
        << payload(m_fields, m_otherKey) << false << QStringLiteral("clave desconocida");
    const QByteArray body = CertificatePayload::body(m_fields, m_key.keyId());
    QTest::newRow("signed by another key under this key's id")
        << signedRecordText(body + m_otherKey.sign(CertificatePayload::domain.toByteArray() + body))
        << false << QStringLiteral("firma no válida");
    CertificateFields renamed = m_fields;
    renamed.name = QStringLiteral("Mario José Núñez");
    QTest::newRow("another name") << signedRecordText(
                                         CertificatePayload::body(renamed, m_key.keyId()) +
                                         record.mid(signatureAt))
                                  << false << QStringLiteral("firma no válida");
    QTest::newRow("another name, in a picture")
        << signedRecordText(CertificatePayload::body(renamed, m_key.keyId()) +
                            record.mid(signatureAt))
        << true << QStringLiteral("firma no válida");
    QTest::newRow("damaged") << QStringLiteral("BRV1:%69 VD92EX0") << false
                             << QStringLiteral("código dañado");
    QTest::newRow("picture without a code") << QString() << true << QStringLiteral("sin código QR");
    QTest::newRow("someone else's QR code") << QStringLiteral("WIFI:S:Aula 4;T:WPA;P:clave;;")
                                            << true << QStringLiteral("sin código QR");
}

void TestVerifyCli::refused()
{
    QFETCH(QString, code);
    QFETCH(bool, inPicture);
    QFETCH(QString, reason);

    QStringList arguments{QStringLiteral("verify"), QStringLiteral("--key"),
                          path(QStringLiteral("a.pem"))};
    QString source;
    if (inPicture) {
        source = writeCertificate(QStringLiteral("refused.jpg"), code, "JPEG", 90);
        QVERIFY(!source.isEmpty());
        arguments << source;
    } else {
        source = QStringLiteral("código 1");
        arguments << QStringLiteral("--payload") << code;
    }
    const Run alone = run(arguments);
    QCOMPARE(alone.status, 1);
    const QString said = QString::fromUtf8(alone.out);
    QCOMPARE(said, source + QStringLiteral(": ") + reason + u'\n');
    // A code that fails shows none of what it claims.
    QVERIFY(!said.contains(QStringLiteral("Núñez")));

    // Beside a valid one: both are told, and the run is still not all valid.
    const Run mixed =
        run(arguments + QStringList{QStringLiteral("--payload"), payload(m_fields, m_key),
                                    QStringLiteral("--json")});
    QCOMPARE(mixed.status, 1);
    const QJsonObject refusedLine = jsonLine(mixed.out, 0);
    QCOMPARE(refusedLine.value(QStringLiteral("valid")).toBool(true), false);
    QCOMPARE(refusedLine.value(QStringLiteral("status")).toString(), reason);
    QVERIFY(!refusedLine.contains(QStringLiteral("name")));
    const QJsonObject validLine = jsonLine(mixed.out, 1);
    QCOMPARE(validLine.value(QStringLiteral("valid")).toBool(), true);
    QCOMPARE(validLine.value(QStringLiteral("name")).toString(), m_fields.name);
}

void TestVerifyCli::keysFromSettings()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("ORVI/BREVANTODemo/claves"));
    QVERIFY(folder.startsWith(TestEnvironment::root()));
    const QStringList arguments{QStringLiteral("verify"), QStringLiteral("--payload"),
                                payload(m_fields, m_key)};
    QCOMPARE(run(arguments).status, 1);

    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(path(QStringLiteral("b.pem")), folder + QStringLiteral("/b.pem")));
    QVERIFY(writeFile(folder + QStringLiteral("/roto.pem"), "no es una clave"));
    const Run other = run(arguments);
    QCOMPARE(other.status, 1);
    QVERIFY(other.out.contains("clave desconocida"));

    QVERIFY(QFile::copy(path(QStringLiteral("a.pem")), folder + QStringLiteral("/a.pem")));
    const Run kept = run(arguments);
    QCOMPARE(kept.status, 0);
    QVERIFY(QString::fromUtf8(kept.out).contains(QStringLiteral("  Nombre: María José Núñez")));
    // The broken file is named, and the good keys still serve.
    QVERIFY(kept.err.contains("roto.pem"));
    QVERIFY(QDir(folder).removeRecursively());
}

void TestVerifyCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing to verify") << QStringList{QStringLiteral("verify")};
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("verify"), QStringLiteral("--frob"), QStringLiteral("c.png")};
    QTest::newRow("key file missing") << QStringList{
        QStringLiteral("verify"), QStringLiteral("--payload"), QStringLiteral("BRV1:"),
        QStringLiteral("--key"), QStringLiteral("ninguna.pem")};
    QTest::newRow("private key given as --key")
        << QStringList{QStringLiteral("verify"), QStringLiteral("--payload"),
                       QStringLiteral("BRV1:"), QStringLiteral("--key"), QStringLiteral("a.key")};
    QTest::newRow("key without its command") << QStringList{QStringLiteral("key")};
    QTest::newRow("unknown key command")
        << QStringList{QStringLiteral("key"), QStringLiteral("borrar")};
    QTest::newRow("page without keys")
        << QStringList{QStringLiteral("key"), QStringLiteral("page"), QStringLiteral("--out"),
                       QStringLiteral("p.html")};
    QTest::newRow("page from the private key")
        << QStringList{QStringLiteral("key"),   QStringLiteral("page"),  QStringLiteral("--public"),
                       QStringLiteral("a.key"), QStringLiteral("--out"), QStringLiteral("p.html")};
}

void TestVerifyCli::badArguments()
{
    QFETCH(QStringList, arguments);
    const Run refused = run(arguments);
    QCOMPARE(refused.status, 2);
    QVERIFY(refused.err.startsWith("brevanto-cli: "));
    QVERIFY(refused.out.isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("p.html"))));
}

void TestVerifyCli::page_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");

    const QByteArray record = CertificatePayload::sign(m_fields, m_key);
    QTest::newRow("valid") << record << QStringLiteral("Certificado válido") << QString();
    CertificateFields renamed = m_fields;
    renamed.name = QStringLiteral("Mario José Núñez");
    QTest::newRow("another name") << CertificatePayload::body(renamed, m_key.keyId()) +
                                         record.right(InstitutionKey::signatureSize)
                                  << QStringLiteral("Certificado no válido")
                                  << QStringLiteral("firma no válida");
    QTest::newRow("another institution")
        << CertificatePayload::sign(m_fields, m_otherKey) << QStringLiteral("Certificado no válido")
        << QStringLiteral("clave desconocida");
    QTest::newRow("damaged") << record.chopped(3) << QStringLiteral("Certificado no válido")
                             << QStringLiteral("código dañado");
}

void TestVerifyCli::page()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, state);
    QFETCH(QString, reason);

    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    QVERIFY2(!chromium.isEmpty(), "chromium is missing: scripts/setup.sh installs it");
    const QString page = writePage();
    QVERIFY(!page.isEmpty());

    // The address form, as the QR code carries it.
    const QString address = CertificatePayload::text(record, QUrl::fromLocalFile(page).toString());
    QTemporaryDir profile;
    QProcess browser;
    // No host name resolves: whatever the page shows, it found on its own.
    browser.start(
        chromium,
        {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
         QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=") + profile.path(),
         QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
         QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--no-first-run"),
         QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--dump-dom"), address});
    QVERIFY(browser.waitForFinished(120000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    const QRegularExpression shown(QStringLiteral("<p id=\"estado\"[^>]*>([^<]*)</p>\\s*"
                                                  "<p id=\"motivo\">([^<]*)</p>"));
    const QRegularExpressionMatch match = shown.match(dom);
    QVERIFY2(match.hasMatch(), qPrintable(dom.left(3000)));
    if (match.captured(2).contains(QStringLiteral("no puede comprobar firmas Ed25519")))
        QSKIP("this chromium's Web Crypto has no Ed25519");
    QCOMPARE(match.captured(1), state);
    QCOMPARE(match.captured(2), reason);
    if (reason.isEmpty()) {
        QVERIFY(dom.contains(QStringLiteral("<dd id=\"nombre\">María José Núñez</dd>")));
        QVERIFY(dom.contains(QStringLiteral("<dd id=\"folio\">CERT-2026-0042</dd>")));
        QVERIFY(dom.contains(QStringLiteral("<dd id=\"fecha\">17 de diciembre de 2026</dd>")));
        QVERIFY(dom.contains(
            QStringLiteral("<dd id=\"corto\">%1</dd>")
                .arg(CertificatePayload::shortCode(record.right(InstitutionKey::signatureSize)))));
    } else {
        QVERIFY(!dom.contains(QStringLiteral("<dd id=\"nombre\">Mar")));
    }
}

void TestVerifyCli::pageReachesNothing()
{
    const QString page = writePage();
    QVERIFY(!page.isEmpty());
    const QString html = QString::fromUtf8(readFile(page));
    // One file with everything in it: nothing it loads, calls or links to.
    for (const char *reach :
         {"http:", "https:", "ftp:", "//", "fetch(", "XMLHttpRequest", "WebSocket", "EventSource",
          "sendBeacon", "import(", "src=", "href=", "<link", "<iframe", "url("}) {
        QVERIFY2(!html.contains(QLatin1String(reach), Qt::CaseInsensitive), reach);
    }
    QVERIFY(html.contains(QStringLiteral("default-src 'none'")));
    // The key is in it, as the raw key in base64 with its id.
    QVERIFY(html.contains(QString::fromLatin1(m_key.rawPublic().toBase64())));
    QVERIFY(html.contains(QString::fromLatin1(m_key.keyId().toHex())));
    QVERIFY(!html.contains(QStringLiteral("/*CLAVES*/")));
}

// A template of `size` with a border and a title, the list and the design
// of a signed batch; the folder they are in.
QString TestVerifyCli::writeBatchInputs(const QString &folder, const QSize &size)
{
    const QString dir = path(folder);
    if (!QDir().mkpath(dir))
        return QString();
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(244, 236, 214));
    QPainter painter(&page);
    painter.setPen(QPen(QColor(27, 42, 74), size.width() / 150));
    painter.drawRect(page.rect().adjusted(size.width() / 40, size.width() / 40, -size.width() / 40,
                                          -size.width() / 40));
    painter.setFont(QFont(QStringLiteral("Liberation Serif"), size.width() / 60));
    painter.drawText(QRect(0, size.height() / 8, size.width(), size.height() / 8), Qt::AlignCenter,
                     QStringLiteral("CONSTANCIA"));
    painter.end();
    // The second name typed with a combining accent: it signs as its NFC form.
    const QByteArray list = QStringLiteral("Nombre,Curso\n"
                                           "María José Núñez,Química orgánica\n"
                                           "Rene\u0301 Ávila,\"Taller de soldadura, nivel 2\"\n")
                                .toUtf8();
    const QByteArray design = R"({"version": 1,
        "fields": [{"source": "name", "box": [0.1, 0.38, 0.8, 0.1]},
                   {"source": "folio", "box": [0.1, 0.52, 0.3, 0.05]},
                   {"source": "qr", "box": [0.74, 0.6, 0.2, 0.3]},
                   {"source": "code", "box": [0.1, 0.84, 0.4, 0.05], "bold": false}],
        "course": {"column": "Curso"},
        "folio": {"pattern": "CONST-{0001}", "start": 41}})";
    if (!saveTemplate(page, dir + QStringLiteral("/plantilla.png")) ||
        !writeFile(dir + QStringLiteral("/lista.csv"), list) ||
        !writeFile(dir + QStringLiteral("/diseno.json"), design))
        return QString();
    return dir;
}

QStringList TestVerifyCli::zbarimg(const QString &file)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (program.isEmpty())
        return {};
    QProcess reader;
    reader.start(program, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed().split(u'\n');
}

void TestVerifyCli::signedBatch_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("url");
    const QString url = QStringLiteral("https://certificados.example.edu/verificar.html");
    // A4 and Carta, landscape, at 300 and 150 dpi.
    const QList<std::pair<const char *, QSize>> papers{{"A4 300 dpi", QSize(3508, 2480)},
                                                       {"A4 150 dpi", QSize(1754, 1240)},
                                                       {"Carta 300 dpi", QSize(3300, 2550)},
                                                       {"Carta 150 dpi", QSize(1650, 1275)}};
    for (const auto &[paper, size] : papers) {
        for (const int quality : {50, 90}) {
            // The address makes the code larger; half the rows carry one.
            const bool withUrl = (quality == 90) == (size.width() > 2000);
            QTest::addRow("%s, quality %d%s", paper, quality, withUrl ? ", address" : "")
                << size << quality << (withUrl ? url : QString());
        }
    }
}

// What generate signs, every JPEG and PDF it writes gives back to verify and
// to another reader, as Lote.json records it.
void TestVerifyCli::signedBatch()
{
    QFETCH(QSize, size);
    QFETCH(int, quality);
    QFETCH(QString, url);

    const QString folder = writeBatchInputs(
        QStringLiteral("batch-%1x%2-%3").arg(size.width()).arg(size.height()).arg(quality), size);
    QVERIFY(!folder.isEmpty());
    const QString out = folder + QStringLiteral("/salida");
    QStringList arguments{QStringLiteral("generate"),
                          QStringLiteral("--template"),
                          folder + QStringLiteral("/plantilla.png"),
                          QStringLiteral("--list"),
                          folder + QStringLiteral("/lista.csv"),
                          QStringLiteral("--design"),
                          folder + QStringLiteral("/diseno.json"),
                          QStringLiteral("--out"),
                          out,
                          QStringLiteral("--quality"),
                          QString::number(quality),
                          QStringLiteral("--pdf"),
                          QStringLiteral("--quiet"),
                          QStringLiteral("--signing-key"),
                          path(QStringLiteral("a.key")),
                          QStringLiteral("--institution"),
                          m_fields.institution};
    if (!url.isEmpty())
        arguments << QStringLiteral("--verify-url") << url;
    const Run made = run(arguments, m_passphrase);
    QVERIFY2(made.status == 0, made.err.constData());

    const QJsonObject record =
        QJsonDocument::fromJson(readFile(out + QStringLiteral("/Lote.json"))).object();
    const QJsonArray certificates = record.value(QStringLiteral("certificates")).toArray();
    QCOMPARE(certificates.size(), 2);
    const QStringList folios{QStringLiteral("CONST-0041"), QStringLiteral("CONST-0042")};
    const QStringList courses{QStringLiteral("Química orgánica"),
                              QStringLiteral("Taller de soldadura, nivel 2")};
    QStringList jpegs;
    QStringList pdfs;
    QStringList payloads;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject certificate = certificates.at(i).toObject();
        const QString payload = certificate.value(QStringLiteral("payload")).toString();
        QVERIFY2(payload.startsWith(url.isEmpty() ? QStringLiteral("BRV1:") : url + u'#'),
                 qPrintable(payload));
        payloads << payload;
        const QString file = out + u'/' + certificate.value(QStringLiteral("file")).toString();
        jpegs << file;
        pdfs << file.chopped(4) + QStringLiteral(".pdf");

        // The record's code is the one the signature gives.
        const CertificatePayload::Verification checked =
            CertificatePayload::verify(payload, {m_key});
        QCOMPARE(checked.status, CertificatePayload::Status::Valid);
        QCOMPARE(certificate.value(QStringLiteral("code")).toString(),
                 CertificatePayload::shortCode(checked.signature));
        QCOMPARE(checked.fields.folio, folios.at(i));
        QCOMPARE(checked.fields.course, courses.at(i));
        QCOMPARE(checked.fields.issued.toString(Qt::ISODate),
                 record.value(QStringLiteral("date")).toString());

        // Another reader finds the same text in the JPEG.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(),
                 "zbarimg is missing: scripts/setup.sh installs zbar-tools");
        QCOMPARE(zbarimg(file), QStringList{payload});
    }

    // Every JPEG, every PDF and each image of Certificados.pdf: valid, with
    // the printed name in NFC and the folio it prints.
    const QString combined = out + QStringLiteral("/Certificados.pdf");
    const Run checked = run(QStringList{QStringLiteral("verify"), QStringLiteral("--key"),
                                        path(QStringLiteral("a.pem")), QStringLiteral("--json")} +
                            jpegs + pdfs + QStringList{combined});
    QVERIFY2(checked.status == 0, checked.out + checked.err);
    QCOMPARE(checked.out.count('\n'), 6);
    for (int line = 0; line < 6; ++line) {
        const QJsonObject said = jsonLine(checked.out, line);
        const int i = line % 2;
        const QJsonObject certificate = certificates.at(i).toObject();
        QCOMPARE(said.value(QStringLiteral("file")).toString(), line < 2   ? jpegs.at(i)
                                                                : line < 4 ? pdfs.at(i)
                                                                           : combined);
        QCOMPARE(said.value(QStringLiteral("status")).toString(), QStringLiteral("válido"));
        QCOMPARE(said.value(QStringLiteral("name")).toString(),
                 certificate.value(QStringLiteral("name"))
                     .toString()
                     .normalized(QString::NormalizationForm_C));
        QCOMPARE(said.value(QStringLiteral("folio")).toString(), folios.at(i));
        QCOMPARE(said.value(QStringLiteral("institution")).toString(), m_fields.institution);
        QCOMPARE(said.value(QStringLiteral("code")).toString(),
                 certificate.value(QStringLiteral("code")).toString());
    }
    QCOMPARE(jsonLine(checked.out, 1).value(QStringLiteral("name")).toString(),
             QStringLiteral("René Ávila"));
}

void TestVerifyCli::signedBatchRefused_data()
{
    QTest::addColumn<QByteArray>("design");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<QString>("said");

    const QStringList signing{QStringLiteral("--signing-key"), path(QStringLiteral("a.key")),
                              QStringLiteral("--institution"), m_fields.institution};
    const QByteArray name = R"({"source": "name", "box": [0.1, 0.4, 0.8, 0.1]})";
    const QByteArray qr = R"({"version": 1, "fields": [)" + name +
                          R"(, {"source": "qr", "box": [0.7, 0.6, 0.25, 0.35]}]})";
    // Room for about 35 modules of 5 pixels at 300 dpi: less than the code takes.
    const QByteArray small = R"({"version": 1, "fields": [)" + name +
                             R"(, {"source": "qr", "box": [0.9, 0.85, 0.05, 0.1]}]})";
    const QByteArray code = R"({"version": 1, "fields": [)" + name +
                            R"(, {"source": "code", "box": [0.1, 0.8, 0.3, 0.05]}]})";
    QTest::newRow("box too small")
        << small << signing << m_passphrase << QStringLiteral("demasiado pequeño");
    QTest::newRow("qr without a key")
        << qr << QStringList() << QByteArray() << QStringLiteral("--signing-key ARCHIVO");
    QTest::newRow("code without a key")
        << code << QStringList() << m_passphrase << QStringLiteral("--signing-key ARCHIVO");
    QTest::newRow("wrong passphrase")
        << qr << signing << QByteArray("no es la frase") << QStringLiteral("frase de paso");
    QTest::newRow("no passphrase")
        << qr << signing << QByteArray() << QStringLiteral("BREVANTO_KEY_PASSPHRASE");
    QTest::newRow("a public key") << qr
                                  << QStringList{QStringLiteral("--signing-key"),
                                                 path(QStringLiteral("a.pem")),
                                                 QStringLiteral("--institution"),
                                                 m_fields.institution}
                                  << m_passphrase << QStringLiteral("clave pública");
    QTest::newRow("no institution")
        << qr << QStringList{QStringLiteral("--signing-key"), path(QStringLiteral("a.key"))}
        << m_passphrase << QStringLiteral("--institution NOMBRE");
}

// Refused before anything is written: no certificate without its code, and
// no code a phone cannot read.
void TestVerifyCli::signedBatchRefused()
{
    QFETCH(QByteArray, design);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, passphrase);
    QFETCH(QString, said);

    const QString folder = writeBatchInputs(QStringLiteral("refused"), QSize(3508, 2480));
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("/otro.json"), design));
    const QString out = folder + QStringLiteral("/") + QString::fromLatin1(QTest::currentDataTag());
    const Run made =
        run(QStringList{QStringLiteral("generate"), QStringLiteral("--template"),
                        folder + QStringLiteral("/plantilla.png"), QStringLiteral("--list"),
                        folder + QStringLiteral("/lista.csv"), QStringLiteral("--design"),
                        folder + QStringLiteral("/otro.json"), QStringLiteral("--out"), out} +
                arguments,
            passphrase);
    QCOMPARE(made.status, 2);
    QVERIFY2(QString::fromUtf8(made.err).contains(said), made.err.constData());
    QVERIFY(!QFileInfo::exists(out));
}

void TestVerifyCli::privateKeyNeverInTheClear()
{
    QList<QByteArray> needles{"BEGIN PRIVATE KEY", m_passphrase, m_otherPassphrase};
    const QStringList keyFiles{path(QStringLiteral("a.key")), path(QStringLiteral("b.key"))};
    const QList<QByteArray> passphrases{m_passphrase, m_otherPassphrase};
    for (int i = 0; i < 2; ++i) {
        // Opened with OpenSSL alone, to know what the secret looks like.
        const QByteArray pem = readFile(keyFiles.at(i));
        BIO *in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(in, nullptr, nullptr,
                                                const_cast<char *>(passphrases.at(i).constData()));
        BIO_free(in);
        QVERIFY(key);
        QByteArray raw(32, '\0');
        size_t length = 32;
        QCOMPARE(EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char *>(raw.data()),
                                              &length),
                 1);
        BIO *out = BIO_new(BIO_s_mem());
        QCOMPARE(PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
        char *data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        const QByteArray clearPem(data, size);
        BIO_free(out);
        EVP_PKEY_free(key);
        const QByteArray clearBase64 = clearPem.split('\n').value(1);
        QVERIFY(clearBase64.size() > 40);
        needles << raw << raw.toHex() << raw.toHex().toUpper() << raw.toBase64()
                << raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                << clearBase64;
    }

    for (const QByteArray &needle : needles)
        QVERIFY2(!m_said.contains(needle), "a secret was printed");

    QDirIterator files(TestEnvironment::root(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    int searched = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        if (keyFiles.contains(file))
            continue;
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = source.readAll();
        ++searched;
        for (const QByteArray &needle : needles) {
            // The passphrase file holds its passphrase, and nothing else may.
            if (needle == m_otherPassphrase && file == path(QStringLiteral("b.passphrase")))
                continue;
            QVERIFY2(!bytes.contains(needle), qPrintable(file));
        }
    }
    QVERIFY(searched > 5);
}

BREVANTO_TEST_MAIN(TestVerifyCli)
#include "tst_verifycli.moc"
