/*
 * Sends real mail from the client classes to an aiosmtpd server on the loopback and checks what
 * arrived, what the user is told and what the journal keeps. One server, started before the first
 * test and stopped after the last, serves the tests that need nothing special, so those count
 * messages relative to a number taken beforehand. Tests that need a server to misbehave, refuse or
 * limit start their own in a temporary folder and must then take over its port and, unless it
 * shares the suite's authority, its authority file. Most run a whole batch as a job, attach signal
 * spies before starting it and wait for its finished signal; a few drive one session or delivery
 * directly. Pauses go through a replaceable hook and, for the daily limit, time through a
 * replaceable clock, so waits can be counted and days can pass without sleeping.
 */
#include "certificatesender.h"
#include "loopbackport.h"
#include "mailbatch.h"
#include "mailheaders.h"
#include "mailtext.h"
#include "sendjournal.h"
#include "smtpsession.h"
#include "smtptestserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Given to the server when it starts and to the client in settings(), so both sides agree.
// wrongPasswordStopsAtOnce() changes the client's copy alone to make the login fail.
const QString password = QStringLiteral("s3creto-de-prueba-7Hq");
// Used both as the From address of the messages and as the envelope sender the server is expected
// to report in "mail_from".
const QString senderAddress = QStringLiteral("organizacion@ejemplo.org");

// Turns a field of the server's JSON summary into a list. A value that is not an array gives an
// empty list, and an element that is not a string gives an empty string, so callers may index with
// value(0) without checking first.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// The header block of a raw message, up to the first empty line.
QByteArray headerBlock(const QByteArray &raw)
{
    // The first CR LF CR LF ends the headers of a mail message. Without one, indexOf() gives -1
    // and the whole message counts as headers, which makes the ASCII check stricter rather than
    // skipping it.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    return end < 0 ? raw : raw.left(end);
}

// True when each byte is at most 0x7e, so an empty array passes and DEL (0x7f) does not. CR, LF
// and tab pass, as a folded header block needs.
bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // The cast matters where char is signed: "ñ" is the bytes 0xC3 0xB1 in UTF-8, and 0xC3 as
        // a signed char is -61, which would pass the comparison as if it were ASCII.
        if (uchar(c) > 0x7e)
            return false;
    }
    return true;
}

} // namespace

// Lets these enums travel in a QVariant, which the addColumn() and QFETCH() of the fault tables
// rely on. The declarations have to stand at namespace scope, outside the anonymous namespace and
// before the first use.
Q_DECLARE_METATYPE(SmtpSettings::Security)
Q_DECLARE_METATYPE(CertificateResult::Reason)

class TestMail : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots through the meta-object. initTestCase() runs before the others and
    // cleanupTestCase() after them; a slot ending in _data fills the table for the test of the
    // same name, which then runs once for each row.
    void initTestCase();
    void cleanupTestCase();

    void messageReachesServer_data();
    void messageReachesServer();
    void valueInTheSubjectAddsNoHeader_data();
    void valueInTheSubjectAddsNoHeader();
    void tlsVerification_data();
    void tlsVerification();
    void wrongPasswordStopsAtOnce();
    void plainTextOnlyOnThisComputer_data();
    void plainTextOnlyOnThisComputer();
    void temporaryFailureIsTriedAgain();
    void paceSpacesMessages();
    void batchJournalsAndSkipsWhatWasSent();
    void journalKeepsAwkwardValues();
    void journalTellsMessagesApart_data();
    void journalTellsMessagesApart();
    void oldJournalReadAndUpgraded();
    void twoBatchesAMonthApart();
    void pdfFromAnExportElsewhere();
    void unreadableJournalSendsNothing();
    void serverFaults_data();
    void serverFaults();
    void cancelCutsAStalledMessage_data();
    void cancelCutsAStalledMessage();
    void damagedJournal_data();
    void damagedJournal();
    void acceptedButNotJournaled_data();
    void acceptedButNotJournaled();
    void placeholders_data();
    void placeholders();
    void connectionFaults_data();
    void connectionFaults();
    void cancelWhileConnecting();
    void addressesAsServersTakeThem_data();
    void addressesAsServersTakeThem();
    void dailyLimit_data();
    void dailyLimit();

private:
    // One person per address, each with a certificate of their own in `folder`.
    static QList<MailRecipient> people(const QString &folder, const QStringList &addresses);
    // Writes a small JPEG into the suite's folder and returns its path, or an empty string when it
    // could not be saved. A second call with the same name overwrites the first file.
    QString certificate(const QString &fileName, int seed);
    // The server must be running, because its port is read at the time of the call. Tests with a
    // server of their own start from this and replace the port.
    SmtpSettings settings(bool withCa = true) const;
    CertificateSender::Options senderOptions() const;
    static QList<CertificateResult> send(const CertificateSender::Options &options);
    // The messages the server received after the first `before`, by recipient.
    QHash<QString, QList<QJsonObject>> receivedSince(int before) const;

    // Declared before the server on purpose: members are destroyed in reverse order, so the server
    // stops before the folder with its certificates and mail is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SmtpTestServer> m_server;
};

// The order is fixed: the folder has to exist before the server object is given its path, and the
// server has to be up before settings() can report a port. If a check fails here, Qt Test runs
// none of the tests.
void TestMail::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<SmtpTestServer>(m_dir->path());
    // The setup fields go by position: the password, no TLS from the first byte (so STARTTLS) and
    // no addresses that are busy at first.
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));
}

void TestMail::cleanupTestCase()
{
    // Stops the process while the folder it writes to still exists; the folder itself goes later,
    // with the test object.
    m_server.reset();
}

QString TestMail::certificate(const QString &fileName, int seed)
{
    // The seed picks the hue, so pictures of different seeds differ and an attachment can be told
    // from another. Seed 3 gives 111 degrees; seed 10 gives 370, which wraps round to 10.
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 200, 200));
    const QString path = QDir(m_dir->path()).filePath(fileName);
    // Fails when the path cannot be written or Qt has no JPEG writer. The empty result lets the
    // caller stop with a clear check instead of attaching a file that is not there.
    if (!image.save(path, "JPEG"))
        return QString();
    return path;
}

SmtpSettings TestMail::settings(bool withCa) const
{
    // A login over STARTTLS with the same user and password the server was started with.
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_server->port();
    s.security = SmtpSettings::Security::StartTls;
    s.user = QLatin1String(SmtpTestServer::user);
    s.password = password;
    // The server's authority was made for the test and is in no system's list of trusted ones.
    // Without its file the client has no reason to believe the certificate, which is what
    // tlsVerification() counts on.
    if (withCa)
        s.caFile = m_server->caFile();
    return s;
}

// The base of the batch tests: no pace, no real waiting and a greeting with two placeholders.
// Callers override what they examine, most often the folder, so that each gets a journal of its
// own.
CertificateSender::Options TestMail::senderOptions() const
{
    CertificateSender::Options o;
    o.delivery.server = settings();
    // Zero means no pause between messages, so a call to the wait hook in these tests comes from a
    // retry. paceSpacesMessages() shows the same hook called for the pace when this is 30.
    o.delivery.perMinute = 0;
    // The hook gets the milliseconds to wait and answers whether to go on. Returning true at once
    // lets retries follow each other without sleeping.
    o.delivery.wait = [](int) { return true; };
    o.fromName = QStringLiteral("Organización Ñandú");
    o.fromAddress = senderAddress;
    o.subject = QStringLiteral("Tu certificado, {nombre}");
    // The line with a lone dot is there on purpose. In SMTP such a line ends the message, so the
    // client has to double the dot; otherwise the farewell after it would be lost.
    o.body =
        QStringLiteral("Hola, {nombre}:\n\nAdjuntamos tu certificado de {Curso}.\n.\nUn saludo.");
    // The journal is kept in this folder. Tests that leave it as it is share one journal in the
    // suite's folder and have to reckon with what is already there.
    o.folder = m_dir->path();
    return o;
}

// Runs a batch to its end and returns its results in the order they were reported. A batch still
// running after 60 seconds gives an empty list.
QList<CertificateResult> TestMail::send(const CertificateSender::Options &options)
{
    QList<CertificateResult> results;
    auto job = CertificateSender::job(options);
    // Both spies are attached before start(), since a spy sees nothing of what was emitted
    // earlier.
    QSignalSpy spy(job.get(), &CertificateJob::result);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    if (!QTest::qWaitFor([&finished] { return finished.size() == 1; }, 60000))
        return results;
    // A spy holds one argument list per emission, and the result is the first argument. as_const()
    // keeps the loop from detaching the spy's own list.
    for (const QList<QVariant> &args : std::as_const(spy))
        results << args.first().value<CertificateResult>();
    return results;
}

QHash<QString, QList<QJsonObject>> TestMail::receivedSince(int before) const
{
    // A list for each address, not a single message, so that somebody written to twice shows as a
    // list of two instead of one message hiding the other.
    QHash<QString, QList<QJsonObject>> byAddress;
    // The key is the envelope's first recipient, the one the server was told in RCPT, and not what
    // the To header says.
    for (const QJsonObject &m : m_server->messages().mid(before))
        byAddress[strings(m[QStringLiteral("rcpt_tos")]).value(0)] << m;
    return byAddress;
}

void TestMail::messageReachesServer_data()
{
    // The first three columns go into the message; the last two are how the name and the subject
    // must read once a mail parser has decoded them. They differ from the input where line breaks
    // had to become blanks.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedSubject");

    QTest::newRow("plain") << "Ana Lopez"
                           << "Tu certificado"
                           << "Certificado_Ana_Lopez.jpg"
                           << "Ana Lopez"
                           << "Tu certificado";
    QTest::newRow("accents") << "José Núñez Peña"
                             << "Tu certificado, {nombre}"
                             << "Certificado_Jose_Nunez_Pena.jpg"
                             << "José Núñez Peña"
                             << "Tu certificado, José Núñez Peña";
    // In a quoted display name both characters have a meaning of their own and need a backslash
    // before them. Unescaped, the quote would end the name early and the parsed address would be
    // another.
    QTest::newRow("quote and backslash") << "Ana \"la jefa\" \\ Ruiz"
                                         << "{nombre}"
                                         << "Certificado_Ana.jpg"
                                         << "Ana \"la jefa\" \\ Ruiz"
                                         << "Ana \"la jefa\" \\ Ruiz";
    // CR LF followed by "Bcc:" would start a new header if copied as it is. The break has to
    // become one blank, so that the rest stays harmless text within the name and the subject.
    QTest::newRow("CR LF and Bcc in the name") << "Ana\r\nBcc: x@y.example"
                                               << "Tu certificado, {nombre}"
                                               << "Certificado_Ana_Bcc.jpg"
                                               << "Ana Bcc: x@y.example"
                                               << "Tu certificado, Ana Bcc: x@y.example";
    QTest::newRow("CR LF and Bcc in the subject") << "Ana"
                                                  << "Hola\r\nBcc: x@y.example\r\n\r\nbody"
                                                  << "Certificado_Ana_2.jpg"
                                                  << "Ana"
                                                  << "Hola Bcc: x@y.example body";
    // A lone LF and a lone CR, since some mail software takes either as the end of a line. Looking
    // for the pair alone would let both through.
    QTest::newRow("bare LF and CR") << "Ana\nBcc: x@y.example\rCc: z@y.example"
                                    << "{nombre}"
                                    << "Certificado_Ana_3.jpg"
                                    << "Ana Bcc: x@y.example Cc: z@y.example"
                                    << "Ana Bcc: x@y.example Cc: z@y.example";
    // Text typed by the user that already has the form of an encoded word. It has to come back
    // exactly as typed, so the sender must encode it once more; sent as it is, the reader would
    // decode it into something else.
    QTest::newRow("encoded word look-alike") << "=?UTF-8?B?QmNjOiB4QHk=?="
                                             << "=?UTF-8?B?QmNjOiB4QHk=?="
                                             << "Certificado_x.jpg"
                                             << "=?UTF-8?B?QmNjOiB4QHk=?="
                                             << "=?UTF-8?B?QmNjOiB4QHk=?=";
    // 79 UTF-16 units and 159 bytes in UTF-8, far more than the 75 characters one encoded word may
    // have. The text must be split over several words without cutting a multi-byte character or
    // the emoji's two units in half.
    const QString longName = QString(40, u'ñ') + QStringLiteral(" 山田太郎 😀 ") + QString(30, u'é');
    QTest::newRow("long, several scripts")
        << longName << "Certificado para {nombre}, con acentos: áéíóú"
        << "Certificado_山田太郎.jpg" << longName.simplified()
        << "Certificado para " + longName.simplified() + ", con acentos: áéíóú";
}

