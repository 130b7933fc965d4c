/*
 * Runs a Python SMTP server as a child process and reads back the mail it received. start() makes
 * the TLS certificates if needed, empties the mail folder, launches the script with the faults the
 * test asked for and waits for the line that gives its port. The script leaves its messages as
 * files under the folder, and messages(), raw() and attachment() only read those, so they also
 * work after stop(). Failed programs and failed starts leave their reason in m_error.
 */
#include "smtptestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SmtpTestServer::SmtpTestServer(const QString &folder) : m_folder(folder) {}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

QString SmtpTestServer::caFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("tls/ca.pem"));
}

// Waits up to a minute for the program. Both output channels are merged so that m_error holds
// whatever it printed, wherever it printed it.
bool SmtpTestServer::run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QLatin1String(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool SmtpTestServer::makeCertificates()
{
    const QDir tls(QDir(m_folder).filePath(QStringLiteral("tls")));
    // server.pem is the last file made, so it stands for the whole set, and later starts in the
    // same folder skip the slow part.
    if (QFileInfo::exists(tls.filePath(QStringLiteral("server.pem"))))
        return true;
    QDir().mkpath(tls.path());
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(tls.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                     "basicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n");
    // Flushes the text to disk before openssl reads the file by name.
    extensions.close();
    // Each step needs the files of the one before: a self-signed CA, then the server's key and
    // request, then the request signed by the CA. The && stops at the first failure, whose output
    // stays in m_error.
    return run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), tls.filePath("ca.key"),
                                        QStringLiteral("-out"), tls.filePath("ca.pem"),
                                        QStringLiteral("-days"), QStringLiteral("2"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=Prueba CA"),
                                        QStringLiteral("-addext"),
                                        QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                        QStringLiteral("-addext"),
                                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           run(openssl,
               QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), tls.filePath("server.key"),
                               QStringLiteral("-out"), tls.filePath("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                tls.filePath("server.csr"), QStringLiteral("-CA"), tls.filePath("ca.pem"),
                QStringLiteral("-CAkey"), tls.filePath("ca.key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), tls.filePath("server.pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName()});
}

bool SmtpTestServer::start(const Setup &setup)
{
    // Ends an earlier server first, so one object can be started again with another setup.
    stop();
    if (!makeCertificates())
        return false;
    const QString mail = QDir(m_folder).filePath(QStringLiteral("mail"));
    // Messages of an earlier run would otherwise be counted as mail of this one.
    QDir(mail).removeRecursively();
    QDir().mkpath(mail);
    QStringList arguments = {QStringLiteral(BREVANTO_SMTP_SERVER),
                             QStringLiteral("--folder"),
                             mail,
                             QStringLiteral("--cert"),
                             QDir(m_folder).filePath(QStringLiteral("tls/server.pem")),
                             QStringLiteral("--key"),
                             QDir(m_folder).filePath(QStringLiteral("tls/server.key")),
                             QStringLiteral("--user"),
                             QLatin1String(user)};
    if (setup.implicitTls)
        arguments << QStringLiteral("--implicit-tls");
    for (const QString &address : setup.failOnce)
        arguments << QStringLiteral("--fail-once") << address;
    for (const QString &address : setup.refuse)
        arguments << QStringLiteral("--refuse") << address;
    if (!setup.fault.isEmpty())
        arguments << QStringLiteral("--fault") << setup.fault;
    if (setup.smtpUtf8)
        arguments << QStringLiteral("--smtputf8");
    // A negative number leaves the quota off; 0 is a real value and is passed on.
    if (setup.quotaAfter >= 0)
        arguments << QStringLiteral("--quota-after") << QString::number(setup.quotaAfter);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password travels in the environment, not among the arguments, which other processes can
    // list.
    environment.insert(QStringLiteral("SMTP_TEST_PASSWORD"), setup.password);
    m_process.setProcessEnvironment(environment);
    // Its tracebacks for refused handshakes are expected: kept out of the test's output.
    m_process.setStandardErrorFile(QDir(m_folder).filePath(QStringLiteral("server.log")));
    // Debian's interpreter, where python3-aiosmtpd installs.
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    QByteArray out;
    // The line may arrive in pieces, so output is collected until its newline. "READY 40" followed
    // by "25\n" would otherwise be read as port 40.
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(30000)) {
            m_error = QStringLiteral("the SMTP server did not start");
            stop();
            return false;
        }
        out += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    // Anything but the word READY and a number gives 0, because toInt() returns 0 for text that is
    // not a number. The output then becomes the error message.
    m_port = words.size() == 2 && words.first() == "READY" ? words.last().toInt() : 0;
    if (m_port <= 0) {
        m_error = QString::fromLocal8Bit(out);
        stop();
        return false;
    }
    return true;
}

void SmtpTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process gets the end of its standard input and ten seconds to exit; after that it is
    // killed. Waiting again lets QProcess collect it before another start.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QList<QJsonObject> SmtpTestServer::messages() const
{
    QList<QJsonObject> list;
    const QDir mail(QDir(m_folder).filePath(QStringLiteral("mail")));
    // Sorted by file name, so the order of the messages is that of the names the server chose.
    const QStringList names = mail.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QJsonObject object = QJsonDocument::fromJson(readAll(mail.filePath(name))).object();
        // Adds the path of the .eml with the same base name, which raw() needs later. JSON that
        // does not parse gives an object with this key alone.
        object.insert(QStringLiteral("raw"),
                      mail.filePath(QFileInfo(name).completeBaseName() + QLatin1String(".eml")));
        list << object;
    }
    return list;
}

int SmtpTestServer::messageCount() const
{
    // Counts files without opening them, which suits a test that asks repeatedly while it waits.
    return int(QDir(QDir(m_folder).filePath(QStringLiteral("mail")))
                   .entryList({QStringLiteral("*.json")}, QDir::Files)
                   .size());
}

void SmtpTestServer::clearMessages()
{
    const QDir mail(QDir(m_folder).filePath(QStringLiteral("mail")));
    // Hidden files are included, as a plain listing would leave them behind.
    for (const QString &name : mail.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(mail.filePath(name));
}

QByteArray SmtpTestServer::raw(const QJsonObject &message)
{
    // Works on objects from messages(), and reads the file now: once the folder has been cleared,
    // the result is empty.
    return readAll(message.value(QStringLiteral("raw")).toString());
}

QByteArray SmtpTestServer::attachment(const QJsonObject &message, int index)
{
    const QJsonArray list = message.value(QStringLiteral("attachments")).toArray();
    // An index past the last attachment gives empty bytes, the same as an attachment file that
    // cannot be read.
    if (index >= list.size())
        return QByteArray();
    return readAll(list.at(index).toObject().value(QStringLiteral("path")).toString());
}
