/*
 * Turns the arguments of send into a checked SendOptions, or into one sentence that says why they
 * are refused. parse() works on a local object and stops at the first problem, so the caller's
 * options change only when everything has passed. The checks build on each other: the source of
 * the certificates comes first, then the server, whose security mode decides the default port and
 * whose user is the default sender, then the message and the limits, and the password last. The
 * page 2 options share the same parser but are read by ListChoices.
 */
#include "sendoptions.h"

#include "batchrecord.h"
#include "columnoption.h"
#include "mailtext.h"
#include "optiontext.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// Plain text that nothing ties to the code: the default mode is set in parse(), the port comes
// from SmtpSettings::defaultPort() and the subject from MailText::defaultSubject(), so a change to
// one of them has to be repeated here.
const char *SendOptions::usage =
    "Uso: brevanto-cli send --batch CARPETA --smtp-host SERVIDOR [opciones]\n"
    "     brevanto-cli send --list ARCHIVO --certificates CARPETA --smtp-host SERVIDOR\n"
    "                  [--email-column auto|N|TÍTULO] [--name-column como en generate]\n"
    "                  [opciones]\n"
    "Opciones: [--smtp-port N] [--security starttls|tls|none] [--user USUARIO]\n"
    "          [--from DIRECCIÓN] [--from-name NOMBRE] [--subject TEXTO]\n"
    "          [--body-file ARCHIVO] [--attach jpg|pdf] [--ca-file ARCHIVO] [--rate N]\n"
    "          [--per-day N] [--password-file ARCHIVO] [--repair-journal] [--dry-run]\n"
    "          [--json]\n"
    "\n"
    "Envía a cada persona su certificado por correo y anota cada envío en\n"
    "Envios.csv, en la carpeta de los certificados; otro envío sólo manda lo que\n"
    "falte. Un mensaje es una dirección y los bytes del archivo adjunto: un\n"
    "certificado nuevo con el mismo nombre de archivo se envía otra vez.\n"
    "\n"
    "  --batch CARPETA     el lote que escribió generate o la ventana (CARPETA/Lote.json):\n"
    "                      nombres, direcciones y archivos salen de él; no se combina\n"
    "                      con --list, --certificates, --name-column ni --email-column\n"
    "  --certificates CARPETA  la carpeta de los certificados; si tiene un Lote.json\n"
    "                      se envía ese lote y --list no hace falta\n"
    "  --list ARCHIVO      la lista (CSV, .xlsx u .ods) de la que salieron los\n"
    "                      certificados\n"
    "  --sheet HOJA        la hoja de un .xlsx u .ods, por nombre o número desde 1\n"
    "  --header-row N, --no-header, --table-end N, --omit \"T=V\",\n"
    "  --omit-rows FILAS, --include-repeats, --fix-capitals,\n"
    "  --strip-parentheses, --choices ARCHIVO\n"
    "                      las opciones de la página 2, como en generate\n"
    "  --attach jpg|pdf    el JPEG (por omisión) o el PDF; con un lote, el PDF de la\n"
    "                      última exportación que lo escribió, esté donde esté\n"
    "  --security MODO     starttls (por omisión, puerto 587), tls (puerto 465) o\n"
    "                      none (sólo para un servidor en este equipo)\n"
    "  --ca-file ARCHIVO   certificado de la autoridad (CA) del servidor, además de\n"
    "                      las del sistema\n"
    "  --subject TEXTO     asunto (por omisión «Su certificado»); {nombre} y\n"
    "                      {Título de columna} se sustituyen, también en el cuerpo\n"
    "  --rate N            mensajes por minuto (por omisión 30)\n"
    "  --per-day N         como mucho N mensajes en 24 horas, contando los que\n"
    "                      Envios.csv anota como enviados (Google: 2000); al\n"
    "                      llegar, el envío se detiene y dice desde qué hora se\n"
    "                      puede continuar; otro envío sigue donde se quedó\n"
    "  --repair-journal    reescribe un Envios.csv con líneas ilegibles conservando\n"
    "                      las legibles (el original queda en Envios.csv.bak);\n"
    "                      sin esta opción, un Envios.csv así detiene el envío\n"
    "  --dry-run           sólo muestra lo que se enviaría\n"
    "  --json              una línea JSON por certificado (\"line\", \"row\", ...)\n"
    "                      y un resumen\n"
    "\n"
    "La contraseña se lee de la variable BREVANTO_SMTP_PASSWORD o de --password-file,\n"
    "nunca de un argumento. Los mensajes nombran las filas como la hoja de cálculo\n"
    "(el encabezado es la fila 1).\n"
    "Estado de salida: 0 todo enviado u omitido por regla, 2 argumentos no válidos,\n"
    "un lote que no se puede usar, o el servidor rechazó el acceso o la conexión\n"
    "segura, 3 algún envío falló, 4 se alcanzó el límite diario (--per-day o el\n"
    "del proveedor) y lo que falta se puede enviar más tarde, 130 interrumpido.\n";