void TestMail::messageReachesServer()
{
    QFETCH(QString, name);
    QFETCH(QString, subject);
    QFETCH(QString, file);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedSubject);

    // The length of the name serves as seed: "Ana Lopez" has 9 characters and gets hue 333.
    const QString path = certificate(file, int(name.size()));
    QVERIFY(!path.isEmpty());
    CertificateSender::Options options = senderOptions();
    options.subject = subject;
    MailRecipient r;
    r.row = 2;
    r.line = 1;
    r.name = name;
    r.address = QStringLiteral("persona@ejemplo.org");
    r.addressValid = true;
    r.file = file;
    r.attachment = path;
    // The value for the {Curso} placeholder of the body, which then reads "certificado de
    // Cocina.".
    r.values = {{QStringLiteral("Curso"), QStringLiteral("Cocina")}};

    // The server is shared with the other tests and rows, so the test looks for one more message
    // than now, not for a total of one.
    const int before = m_server->messageCount();
    // A session without a job around it: no journal, no pace and no second try, so the reply
    // checked here is the server's answer to this one attempt.
    SmtpSession session(settings());
    const SmtpReply reply = session.send(CertificateSender::message(options, r));
    QVERIFY2(reply.accepted(), qPrintable(reply.words));
    QCOMPARE(reply.code, 250);
    // A 250 also answers MAIL and RCPT. The word "queued" ties this one to the message itself,
    // after the end of DATA.
    QVERIFY(reply.words.contains(QLatin1String("queued")));

    // The count comes from what another process has stored, so it is polled for a while rather
    // than read once.
    QTRY_COMPARE(m_server->messageCount(), before + 1);
    const QJsonObject m = m_server->messages().last();
    // The envelope and the To header are checked apart. An address slipped into the message could
    // show in one and not in the other, and both must hold this person alone.
    QCOMPARE(strings(m[QStringLiteral("rcpt_tos")]), QStringList{r.address});
    QCOMPARE(strings(m[QStringLiteral("to_addresses")]), QStringList{r.address});
    QCOMPARE(strings(m[QStringLiteral("to_names")]), QStringList{expectedName});
    QCOMPARE(m[QStringLiteral("subject")].toString(), expectedSubject);
    QCOMPARE(m[QStringLiteral("mail_from")].toString(), senderAddress);
    QVERIFY(m[QStringLiteral("from")].toString().startsWith(QStringLiteral("Organización Ñandú")));
    // The defects are what Python's parser found wrong with the structure of the message.
    QVERIFY(strings(m[QStringLiteral("defects")]).isEmpty());

    // Header names are compared without regard to case. Joining, lowering and splitting again does
    // that for the whole list at once, and a header name cannot contain the line break used as
    // separator.
    const QStringList headers =
        strings(m[QStringLiteral("header_names")]).join(u'\n').toLower().split(u'\n');
    // Exactly one of each: a count of zero means a header was left out, and two means that a value
    // managed to add its own.
    for (const char *once : {"date", "from", "to", "subject", "message-id", "mime-version"})
        QVERIFY2(headers.count(QLatin1String(once)) == 1, once);
    for (const char *never : {"bcc", "cc"})
        QVERIFY2(!headers.contains(QLatin1String(never)), never);
    // Python read the Date header as a date.
    QVERIFY2(!m[QStringLiteral("date")].toString().isEmpty(),
             qPrintable(m[QStringLiteral("date_raw")].toString()));
    // Headers travel as ASCII: everything else is in encoded words.
    QVERIFY(isAscii(headerBlock(SmtpTestServer::raw(m))));

    // The body is free text: its line breaks, the name's included, are kept.
    auto lines = [](QString text) {
        // CR LF pairs go first. Turning each CR into LF first would make two line breaks of one
        // pair; in this order "a\r\nb" becomes "a\nb" and a lone CR is still caught afterwards.
        return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    };
    const QString body = lines(m[QStringLiteral("body")].toString());
    // Both sides are normalised, because the name may contain breaks of its own and the mail may
    // have changed their kind on the way, but not their number.
    QVERIFY2(body.contains(QStringLiteral("Hola, %1:").arg(lines(name))), qPrintable(body));
    // The dot line and the farewell after it arrived together, so the dot was escaped when sent
    // and restored when received.
    QVERIFY(body.contains(QStringLiteral("certificado de Cocina.\n.\nUn saludo.")));
    QCOMPARE(m[QStringLiteral("attachments")].toArray().size(), 1);
    const QJsonObject attachment = m[QStringLiteral("attachments")].toArray().first().toObject();
    // The file name must survive too, including the row whose name is in Japanese and cannot be
    // sent as plain ASCII.
    QCOMPARE(attachment[QStringLiteral("filename")].toString(), file);
    QCOMPARE(attachment[QStringLiteral("type")].toString(), QStringLiteral("image/jpeg"));
    // Compares the decoded attachment with the file byte by byte, so a slip in the transfer
    // encoding or a line ending changed within the picture would show.
    QCOMPARE(SmtpTestServer::attachment(m), readFile(path));
}

void TestMail::valueInTheSubjectAddsNoHeader_data()
{
    QTest::addColumn<QString>("subject");
    // The value of the list's column "Curso" for this person.
    QTest::addColumn<QString>("course");
    // The subject after the placeholder has been filled and each run of breaks has been made a
    // single blank.
    QTest::addColumn<QString>("expectedSubject");

    // The breaks come from the list and not from the subject's own text, so cleaning the pattern
    // before filling it would not be enough.
    QTest::newRow("CR LF and Bcc in a column's value")
        << "Tu certificado de {Curso}"
        << "Cocina\r\nBcc: x@y.example\r\nCc: z@y.example"
        << "Tu certificado de Cocina Bcc: x@y.example Cc: z@y.example";
    QTest::newRow("blank line then a body in a column's value") << "{Curso}"
                                                                << "Cocina\r\n\r\nBcc: x@y.example"
                                                                << "Cocina Bcc: x@y.example";
    // One break in the pattern and one in the value. Both have to go, and the blank between
    // "Curso:" and "Cocina" shows that the words are not run together.
    QTest::newRow("bare LF in the subject and the value") << "Curso:\n{Curso}"
                                                          << "Cocina\nCc: z@y.example"
                                                          << "Curso: Cocina Cc: z@y.example";
    // U+2028 and U+0085 are line breaks to Unicode though not to SMTP. The pattern's break follows
    // the placeholder, so the value's "Cc:" comes before the pattern's "Bcc:" in the expected
    // text.
    QTest::newRow("line separator and NEL") << QString::fromUtf8("{Curso}\u2028Bcc: x@y.example")
                                            << QString::fromUtf8("Cocina\u0085Cc: z@y.example")
                                            << "Cocina Cc: z@y.example Bcc: x@y.example";
}

// A value that reaches the subject as it is (the list reader would already
// have made these line breaks blanks): only the header itself stands between
// it and a header of its own.
void TestMail::valueInTheSubjectAddsNoHeader()
{
    QFETCH(QString, subject);
    QFETCH(QString, course);
    QFETCH(QString, expectedSubject);

    const QString file = QStringLiteral("Certificado_Ana_Valor.jpg");
    const QString path = certificate(file, 3);
    QVERIFY(!path.isEmpty());
    CertificateSender::Options options = senderOptions();
    options.subject = subject;
    MailRecipient r;
    r.row = 2;
    r.line = 1;
    r.name = QStringLiteral("Ana Ruiz");
    r.address = QStringLiteral("persona@ejemplo.org");
    r.addressValid = true;
    r.file = file;
    r.attachment = path;
    r.values = {{QStringLiteral("Curso"), course}};

    const int before = m_server->messageCount();
    SmtpSession session(settings());
    // message() fills the placeholders and builds the headers' text, so the value takes the same
    // path here as in a batch, only without the list reader before it.
    const SmtpReply reply = session.send(CertificateSender::message(options, r));
    QVERIFY2(reply.accepted(), qPrintable(reply.words));
    QTRY_COMPARE(m_server->messageCount(), before + 1);
    const QJsonObject m = m_server->messages().last();
    QCOMPARE(strings(m[QStringLiteral("rcpt_tos")]), QStringList{r.address});
    QCOMPARE(m[QStringLiteral("subject")].toString(), expectedSubject);
    QVERIFY(strings(m[QStringLiteral("defects")]).isEmpty());
    const QStringList headers =
        strings(m[QStringLiteral("header_names")]).join(u'\n').toLower().split(u'\n');
    // A second Subject would mean that the value had been split into a header of the same name.
    QCOMPARE(headers.count(QStringLiteral("subject")), 1);
    for (const char *never : {"bcc", "cc"})
        QVERIFY2(!headers.contains(QLatin1String(never)), qPrintable(headers.join(u',')));
    QVERIFY(isAscii(headerBlock(SmtpTestServer::raw(m))));
    // A blank line in the headers would have made the rest the body.
    QVERIFY(m[QStringLiteral("body")].toString().contains(QStringLiteral("certificado de Cocina")));
    // The parser finds attachments through the MIME headers. Had the value ended the header block
    // early, those could have landed in the body and no attachment would be found.
    QCOMPARE(m[QStringLiteral("attachments")].toArray().size(), 1);
}

// Both ways of starting TLS are crossed with knowing and not knowing the authority. Only the
// authority decides the outcome; the way of starting must not change it.
void TestMail::tlsVerification_data()
{
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("STARTTLS, authority not given") << false << false << false;
    QTest::newRow("STARTTLS, authority file") << false << true << true;
    QTest::newRow("TLS, authority not given") << true << false << false;
    QTest::newRow("TLS, authority file") << true << true << true;
}

void TestMail::tlsVerification()
{
    QFETCH(bool, implicitTls);
    QFETCH(bool, withCa);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    // The same authority as the suite's server, so only the trust differs.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tls"))));
    // settings() points at the suite's authority file. A server with certificates from an
    // authority of its own would be refused in the two rows that expect success, so the four files
    // are copied before the server object is made.
    for (const char *f : {"ca.pem", "ca.key", "server.pem", "server.key"})
        QVERIFY(QFile::copy(QDir(m_dir->path()).filePath(QStringLiteral("tls/") + QLatin1String(f)),
                            dir.filePath(QStringLiteral("tls/") + QLatin1String(f))));
    SmtpTestServer server(dir.path());
    QVERIFY2(server.start({password, implicitTls, {}}), qPrintable(server.error()));
    SmtpSettings s = settings(withCa);
    // settings() gave the port of the suite's server, which speaks STARTTLS alone; without this
    // line the rows for implicit TLS would talk to the wrong server.
    s.port = server.port();
    s.security = implicitTls ? SmtpSettings::Security::Tls : SmtpSettings::Security::StartTls;

    const QString path = certificate(QStringLiteral("Certificado_Tls.jpg"), 3);
    // The fields are given by position, so changing the order of MailMessage's members means
    // changing this list too.
    MailMessage message{QString(),
                        senderAddress,
                        QStringLiteral("Ana"),
                        QStringLiteral("ana@ejemplo.org"),
                        QStringLiteral("Prueba"),
                        QStringLiteral("Hola"),
                        path,
                        QStringLiteral("image/jpeg")};
    SmtpSession session(s);
    const SmtpReply reply = session.send(message);
    if (accepted) {
        QVERIFY2(reply.accepted(), qPrintable(reply.words));
        QTRY_COMPARE(server.messageCount(), 1);
    } else {
        // A certificate that cannot be trusted is the same for the next person, hence the check
        // that this outcome ends a batch.
        QCOMPARE(reply.outcome, SmtpReply::Outcome::TlsFailed);
        QVERIFY(reply.stopsBatch());
        // The TLS library's words, for the user to act on.
        QVERIFY2(reply.words.contains(QLatin1String("certificate"), Qt::CaseInsensitive),
                 qPrintable(reply.words));
        // Read once, without polling: the handshake failed, so no message was handed over that
        // could still turn up.
        QCOMPARE(server.messageCount(), 0);
    }
}

