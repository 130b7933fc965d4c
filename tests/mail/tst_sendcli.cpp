/*
 * Runs the command line program's `send` command as a separate process against a local SMTP test
 * server, then checks what arrived, what was printed, the exit status and the journal left in the
 * certificates folder. Before a case or data row, init() gives it an empty folder and a message
 * count of zero; the case then writes a list or a batch record, builds arguments from
 * baseArguments() or serverArguments() and usually hands them to run(). The server, its temporary
 * directory and the gathered outputs are shared by the whole class. passwordAppearsNowhere()
 * searches those outputs, so it covers just the cases that ran before it.
 */
#include "mailbatch.h"
#include "sendjournal.h"
#include "smtptestserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

namespace {

// The server is set up with this value, run() passes it by default, and passwordAppearsNowhere()
// searches for it. The accented letter takes two bytes in UTF-8, so a login succeeds only if both
// sides encode the text alike.
const QString password = QStringLiteral("Cl4ve-sólo-de-prueba-9xZ");

// What one run left behind. The status stays -1 when the program crashed or did not end in time, a
// value no case expects, so such a run fails its status check.
struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// One line of the list. The file is both the picture writeList() creates and the one a case
// expects as attachment; with an empty file no picture is drawn.
struct Person
{
    QString name;
    QString address;
    QString file; // as `generate` names it; empty when the line has no valid address
};

// A value that is missing or is not an array gives an empty list, so a field the server did not
// report shows up as a failed comparison rather than a crash.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// Encloses the text in quotes and doubles the quotes inside, so a"b becomes "a""b". This keeps a
// comma or a line break within its field, which lineBreakAddsNoHeader() needs for a name holding
// CR LF.
QString csvField(const QString &text)
{
    QString quoted = text;
    return u'"' + quoted.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and calls init() again
// before each row of a _data table. Moving a slot therefore changes which outputs and files
// passwordAppearsNowhere() gets to see.
class TestSendCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sendsEachTheirOwnThenNothingTwice();
    void lineBreakAddsNoHeader_data();
    void lineBreakAddsNoHeader();
    void sendsABatchByItsRecord();
    void badRecords_data();
    void badRecords();
    void refusals_data();
    void refusals();
    void dryRunSendsNothing();
    void unclosedQuoteSendsNothing();
    void serverFaults_data();
    void serverFaults();
    void damagedJournalMailsNobodyTwice_data();
    void damagedJournalMailsNobodyTwice();
    void killedThenSentAgain();
    void interruptedKeepsWhatWasSent();
    // Last: looks at everything the runs above left.
    void passwordAppearsNowhere();
    void dailyLimitThenTheRestLater();

private:
    // An empty passwordValue leaves the password variable out of the environment altogether, which
    // the cases without a password rely on.
    CliRun run(const QStringList &arguments, const QString &passwordValue = password);
    QProcess *startCli(const QStringList &arguments);
    QStringList baseArguments() const;
    QStringList serverArguments() const;
    QList<MailBatch::Person> fourPeople() const;
    void writeList(const QList<Person> &people);
    QList<Person> twentyPeople();

    // Declared before the server, which is built on this path: members are destroyed in reverse
    // order, so the directory outlives the server.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SmtpTestServer> m_server;
    // Set by init(). The certificates, the list and the journal of the current case all lie in
    // this folder.
    QString m_folder;
    QString m_list;
    // Grows over the whole run and is not cleared by init(). Cases that drive a QProcess
    // themselves have to append their output here, or the search for the password would miss it.
    QByteArrayList m_outputs;
    // Added to the environment of the runs of one case.
    QHash<QString, QString> m_environment;
};

// Starts the one server most cases share. The `false` is the setting that serverFaults() turns on
// for its "tls-port" row; cases that need a misbehaving server start their own.
void TestSendCli::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<SmtpTestServer>(m_dir->path());
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));
}

void TestSendCli::init()
{
    // The name comes from the test function, not from the data row, so the rows of one table share
    // a path. Removing the folder first keeps a row from finding the journal of the row before,
    // which would make the program skip people as already sent.
    m_folder = m_dir->filePath(QStringLiteral("certificados-%1").arg(QTest::currentTestFunction()));
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    m_list = QDir(m_folder).filePath(QStringLiteral("lista.csv"));
    // Each case counts only its own messages. Every run of the case before
    // has ended, so none of its messages comes in later.
    m_server->clearMessages();
    QCOMPARE(m_server->messageCount(), 0);
    // Drops what a case such as serverFaults() added, so its short timeout does not reach the next
    // one.
    m_environment.clear();
}

void TestSendCli::cleanupTestCase()
{
    // Ends the server while the directory it was given still exists.
    m_server.reset();
}

// The list has a header, and column 1 holds the names. The e-mail column is left for the program
// to find; the refusals() rows that name it append the option. Extra options go after these, and
// one may repeat an option given here, as the "plain text to another computer" row does with
// --smtp-host.
QStringList TestSendCli::baseArguments() const
{
    return QStringList{QStringLiteral("send"),
                       QStringLiteral("--list"),
                       m_list,
                       QStringLiteral("--certificates"),
                       m_folder,
                       QStringLiteral("--name-column"),
                       QStringLiteral("1")} +
           serverArguments();
}

// Options and values alternate, and cases change a value through indexOf(option) + 1. An option
// dropped from here would make indexOf() give -1, and such a case would then overwrite element 0,
// the word "send". The rate is in messages a minute: 60000 leaves 1 ms between two, so the runs
// are not slowed down.
QStringList TestSendCli::serverArguments() const
{
    return {QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--smtp-port"), QString::number(m_server->port()),
            QStringLiteral("--user"),      QLatin1String(SmtpTestServer::user),
            QStringLiteral("--from"),      QStringLiteral("cursos@ejemplo.org"),
            QStringLiteral("--from-name"), QStringLiteral("Escuela Ñandú"),
            QStringLiteral("--ca-file"),   m_server->caFile(),
            QStringLiteral("--rate"),      QStringLiteral("60000")};
}