namespace {

// Leaves `text` untouched when the file cannot be opened. The bytes are read as UTF-8, and invalid
// ones become replacement characters instead of an error.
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
    // Makes "-list X" mean the same as "--list X"; by default Qt would read it as the short
    // options l, i, s and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto valued = [](const char *name) {
        return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE"));
    };
    // --password is declared only so that it can be refused below with its own explanation; left
    // out, it would be reported as an unknown option.
    const QCommandLineOption batch = valued("batch"), list = valued("list"),
                             sheet = valued("sheet"), certificates = valued("certificates"),
                             host = valued("smtp-host"), port = valued("smtp-port"),
                             security = valued("security"), user = valued("user"),
                             from = valued("from"), fromName = valued("from-name"),
                             subject = valued("subject"), bodyFile = valued("body-file"),
                             attach = valued("attach"), emailColumn = valued("email-column"),
                             nameColumn = valued("name-column"), caFile = valued("ca-file"),
                             rate = valued("rate"), perDay = valued("per-day"),
                             passwordFile = valued("password-file"), password = valued("password");
    const QCommandLineOption dryRun(QStringLiteral("dry-run")), json(QStringLiteral("json")),
        repairJournal(QStringLiteral("repair-journal"));
    parser.addOptions({batch,        list,        sheet,      certificates, host,         port,
                       security,     user,        from,       fromName,     subject,      bodyFile,
                       attach,       emailColumn, nameColumn, caFile,       rate,         perDay,
                       passwordFile, password,    dryRun,     json,         repairJournal});
    parser.addOptions(ListChoices::options());

    // QCommandLineParser skips the first element as the program's name, and main() has already
    // taken the command off, so one is put back in front. parse() is used and not process(), which
    // would print Qt's own message and end the program.
    if (!parser.parse(QStringList{QStringLiteral("send")} + arguments)) {
        // The parser also fails when there is no unknown name, for instance when the last option
        // lacks its value; the refusal then quotes all the arguments.
        const QStringList unknown = parser.unknownOptionNames();
        error = unknown.isEmpty()
                    ? OptionText::refusal(OptionText::Refusal::MissingValue, {arguments.join(u' ')})
                    : OptionText::refusal(OptionText::Refusal::UnknownOption,
                                          {QStringLiteral("--") + unknown.first()});
        return false;
    }
    // Usually a value left without quotes: "--subject Su certificado" gives the subject "Su" and
    // leaves "certificado" over. Going on would send mail with half a subject.
    if (!parser.positionalArguments().isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::ExtraArgument,
                                    {parser.positionalArguments().first()});
        return false;
    }
    // Arguments show in the process list and the shell's history.
    if (parser.isSet(password)) {
        error = OptionText::refusal(OptionText::Refusal::PasswordArgument,
                                    {QLatin1String(passwordVariable)});
        return false;
    }

    SendOptions o;
    // Needs ListChoices::options() to have been added to this parser, as is done above.
    if (!o.list.read(parser, error))
        return false;
    // value() gives an empty string for an option that was not passed, so an empty field means
    // "not given" from here on.
    o.batch = parser.value(batch);
    o.listPath = parser.value(list);
    o.sheet = parser.value(sheet);
    o.certificates = parser.value(certificates);
    o.server.host = parser.value(host).trimmed();
    // Settles where the certificates come from. After this chain either o.batch is filled, or both
    // o.certificates and o.listPath are, and the record is preferred whenever there is one.
    if (parser.isSet(batch)) {
        // The record names the certificates and who gets each: a list or
        // columns beside it could only disagree with it.
        if (parser.isSet(list) || parser.isSet(certificates)) {
            error = OptionText::refusal(OptionText::Refusal::BatchWithList);
            return false;
        }
        if (parser.isSet(nameColumn) || parser.isSet(emailColumn)) {
            error = OptionText::refusal(OptionText::Refusal::BatchWithColumns);
            return false;
        }
        // --batch "" counts as set but names no folder. It is refused because an empty o.batch
        // would look like a send without a batch.
        if (o.batch.isEmpty()) {
            error = OptionText::refusal(OptionText::Refusal::BatchNeedsFolder);
            return false;
        }
    } else if (o.certificates.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::NoCertificates);
        return false;
    } else if (QFileInfo::exists(
                   QDir(o.certificates).filePath(QLatin1String(BatchRecord::fileName)))) {
        // A folder a batch of this version wrote says itself what is in it.
        o.batch = o.certificates;
    } else if (o.listPath.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::NoListBeside, {o.certificates});
        return false;
    }
    // The host was trimmed above, so one made only of spaces is refused too.
    if (o.server.host.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::NoHost);
        return false;
    }

    // Testing isSet() and not the text means that --security "" is refused as an unknown mode
    // instead of quietly becoming starttls. Upper and lower case are the same.
    const QString mode =
        parser.isSet(security) ? parser.value(security).toLower() : QStringLiteral("starttls");
    if (mode == QLatin1String("starttls")) {
        o.server.security = SmtpSettings::Security::StartTls;
    } else if (mode == QLatin1String("tls")) {
        o.server.security = SmtpSettings::Security::Tls;
    } else if (mode == QLatin1String("none")) {
        o.server.security = SmtpSettings::Security::None;
    } else {
        error = OptionText::refusal(OptionText::Refusal::Security);
        return false;
    }
    // Has to wait until both the host and the mode are in o.server: sending without encryption is
    // refused by this test, and the usage text allows it only for a server on this computer.
    if (!o.server.isAllowed()) {
        error = OptionText::refusal(OptionText::Refusal::PlainTextElsewhere);
        return false;
    }
    // The default depends on the mode chosen above, so it cannot be set earlier; --smtp-port then
    // replaces it.
    o.server.port = SmtpSettings::defaultPort(o.server.security);
    if (parser.isSet(port)) {
        bool ok = false;
        o.server.port = parser.value(port).toInt(&ok);
        // Text that is not a number fails on `ok`, and 0 or 65536 on the range, since TCP ports go
        // from 1 to 65535.
        if (!ok || o.server.port < 1 || o.server.port > 65535) {
            error = OptionText::refusal(OptionText::Refusal::Port);
            return false;
        }
    }
    o.server.user = parser.value(user);
    o.server.caFile = parser.value(caFile);
    // Checks that the path exists, so that a mistyped one is refused before any connection.
    // --ca-file "" is refused as well, because an empty path never exists.
    if (parser.isSet(caFile) && !QFile::exists(o.server.caFile)) {
        error = OptionText::refusal(OptionText::Refusal::NoAuthorityFile, {o.server.caFile});
        return false;
    }

    // Without --from the login name is used as the sender, which works only when it is itself an
    // address. The two refusals differ so that the user learns whether to correct --from or to add
    // it.
    o.fromAddress = parser.isSet(from) ? parser.value(from).trimmed() : o.server.user.trimmed();
    if (!RecipientList::isPlausibleAddress(o.fromAddress)) {
        error = parser.isSet(from)
                    ? OptionText::refusal(OptionText::Refusal::BadSender, {o.fromAddress})
                    : OptionText::refusal(OptionText::Refusal::NoSender);
        return false;
    }
    o.fromName = parser.value(fromName);
    // --subject "" is kept as an empty subject; only leaving the option out gives the default.
    o.subject = parser.isSet(subject) ? parser.value(subject) : MailText::defaultSubject();
    o.body = MailText::defaultBody();
    // The default body is set first and replaced only by a file that could be read; an unreadable
    // file refuses the command, so the default text is not sent by mistake.
    if (parser.isSet(bodyFile) && !readText(parser.value(bodyFile), o.body)) {
        error = OptionText::refusal(OptionText::Refusal::BodyUnreadable, {parser.value(bodyFile)});
        return false;
    }
    // Without --attach the field keeps the value SendOptions starts with; the same holds for
    // --rate and --per-day below.
    if (parser.isSet(attach)) {
        const QString a = parser.value(attach).toLower();
        if (a == QLatin1String("jpg") || a == QLatin1String("jpeg")) {
            o.attachment = CertificateSender::Attachment::Jpeg;
        } else if (a == QLatin1String("pdf")) {
            o.attachment = CertificateSender::Attachment::Pdf;
        } else {
            error = OptionText::refusal(OptionText::Refusal::Attach);
            return false;
        }
    }
    // Only the form of the column arguments is checked here, as the list is not open yet. Several
    // columns can be joined for a name, while the address must come from a single one.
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
        // A number too large for an int also leaves `ok` false, so it is refused and does not wrap
        // around.
        if (!ok || o.perMinute < 1) {
            error = OptionText::refusal(OptionText::Refusal::Rate);
            return false;
        }
    }
    if (parser.isSet(perDay)) {
        bool ok = false;
        o.perDay = parser.value(perDay).toInt(&ok);
        if (!ok || o.perDay < 1) {
            error = OptionText::refusal(OptionText::Refusal::PerDay);
            return false;
        }
    }
    o.dryRun = parser.isSet(dryRun);
    o.json = parser.isSet(json);
    o.repairJournal = parser.isSet(repairJournal);

    // Only a real send needs the password.
    if (parser.isSet(passwordFile)) {
        // --password-file takes precedence over the variable, even when the file is empty. It is
        // read in a dry run too, so an unreadable file is refused there as well.
        QString text;
        if (!readText(parser.value(passwordFile), text)) {
            error = OptionText::refusal(OptionText::Refusal::PasswordFileUnreadable,
                                        {parser.value(passwordFile)});
            return false;
        }
        // A file ends with a line break that is not part of the password.
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        o.server.password = text;
    } else {
        o.server.password = qEnvironmentVariable(passwordVariable);
    }
    // A missing password matters only when there is a user to log in as and mail will really be
    // sent; without --user, or with --dry-run, an empty one is accepted.
    if (!o.dryRun && !o.server.user.isEmpty() && o.server.password.isEmpty()) {
        error =
            OptionText::refusal(OptionText::Refusal::NoPassword, {QLatin1String(passwordVariable)});
        return false;
    }
    // The only write to `out`; every refusal above returns before it.
    out = o;
    return true;
}