void TestMail::wrongPasswordStopsAtOnce()
{
    const QString path = certificate(QStringLiteral("Certificado_Clave.jpg"), 4);
    CertificateSender::Options o = senderOptions();
    // The client's copy only; the server still expects the original, so the login is refused while
    // the rest of the connection works.
    o.delivery.server.password = QStringLiteral("no-es-esta");
    int waits = 0;
    // Counts how often the batch asks to wait. With no pace set, a count above zero would mean
    // that the refused login was tried again.
    o.delivery.wait = [&waits](int) {
        ++waits;
        return true;
    };
    // Three people, so that stopping after the first can be told from simply having come to the
    // end.
    for (int i = 1; i <= 3; ++i) {
        MailRecipient r;
        r.row = i + 1;
        r.line = i;
        r.name = QStringLiteral("Persona %1").arg(i);
        r.address = QStringLiteral("p%1@ejemplo.org").arg(i);
        r.addressValid = true;
        r.file = QFileInfo(path).fileName();
        r.attachment = path;
        o.recipients << r;
    }
    // This test uses the suite's folder. Without this line, a journal already there could hold
    // rows marked as sent, and the loop at the end of the test would fail on them.
    QDir(m_dir->path()).remove(QLatin1String(SendJournal::fileName));
    const int before = m_server->messageCount();
    auto job = CertificateSender::job(o);
    QSignalSpy results(job.get(), &CertificateJob::result);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    // Polls until the finished signal has come; the events of the job are handled while it waits.
    QTRY_COMPARE(finished.size(), 1);

    // The first refusal ends it: nothing tried again, nothing after it.
    QCOMPARE(results.size(), 1);
    const auto first = results.first().first().value<CertificateResult>();
    QCOMPARE(first.status, CertificateResult::Status::Failed);
    // A refused login is its own reason, apart from a refused message, because it concerns the
    // account and not this person.
    QCOMPARE(first.reason, CertificateResult::Reason::LoginRefused);
    QCOMPARE(waits, 0);
    // work() gives the base class. The cast holds because CertificateSender::job() made this job,
    // and the pointer is good for as long as the job lives.
    const auto *work = static_cast<CertificateSender *>(job->work());
    QCOMPARE(work->stopReason(), CertificateResult::Reason::LoginRefused);
    // 535 is SMTP's code for a failed login. The server's own words are kept with the code in
    // front, for the user to read.
    QVERIFY2(work->stopDetail().startsWith(QLatin1String("535")), qPrintable(work->stopDetail()));
    QCOMPARE(m_server->messageCount(), before);
    SendJournal journal(QDir(m_dir->path()).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // The attempt may be noted, but not as sent: a row marked as sent would make the next batch
    // pass over somebody who got nothing.
    for (const SendJournal::Entry &e : journal.entries())
        QVERIFY(e.state != SendJournal::State::Sent);
}

// The hosts for which a connection without TLS is accepted: the loopback and nothing else, since
// there the password never leaves the computer.
void TestMail::plainTextOnlyOnThisComputer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("LOCALHOST") << "LOCALHOST" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    // This and the next two are names, not addresses, and may lead anywhere. They catch a check
    // that looks only at how the text begins.
    QTest::newRow("name starting with 127") << "127.0.0.1.example.org" << false;
    QTest::newRow("127 as a subdomain") << "127.mail.example" << false;
    QTest::newRow("localhost as a subdomain") << "localhost.example.org" << false;
    // A private address is still another computer, and the password would cross the network to
    // reach it in the clear.
    QTest::newRow("private network") << "192.168.1.10" << false;
    QTest::newRow("mail provider") << "smtp.example.org" << false;
}

void TestMail::plainTextOnlyOnThisComputer()
{
    QFETCH(QString, host);
    QFETCH(bool, allowed);

    SmtpSettings s;
    s.host = host;
    s.security = SmtpSettings::Security::None;
    QCOMPARE(s.isAllowed(), allowed);
    // With STARTTLS the host no longer matters, so the same object must become allowed in each
    // row.
    s.security = SmtpSettings::Security::StartTls;
    QVERIFY(s.isAllowed());
    if (!allowed) {
        // Refused before any connection is tried.
        s.security = SmtpSettings::Security::None;
        SmtpSession session(s);
        const SmtpReply reply =
            session.send({QString(), senderAddress, QString(), QStringLiteral("a@ejemplo.org"),
                          QStringLiteral("x"), QStringLiteral("x"), QString(), QString()});
        // An outcome of its own, so that the refusal is not mistaken for a connection that failed;
        // it stops a batch because the settings are the same for everyone.
        QCOMPARE(reply.outcome, SmtpReply::Outcome::PlainRefused);
        QVERIFY(reply.stopsBatch());
    }
}

void TestMail::temporaryFailureIsTriedAgain()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tls"))));
    SmtpTestServer server(dir.path());
    const QString busy = QStringLiteral("ocupado@ejemplo.org");
    // The busy address gets a 451 at its first RCPT and is accepted at the next, the way a server
    // that is greylisting behaves.
    QVERIFY2(server.start({password, false, {busy}}), qPrintable(server.error()));

    MailDelivery::Options o;
    // The settings are the suite's, so both the port and the authority file are replaced below:
    // this server made its own certificates in its own folder.
    o.server = settings();
    o.server.port = server.port();
    o.server.caFile = server.caFile();
    o.perMinute = 0;
    // The pauses before the second, third and fourth tries, in milliseconds.
    o.retryWaits = {1000, 4000, 16000};
    QList<int> asked;
    // Notes the pause asked for instead of sleeping it, so that the test can check its length and
    // still end at once.
    o.wait = [&asked](int ms) {
        asked << ms;
        return true;
    };
    MailDelivery delivery(o);
    const SmtpReply reply =
        delivery.deliver({QString(), senderAddress, QString(), busy, QStringLiteral("Prueba"),
                          QStringLiteral("Hola"), QString(), QString()});
    QVERIFY2(reply.accepted(), qPrintable(reply.words));
    // The first try gets the 451, the delivery asks for 1000 ms, and the second try is accepted.
    // The pauses of 4000 and 16000 are never reached, and no pace adds one because perMinute is 0.
    QCOMPARE(asked, QList<int>{1000});
    QTRY_COMPARE(server.messageCount(), 1);
    QCOMPARE(strings(server.messages().first()[QStringLiteral("rcpt_tos")]), QStringList{busy});
}

void TestMail::paceSpacesMessages()
{
    MailDelivery::Options o;
    o.server = settings();
    // 60000 ms divided by 30 messages gives one every 2000 ms.
    o.perMinute = 30;
    QList<int> asked;
    // The hook returns at once, so the messages really follow each other quickly; only the pauses
    // asked for show the pace.
    o.wait = [&asked](int ms) {
        asked << ms;
        return true;
    };
    MailDelivery delivery(o);
    for (int i = 0; i < 3; ++i) {
        const SmtpReply reply = delivery.deliver(
            {QString(), senderAddress, QString(), QStringLiteral("ritmo%1@ejemplo.org").arg(i),
             QStringLiteral("Prueba"), QStringLiteral("Hola"), QString(), QString()});
        QVERIFY2(reply.accepted(), qPrintable(reply.words));
    }
    // 30 a minute: each message two seconds after the one before, less the
    // time the last one took.
    QCOMPARE(asked.size(), 2);
    // A message that took 150 ms leaves 1850 ms to wait. The lower limit gives a slow computer
    // almost a second per message, and the upper one makes sure the pause never exceeds the pace.
    for (int ms : std::as_const(asked))
        QVERIFY2(ms > 1000 && ms <= 2000, qPrintable(QString::number(ms)));
}

void TestMail::batchJournalsAndSkipsWhatWasSent()
{
    QTemporaryDir folder;
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    // Of the eight, the third has no valid address and the fifth no file on disk, which leaves six
    // that can be sent. The comma in the names makes the journal quote them.
    for (int i = 1; i <= 8; ++i) {
        MailRecipient r;
        r.row = i + 1;
        r.line = i;
        r.name = QStringLiteral("Persona, %1").arg(i);
        r.address = QStringLiteral("lote%1@ejemplo.org").arg(i);
        r.addressValid = i != 3;
        r.file = QStringLiteral("Certificado_Persona_%1.jpg").arg(i);
        r.attachment = folder.filePath(r.file);
        // The fifth person's attachment is named but not written, so the batch has to notice by
        // itself that it is not there.
        if (i != 5) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::white);
            QVERIFY(image.save(folder.filePath(r.file), "JPEG"));
        }
        o.recipients << r;
    }
    const int before = m_server->messageCount();
    const QString journalPath = folder.filePath(QLatin1String(SendJournal::fileName));

    // Takes the options by reference, so both runs use the same recipients and journal. The
    // results come back through a parameter because QTRY_COMPARE leaves the function with a plain
    // return, which a lambda returning a value could not compile.
    auto run = [&o](QList<CertificateResult> &results) {
        auto job = CertificateSender::job(o);
        QSignalSpy spy(job.get(), &CertificateJob::result);
        QSignalSpy finished(job.get(), &CertificateJob::finished);
        job->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        for (const QList<QVariant> &args : std::as_const(spy))
            results << args.first().value<CertificateResult>();
    };
    QList<CertificateResult> first;
    run(first);
    QCOMPARE(first.size(), 8);
    int sent = 0;
    // Someone who cannot be written to still gets a result and does not end the batch: indexes 3
    // and 5 are reported with their reasons and the six others as written.
    for (const CertificateResult &r : std::as_const(first)) {
        QCOMPARE(r.row, r.index + 1);
        if (r.index == 3) {
            QCOMPARE(r.reason, CertificateResult::Reason::NoAddress);
        } else if (r.index == 5) {
            QCOMPARE(r.reason, CertificateResult::Reason::NoCertificate);
        } else {
            QCOMPARE(r.status, CertificateResult::Status::Written);
            ++sent;
        }
    }
    QCOMPARE(sent, 6);
    QTRY_COMPARE(m_server->messageCount(), before + 6);
    // All over one connection.
    QSet<int> connections;
    // The port at the client's end is the same for all messages of one connection, so a set with
    // one element means that no message opened another.
    for (const QJsonObject &m : m_server->messages().mid(before))
        connections.insert(m[QStringLiteral("peer_port")].toInt());
    QCOMPARE(connections.size(), 1);

    // Splitting at LF leaves the CR at the end of each line, hence the trimmed() before comparing
    // the header.
    const QList<QByteArray> lines = readFile(journalPath).split('\n');
    QCOMPARE(lines.first().trimmed(), QByteArray(SendJournal::header));
    SendJournal journal(journalPath);
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 8);
    // Persons 3 and 5 are on rows 4 and 6. They are in the journal as omitted, so the file
    // accounts for all eight and not just for those sent.
    for (const SendJournal::Entry &e : journal.entries()) {
        // Rows as the spreadsheet counts them: the header is row 1.
        const bool omitted = e.row == 4 || e.row == 6;
        QCOMPARE(e.state, omitted ? SendJournal::State::Omitted : SendJournal::State::Sent);
        QCOMPARE(e.name, QStringLiteral("Persona, %1").arg(e.row - 1));
        QVERIFY(e.time.isValid());
        if (!omitted) {
            QVERIFY2(e.response.startsWith(QLatin1String("250")), qPrintable(e.response));
            // The checksum is of the attached file's bytes, and it is what tells this message from
            // a later one to the same address.
            QCOMPARE(e.sha256, sha256Hex(readFile(folder.filePath(e.file))));
        } else {
            QVERIFY(e.sha256.isEmpty());
        }
    }

    // Again: only what the server never accepted is tried, and still cannot go.
    QImage image(16, 16, QImage::Format_RGB32);
    // Creates the fifth person's file, so the second run has one more message that can go; the
    // third person still has no valid address.
    image.fill(Qt::black);
    QVERIFY(image.save(folder.filePath(o.recipients.at(4).file), "JPEG"));
    QList<CertificateResult> second;
    run(second);
    QCOMPARE(second.size(), 8);
    // The six already sent come back as AlreadySent, found in the journal the first run left in
    // the folder. Only the fifth is written now.
    for (const CertificateResult &r : std::as_const(second)) {
        if (r.index == 3)
            QCOMPARE(r.reason, CertificateResult::Reason::NoAddress);
        else if (r.index == 5)
            QCOMPARE(r.status, CertificateResult::Status::Written);
        else
            QCOMPARE(r.reason, CertificateResult::Reason::AlreadySent);
    }
    // Six from the first run and one from the second.
    QTRY_COMPARE(m_server->messageCount(), before + 7);
    // Loading into the same object replaces what it held. There are still eight entries: the fifth
    // person's omitted row became the sent one instead of gaining a second.
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 8);
    for (const SendJournal::Entry &e : journal.entries())
        QCOMPARE(e.state, e.row == 4 ? SendJournal::State::Omitted : SendJournal::State::Sent);
}