// Index 1 has an address without a domain, so three of the four can be mailed. The index i also
// picks the picture, as MailBatch::jpeg(i, 1), and the spreadsheet row, i + 2.
QList<MailBatch::Person> TestSendCli::fourPeople() const
{
    // Two people of the same name: the batch gave the second "_2".
    return {{QStringLiteral("Ana Ruiz"), QStringLiteral("ana.uno@ejemplo.org"),
             QStringLiteral("Certificado_Ana_Ruiz.jpg"), QStringLiteral("Cocina")},
            {QStringLiteral("Luis Paz"), QStringLiteral("luis-sin-dominio"),
             QStringLiteral("Certificado_Luis_Paz.jpg"), QStringLiteral("Cocina")},
            {QStringLiteral("Ana Ruiz"), QStringLiteral("ana.dos@ejemplo.org"),
             QStringLiteral("Certificado_Ana_Ruiz_2.jpg"), QStringLiteral("Repostería")},
            {QStringLiteral("Eva Gil"), QStringLiteral("eva@ejemplo.org"),
             QStringLiteral("Certificado_Eva_Gil.jpg"), QStringLiteral("Cocina")}};
}

// Runs the program to its end and blocks meanwhile, so cases that must signal it halfway start
// their own QProcess. After two minutes without an end the default result is returned, and the
// QProcess destructor kills the child.
CliRun TestSendCli::run(const QStringList &arguments, const QString &passwordValue)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so a value set in the environment of whoever runs the tests cannot stand in
    // for a password the case left out on purpose.
    environment.remove(QStringLiteral("BREVANTO_SMTP_PASSWORD"));
    if (!passwordValue.isEmpty())
        environment.insert(QStringLiteral("BREVANTO_SMTP_PASSWORD"), passwordValue);
    // Inserted last, so an entry of the case wins over an inherited variable of the same name.
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(BREVANTO_CLI), arguments);
    CliRun r;
    if (!p.waitForFinished(120000))
        return r;
    // The exit code means something only after a normal exit; a crash is mapped to -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    m_outputs << r.out << r.err;
    return r;
}

// Writes the list and, beside it, a picture for each person who has a file name. Person i gets the
// course "Curso i+1" and, as the header takes row 1, spreadsheet row i + 2; the checks on rows and
// bodies count on both.
void TestSendCli::writeList(const QList<Person> &people)
{
    QString text = QStringLiteral("Nombre,Correo electrónico,Curso\r\n");
    for (int i = 0; i < people.size(); ++i) {
        text += csvField(people.at(i).name) + u',' + csvField(people.at(i).address) +
                QStringLiteral(",Curso %1\r\n").arg(i + 1);
        if (people.at(i).file.isEmpty())
            continue;
        // Width and hue depend on the position, so no two people share a picture: index 0 is 48
        // pixels wide with hue 0, index 2 is 50 wide with hue 34. Comparing attachments by their
        // bytes then reveals a certificate sent to the wrong person.
        QImage image(48 + i, 24, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 17 % 360, 180, 220));
        QVERIFY(image.save(QDir(m_folder).filePath(people.at(i).file), "JPEG"));
    }
    QVERIFY(writeFile(m_list, text.toUtf8()));
}

QList<Person> TestSendCli::twentyPeople()
{
    QList<Person> people;
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("Persona%1 Apellido").arg(i);
        people.append({name, QStringLiteral("persona%1@ejemplo.org").arg(i),
                       QStringLiteral("Certificado_Persona%1_Apellido.jpg").arg(i)});
    }
    // The names `generate` gives: accents plain, the same name twice with "_2".
    people[1] = {QStringLiteral("José Núñez"), QStringLiteral("jose@ejemplo.org"),
                 QStringLiteral("Certificado_Jose_Nunez.jpg")};
    // The same name as the entry before but another address: only the "_2" in the file name tells
    // the two certificates apart.
    people[2] = {QStringLiteral("José Núñez"), QStringLiteral("jose.otro@ejemplo.org"),
                 QStringLiteral("Certificado_Jose_Nunez_2.jpg")};
    // Three kinds of unusable address: none at all, one without an @, and two in one field. Their
    // file names stay set, so the certificates exist and the address alone is the reason for
    // skipping them.
    people[4].address = QString();
    people[9].address = QStringLiteral("no-es-una-direccion");
    people[14].address = QStringLiteral("dos@ejemplo.org otra@ejemplo.org");
    return people;
}

