#include "sendoptions.h"

#include "columnoption.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>

const char *SendOptions::defaultSubject = "Tu certificado";
const char *SendOptions::defaultBody = "Hola, {nombre}:\n"
                                       "\n"
                                       "Te enviamos adjunto tu certificado.\n"
                                       "\n"
                                       "Un saludo cordial.\n";

namespace {

bool readText(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

bool SendOptions::parse(const QStringList &arguments, SendOptions &out, QString &error)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto valued = [](const char *name) {
        return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE"));
    };
    const QCommandLineOption list = valued("list"), certificates = valued("certificates"),
                             host = valued("smtp-host"), port = valued("smtp-port"),
                             security = valued("security"), user = valued("user"),
                             from = valued("from"), fromName = valued("from-name"),
                             subject = valued("subject"), bodyFile = valued("body-file"),
                             attach = valued("attach"), emailColumn = valued("email-column"),
                             nameColumn = valued("name-column"), caFile = valued("ca-file"),
                             rate = valued("rate"), passwordFile = valued("password-file"),
                             password = valued("password");
    const QCommandLineOption dryRun(QStringLiteral("dry-run")), json(QStringLiteral("json"));
    parser.addOptions({list, certificates, host, port, security, user, from, fromName, subject,
                       bodyFile, attach, emailColumn, nameColumn, caFile, rate, passwordFile,
                       password, dryRun, json});

    if (!parser.parse(QStringList{QStringLiteral("send")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        error = unknown.isEmpty()
                    ? QStringLiteral("a una opción le falta su valor: %1").arg(arguments.join(u' '))
                    : QStringLiteral("opción desconocida: --%1").arg(unknown.first());
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("argumento de más: %1").arg(parser.positionalArguments().first());
        return false;
    }
    // Arguments show in the process list and the shell's history.
    if (parser.isSet(password)) {
        error = QStringLiteral("la contraseña no se admite como argumento; use la variable %1 o "
                               "--password-file ARCHIVO")
                    .arg(QLatin1String(passwordVariable));
        return false;
    }

    SendOptions o;
    o.listPath = parser.value(list);
    o.certificates = parser.value(certificates);
    o.server.host = parser.value(host).trimmed();
    if (o.listPath.isEmpty()) {
        error = QStringLiteral("falta --list: el archivo CSV de la lista");
        return false;
    }
    if (o.certificates.isEmpty()) {
        error = QStringLiteral("falta --certificates: la carpeta de los certificados");
        return false;
    }
    if (o.server.host.isEmpty()) {
        error = QStringLiteral("falta --smtp-host: el servidor de correo");
        return false;
    }

    const QString mode =
        parser.isSet(security) ? parser.value(security).toLower() : QStringLiteral("starttls");
    if (mode == QLatin1String("starttls")) {
        o.server.security = SmtpSettings::Security::StartTls;
    } else if (mode == QLatin1String("tls")) {
        o.server.security = SmtpSettings::Security::Tls;
    } else if (mode == QLatin1String("none")) {
        o.server.security = SmtpSettings::Security::None;
    } else {
        error = QStringLiteral("--security debe ser starttls, tls o none");
        return false;
    }
    if (!o.server.isAllowed()) {
        error = QStringLiteral("--security none sólo se admite con un servidor en este equipo "
                               "(localhost o 127.0.0.1): la contraseña y los certificados "
                               "viajarían sin cifrar");
        return false;
    }
    o.server.port = SmtpSettings::defaultPort(o.server.security);
    if (parser.isSet(port)) {
        bool ok = false;
        o.server.port = parser.value(port).toInt(&ok);
        if (!ok || o.server.port < 1 || o.server.port > 65535) {
            error = QStringLiteral("--smtp-port debe ser un número de 1 a 65535");
            return false;
        }
    }
    o.server.user = parser.value(user);
    o.server.caFile = parser.value(caFile);
    if (parser.isSet(caFile) && !QFile::exists(o.server.caFile)) {
        error = QStringLiteral("--ca-file %1 no existe").arg(o.server.caFile);
        return false;
    }

    o.fromAddress = parser.isSet(from) ? parser.value(from).trimmed() : o.server.user.trimmed();
    if (!RecipientList::isPlausibleAddress(o.fromAddress)) {
        error = parser.isSet(from)
                    ? QStringLiteral("--from %1 no es una dirección de correo válida")
                          .arg(o.fromAddress)
                    : QStringLiteral("falta --from: la dirección del remitente");
        return false;
    }
    o.fromName = parser.value(fromName);
    o.subject = parser.isSet(subject) ? parser.value(subject) : QString::fromUtf8(defaultSubject);
    o.body = QString::fromUtf8(defaultBody);
    if (parser.isSet(bodyFile) && !readText(parser.value(bodyFile), o.body)) {
        error = QStringLiteral("no se pudo leer --body-file %1").arg(parser.value(bodyFile));
        return false;
    }
    if (parser.isSet(attach)) {
        const QString a = parser.value(attach).toLower();
        if (a == QLatin1String("jpg") || a == QLatin1String("jpeg")) {
            o.attachment = CertificateSender::Attachment::Jpeg;
        } else if (a == QLatin1String("pdf")) {
            o.attachment = CertificateSender::Attachment::Pdf;
        } else {
            error = QStringLiteral("--attach debe ser jpg o pdf");
            return false;
        }
    }
    if (parser.isSet(nameColumn) &&
        !ColumnOption::parse(QStringLiteral("--name-column"), parser.value(nameColumn),
                             ColumnOption::Allowed::NameColumns, o.nameColumn, error))
        return false;
    if (parser.isSet(emailColumn) &&
        !ColumnOption::parse(QStringLiteral("--email-column"), parser.value(emailColumn),
                             ColumnOption::Allowed::SingleColumn, o.emailColumn, error))
        return false;
    if (parser.isSet(rate)) {
        bool ok = false;
        o.perMinute = parser.value(rate).toInt(&ok);
        if (!ok || o.perMinute < 1) {
            error = QStringLiteral("--rate debe ser un número de mensajes por minuto, 1 o más");
            return false;
        }
    }
    o.dryRun = parser.isSet(dryRun);
    o.json = parser.isSet(json);

    // Only a real send needs the password.
    if (parser.isSet(passwordFile)) {
        QString text;
        if (!readText(parser.value(passwordFile), text)) {
            error = QStringLiteral("no se pudo leer --password-file %1")
                        .arg(parser.value(passwordFile));
            return false;
        }
        // A file ends with a line break that is not part of the password.
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        o.server.password = text;
    } else {
        o.server.password = qEnvironmentVariable(passwordVariable);
    }
    if (!o.dryRun && !o.server.user.isEmpty() && o.server.password.isEmpty()) {
        error = QStringLiteral("falta la contraseña: póngala en la variable %1 o en un archivo "
                               "con --password-file")
                    .arg(QLatin1String(passwordVariable));
        return false;
    }
    out = o;
    return true;
}