void TestMail::journalKeepsAwkwardValues()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String(SendJournal::fileName));
    SendJournal journal(path);
    // A fixed time with an offset, so the comparison after reading back does not depend on the
    // time zone of the computer.
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-03-01T10:20:30+01:00"), Qt::ISODate);
    // Any two different texts would do here: the checksums only have to come back with the row
    // they were recorded for.
    const QString perez = sha256Hex(QByteArrayLiteral("Pérez"));
    const QString zoe = sha256Hex(QByteArrayLiteral("Zoë"));
    // The comma, the quotes and the line break are the three things CSV can hold only within
    // quotes, with inner quotes doubled. This is row 3, recorded before row 2 on purpose.
    journal.record({3, QStringLiteral("Pérez, \"Ana\"\r\nde la Luz"), QStringLiteral("a@b.org"),
                    QStringLiteral("Certificado_Perez.jpg"), SendJournal::State::Failed, when,
                    QStringLiteral("550 5.1.1 <a@b.org>: unknown, \"really\""), perez});
    // The blanks around the name belong to the value; a reader that trims its fields would lose
    // them.
    journal.record({2, QStringLiteral(" Zoë "), QStringLiteral("z@b.org"),
                    QStringLiteral("Certificado_Zoë.jpg"), SendJournal::State::Sent, when,
                    QStringLiteral("250 ok"), zoe});
    CertificateResult saved;
    journal.save(saved);
    QCOMPARE(saved.status, CertificateResult::Status::Written);

    const QByteArray bytes = readFile(path);
    // The first line after the header begins with row 2 although row 3 was recorded first: the
    // rows are written in order of their number.
    QVERIFY(bytes.startsWith(QByteArray(SendJournal::header) + "\r\n2,"));
    // Decoding replaces an invalid sequence with U+FFFD, so bytes that come out unchanged after a
    // round trip were valid UTF-8.
    QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes);

    SendJournal read(path);
    QVERIFY(read.load());
    QCOMPARE(read.entries().size(), 2);
    QCOMPARE(read.entries().at(0).row, 2);
    QCOMPARE(read.entries().at(0).sha256, zoe);
    QCOMPARE(read.entries().at(1).sha256, perez);
    QCOMPARE(read.entries().at(0).name, QStringLiteral(" Zoë "));
    QCOMPARE(read.entries().at(1).name, QStringLiteral("Pérez, \"Ana\"\r\nde la Luz"));
    QCOMPARE(read.entries().at(1).response,
             QStringLiteral("550 5.1.1 <a@b.org>: unknown, \"really\""));
    QCOMPARE(read.entries().at(1).time, when);
    // The address is asked for in another case than it was recorded, and must be found all the
    // same.
    QVERIFY(read.wasSent(QStringLiteral("Z@B.org"), QStringLiteral("Certificado_Zoë.jpg"), zoe));
    QVERIFY(
        !read.wasSent(QStringLiteral("a@b.org"), QStringLiteral("Certificado_Perez.jpg"), perez));
}

void TestMail::journalTellsMessagesApart_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("sent");

    // These must match the texts that the test hashes when it records the rows. "Ana, febrero" is
    // recorded by no one and stands for a certificate not sent yet.
    const QString ana = sha256Hex(QByteArrayLiteral("Ana, enero"));
    const QString anaLater = sha256Hex(QByteArrayLiteral("Ana, febrero"));
    const QString luis = sha256Hex(QByteArrayLiteral("Luis"));
    const QString eva = sha256Hex(QByteArrayLiteral("Eva"));
    QTest::newRow("same address, same bytes") << "ana@ejemplo.org"
                                              << "Certificado_Ana.jpg" << ana << true;
    QTest::newRow("address in another case") << "ANA@Ejemplo.ORG"
                                             << "Certificado_Ana.jpg" << ana << true;
    // With checksums on both sides the bytes decide, so a new file name does not make a new
    // message.
    QTest::newRow("same bytes under another name") << "ana@ejemplo.org"
                                                   << "Certificado_Ana.pdf" << ana << true;
    // The opposite case: the name matches but the bytes do not. Going by the name would leave this
    // person without the new certificate.
    QTest::newRow("same file name, other bytes") << "ana@ejemplo.org"
                                                 << "Certificado_Ana.jpg" << anaLater << false;
    // Equal bytes are not enough; the address has to match as well.
    QTest::newRow("these bytes went to another address") << "otra@ejemplo.org"
                                                         << "Certificado_Ana.jpg" << ana << false;
    QTest::newRow("refused before") << "luis@ejemplo.org"
                                    << "Certificado_Luis.jpg" << luis << false;
    // Eva's row has no checksum to compare, so the file name decides, and the checksum given here
    // is not held against it.
    QTest::newRow("row without checksum, same file name") << "eva@ejemplo.org"
                                                          << "Certificado_Eva.jpg" << eva << true;
    QTest::newRow("row without checksum, other file name")
        << "eva@ejemplo.org"
        << "Certificado_Eva_2.jpg" << eva << false;
    // This time the caller has no checksum, because there is no file to compute it from, and again
    // the name decides although the row has one.
    QTest::newRow("attachment gone: by its name") << "ana@ejemplo.org"
                                                  << "Certificado_Ana.jpg" << QString() << true;
}

void TestMail::journalTellsMessagesApart()
{
    QFETCH(QString, address);
    QFETCH(QString, file);
    QFETCH(QString, sha256);
    QFETCH(bool, sent);

    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String(SendJournal::fileName));
    const QDateTime when = QDateTime::currentDateTime();
    {
        // The block ends this object's life before the file is read again, so that nothing but the
        // file links what was recorded and what is asked.
        SendJournal journal(path);
        journal.record({2, QStringLiteral("Ana"), QStringLiteral("ana@ejemplo.org"),
                        QStringLiteral("Certificado_Ana.jpg"), SendJournal::State::Sent, when,
                        QStringLiteral("250 ok"), sha256Hex(QByteArrayLiteral("Ana, enero"))});
        // The same address, file and bytes as the "refused before" row ask for; only the state
        // differs, and a failed row must not count as sent.
        journal.record({3, QStringLiteral("Luis"), QStringLiteral("luis@ejemplo.org"),
                        QStringLiteral("Certificado_Luis.jpg"), SendJournal::State::Failed, when,
                        QStringLiteral("550 no"), sha256Hex(QByteArrayLiteral("Luis"))});
        // As a journal from before the checksum column has it.
        journal.record({4, QStringLiteral("Eva"), QStringLiteral("eva@ejemplo.org"),
                        QStringLiteral("Certificado_Eva.jpg"), SendJournal::State::Sent, when,
                        QStringLiteral("250 ok"), QString()});
        CertificateResult saved;
        journal.save(saved);
        QCOMPARE(saved.status, CertificateResult::Status::Written);
    }
    // Read back from the file, as the next send does.
    SendJournal journal(path);
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 3);
    QCOMPARE(journal.wasSent(address, file, sha256), sent);
}

void TestMail::oldJournalReadAndUpgraded()
{
    QTemporaryDir folder;
    const QStringList names = {QStringLiteral("Ana Ruiz"), QStringLiteral("Luis Paz"),
                               QStringLiteral("Eva Gil")};
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    for (int i = 0; i < names.size(); ++i) {
        MailRecipient r;
        r.row = i + 2;
        r.line = i + 1;
        r.name = names.at(i);
        r.address = names.at(i).section(u' ', 0, 0).toLower() + QLatin1String("@ejemplo.org");
        r.addressValid = true;
        // The inner QString is a copy, because replace() changes the string it is called on and
        // the names are constant.
        r.file = QStringLiteral("Certificado_%1.jpg").arg(QString(names.at(i)).replace(u' ', u'_'));
        r.attachment = folder.filePath(r.file);
        // The bytes depend only on the person's index and the edition, so the same call later
        // gives the checksum or the attachment to expect.
        QVERIFY(writeFile(r.attachment, MailBatch::jpeg(i, 1)));
        o.recipients << r;
    }
    // As an earlier version wrote it: data lines, seven columns, no checksums.
    const QString path = folder.filePath(QLatin1String(SendJournal::fileName));
    QVERIFY(writeFile(path, "linea,nombre,correo,archivo,estado,hora,respuesta\r\n"
                            "1,Ana Ruiz,ana@ejemplo.org,Certificado_Ana_Ruiz.jpg,enviado,"
                            "2026-01-10T10:00:00+01:00,250 2.0.0 Ok: queued as 0001\r\n"
                            "2,Luis Paz,luis@ejemplo.org,Certificado_Luis_Paz.jpg,fallido,"
                            "2026-01-10T10:00:02+01:00,\"550 5.1.1 unknown, user\"\r\n"
                            "3,Eva Gil,eva@ejemplo.org,Certificado_Eva_Gil.jpg,omitido,"
                            "2026-01-10T10:00:03+01:00,\r\n"));
    SendJournal old(path);
    // A header of seven columns must be read without an error, with the checksum left empty for
    // each row.
    QVERIFY(old.load());
    QCOMPARE(old.entries().size(), 3);
    QCOMPARE(old.entries().at(1).response, QStringLiteral("550 5.1.1 unknown, user"));
    QVERIFY(old.entries().at(0).sha256.isEmpty());

    // Ana's message went before; Luis's was refused and Eva had none.
    const int before = m_server->messageCount();
    // Ana's old row has no checksum, so it matches by address and file name and she is passed
    // over. The failed and the omitted row do not hold back Luis and Eva.
    const QList<CertificateResult> first = send(o);
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.at(0).reason, CertificateResult::Reason::AlreadySent);
    QCOMPARE(first.at(1).status, CertificateResult::Status::Written);
    QCOMPARE(first.at(2).status, CertificateResult::Status::Written);
    QTRY_COMPARE(m_server->messageCount(), before + 2);

    // Rewritten with the checksum column; Ana's row keeps what it said and
    // now knows the file it stands for.
    const QList<QByteArray> lines = readFile(path).trimmed().split('\n');
    // The header and three rows: the new results of Luis and Eva took the place of their old rows.
    // trimmed() removes the last line break, which would otherwise count as a fifth, empty line.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.first().trimmed(), QByteArray(SendJournal::header));
    SendJournal upgraded(path);
    QVERIFY(upgraded.load());
    QCOMPARE(upgraded.entries().size(), 3);
    // All three are sent now and have checksums, Ana included. Hers was filled in without sending,
    // by taking the file found under the recorded name.
    for (int i = 0; i < 3; ++i) {
        const SendJournal::Entry &e = upgraded.entries().at(i);
        QCOMPARE(e.state, SendJournal::State::Sent);
        QCOMPARE(e.sha256, sha256Hex(MailBatch::jpeg(i, 1)));
    }
    QCOMPARE(upgraded.entries().at(0).response, QStringLiteral("250 2.0.0 Ok: queued as 0001"));
    QCOMPARE(upgraded.entries().at(0).time,
             QDateTime::fromString(QStringLiteral("2026-01-10T10:00:00+01:00"), Qt::ISODate));

    // A new certificate for Ana under the same name is a new message; then
    // nothing is left to send.
    QVERIFY(writeFile(o.recipients.at(0).attachment, MailBatch::jpeg(0, 2)));
    // Ana's row has a checksum since the first send, and the file's new bytes no longer match it.
    // Had the row stayed without one, the name would have matched and she would have been passed
    // over.
    const QList<CertificateResult> second = send(o);
    QCOMPARE(second.size(), 3);
    QCOMPARE(second.at(0).status, CertificateResult::Status::Written);
    QCOMPARE(second.at(1).reason, CertificateResult::Reason::AlreadySent);
    QCOMPARE(second.at(2).reason, CertificateResult::Reason::AlreadySent);
    // Two from the first send and one from the second.
    QTRY_COMPARE(m_server->messageCount(), before + 3);
    QCOMPARE(SmtpTestServer::attachment(m_server->messages().last()), MailBatch::jpeg(0, 2));
    for (const CertificateResult &r : send(o))
        QCOMPARE(r.reason, CertificateResult::Reason::AlreadySent);
    // The third send added nothing; the count is read once because no message is expected to be on
    // its way.
    QCOMPARE(m_server->messageCount(), before + 3);
}