// Covers the whole path once: the messages as received, the JSON lines, standard error and the
// journal, and then a second run that must change nothing on the server.
void TestSendCli::sendsEachTheirOwnThenNothingTwice()
{
    const QList<Person> people = twentyPeople();
    writeList(people);
    const QString bodyFile = m_dir->filePath(QStringLiteral("cuerpo.txt"));
    QVERIFY(writeFile(bodyFile, "Hola, {nombre}:\n\nTu certificado del {Curso}.\n"));

    // {nombre} and {Curso} are to be filled in per person; {Curso} is spelled like the list's
    // column heading.
    const CliRun first =
        run(baseArguments() +
            QStringList{QStringLiteral("--subject"), QStringLiteral("Tu certificado, {nombre}"),
                        QStringLiteral("--body-file"), bodyFile, QStringLiteral("--json")});
    QVERIFY2(first.status == 0, first.err.constData());
    // Polls for a few seconds rather than comparing once. 17 is the twenty people less the three
    // unusable addresses.
    QTRY_COMPARE(m_server->messageCount(), 17);

    // Keyed by the envelope recipient. A second message to the same address must fail here,
    // because insert() would silently replace the first.
    QHash<QString, QJsonObject> byAddress;
    for (const QJsonObject &m : m_server->messages()) {
        const QStringList to = strings(m[QStringLiteral("rcpt_tos")]);
        QCOMPARE(to.size(), 1);
        QVERIFY2(!byAddress.contains(to.first()), qPrintable(to.first()));
        byAddress.insert(to.first(), m);
    }
    const QSet<int> invalid = {5, 10, 15};
    for (int i = 0; i < people.size(); ++i) {
        const Person &p = people.at(i);
        if (invalid.contains(i + 1)) {
            QVERIFY(!byAddress.contains(p.address));
            continue;
        }
        QVERIFY2(byAddress.contains(p.address), qPrintable(p.address));
        const QJsonObject m = byAddress.value(p.address);
        // The To header is checked apart from the envelope recipient used as key above: a message
        // can reach the right mailbox and still show someone else's address.
        QCOMPARE(strings(m[QStringLiteral("to_addresses")]), QStringList{p.address});
        QCOMPARE(strings(m[QStringLiteral("to_names")]), QStringList{p.name});
        QCOMPARE(m[QStringLiteral("subject")].toString(),
                 QStringLiteral("Tu certificado, ") + p.name);
        QVERIFY(
            m[QStringLiteral("body")].toString().contains(QStringLiteral("Hola, %1:").arg(p.name)));
        // The full stop ends the number: without it "Curso 1" would also be found in "Curso 12".
        QVERIFY(m[QStringLiteral("body")].toString().contains(
            QStringLiteral("del Curso %1.").arg(i + 1)));
        QCOMPARE(SmtpTestServer::attachment(m), readFile(QDir(m_folder).filePath(p.file)));
        QVERIFY(strings(m[QStringLiteral("defects")]).isEmpty());
    }

    // One JSON object per list line, then the summary.
    const QList<QByteArray> lines = first.out.trimmed().split('\n');
    // Twenty people and the summary.
    QCOMPARE(lines.size(), 21);
    for (int i = 0; i < 20; ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(line[QStringLiteral("line")].toInt(), i + 1);
        // The header is the spreadsheet's row 1.
        QCOMPARE(line[QStringLiteral("row")].toInt(), i + 2);
        QCOMPARE(line[QStringLiteral("status")].toString(),
                 invalid.contains(i + 1) ? QStringLiteral("skipped") : QStringLiteral("sent"));
        // Checked on the raw bytes, because a parsed QJsonObject no longer tells in which order
        // the keys were written.
        QVERIFY(lines.at(i).startsWith(
            QStringLiteral("{\"line\":%1,\"row\":%2,\"name\":").arg(i + 1).arg(i + 2).toUtf8()));
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(summary[QStringLiteral("sent")].toInt(), 17);
    QCOMPARE(summary[QStringLiteral("skipped")].toInt(), 3);
    QCOMPARE(summary[QStringLiteral("failed")].toInt(), 0);
    // Those not sent are named on standard error, by their row.
    for (int line : invalid)
        QVERIFY2(first.err.contains(QStringLiteral("fila %1 (").arg(line + 1).toUtf8()),
                 first.err.constData());

    SendJournal journal(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 20);
    for (const SendJournal::Entry &e : journal.entries())
        QCOMPARE(e.state, invalid.contains(e.row - 1) ? SendJournal::State::Omitted
                                                      : SendJournal::State::Sent);

    // Again: nothing is sent twice; still status 0.
    const CliRun second = run(baseArguments() + QStringList{QStringLiteral("--json")});
    QVERIFY2(second.status == 0, second.err.constData());
    const QList<QByteArray> again = second.out.trimmed().split('\n');
    QCOMPARE(QJsonDocument::fromJson(again.last()).object()[QStringLiteral("sent")].toInt(), 0);
    // All twenty count as skipped now: the 17 already sent and the three without a usable address.
    QCOMPARE(QJsonDocument::fromJson(again.last()).object()[QStringLiteral("skipped")].toInt(), 20);
    QVERIFY(again.first().contains("\"reason\":\"ya enviado\""));
    QCOMPARE(m_server->messageCount(), 17);
}

// Each row hides a line break in text that ends up in a header and gives the single-line form
// expected instead, with CR LF or a bare LF turned into one blank. In the first file name that
// blank, the colon and the blank after it each become an underscore, so "Ana Bcc: x" gives
// "Ana_Bcc__x".
void TestSendCli::lineBreakAddsNoHeader_data()
{
    QTest::addColumn<QString>("name");
    // The certificate the command line looks for under that name.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedSubject");

    // The list reader already makes a line break in a field a blank.
    QTest::newRow("in the list's name")
        << "Ana\r\nBcc: x@y.example"
        << "Certificado_Ana_Bcc__x@y.example.jpg" << QStringList() << "Ana Bcc: x@y.example"
        << "Su certificado";
    // An argument keeps its line breaks: only the header itself can stop them.
    QTest::newRow("in the subject argument")
        << "Ana Ruiz"
        << "Certificado_Ana_Ruiz.jpg"
        << QStringList{QStringLiteral("--subject"),
                       QStringLiteral("Tu certificado, {nombre}\r\nBcc: x@y.example\r\n"
                                      "Cc: z@y.example")}
        << "Ana Ruiz"
        << "Tu certificado, Ana Ruiz Bcc: x@y.example Cc: z@y.example";
    QTest::newRow("bare LF in the subject argument")
        << "Ana Ruiz"
        << "Certificado_Ana_Ruiz.jpg"
        << QStringList{QStringLiteral("--subject"), QStringLiteral("Hola\nBcc: x@y")} << "Ana Ruiz"
        << "Hola Bcc: x@y";
}

// Sends one message and checks that the injected text stayed within the name or the subject: the
// recipients are unchanged and no header was added.
void TestSendCli::lineBreakAddsNoHeader()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QStringList, extra);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedSubject);

    writeList({{name, QStringLiteral("ana@ejemplo.org"), file}});
    const CliRun r = run(baseArguments() + extra);
    QVERIFY2(r.status == 0, r.err.constData());
    QTRY_COMPARE(m_server->messageCount(), 1);
    const QJsonObject m = m_server->messages().first();
    // The envelope has to be checked as well, since an address taken from a Bcc would appear here
    // and not in the headers.
    QCOMPARE(strings(m[QStringLiteral("rcpt_tos")]),
             QStringList{QStringLiteral("ana@ejemplo.org")});
    QCOMPARE(strings(m[QStringLiteral("to_addresses")]),
             QStringList{QStringLiteral("ana@ejemplo.org")});
    QCOMPARE(strings(m[QStringLiteral("to_names")]), QStringList{expectedName});
    QCOMPARE(m[QStringLiteral("subject")].toString(), expectedSubject);
    // Header names are case-insensitive, so they are lowered before the search; otherwise "BCC"
    // would pass unnoticed.
    const QStringList headers =
        strings(m[QStringLiteral("header_names")]).join(u'\n').toLower().split(u'\n');
    // contains() on a list compares whole elements, so "cc" needs its own check below and is not
    // found inside "bcc".
    QVERIFY2(!headers.contains(QStringLiteral("bcc")), qPrintable(headers.join(u',')));
    QVERIFY2(!headers.contains(QStringLiteral("cc")), qPrintable(headers.join(u',')));
    // Exactly one of each: a second To or Subject would also mean that a line break got through.
    QCOMPARE(headers.count(QStringLiteral("to")), 1);
    QCOMPARE(headers.count(QStringLiteral("subject")), 1);
}