void TestMail::twoBatchesAMonthApart()
{
    QTemporaryDir folder;
    QList<MailBatch::Person> people;
    // Each person has a course of their own, so a body sent to the wrong person can be told by its
    // text.
    for (int i = 1; i <= 10; ++i)
        people.append({QStringLiteral("Persona%1 Apellido").arg(i),
                       QStringLiteral("mes%1@ejemplo.org").arg(i),
                       QStringLiteral("Certificado_Persona%1_Apellido.jpg").arg(i),
                       QStringLiteral("Curso %1").arg(i)});
    const int before = m_server->messageCount();
    CertificateSender::Options o = senderOptions();

    for (int edition = 1; edition <= 2; ++edition) {
        // The same names into the same folder: the record and the files replaced.
        QVERIFY(!MailBatch::write(folder.path(), people, edition).certificates.isEmpty());
        // The batch is read back from its folder instead of using the record that write()
        // returned, so what was saved is tested as well.
        BatchRecord::ReadError error;
        const BatchRecord record = BatchRecord::read(folder.path(), &error);
        QVERIFY2(!error.isError(), qPrintable(error.detail));
        o.folder = record.folder;
        o.recipients = CertificateSender::recipients(record, CertificateSender::Attachment::Jpeg);
        QCOMPARE(o.recipients.size(), 10);
        // Taken anew for each edition, so that the checks below see the ten messages of this one
        // alone.
        const int sentBefore = m_server->messageCount();
        const QList<CertificateResult> results = send(o);
        QCOMPARE(results.size(), 10);
        // The results come in the order of the list: the first person is index 1 on row 2, the
        // last index 10 on row 11.
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(results.at(i).status, CertificateResult::Status::Written);
            QCOMPARE(results.at(i).row, i + 2);
            QCOMPARE(results.at(i).index, i + 1);
        }
        QTRY_COMPARE(m_server->messageCount(), sentBefore + 10);
        const auto received = receivedSince(sentBefore);
        for (int i = 0; i < 10; ++i) {
            // Exactly one message per address, so nobody was passed over because of last month's
            // file name and nobody was written to twice.
            const QList<QJsonObject> got = received.value(people.at(i).address);
            QCOMPARE(got.size(), 1);
            // The bytes of this edition. Files of the first one left in place, or read too early,
            // would show here in the second round.
            QCOMPARE(SmtpTestServer::attachment(got.first()), MailBatch::jpeg(i, edition));
            QVERIFY(got.first()[QStringLiteral("body")].toString().contains(
                QStringLiteral("certificado de Curso %1.").arg(i + 1)));
        }
    }

    // A third send finds every message of both months in the journal.
    for (const CertificateResult &r : send(o))
        QCOMPARE(r.reason, CertificateResult::Reason::AlreadySent);
    // Ten for each of the two editions, and none for the third send, whose recipients are still
    // those of the second edition.
    QCOMPARE(m_server->messageCount(), before + 20);
    SendJournal journal(QDir(folder.path()).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // The second edition added rows of its own although the people, addresses and file names are
    // the same. Replacing the first ones would lose the proof of what went out before.
    QCOMPARE(journal.entries().size(), 20);
    QSet<QString> checksums;
    for (const SendJournal::Entry &e : journal.entries()) {
        QCOMPARE(e.state, SendJournal::State::Sent);
        checksums.insert(e.sha256);
    }
    // As many different checksums as rows, so no message was written down with the bytes of
    // another.
    QCOMPARE(checksums.size(), 20);
}

void TestMail::pdfFromAnExportElsewhere()
{
    QTemporaryDir root;
    // The certificates and the exported PDFs are in separate branches of the folder, so a PDF
    // found by looking beside its JPEG cannot be the right one.
    const QString certificates = root.filePath(QStringLiteral("lote"));
    const QString exported = root.filePath(QStringLiteral("entrega/impresos"));
    QVERIFY(QDir().mkpath(certificates));
    const QList<MailBatch::Person> people = {
        {QStringLiteral("Ana Ruiz"), QStringLiteral("ana.pdf@ejemplo.org"),
         QStringLiteral("Certificado_Ana_Ruiz.jpg"), QStringLiteral("Cocina")},
        {QStringLiteral("Luis Paz"), QStringLiteral("luis.pdf@ejemplo.org"),
         QStringLiteral("Certificado_Luis_Paz.jpg"), QStringLiteral("Cocina")},
        {QStringLiteral("Eva Gil"), QStringLiteral("eva.pdf@ejemplo.org"),
         QStringLiteral("Certificado_Eva_Gil.jpg"), QStringLiteral("Cocina")}};
    // Not constant, because each export added below is noted in this record, and the recipients
    // are then made from it.
    BatchRecord record = MailBatch::write(certificates, people, 1);
    QVERIFY(!record.certificates.isEmpty());
    // An earlier export elsewhere; the newest one is what goes.
    QVERIFY(MailBatch::addPdfExport(record, root.filePath(QStringLiteral("borrador")), 3));
    // The editions tell the sources apart: 3 is the draft, 7 the export that must go, and 1 the
    // stale file beside the JPEG.
    QVERIFY(MailBatch::addPdfExport(record, exported, 7));
    // A PDF an older run left beside the JPEG is not this batch's.
    QVERIFY(writeFile(QDir(certificates).filePath(QStringLiteral("Certificado_Ana_Ruiz.pdf")),
                      MailBatch::pdf(0, 1)));

    CertificateSender::Options o = senderOptions();
    o.attachment = CertificateSender::Attachment::Pdf;
    // The folder stays that of the certificates even though the attachments come from elsewhere,
    // and this decides where the journal is kept.
    o.folder = record.folder;
    o.recipients = CertificateSender::recipients(record, CertificateSender::Attachment::Pdf);
    const int before = m_server->messageCount();
    const QList<CertificateResult> results = send(o);
    QCOMPARE(results.size(), 3);
    for (const CertificateResult &r : results)
        QCOMPARE(r.status, CertificateResult::Status::Written);
    QTRY_COMPARE(m_server->messageCount(), before + 3);

    const auto received = receivedSince(before);
    for (int i = 0; i < people.size(); ++i) {
        const QList<QJsonObject> got = received.value(people.at(i).address);
        QCOMPARE(got.size(), 1);
        // The PDF has the JPEG's name with the ending changed: "Certificado_Ana_Ruiz.jpg" becomes
        // "Certificado_Ana_Ruiz.pdf".
        const QString pdfName = QFileInfo(people.at(i).file).completeBaseName() + ".pdf";
        // Compared first with the file in the newest export and then with the bytes of edition 7,
        // so the test also notices if the export folder itself held something else.
        QCOMPARE(SmtpTestServer::attachment(got.first()),
                 readFile(QDir(exported).filePath(pdfName)));
        QCOMPARE(SmtpTestServer::attachment(got.first()), MailBatch::pdf(i, 7));
        const QJsonObject attachment =
            got.first()[QStringLiteral("attachments")].toArray().first().toObject();
        QCOMPARE(attachment[QStringLiteral("filename")].toString(), pdfName);
        QCOMPARE(attachment[QStringLiteral("type")].toString(), QStringLiteral("application/pdf"));
    }

    // The journal stays with the certificates and names the PDFs attached.
    QVERIFY(!QFile::exists(QDir(exported).filePath(QLatin1String(SendJournal::fileName))));
    SendJournal journal(QDir(certificates).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const SendJournal::Entry &e = journal.entries().at(i);
        QCOMPARE(e.row, i + 2);
        // The name and the checksum are those of the PDF, so a later send of the same PDFs
        // recognises them, while the JPEGs would have other bytes.
        QCOMPARE(e.file, QFileInfo(people.at(i).file).completeBaseName() + ".pdf");
        QCOMPARE(e.sha256, sha256Hex(MailBatch::pdf(i, 7)));
    }
}

// Without the journal nobody can tell who already has a certificate. The batch therefore has to
// stop before the first message rather than risk sending it twice.
void TestMail::unreadableJournalSendsNothing()
{
    QTemporaryDir folder;
    // A folder where the journal should be: it cannot be read as a file.
    QVERIFY(QDir().mkpath(folder.filePath(QLatin1String(SendJournal::fileName))));
    // The person, the address and the file are in order, so the journal is the one thing that can
    // stop this batch.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QVERIFY(image.save(folder.filePath(QStringLiteral("Certificado_Ana.jpg")), "JPEG"));
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    MailRecipient r;
    r.row = 2;
    r.line = 1;
    r.name = QStringLiteral("Ana");
    r.address = QStringLiteral("ana@ejemplo.org");
    r.addressValid = true;
    r.file = QStringLiteral("Certificado_Ana.jpg");
    r.attachment = folder.filePath(r.file);
    o.recipients = {r};
    const int before = m_server->messageCount();
    auto job = CertificateSender::job(o);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    QTRY_COMPARE(finished.size(), 1);
    const auto *work = static_cast<CertificateSender *>(job->work());
    // The reason is read from the work object, since the batch ended before a message could fail
    // with a reason of its own.
    QCOMPARE(work->stopReason(), CertificateResult::Reason::JournalFailed);
    // The finished signal carries the report as its first argument.
    QCOMPARE(finished.first().first().value<CertificateReport>().written, 0);
    QCOMPARE(m_server->messageCount(), before);
}