// Sends from the record that MailBatch::write() leaves in the folder, without a list or a name
// column. The record alone has to supply the names, addresses, courses and files.
void TestSendCli::sendsABatchByItsRecord()
{
    const QList<MailBatch::Person> people = fourPeople();
    QVERIFY(!MailBatch::write(m_folder, people, 1).certificates.isEmpty());
    const CliRun first =
        run(QStringList{QStringLiteral("send"), QStringLiteral("--batch"), m_folder,
                        QStringLiteral("--subject"), QStringLiteral("{Curso}, {nombre}"),
                        QStringLiteral("--json")} +
            serverArguments());
    QVERIFY2(first.status == 0, first.err.constData());
    QTRY_COMPARE(m_server->messageCount(), 3);

    // insert() would hide a repeated address here, but the count of three above and the three
    // different addresses looked up below leave no room for one.
    QHash<QString, QJsonObject> byAddress;
    for (const QJsonObject &m : m_server->messages())
        byAddress.insert(strings(m[QStringLiteral("rcpt_tos")]).value(0), m);
    // Index 1 is left out: its address has no domain.
    for (int i : {0, 2, 3}) {
        const MailBatch::Person &p = people.at(i);
        QVERIFY2(byAddress.contains(p.address), qPrintable(p.address));
        const QJsonObject m = byAddress.value(p.address);
        // Each Ana her own certificate, by its bytes and its name.
        QCOMPARE(SmtpTestServer::attachment(m), MailBatch::jpeg(i, 1));
        QCOMPARE(m[QStringLiteral("attachments")]
                     .toArray()
                     .first()
                     .toObject()[QStringLiteral("filename")]
                     .toString(),
                 p.file);
        QCOMPARE(m[QStringLiteral("subject")].toString(), p.course + QStringLiteral(", ") + p.name);
    }

    const QList<QByteArray> lines = first.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 5);
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(
            lines.at(i).startsWith(
                QStringLiteral("{\"line\":%1,\"row\":%2,\"name\":").arg(i + 1).arg(i + 2).toUtf8()),
            lines.at(i).constData());
        const QJsonObject line = QJsonDocument::fromJson(lines.at(i)).object();
        // The file is reported for the skipped person too, so the line still tells whose
        // certificate stayed behind.
        QCOMPARE(line[QStringLiteral("file")].toString(), people.at(i).file);
        QCOMPARE(line[QStringLiteral("status")].toString(),
                 i == 1 ? QStringLiteral("skipped") : QStringLiteral("sent"));
    }
    QVERIFY2(first.err.contains("fila 3 (Luis Paz): no enviado, sin dirección de correo válida"),
             first.err.constData());

    SendJournal journal(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    QCOMPARE(journal.entries().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The journal keeps the order of the batch and counts rows as a spreadsheet would, from 2,
        // even though no list was read.
        QCOMPARE(journal.entries().at(i).row, i + 2);
        QCOMPARE(journal.entries().at(i).file, people.at(i).file);
    }

    // The folder of certificates alone finds its record: no list needed,
    // and nothing goes twice.
    const CliRun second = run(QStringList{QStringLiteral("send"), QStringLiteral("--certificates"),
                                          m_folder, QStringLiteral("--json")} +
                              serverArguments());
    QVERIFY2(second.status == 0, second.err.constData());
    const QJsonObject summary =
        QJsonDocument::fromJson(second.out.trimmed().split('\n').last()).object();
    QCOMPARE(summary[QStringLiteral("sent")].toInt(), 0);
    // Three already sent and one without a valid address.
    QCOMPARE(summary[QStringLiteral("skipped")].toInt(), 4);
    QCOMPARE(m_server->messageCount(), 3);
}

// DIR and LIST stand for paths that badRecords() fills in. Qt Test calls this function before
// init() has set the folder for the case, so m_folder cannot be used here.
void TestSendCli::badRecords_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    const QStringList batch = {QStringLiteral("--batch"), QStringLiteral("DIR")};
    QTest::newRow("cut short") << "truncate" << batch << "está incompleto o dañado";
    QTest::newRow("from a newer version") << "version" << batch << "versión más nueva";
    QTest::newRow("certificates gone")
        << "certificates" << batch << "ninguno de los 4 certificados del lote está en";
    QTest::newRow("no record") << "record" << batch << "no hay lote en";
    // From here to the row before last the record is left intact, and the arguments are what has
    // to be refused.
    QTest::newRow("PDF never exported")
        << "" << batch + QStringList{QStringLiteral("--attach"), QStringLiteral("pdf")}
        << "ninguna exportación del lote";
    QTest::newRow("with --list") << ""
                                 << batch + QStringList{QStringLiteral("--list"),
                                                        QStringLiteral("LIST")}
                                 << "--batch no se combina con --list";
    QTest::newRow("with --certificates")
        << "" << batch + QStringList{QStringLiteral("--certificates"), QStringLiteral("DIR")}
        << "--batch no se combina con --list ni con --certificates";
    QTest::newRow("with --email-column")
        << "" << batch + QStringList{QStringLiteral("--email-column"), QStringLiteral("2")}
        << "no admite --name-column ni --email-column";
    // The list is given as well, yet a damaged record in the certificates folder must stop the run
    // rather than be passed over in favour of the list.
    QTest::newRow("cut short, found by --certificates")
        << "truncate"
        << QStringList{QStringLiteral("--certificates"), QStringLiteral("DIR"),
                       QStringLiteral("--list"), QStringLiteral("LIST")}
        << "está incompleto o dañado";
}

// Writes a sound batch, damages it as the row asks and expects a refusal with status 2 before
// anything is sent or recorded.
void TestSendCli::badRecords()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    BatchRecord record = MailBatch::write(m_folder, fourPeople(), 1);
    QVERIFY(!record.certificates.isEmpty());
    // Only a header, so that --list names a file that exists and the refusal cannot be about a
    // missing one.
    QVERIFY(writeFile(m_list, "Nombre,Correo,Curso\r\n"));
    const QString recordPath = record.filePath();
    if (damage == QLatin1String("truncate")) {
        // Half of the JSON text lacks its closing brace, so it no longer parses.
        const QByteArray json = readFile(recordPath);
        QVERIFY(writeFile(recordPath, json.left(json.size() / 2)));
    } else if (damage == QLatin1String("version")) {
        QJsonObject root = QJsonDocument::fromJson(readFile(recordPath)).object();
        // Pins the version written today. When that number goes up, the test stops here instead of
        // taking 2 for a version the program does not know.
        QCOMPARE(root[QStringLiteral("version")].toInt(), 1);
        root[QStringLiteral("version")] = 2;
        QVERIFY(writeFile(recordPath, QJsonDocument(root).toJson()));
    } else if (damage == QLatin1String("certificates")) {
        // The pictures go and the record stays, so it lists certificates that are no longer there.
        for (const BatchRecord::Certificate &c : std::as_const(record.certificates))
            QVERIFY(QFile::remove(record.certificatePath(c)));
    } else if (damage == QLatin1String("record")) {
        QVERIFY(QFile::remove(recordPath));
    }
    // The anchors limit the replacement to an argument that is exactly the placeholder, so text
    // that merely contains those letters is kept.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DIR$")), m_folder);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^LIST$")), m_list);

    const CliRun r = run(QStringList{QStringLiteral("send")} + arguments + serverArguments());
    QVERIFY2(r.status == 2, r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    // One line, in Spanish, naming the record or the folder.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(m_server->messageCount(), 0);
    // No journal either: the refusal comes before the program begins to keep one.
    QVERIFY(!QFile::exists(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName))));
}

// The columns are the extra options, the password, whether --ca-file is given, the exit status, a
// text standard error must contain, and the messages received. Two of the rows that expect a
// message, and one of those that skip everybody, differ only in how the e-mail column is named.
void TestSendCli::refusals_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("passwordValue");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("received");

    QTest::newRow("wrong password") << QStringList() << "otra-clave" << true << 2 << "535" << 0;
    // Without --ca-file the program cannot verify the test server's certificate, so it must stop
    // even though the password is right. The row after it differs only in that option and goes
    // through.
    QTest::newRow("authority not given")
        << QStringList() << password << false << 2 << "certificate" << 0;
    QTest::newRow("authority given") << QStringList() << password << true << 0 << "" << 1;
    // The right password is in the environment too, so the refusal is about the option itself; the
    // message points to the variable to use instead.
    QTest::newRow("password as an argument")
        << QStringList{QStringLiteral("--password"), QStringLiteral("x")} << password << true << 2
        << "BREVANTO_SMTP_PASSWORD" << 0;
    QTest::newRow("no password") << QStringList() << QString() << true << 2
                                 << "BREVANTO_SMTP_PASSWORD" << 0;
    QTest::newRow("plain text to another computer")
        << QStringList{QStringLiteral("--smtp-host"), QStringLiteral("smtp.example.org"),
                       QStringLiteral("--security"), QStringLiteral("none")}
        << password << true << 2 << "sólo se admite" << 0;
    QTest::newRow("e-mail column by its label")
        << QStringList{QStringLiteral("--email-column"), QStringLiteral("correo electrónico")}
        << password << true << 0 << "" << 1;
    QTest::newRow("e-mail column by its number")
        << QStringList{QStringLiteral("--email-column"), QStringLiteral("2")} << password << true
        << 0 << "" << 1;
    // Status 0 although nobody is mailed: people without a valid address are skipped and named,
    // which does not count as a failure.
    QTest::newRow("e-mail column that holds no addresses")
        << QStringList{QStringLiteral("--email-column"), QStringLiteral("Curso")} << password
        << true << 0 << "sin dirección de correo válida" << 0;
    QTest::newRow("e-mail column the list lacks")
        << QStringList{QStringLiteral("--email-column"), QStringLiteral("Teléfono")} << password
        << true << 2 << "Teléfono" << 0;
    QTest::newRow("unknown security")
        << QStringList{QStringLiteral("--security"), QStringLiteral("ssl3")} << password << true
        << 2 << "--security" << 0;
    QTest::newRow("no messages a day")
        << QStringList{QStringLiteral("--per-day"), QStringLiteral("0")} << password << true << 2
        << "--per-day" << 0;
}

// Runs one person through a variation of the base arguments, so the messages received are 0 or 1.
void TestSendCli::refusals()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, passwordValue);
    QFETCH(bool, withCa);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(int, received);

    writeList({{QStringLiteral("Ana Ruiz"), QStringLiteral("ana@ejemplo.org"),
                QStringLiteral("Certificado_Ana_Ruiz.jpg")}});
    QStringList arguments = baseArguments();
    if (!withCa) {
        // Removes the option together with its value; the path left on its own would be a stray
        // argument.
        const qsizetype at = arguments.indexOf(QStringLiteral("--ca-file"));
        arguments.remove(at, 2);
    }
    const CliRun r = run(arguments + extra, passwordValue);
    QVERIFY2(r.status == status, r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(said, Qt::CaseInsensitive), r.err.constData());
    QTRY_COMPARE(m_server->messageCount(), received);
    SendJournal journal(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // An entry may say "sent" only if the server received the message. With no entries the loop
    // has nothing to check, which fits a run refused early.
    for (const SendJournal::Entry &e : journal.entries())
        QCOMPARE(e.state == SendJournal::State::Sent, received > 0);
}

// Runs without a password, which shows that a dry run does not need to log in.
void TestSendCli::dryRunSendsNothing()
{
    writeList(twentyPeople());
    const CliRun r = run(baseArguments() + QStringList{QStringLiteral("--dry-run")}, QString());
    QVERIFY2(r.status == 0, r.err.constData());
    QVERIFY(r.out.contains("persona1@ejemplo.org"));
    QVERIFY(r.out.contains("Certificado_Jose_Nunez_2.jpg"));
    // One line for each person who would be mailed: twenty less the three unusable addresses.
    QCOMPARE(r.out.count('\n'), 17);
    QCOMPARE(m_server->messageCount(), 0);
    QVERIFY(!QFile::exists(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName))));
}