void TestMail::serverFaults_data()
{
    using Reason = CertificateResult::Reason;
    using Security = SmtpSettings::Security;
    // For all but one row this is the name the test server knows the fault by; "refuse" is this
    // table's own word, and serverFaults() turns it into a refused address.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<Security>("security");
    // The first result's reason, what its server words start with, the
    // reason that ended the batch (None: it went on) and the messages stored.
    QTest::addColumn<Reason>("firstReason");
    QTest::addColumn<QString>("words");
    QTest::addColumn<Reason>("stop");
    QTest::addColumn<int>("stored");
    // Tries after the first: a stall gets one more, nothing else here any.
    QTest::addColumn<int>("retries");

    // A refused recipient concerns that person alone, so the batch goes on and the two others are
    // stored. A 5xx reply is final, so it is not tried again.
    QTest::newRow("550 to the first, the rest sent")
        << "refuse" << false << Security::StartTls << Reason::MailRejected << "550 5.1.1"
        << Reason::None << 2 << 0;
    // The server offers no AUTH, and its 530 says that it wants one. The settings cannot work for
    // anybody, so the batch ends with no message stored.
    QTest::newRow("no login offered") << "no-login" << false << Security::StartTls
                                      << Reason::NoLogin << "530" << Reason::NoLogin << 0 << 0;
    // The worst moment for silence: the whole message has been handed over and its fate is
    // unknown. One more try is made, and then the batch ends.
    QTest::newRow("silent after DATA")
        << "stall-data" << false << Security::StartTls << Reason::ServerSilent << ""
        << Reason::ServerSilent << 0 << 1;
    QTest::newRow("silent after AUTH")
        << "stall-auth" << false << Security::StartTls << Reason::ServerSilent << ""
        << Reason::ServerSilent << 0 << 1;
    // The server waits for the client to begin the TLS handshake while the client waits for a
    // greeting in plain text, so neither would speak first.
    QTest::newRow("STARTTLS on a TLS port")
        << "" << true << Security::StartTls << Reason::SecurityMismatch << ""
        << Reason::SecurityMismatch << 0 << 0;
    // The opposite: the client begins a TLS handshake and gets a greeting in plain text in return.
    // Both mix-ups must be reported as the wrong kind of security and not as a bad certificate.
    QTest::newRow("TLS on a STARTTLS port")
        << "" << false << Security::Tls << Reason::SecurityMismatch << ""
        << Reason::SecurityMismatch << 0 << 0;
}

void TestMail::serverFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, implicitTls);
    QFETCH(SmtpSettings::Security, security);
    QFETCH(CertificateResult::Reason, firstReason);
    QFETCH(QString, words);
    QFETCH(CertificateResult::Reason, stop);
    QFETCH(int, stored);
    QFETCH(int, retries);

    QTemporaryDir folder;
    SmtpTestServer server(folder.path());
    SmtpTestServer::Setup setup{password, implicitTls, {}};
    // Refusing an address is a list in the setup and not a fault. Only the first of the three
    // people is on it, which shows whether the batch goes on to the others.
    if (fault == QLatin1String("refuse"))
        setup.refuse = {QStringLiteral("p1@ejemplo.org")};
    else
        setup.fault = fault;
    QVERIFY2(server.start(setup), qPrintable(server.error()));

    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    // The settings start as the suite's. This server has its own port and made its own authority,
    // so both are replaced.
    o.delivery.server.port = server.port();
    o.delivery.server.caFile = server.caFile();
    o.delivery.server.security = security;
    // One second stands for the minute a real server gets.
    o.delivery.server.replyTimeoutSeconds = 1;
    int waits = 0;
    // No pace is set, so each call is a retry, and the count is compared with the table's last
    // column.
    o.delivery.wait = [&waits](int) {
        ++waits;
        return true;
    };
    const QString path = certificate(QStringLiteral("fallo.jpg"), 3);
    // The three share one certificate file; they differ by their address, which is enough for the
    // journal to keep them apart.
    for (int i = 1; i <= 3; ++i) {
        MailRecipient r;
        r.row = i + 1;
        r.line = i;
        r.name = QStringLiteral("Persona %1").arg(i);
        r.address = QStringLiteral("p%1@ejemplo.org").arg(i);
        r.addressValid = true;
        r.file = QFileInfo(path).fileName();
        r.attachment = path;
        o.recipients << r;
    }
    auto job = CertificateSender::job(o);
    QSignalSpy results(job.get(), &CertificateJob::result);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    // Longer than the default of QTRY_COMPARE, because the rows with a silent server have to run
    // into their time limit twice.
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 60000));

    QVERIFY(!results.isEmpty());
    const auto first = results.first().first().value<CertificateResult>();
    QCOMPARE(first.status, CertificateResult::Status::Failed);
    QCOMPARE(first.reason, firstReason);
    // The refused command's reply, never the goodbye after it.
    QVERIFY2(first.detail.startsWith(words) && !first.detail.startsWith(QLatin1String("221")),
             qPrintable(first.detail));
    const auto *work = static_cast<CertificateSender *>(job->work());
    // Read from the work, not from the result: a refused recipient gives the first result a reason
    // while the batch has none for stopping.
    QCOMPARE(work->stopReason(), stop);
    // A stop tries nobody after it; otherwise everyone gets a result.
    QCOMPARE(results.size(), stop == CertificateResult::Reason::None ? 3 : 1);
    QCOMPARE(server.messageCount(), stored);
    // One for the two silent servers and none elsewhere: a retry cannot change a refusal or a
    // wrong setting.
    QCOMPARE(waits, retries);
}

void TestMail::cancelCutsAStalledMessage_data()
{
    // Two points at which the client waits for a reply: with the message already handed over, and
    // before it has even logged in.
    QTest::addColumn<QString>("fault");
    QTest::newRow("waiting for the reply to DATA") << "stall-data";
    QTest::newRow("waiting for the reply to AUTH") << "stall-auth";
}

void TestMail::cancelCutsAStalledMessage()
{
    QFETCH(QString, fault);
    QTemporaryDir folder;
    SmtpTestServer server(folder.path());
    SmtpTestServer::Setup setup{password, false, {}};
    setup.fault = fault;
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    // The reply time limit is left at its default here, unlike in serverFaults(), so that only the
    // cancelling can end the job within the time the test allows.
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    o.delivery.server.port = server.port();
    o.delivery.server.caFile = server.caFile();
    MailRecipient r;
    r.row = 2;
    r.line = 1;
    r.name = QStringLiteral("Ana");
    r.address = QStringLiteral("ana@ejemplo.org");
    r.addressValid = true;
    r.attachment = certificate(QStringLiteral("ana.jpg"), 1);
    r.file = QFileInfo(r.attachment).fileName();
    o.recipients = {r};

    auto job = CertificateSender::job(o);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    // Long enough for the server to have gone quiet.
    QTest::qWait(1500);
    // Makes sure that the batch is still stuck. Had it ended by itself, the cancelling below would
    // prove nothing.
    QVERIFY(finished.isEmpty());
    // Started before cancel() and read after the job is destroyed, so it measures the whole wait
    // and not just the time to the signal.
    QElapsedTimer clock;
    clock.start();
    job->cancel();
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 10000));
    QCOMPARE(finished.first().first().value<CertificateReport>().outcome,
             CertificateReport::Outcome::Cancelled);
    // Ended, connection and all, far inside the minute a silent server's
    // goodbye would take: this is what "Cancelar" and "Cerrar" wait for.
    job.reset();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // Not sent as far as anyone knows: the journal keeps nothing for Ana.
    SendJournal journal(folder.filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // Even when the server had the whole message, its acceptance was never seen. Leaving Ana
    // unsent means that the next batch tries her again, which is preferred to leaving her out.
    QVERIFY(!journal.sentTo(r.address));
}

void TestMail::damagedJournal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // What load() says; empty when it reads.
    QTest::addColumn<QString>("error");
    // The addresses sent, as load() or, after repair(), the journal knows them.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("dropped");

    const QByteArray header = "linea,nombre,correo,archivo,estado,hora,respuesta,sha256\r\n";
    // A healthy row. Its checksum is a short text because the test looks people up by their
    // address alone.
    const QByteArray ana =
        "2,Ana,ana@ejemplo.org,a.jpg,enviado,2026-11-03T10:00:00+01:00,250 ok,aa\r\n";
    const QByteArray luis =
        "3,Luis,luis@ejemplo.org,l.jpg,enviado,2026-11-03T10:00:02+01:00,250 ok,bb\r\n";
    const QByteArray eva =
        "4,Eva,eva@ejemplo.org,e.jpg,enviado,2026-11-03T10:00:04+01:00,250 ok,cc\r\n";
    const QStringList all = {QStringLiteral("ana@ejemplo.org"), QStringLiteral("luis@ejemplo.org"),
                             QStringLiteral("eva@ejemplo.org")};

    // The same content in another encoding, as a spreadsheet program may save it. This is not
    // damage: it must load without an error and with all three people.
    QTest::newRow("re-saved as UTF-16")
        << utf16le(QString::fromUtf8(header + ana + luis + eva)) << QString() << all << 0;
    QTest::newRow("unbalanced quote, salvaged")
        << header + ana +
               "3,\"Luis,luis@ejemplo.org,l.jpg,enviado,2026-11-03T10:00:02+01:00,250 ok,bb\r\n" +
               eva
        << "Envios.csv, línea 3: comilla sin cerrar" << all << 0;
    // Here the name also has a comma and the line ends early. Split at the commas it has six
    // fields and not eight, and they are shifted, so this one line is given up while Ana and Eva
    // are kept.
    QTest::newRow("unbalanced quote, line lost")
        << header + ana + "3,\"Luis, de la Paz,luis@ejemplo.org,l.jpg,enviado\r\n" + eva
        << "Envios.csv, línea 3: comilla sin cerrar"
        << QStringList{QStringLiteral("ana@ejemplo.org"), QStringLiteral("eva@ejemplo.org")} << 1;
    // Three fields out of eight. The address is cut off as well, so there is nothing to tell whom
    // the row was about.
    QTest::newRow("cut short") << header + ana + "3,Luis,luis@\r\n" + eva
                               << "Envios.csv, línea 3: 3 columnas de 8"
                               << QStringList{QStringLiteral("ana@ejemplo.org"),
                                              QStringLiteral("eva@ejemplo.org")}
                               << 1;
    // The row has all its fields, but its state is none of the known ones. Guessing would mean
    // either sending twice or not at all, so loading stops and the repair drops the line.
    QTest::newRow("unknown state")
        << header + ana + "3,Luis,luis@ejemplo.org,l.jpg,quizá,,250 ok,bb\r\n" + eva
        << "Envios.csv, línea 3: estado desconocido «quizá»"
        << QStringList{QStringLiteral("ana@ejemplo.org"), QStringLiteral("eva@ejemplo.org")} << 1;
}

void TestMail::damagedJournal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, sent);
    QFETCH(int, dropped);

    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String(SendJournal::fileName));
    QVERIFY(writeFile(path, bytes));
    SendJournal journal(path);
    SendJournal::LoadError failure;
    // The same call must return false exactly in the rows with a message, and that message names
    // the file, the line and the trouble.
    QCOMPARE(journal.load(&failure), error.isEmpty());
    QCOMPARE(failure.message(), error);
    if (!error.isEmpty()) {
        // Nothing is taken from a journal read short.
        QVERIFY(journal.entries().isEmpty());
        // Starts at -1, a value the repair cannot give, so the comparison with the expected number
        // fails if the repair leaves it untouched.
        int lost = -1;
        QString why;
        QVERIFY2(journal.repair(&lost, &why), qPrintable(why));
        QCOMPARE(lost, dropped);
        // The damaged file is kept beside the repaired one, byte for byte, so that a line the
        // repair dropped can still be looked up by hand.
        QCOMPARE(readFile(path + QLatin1String(".bak")), bytes);
        // A new object reads the file from the disk, which shows that the repaired journal was
        // saved and can be loaded, not merely held in memory.
        SendJournal again(path);
        QVERIFY(again.load());
        // From here on both kinds of row are checked alike, through the same variable.
        journal = again;
    }
    QStringList known;
    // The addresses are asked for in a fixed order, the same as in the table, so that the two
    // lists can be compared directly.
    for (const QString &address :
         {QStringLiteral("ana@ejemplo.org"), QStringLiteral("luis@ejemplo.org"),
          QStringLiteral("eva@ejemplo.org")}) {
        if (journal.sentTo(address))
            known << address;
    }
    QCOMPARE(known, sent);
}