// A quote that never closes would hide everyone after it in one field: the
// list is refused before anyone is mailed.
void TestSendCli::unclosedQuoteSendsNothing()
{
    // writeList() is called for its pictures; the list it writes is replaced below. With the
    // certificates in place, the refusal can only come from the list.
    const QList<Person> people = twentyPeople();
    writeList(people);
    QString broken = QStringLiteral("Nombre,Correo electrónico,Curso\r\n");
    for (int i = 0; i < people.size(); ++i) {
        broken += (i == 2 ? QStringLiteral("\"") : QString()) + people.at(i).name + u',' +
                  people.at(i).address + QStringLiteral(",Curso\r\n");
    }
    QVERIFY(writeFile(m_list, broken.toUtf8()));

    const CliRun r = run(baseArguments());
    QVERIFY2(r.status == 2, r.err.constData());
    QVERIFY2(r.err.contains("comillas que se abren en la línea 4"), r.err.constData());
    QCOMPARE(m_server->messageCount(), 0);
    QVERIFY(!QFile::exists(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName))));
}

// Two outcomes are told apart. A refusal of one recipient gives status 3 and the others are still
// sent; a fault of the server or the connection gives status 2, with the first person "failed" and
// the rest "not-sent".
void TestSendCli::serverFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    // Each row's JSON status, in list order.
    QTest::addColumn<QStringList>("statuses");

    const QString sent = QStringLiteral("sent"), failed = QStringLiteral("failed"),
                  notSent = QStringLiteral("not-sent");
    QTest::newRow("550 to the first")
        << "refuse" << 3 << "550 5.1.1" << QStringList{failed, sent, sent};
    QTest::newRow("silent after DATA") << "stall-data" << 2 << "el servidor dejó de responder"
                                       << QStringList{failed, notSent, notSent};
    QTest::newRow("no login offered")
        << "no-login" << 2 << "no ofrece iniciar sesión" << QStringList{failed, notSent, notSent};
    QTest::newRow("STARTTLS on a TLS port")
        << "tls-port" << 2 << "Con STARTTLS suele ser 587; con SSL/TLS, 465"
        << QStringList{failed, notSent, notSent};
    QTest::newRow("nothing listens on the port")
        << "refused-port" << 2
        << "rechazó la conexión: nada escucha en ese puerto. ¿Es correcto el puerto?"
        << QStringList{failed, notSent, notSent};
    QTest::newRow("unknown host") << "unknown-host" << 2
                                  << "no se encuentra el servidor correo.brevanto.invalid"
                                  << QStringList{failed, notSent, notSent};
}

// Each fault gives its reason at once, the server's own words for a refusal,
// and a JSON line for every row, reached or not.
void TestSendCli::serverFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QStringList, statuses);

    // A server of its own for each row, because the fault is part of its setup; the shared one
    // keeps running and is not contacted.
    QTemporaryDir mail;
    SmtpTestServer server(mail.path());
    SmtpTestServer::Setup setup{password, fault == QLatin1String("tls-port"), {}};
    // For these two the server itself behaves normally. It is started to obtain a port and an
    // authority file, and then stopped before the run.
    const bool connectionFault =
        fault == QLatin1String("refused-port") || fault == QLatin1String("unknown-host");
    if (fault == QLatin1String("refuse"))
        setup.refuse = {QStringLiteral("p1@ejemplo.org")};
    else if (fault != QLatin1String("tls-port") && !connectionFault)
        setup.fault = fault;
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    writeList({{QStringLiteral("Persona Uno"), QStringLiteral("p1@ejemplo.org"),
                QStringLiteral("Certificado_Persona_Uno.jpg")},
               {QStringLiteral("Persona Dos"), QStringLiteral("p2@ejemplo.org"),
                QStringLiteral("Certificado_Persona_Dos.jpg")},
               {QStringLiteral("Persona Tres"), QStringLiteral("p3@ejemplo.org"),
                QStringLiteral("Certificado_Persona_Tres.jpg")}});
    QStringList arguments = baseArguments() + QStringList{QStringLiteral("--json")};
    // The base arguments point to the shared server, so port and authority are replaced. Both are
    // read after start().
    arguments[arguments.indexOf(QStringLiteral("--smtp-port")) + 1] =
        QString::number(server.port());
    arguments[arguments.indexOf(QStringLiteral("--ca-file")) + 1] = server.caFile();
    if (fault == QLatin1String("unknown-host"))
        arguments[arguments.indexOf(QStringLiteral("--smtp-host")) + 1] =
            QStringLiteral("correo.brevanto.invalid");
    const int port = server.port();
    // Its port closed: nothing listens there any more.
    if (connectionFault)
        server.stop();
    // A second stands for the minute a real server gets.
    m_environment.insert(QStringLiteral("BREVANTO_SMTP_TIMEOUT"), QStringLiteral("1"));

    const CliRun r = run(arguments);
    if (fault == QLatin1String("refused-port"))
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("127.0.0.1:%1").arg(port)),
                 r.err.constData());
    QVERIFY2(r.status == status, r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    // 221 is SMTP's reply to the closing of a session. If it showed up as the reason, it would
    // hide what really went wrong.
    QVERIFY2(!r.err.contains("221"), r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // One line per person, reached or not, and the summary: 3 + 1.
    QCOMPARE(lines.size(), statuses.size() + 1);
    for (int i = 0; i < statuses.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(line[QStringLiteral("row")].toInt(), i + 2);
        QCOMPARE(line[QStringLiteral("status")].toString(), statuses.at(i));
    }
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    // The server's reply is passed on in a field of its own, code first.
    if (fault == QLatin1String("refuse"))
        QVERIFY(first[QStringLiteral("response")].toString().startsWith(QLatin1String("550")));
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(summary[QStringLiteral("not_sent")].toInt(),
             int(statuses.count(QStringLiteral("not-sent"))));
    // Asks the server of this row: two messages after the refusal, none after the other faults.
    QCOMPARE(server.messageCount(), int(statuses.count(QStringLiteral("sent"))));
}

// The journal is what keeps a second run from mailing everyone again. A re-encoded one must still
// be read, giving status 0 with three skipped; one that cannot be read must stop the run with
// status 2 rather than count as empty.
void TestSendCli::damagedJournalMailsNobodyTwice_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    QTest::newRow("re-saved as UTF-16") << "utf16" << 0 << "3 omitidos";
    QTest::newRow("unbalanced quote") << "quote" << 2 << "Envios.csv, línea 3: comilla sin cerrar";
    QTest::newRow("a folder") << "folder" << 2 << "Envios.csv no es un archivo";
}

// Sends to three people, damages the journal, runs the same command again and expects the server
// to stay at three messages.
void TestSendCli::damagedJournalMailsNobodyTwice()
{
    QFETCH(QString, damage);
    QFETCH(int, status);
    QFETCH(QString, said);

    writeList({{QStringLiteral("Ana Ruiz"), QStringLiteral("ana@ejemplo.org"),
                QStringLiteral("Certificado_Ana_Ruiz.jpg")},
               {QStringLiteral("Luis Paz"), QStringLiteral("luis@ejemplo.org"),
                QStringLiteral("Certificado_Luis_Paz.jpg")},
               {QStringLiteral("Eva Gil"), QStringLiteral("eva@ejemplo.org"),
                QStringLiteral("Certificado_Eva_Gil.jpg")}});
    const QString journal = QDir(m_folder).filePath(QLatin1String(SendJournal::fileName));
    const CliRun first = run(baseArguments());
    QVERIFY2(first.status == 0, first.err.constData());
    QCOMPARE(m_server->messageCount(), 3);

    const QString text = QString::fromUtf8(readFile(journal));
    if (damage == QLatin1String("utf16")) {
        QVERIFY(writeFile(journal, utf16le(text)));
    } else if (damage == QLatin1String("quote")) {
        // A stray quote before Luis's name, as a hand edit leaves it.
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines[2].insert(lines[2].indexOf(u',') + 1, u'"');
        QVERIFY(writeFile(journal, lines.join(QStringLiteral("\r\n")).toUtf8()));
    } else {
        QVERIFY(QFile::remove(journal));
        // Puts a folder where the journal was, so the path exists but cannot be read as a file.
        QVERIFY(QDir().mkpath(journal));
    }
    const CliRun second = run(baseArguments());
    QVERIFY2(second.status == status, second.err.constData());
    QVERIFY2(QString::fromUtf8(second.err).contains(said), second.err.constData());
    QCOMPARE(m_server->messageCount(), 3);

    if (damage == QLatin1String("quote")) {
        // The repair must recover all three entries: one lost would show as a fourth message. The
        // damaged journal is kept beside it as .bak.
        const CliRun repaired =
            run(baseArguments() + QStringList{QStringLiteral("--repair-journal")});
        QVERIFY2(repaired.status == 0, repaired.err.constData());
        QVERIFY2(repaired.err.contains("Envios.csv reparado"), repaired.err.constData());
        // The stray quote cost nobody their "enviado".
        QCOMPARE(m_server->messageCount(), 3);
        QVERIFY(QFile::exists(journal + QLatin1String(".bak")));
    }
}

// Kills the program without warning and runs it again: nobody may be left out, and at most one
// person may get the message twice.
void TestSendCli::killedThenSentAgain()
{
    const QList<Person> people = twentyPeople();
    writeList(people);
    QStringList arguments = baseArguments();
    // Slow enough to be killed in the middle: one message every 200 ms.
    arguments[arguments.indexOf(QStringLiteral("--rate")) + 1] = QStringLiteral("300");

    // Started by hand because run() would wait for the end, while this process has to be killed
    // halfway.
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVANTO_SMTP_PASSWORD"), password);
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(BREVANTO_CLI), arguments);
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_server->messageCount() >= 5, 30000);
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished());
    m_outputs << p.readAllStandardOutput() << p.readAllStandardError();
    const int beforeResend = m_server->messageCount();
    // With all 17 already delivered, the second run would have nothing left to prove.
    QVERIFY2(beforeResend < 17, "the run ended before it was killed");

    const CliRun again = run(baseArguments());
    QVERIFY2(again.status == 0, again.err.constData());
    QHash<QString, int> received;
    QTRY_VERIFY(m_server->messageCount() >= 17);
    for (const QJsonObject &m : m_server->messages())
        ++received[strings(m[QStringLiteral("rcpt_tos")]).value(0)];
    // Duplicates over all people. A kill between the server storing a message and the journal
    // recording it cannot be told from a message that was not sent, so that one goes again. If it
    // hits the sixth, the second run sends 12 more, 18 in total, and this ends at 1. Messages go
    // one after another, so there can be no second such case.
    int twice = 0;
    for (int i = 0; i < people.size(); ++i) {
        if (i + 1 == 5 || i + 1 == 10 || i + 1 == 15)
            continue;
        const int n = received.value(people.at(i).address);
        QVERIFY2(n >= 1, qPrintable(people.at(i).address));
        QVERIFY(n <= 2);
        twice += n - 1;
    }
    QVERIFY2(twice <= 1, qPrintable(QString::number(twice)));
    QCOMPARE(m_server->messageCount(), 17 + twice);
}

// Unlike a kill, Ctrl-C lets the program end by itself: it must leave its wait, keep the journal
// and exit with a status of its own.
void TestSendCli::interruptedKeepsWhatWasSent()
{
    writeList(twentyPeople());
    QStringList arguments = baseArguments();
    // One a minute: after the first message it waits, and Ctrl-C ends the wait.
    arguments[arguments.indexOf(QStringLiteral("--rate")) + 1] = QStringLiteral("1");
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVANTO_SMTP_PASSWORD"), password);
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(BREVANTO_CLI), arguments);
    QVERIFY(p.waitForStarted());
    // The server stores a message before it answers: only once the journal
    // says it was sent has the program heard that answer.
    const auto sentInJournal = [this] {
        // Loaded afresh on each call, since the running program changes the file. A load that
        // fails counts as 0, so the polling below simply tries again.
        SendJournal journal(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName)));
        if (!journal.load())
            return 0;
        int sent = 0;
        for (const SendJournal::Entry &e : journal.entries())
            sent += e.state == SendJournal::State::Sent ? 1 : 0;
        return sent;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sentInJournal(), 1, 30000);
    ::kill(pid_t(p.processId()), SIGINT);
    // Twenty seconds is well below the minute between two messages, so passing this shows that the
    // wait was cut short.
    QVERIFY(p.waitForFinished(20000));
    m_outputs << p.readAllStandardOutput() << p.readAllStandardError();
    // A process that dies from the signal is reported as a crash. A normal exit shows that the
    // program handled it, and 130 is the shell convention of 128 plus 2, the number of SIGINT.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QCOMPARE(m_server->messageCount(), 1);
    QCOMPARE(sentInJournal(), 1);
}