// The server has accepted a message, but the journal cannot be written. Two endings are tested:
// the disk has room again before the next message, or it has not.
void TestMail::acceptedButNotJournaled_data()
{
    QTest::addColumn<bool>("diskFreedBeforeNext");
    QTest::newRow("written before the next message") << true;
    QTest::newRow("still full: nothing more is sent") << false;
}

void TestMail::acceptedButNotJournaled()
{
    QFETCH(bool, diskFreedBeforeNext);
    QTemporaryDir folder;
    // Made before the file size limit is set, because the limit would stop this picture from being
    // written as well.
    const QString path = certificate(QStringLiteral("junta.jpg"), 5);
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    for (int i = 1; i <= 2; ++i) {
        MailRecipient r;
        r.row = i + 1;
        r.line = i;
        r.name = QStringLiteral("Persona %1").arg(i);
        r.address = QStringLiteral("j%1@ejemplo.org").arg(i);
        r.addressValid = true;
        r.file = QFileInfo(path).fileName();
        r.attachment = path;
        o.recipients << r;
    }
    // Stands for a full disk: while the limit is active, saving the journal fails. It has to be
    // set after the files of the test exist and lifted before anything else is written.
    FileSizeLimit full(16);
    if (!full.isActive())
        QSKIP("no file size limit on this system");
    // The pause before the second message is where the disk frees up; the
    // test's wait returns at once.
    o.delivery.perMinute = 1;
    // The hook is called between the two messages, which is the moment the batch has to try the
    // journal again. Lifting the limit here is what separates the two rows.
    o.delivery.wait = [&full, diskFreedBeforeNext](int) {
        if (diskFreedBeforeNext)
            full.lift();
        return true;
    };
    const int before = m_server->messageCount();
    auto job = CertificateSender::job(o);
    QSignalSpy spy(job.get(), &CertificateJob::result);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 60000));
    // In the second row nothing has lifted the limit yet, and the code after this point should not
    // run under it.
    full.lift();

    // The server took the first: it is sent, and said to be unjournaled.
    QVERIFY(!spy.isEmpty());
    const auto first = spy.first().first().value<CertificateResult>();
    // The status says that the message went and the reason says that the journal did not.
    // Reporting it as failed would invite the user to send it again.
    QCOMPARE(first.status, CertificateResult::Status::Written);
    QCOMPARE(first.reason, CertificateResult::Reason::JournalFailed);
    QVERIFY(!first.journalError.isEmpty());
    const auto *work = static_cast<CertificateSender *>(job->work());
    SendJournal journal(folder.filePath(QLatin1String(SendJournal::fileName)));
    if (diskFreedBeforeNext) {
        // Its line went in before the second message, which followed.
        QCOMPARE(spy.size(), 2);
        // Both messages went, and the journal has both people, the first one's row having been
        // written late.
        QCOMPARE(m_server->messageCount(), before + 2);
        QVERIFY(journal.load());
        QVERIFY(journal.sentTo(QStringLiteral("j1@ejemplo.org")));
        QVERIFY(journal.sentTo(QStringLiteral("j2@ejemplo.org")));
        QCOMPARE(work->stopReason(), CertificateResult::Reason::None);
    } else {
        // Not one message more that could not be journaled either.
        QCOMPARE(spy.size(), 1);
        // The first message cannot be undone, but a second one would be lost to the journal too,
        // so the batch ends with one message more than before.
        QCOMPARE(m_server->messageCount(), before + 1);
        QCOMPARE(work->stopReason(), CertificateResult::Reason::JournalFailed);
    }
}

void TestMail::placeholders_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name") << "Hola, {nombre}."
                          << "Hola, Ana Ruiz.";
    // A placeholder may be a column of the list, and the blanks within its braces do not count: "{
    // Fecha }" finds "Fecha".
    QTest::newRow("column") << "{Curso} ({ Fecha })"
                            << "Cocina (3 de mayo)";
    QTest::newRow("any case") << "{NOMBRE} / {curso}"
                              << "Ana Ruiz / Cocina";
    // A name that is neither {nombre} nor a column stays as written, so that the user notices the
    // slip in the text instead of finding a gap.
    QTest::newRow("unknown stays") << "{Otro} y {nombre}"
                                   << "{Otro} y Ana Ruiz";
    QTest::newRow("unclosed") << "{nombre"
                              << "{nombre";
    // The inner pair is the placeholder; the outer braces are plain text and remain around the
    // name.
    QTest::newRow("nested") << "{{nombre}}"
                            << "{Ana Ruiz}";
    // The value of "Nota" is itself the text {nombre}. Filling goes over the pattern once and not
    // over what it inserts, so data from the list cannot act as a placeholder.
    QTest::newRow("value with braces is not filled again") << "{Nota}"
                                                           << "{nombre}";
}

void TestMail::placeholders()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);

    MailRecipient r;
    r.name = QStringLiteral("Ana Ruiz");
    r.values = {{QStringLiteral("Curso"), QStringLiteral("Cocina")},
                {QStringLiteral("Fecha"), QStringLiteral("3 de mayo")},
                {QStringLiteral("Nota"), QStringLiteral("{nombre}")}};
    // Calls the function directly, without a server: the subject and the body of the messages are
    // filled by the same rules.
    QCOMPARE(CertificateSender::fill(pattern, r), expected);
}

QList<MailRecipient> TestMail::people(const QString &folder, const QStringList &addresses)
{
    QList<MailRecipient> out;
    for (int i = 0; i < addresses.size(); ++i) {
        MailRecipient r;
        r.row = i + 2;
        r.line = i + 1;
        r.name = QStringLiteral("Persona %1").arg(i + 1);
        r.address = addresses.at(i);
        // Set for whatever address is given, without checking it. The tests with unusual addresses
        // need them to get as far as the delivery.
        r.addressValid = true;
        r.file = QStringLiteral("Certificado_%1.jpg").arg(i + 1);
        r.attachment = QDir(folder).filePath(r.file);
        QImage image(16, 16, QImage::Format_RGB32);
        // The hues are 40 degrees apart: 0, 40, 80 and so on, so up to nine people get pictures of
        // different colours before they repeat.
        image.fill(QColor::fromHsv(i * 40 % 360, 200, 200));
        // One picture that cannot be saved gives an empty list, not a shorter one; callers check
        // for that before they start a batch.
        if (!image.save(r.attachment, "JPEG"))
            return {};
        out << r;
    }
    return out;
}

void TestMail::connectionFaults_data()
{
    using Reason = CertificateResult::Reason;
    // A word for the kind of server, turned into a port or a host name by the test: nothing
    // listening, a name that does not exist, or a listener that stays quiet.
    QTest::addColumn<QString>("server");
    QTest::addColumn<Reason>("reason");
    // What the sentence says besides the host: the fix it suggests.
    QTest::addColumn<QString>("hint");

    // Shared by two rows, because a closed port and a silent one have the same likely cause: the
    // port does not belong to the chosen security.
    const QString whichPort =
        QStringLiteral("¿Es correcto el puerto? Con STARTTLS suele ser 587; con SSL/TLS, 465.");
    QTest::newRow("refused port") << "refused" << Reason::ConnectionRefused << whichPort;
    QTest::newRow("unknown host") << "unknown" << Reason::UnknownHost
                                  << "Compruebe cómo está escrito.";
    // The client uses STARTTLS and waits for a greeting. A port that accepts and then says nothing
    // looks just like one that expects TLS from the first byte, hence this reason and not a plain
    // time-out.
    QTest::newRow("accepts and never answers") << "silent" << Reason::SecurityMismatch << whichPort;
}

void TestMail::connectionFaults()
{
    QFETCH(QString, server);
    QFETCH(CertificateResult::Reason, reason);
    QFETCH(QString, hint);

    QTemporaryDir folder;
    // With true the port accepts connections and never answers; with false nothing listens there
    // and a connection is refused. It has to live until the batch ends, or the port could change
    // its behaviour midway.
    const LoopbackPort port(server == QLatin1String("silent"));
    QVERIFY(port.port() > 0);
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    o.delivery.server.port = port.port();
    // Names ending in .invalid are reserved so that they never resolve, which makes this row
    // independent of the network the test runs in.
    if (server == QLatin1String("unknown"))
        o.delivery.server.host = QStringLiteral("correo.brevanto.invalid");
    // Two seconds stand for the fifteen a real connection gets.
    o.delivery.server.connectTimeoutSeconds = 2;
    o.delivery.server.replyTimeoutSeconds = 2;
    int waits = 0;
    o.delivery.wait = [&waits](int) {
        ++waits;
        return true;
    };
    // Two people, so that the single result below shows the second was not tried.
    o.recipients = people(folder.path(),
                          {QStringLiteral("ana@ejemplo.org"), QStringLiteral("luis@ejemplo.org")});
    QVERIFY(!o.recipients.isEmpty());

    auto job = CertificateSender::job(o);
    QSignalSpy results(job.get(), &CertificateJob::result);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 30000));

    // The first person's attempt ends the batch, tried once: nobody after.
    QCOMPARE(results.size(), 1);
    const auto first = results.first().first().value<CertificateResult>();
    QCOMPARE(first.status, CertificateResult::Status::Failed);
    QCOMPARE(first.reason, reason);
    // Not even one retry: what is wrong here lies in the settings, and waiting would only delay
    // telling the user.
    QCOMPARE(waits, 0);
    const auto *work = static_cast<CertificateSender *>(job->work());
    const CertificateSender::Stop stop = work->stop();
    QCOMPARE(stop.reason, reason);
    // The library's own words stay as the detail.
    QVERIFY(!stop.detail.isEmpty());

    // From here the sentence shown to the user is checked: it must name the place, suggest what to
    // look at and include the library's own words.
    const QString sentence = MailText::stopped(stop, o.delivery.server);
    // For an unknown host the port says nothing, so the name alone is expected; in the other rows
    // the port is the suspect and has to be in the sentence.
    const QString where = reason == CertificateResult::Reason::UnknownHost
                              ? o.delivery.server.host
                              : QStringLiteral("127.0.0.1:%1").arg(port.port());
    QVERIFY2(sentence.contains(where), qPrintable(sentence));
    QVERIFY2(sentence.contains(hint), qPrintable(sentence));
    QVERIFY2(sentence.contains(stop.detail), qPrintable(sentence));
    // Nothing went, nothing is marked as sent or failed: all goes next time.
    SendJournal journal(folder.filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // Not even a failed row is kept for the first person, because the trouble was with the server
    // and not with them.
    QVERIFY(journal.entries().isEmpty());
}