void TestSendCli::passwordAppearsNowhere()
{
    // The password through a file this time, which is the one place it may be.
    writeList({{QStringLiteral("Ana Ruiz"), QStringLiteral("ana@ejemplo.org"),
                QStringLiteral("Certificado_Ana_Ruiz.jpg")}});
    // May lie within the tree searched below, which is why the search leaves this one file out.
    QTemporaryDir secrets;
    const QString passwordFile = secrets.filePath(QStringLiteral("clave"));
    // The line end is not part of the password, so the login succeeds only if the program strips
    // it.
    QVERIFY(writeFile(passwordFile, password.toUtf8() + '\n'));
    const CliRun r = run(baseArguments() + QStringList{QStringLiteral("--password-file"),
                                                       passwordFile, QStringLiteral("--json")},
                         QString());
    QVERIFY2(r.status == 0, r.err.constData());
    QTRY_COMPARE(m_server->messageCount(), 1);

    // As typed, and as AUTH PLAIN and AUTH LOGIN carry it.
    const QByteArray user = QByteArray(SmtpTestServer::user);
    // AUTH LOGIN sends the password in base64 on its own, while AUTH PLAIN encodes NUL, user, NUL,
    // password as one text. The encoded user shifts the base64 groups, so searching for one form
    // would not find the other.
    const QByteArrayList forms = {password.toUtf8(), password.toUtf8().toBase64(),
                                  ('\0' + user + '\0' + password.toUtf8()).toBase64()};
    for (const QByteArray &output : std::as_const(m_outputs)) {
        for (const QByteArray &form : forms)
            QVERIFY2(!output.contains(form), output.constData());
    }
    // Hidden and System are needed because QDir::Files alone passes over dot files and the like.
    QDirIterator files(TestEnvironment::root(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    // Counted so that the test cannot pass by searching an empty or wrong directory.
    int looked = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        if (file == passwordFile)
            continue;
        const QByteArray bytes = readFile(file);
        for (const QByteArray &form : forms)
            QVERIFY2(!bytes.contains(form), qPrintable(file));
        ++looked;
    }
    // The journals, the lists and the received mail were among them.
    QVERIFY(looked > 40);
}

// --per-day 3 on five people: three go and the run says from when it can go
// on; a day later the same command sends the other two, nobody twice.
void TestSendCli::dailyLimitThenTheRestLater()
{
    // The address is made from the lowercased name, and the one with accents is replaced below by
    // a plain one. Its file name is written without accents too, as `generate` would name it.
    QList<Person> five;
    for (const char *name : {"Ana", "Luis", "Eva", "Íñigo", "Sara"}) {
        const QString n = QString::fromUtf8(name);
        five.append({n + QStringLiteral(" Gil"), n.toLower() + QStringLiteral("@ejemplo.org"),
                     QStringLiteral("Certificado_%1_Gil.jpg")
                         .arg(n == QStringLiteral("Íñigo") ? QStringLiteral("Inigo") : n)});
    }
    five[3].address = QStringLiteral("inigo@ejemplo.org");
    writeList(five);
    const QStringList arguments =
        baseArguments() +
        QStringList{QStringLiteral("--per-day"), QStringLiteral("3"), QStringLiteral("--json")};

    const CliRun first = run(arguments);
    // Status 4 sets a run stopped by the daily limit apart from a refusal (2) and from failed
    // recipients (3).
    QVERIFY2(first.status == 4, first.err.constData());
    QVERIFY2(QString::fromUtf8(first.err).contains(QStringLiteral(
                 "límite diario alcanzado: quedan 2; se puede continuar a partir de ")),
             first.err.constData());
    QTRY_COMPARE(m_server->messageCount(), 3);
    const QList<QByteArray> lines = first.out.trimmed().split('\n');
    // Five people and the summary; the two held back get their line as well.
    QCOMPARE(lines.size(), 6);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(QJsonDocument::fromJson(lines.at(i)).object()[QStringLiteral("status")].toString(),
                 i < 3 ? QStringLiteral("sent") : QStringLiteral("not-sent"));

    // Straight away: still the day's three, nothing more goes.
    const CliRun again = run(arguments);
    QVERIFY2(again.status == 4, again.err.constData());
    QCOMPARE(m_server->messageCount(), 3);

    // A day later, as the journal tells it.
    SendJournal journal(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    for (SendJournal::Entry e : journal.entries()) {
        // 25 hours puts the messages both more than 24 hours back and on an earlier date, so they
        // no longer count towards the day's three. Changing the journal spares the test from
        // waiting.
        e.time = e.time.addSecs(-25 * 3600);
        journal.record(e);
    }
    CertificateResult saved;
    journal.save(saved);
    // If the file were not written, the next run would still see the old times and stop at the
    // limit again.
    QCOMPARE(saved.status, CertificateResult::Status::Written);

    const CliRun later = run(arguments);
    QVERIFY2(later.status == 0, later.err.constData());
    QTRY_COMPARE(m_server->messageCount(), 5);
    QStringList to;
    for (const QJsonObject &m : m_server->messages())
        to << strings(m[QStringLiteral("rcpt_tos")]);
    QStringList everyone;
    for (const Person &p : std::as_const(five))
        everyone << p.address;
    // Compared as lists in order: three from the first run and two from the last, so a person
    // missed, mailed twice or out of turn makes them differ.
    QCOMPARE(to, everyone);
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included after it, as the next line does.
BREVANTO_TEST_MAIN(TestSendCli)
#include "tst_sendcli.moc"