void TestMail::cancelWhileConnecting()
{
    QTemporaryDir folder;
    // A port that accepts and stays quiet, which holds the client in the connecting phase for as
    // long as the test needs.
    const LoopbackPort port(true);
    QVERIFY(port.port() > 0);
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    o.delivery.server.port = port.port();
    o.recipients = people(folder.path(), {QStringLiteral("ana@ejemplo.org")});
    QVERIFY(!o.recipients.isEmpty());

    auto job = CertificateSender::job(o);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    const auto *work = static_cast<CertificateSender *>(job->work());
    // -1 means that no connection is being made; it is checked before the start and again after
    // the end.
    QCOMPARE(work->connectingMs(), -1);
    job->start();
    // Connected, and still waiting for a greeting that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(work->connectingMs() >= 1000, 10000);
    // At this point the client has waited at least a second for the greeting, so the cancelling
    // meets it in the middle of the wait.
    job->cancel();
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 10000));
    QCOMPARE(finished.first().first().value<CertificateReport>().outcome,
             CertificateReport::Outcome::Cancelled);
    QCOMPARE(work->connectingMs(), -1);
    // Cancelling is the user's wish and not a fault, so the batch ends without a reason for having
    // stopped.
    QCOMPARE(work->stop().reason, CertificateResult::Reason::None);
}

void TestMail::addressesAsServersTakeThem_data()
{
    using Reason = CertificateResult::Reason;
    // The two halves of an address follow different rules: a domain has an ASCII form that servers
    // understand, while the part before the @ has none and needs the server to offer SMTPUTF8.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("smtpUtf8");
    // The envelope's recipient the server got; empty: not sent, for `reason`.
    QTest::addColumn<QString>("received");
    QTest::addColumn<Reason>("reason");

    // The domain is turned into its "xn--" form, so this address goes to a server that offers
    // nothing special.
    QTest::newRow("domain in Unicode")
        << QString::fromUtf8("ana@ñandú.es") << false << "ana@xn--and-6ma2c.es" << Reason::None;
    // Nothing the client could send would mean the same address to this server, so the person
    // fails with a reason of their own and no message is sent to them.
    QTest::newRow("accents before the @, no SMTPUTF8")
        << QString::fromUtf8("bgüemes@correo.mx") << false << "" << Reason::AddressNeedsUtf8;
    QTest::newRow("accents before the @, SMTPUTF8 offered")
        << QString::fromUtf8("bgüemes@correo.mx") << true << QString::fromUtf8("bgüemes@correo.mx")
        << Reason::None;
    // The domain is converted even when the server would take Unicode; only the part before the @
    // stays as it was.
    QTest::newRow("accents on both sides, SMTPUTF8 offered")
        << QString::fromUtf8("josé@ñandú.es") << true << QString::fromUtf8("josé@xn--and-6ma2c.es")
        << Reason::None;
}

void TestMail::addressesAsServersTakeThem()
{
    QFETCH(QString, address);
    QFETCH(bool, smtpUtf8);
    QFETCH(QString, received);
    QFETCH(CertificateResult::Reason, reason);

    QTemporaryDir folder;
    SmtpTestServer server(folder.path());
    // Only the password is given; the other constructor parameters keep their defaults, which
    // means STARTTLS and nobody busy.
    SmtpTestServer::Setup setup{password};
    setup.smtpUtf8 = smtpUtf8;
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    o.delivery.server.port = server.port();
    o.delivery.server.caFile = server.caFile();
    // The odd address first, so the server's offer is not known yet.
    o.recipients = people(folder.path(), {address, QStringLiteral("luis@ejemplo.org"),
                                          QStringLiteral("eva@ejemplo.org")});
    QVERIFY(!o.recipients.isEmpty());

    auto job = CertificateSender::job(o);
    QSignalSpy results(job.get(), &CertificateJob::result);
    QSignalSpy progress(job.get(), &CertificateJob::progress);
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    QVERIFY(QTest::qWaitFor([&finished] { return finished.size() == 1; }, 30000));

    // Three results in each row, so an address that the server cannot take fails alone and does
    // not end the batch.
    QCOMPARE(results.size(), 3);
    const auto first = results.first().first().value<CertificateResult>();
    QVERIFY2(first.reason == reason, qPrintable(first.detail));
    QCOMPARE(first.status, received.isEmpty() ? CertificateResult::Status::Failed
                                              : CertificateResult::Status::Written);
    // The others go as ever, over the same settings.
    for (int i = 1; i < 3; ++i)
        QCOMPARE(results.at(i).first().value<CertificateResult>().status,
                 CertificateResult::Status::Written);
    // Every count says the same, at each step and at the end.
    int sent = 0;
    int failed = 0;
    // Each result comes with a progress signal whose first argument is the number done so far.
    // With one failure and two sent it counts 1, 2, 3, and a failed person must count as well.
    for (int i = 0; i < results.size(); ++i) {
        const auto r = results.at(i).first().value<CertificateResult>();
        sent += r.status == CertificateResult::Status::Written ? 1 : 0;
        failed += r.status == CertificateResult::Status::Failed ? 1 : 0;
        QCOMPARE(progress.at(i).first().toInt(), sent + failed);
    }
    const auto report = finished.first().first().value<CertificateReport>();
    QCOMPARE(report.written, sent);
    QCOMPARE(report.failedCount(), failed);

    QTRY_COMPARE(server.messageCount(), sent);
    QStringList envelopes;
    for (const QJsonObject &m : server.messages())
        envelopes << strings(m[QStringLiteral("rcpt_tos")]);
    // True on both sides when the address was to arrive, false on both when it was not: the
    // comparison covers the row with the refusal too.
    QCOMPARE(envelopes.contains(received), !received.isEmpty());
    for (const QJsonObject &m : server.messages()) {
        // The recipient as the server was told it, after the domain's conversion. That form
        // decides whether the message needed SMTPUTF8.
        const QString to = strings(m[QStringLiteral("rcpt_tos")]).value(0);
        // SMTPUTF8 asked for exactly when an address needs it.
        const bool ascii = isAscii(to.toUtf8());
        // The option must be absent for plain addresses even when the server offers it, so an
        // ordinary message is not made to depend on SMTPUTF8 further along its way.
        QCOMPARE(strings(m[QStringLiteral("mail_options")]).contains(QLatin1String("SMTPUTF8")),
                 !ascii);
        if (ascii)
            QVERIFY(isAscii(headerBlock(SmtpTestServer::raw(m))));
        // The header has to name the same form of the address as the envelope, converted domain
        // included.
        QCOMPARE(strings(m[QStringLiteral("to_addresses")]), QStringList{to});
    }
}

void TestMail::dailyLimit_data()
{
    // Two separate limits: the sender's own maximum for a day, with 0 for none, and the number of
    // messages after which the server refuses, with -1 for never.
    QTest::addColumn<int>("perDay");
    QTest::addColumn<int>("quotaAfter");
    // What the first send gets through, and the server's words of the stop.
    QTest::addColumn<int>("firstSent");
    QTest::addColumn<QString>("words");

    // The sender stops by itself after the third message, without asking the server for a fourth.
    QTest::newRow("our maximum of 3") << 3 << -1 << 3 << "";
    // Without a maximum of its own the sender learns of the limit from the server, when the third
    // recipient gets the 550. That reply must be read as a limit for the day and not as a refusal
    // of that person.
    QTest::newRow("the server's quota after 2") << 0 << 2 << 2 << "550 5.4.5";
}

void TestMail::dailyLimit()
{
    QFETCH(int, perDay);
    QFETCH(int, quotaAfter);
    QFETCH(int, firstSent);
    QFETCH(QString, words);

    QTemporaryDir folder;
    SmtpTestServer server(folder.path());
    SmtpTestServer::Setup setup{password};
    setup.quotaAfter = quotaAfter;
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    CertificateSender::Options o = senderOptions();
    o.folder = folder.path();
    o.delivery.server.port = server.port();
    o.delivery.server.caFile = server.caFile();
    o.perDay = perDay;
    QStringList addresses;
    for (int i = 1; i <= 5; ++i)
        addresses << QStringLiteral("p%1@ejemplo.org").arg(i);
    o.recipients = people(folder.path(), addresses);
    QVERIFY(!o.recipients.isEmpty());
    // The batch asks this clock for the time. It is captured by reference, so assigning to it
    // later moves the time for the next run without building the options again.
    QDateTime clock = QDateTime::currentDateTime();
    o.clock = [&clock] { return clock; };

    struct Run
    {
        QList<CertificateResult> results;
        CertificateSender::Stop stop;
    };
    // Returns a value, so it waits with qWaitFor() and an ordinary return; the QTRY macros could
    // not be used in it. A run that does not end gives an empty result list, which the check on
    // its size then catches.
    auto run = [&o] {
        Run out;
        auto job = CertificateSender::job(o);
        QSignalSpy spy(job.get(), &CertificateJob::result);
        QSignalSpy finished(job.get(), &CertificateJob::finished);
        job->start();
        if (!QTest::qWaitFor([&finished] { return finished.size() == 1; }, 30000))
            return out;
        for (const QList<QVariant> &args : std::as_const(spy))
            out.results << args.first().value<CertificateResult>();
        // Copied out before the function returns, because the work object goes together with the
        // job.
        out.stop = static_cast<CertificateSender *>(job->work())->stop();
        return out;
    };

    const Run first = run();
    // Only those sent are reported; the rest is left for later, not failed.
    QCOMPARE(first.results.size(), firstSent);
    for (const CertificateResult &r : first.results)
        QCOMPARE(r.status, CertificateResult::Status::Written);
    QCOMPARE(first.stop.reason, CertificateResult::Reason::DailyLimit);
    // Five people less those sent: 2 are left under the maximum of 3, and 3 under the server's
    // quota of 2.
    QCOMPARE(first.stop.remaining, 5 - firstSent);
    QVERIFY2(words.isEmpty() ? first.stop.detail.isEmpty() : first.stop.detail.startsWith(words),
             qPrintable(first.stop.detail));
    // The first message of the day makes room again a day after it went.
    QVERIFY(first.stop.resumeAt > clock.addSecs(23 * 3600));
    // The clock did not move during the run, so the time to resume is about 24 hours after it. The
    // limits leave an hour below and a minute above instead of asking for the exact second.
    QVERIFY(first.stop.resumeAt <= clock.addSecs(24 * 3600 + 60));
    // The sentence for the user has to give the same remaining number and the same time as the
    // stop, with the time in hours and minutes.
    const QString sentence = MailText::stopped(first.stop, o.delivery.server);
    QVERIFY2(
        sentence.startsWith(
            QStringLiteral("Límite diario alcanzado: quedan %1; se puede continuar a partir de %2")
                .arg(5 - firstSent)
                .arg(first.stop.resumeAt.toString(QStringLiteral("HH:mm")))),
        qPrintable(sentence));
    QCOMPARE(server.messageCount(), firstSent);

    // A day later, against a server whose quota refilled: the rest, and
    // nobody twice.
    clock = clock.addSecs(25 * 3600);
    // The same setup without the quota. The server is started again below and may get another
    // port, so its port and authority file are read anew before the second run.
    setup.quotaAfter = -1;
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    o.delivery.server.port = server.port();
    o.delivery.server.caFile = server.caFile();
    const Run later = run();
    QCOMPARE(later.stop.reason, CertificateResult::Reason::None);
    QStringList sentLater;
    // The run covers all five people again; the journal in the folder is what separates those of
    // the day before from those still waiting.
    for (const CertificateResult &r : later.results) {
        if (r.status == CertificateResult::Status::Written)
            sentLater << r.address;
        else
            QCOMPARE(r.reason, CertificateResult::Reason::AlreadySent);
    }
    // Only the rest, and in the order of the list: after 3 sent it is p4 and p5, after 2 it is p3,
    // p4 and p5.
    QCOMPARE(sentLater, addresses.mid(firstSent));
    QStringList received;
    for (const QJsonObject &m : server.messages())
        received << strings(m[QStringLiteral("rcpt_tos")]);
    // The restarted server counts from nothing, so its messages are those of the second run alone,
    // and they must match what the batch reported.
    QCOMPARE(received, addresses.mid(firstSent));
}

// Supplies the program's entry point for the test class. The class with Q_OBJECT is declared in a
// .cpp, so the .moc include has to follow at the end, where the class is already known.
BREVANTO_TEST_MAIN(TestMail)
#include "tst_mail.moc"
