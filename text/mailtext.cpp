/*
 * Builds the Spanish sentences shown around a mail send: the default message, where attachments
 * come from, what is missing beforehand, progress, and the result. Each function turns its
 * arguments into text and keeps no state, so the calls need no order. The stop messages form a
 * chain: the overload taking a Stop tries the daily limit, then the connection texts, then the
 * general sentence with its hint. An empty string means there is nothing to say, and both that
 * chain and report() rely on it.
 */
#include "mailtext.h"

#include "reporttext.h"

namespace {

// Rows named in full before "y N más".
constexpr qsizetype shownRows = 20;

// Zero folders would also give the singular, so nobody() deals with the empty list before it calls
// this.
QString theFolders(const QStringList &folders)
{
    return folders.size() > 1 ? QStringLiteral("las carpetas") : QStringLiteral("la carpeta");
}

} // namespace

namespace MailText {

QString defaultSubject()
{
    return QStringLiteral("Su certificado");
}

QString defaultBody()
{
    // {nombre} stays in the text as a literal marker. It must be spelled as in placeholders(),
    // which tells the user what it stands for.
    return QStringLiteral("Hola, {nombre}:\n"
                          "\n"
                          "Le enviamos adjunto su certificado.\n"
                          "\n"
                          "Un saludo cordial.\n");
}

QString jpegFolder(const QStringList &folders)
{
    return QStringLiteral("Se adjuntan los JPEG de la carpeta de los certificados: %1")
        .arg(folders.join(QLatin1String("; ")));
}

QString pdfFolders(const QStringList &folders)
{
    // With no folder there is nothing to list, so the line says how to make the PDF files instead.
    if (folders.isEmpty())
        return QStringLiteral(
            "Ninguna exportación de este lote escribió los PDF: márquelos en «PDF "
            "para imprimir y enviar» y pulse «GENERAR TODO».");
    return QStringLiteral("Se adjuntan los PDF de %1: %2")
        .arg(folders.size() > 1 ? QStringLiteral("las exportaciones")
                                : QStringLiteral("la exportación"),
             folders.join(QLatin1String("; ")));
}

QString nobody(bool pdf, const QStringList &folders)
{
    // An empty list decides the sentence before pdf is looked at: the text blames the missing PDF
    // export even when pdf is false. A caller that attaches JPEG files must pass their folder to
    // get the other sentence.
    if (folders.isEmpty())
        return QStringLiteral("No hay nada que enviar: ninguna exportación de este lote escribió "
                              "los PDF. Márquelos en «PDF para imprimir y enviar» y pulse "
                              "«GENERAR TODO», o adjunte el JPEG.");
    // The three values go in with a single arg() call, so a percent sign followed by a digit in a
    // folder name stays as it is. With pdf true and one folder A it ends "su PDF en la carpeta A."
    return QStringLiteral("Ninguna persona de la lista tiene a la vez una dirección válida y su "
                          "%1 en %2 %3.")
        .arg(pdf ? QStringLiteral("PDF") : QStringLiteral("certificado"), theFolders(folders),
             folders.join(QLatin1String(", ")));
}

// Labels are printed as given and no braces are added, so the caller passes them already in
// braces: {Curso} and {Fecha} give "; también: {Curso}, {Fecha}". With no labels the sentence ends
// after the first marker.
QString placeholders(const QStringList &labels)
{
    return QStringLiteral("{nombre} es el nombre impreso en el certificado%1.")
        .arg(labels.isEmpty() ? QString()
                              : QStringLiteral("; también: ") + labels.join(QLatin1String(", ")));
}

QString count(int certificates, int valid)
{
    return QStringLiteral("%1 certificados; %2 con una dirección de correo válida.")
        .arg(certificates)
        .arg(valid);
}

QString keyringNotRead(const QString &error)
{
    return QStringLiteral("No se pudo leer la contraseña del llavero del sistema: %1").arg(error);
}

QString keyringNotWritten(const QString &error)
{
    return QStringLiteral("La contraseña no se guardó: el llavero del sistema no respondió (%1). "
                          "Se usará sólo mientras el programa siga abierto.")
        .arg(error);
}

// authorityFile is read for NoAuthorityFile alone; the other problems ignore it, which is why the
// header gives it a default.
QString problem(Problem problem, const QString &authorityFile)
{
    switch (problem) {
    case Problem::NoHost:
        return QStringLiteral("Escriba el servidor de correo.");
    case Problem::PlainTextElsewhere:
        return QStringLiteral("Sin cifrar sólo se admite un servidor en este equipo "
                              "(localhost o 127.0.0.1): la contraseña y los certificados "
                              "viajarían a la vista. Elija STARTTLS o SSL/TLS.");
    case Problem::BadSender:
        return QStringLiteral("Escriba una dirección de remitente válida.");
    case Problem::NoPassword:
        return QStringLiteral("Escriba la contraseña.");
    case Problem::NoAuthorityFile:
        return QStringLiteral("No existe el certificado de la autoridad %1.").arg(authorityFile);
    }
    // The switch has no default, so a compiler that warns about unhandled enum values can point
    // out a Problem added later without a text. Until it has one, it would come out empty here.
    return QString();
}

// A test goes to the sender's own address, so from is also the recipient named here; a real send
// ignores it.
QString sending(bool test, const QString &from)
{
    return test ? QStringLiteral("Enviando la prueba a %1...").arg(from)
                : QStringLiteral("Enviando...");
}

QString stopped(CertificateResult::Reason reason, const QString &detail)
{
    // None means the send did not stop. The empty result matters to report(), which leaves out an
    // empty stop line.
    if (reason == CertificateResult::Reason::None)
        return QString();
    const QString hint = stopHint(reason);
    // The server's words and the hint are optional pieces that bring their own leading space, so
    // leaving either out gives no double space. The full stop belongs to the template and falls
    // between them: reason, " (el servidor dijo: «...»)", ".", " Compruebe...". One arg() call
    // fills all three, so percent signs in the server's words are not taken for markers.
    return QStringLiteral("El envío se detuvo: %1%2.%3")
        .arg(ReportText::reason(reason),
             detail.isEmpty() ? QString() : QStringLiteral(" (el servidor dijo: «%1»)").arg(detail),
             hint.isEmpty() ? QString() : u' ' + hint);
}

QString stopHint(CertificateResult::Reason reason)
{
    switch (reason) {
    case CertificateResult::Reason::SecurityMismatch:
        return QStringLiteral("Compruebe el puerto y la seguridad: el 587 va con STARTTLS y el 465 "
                              "con SSL/TLS.");
    case CertificateResult::Reason::NoLogin:
        return QStringLiteral("Compruebe el servidor y el puerto; si el servidor no pide iniciar "
                              "sesión, deje el usuario vacío.");
    case CertificateResult::Reason::ServerSilent:
        return QStringLiteral("Lo que falta se enviará la próxima vez.");
    // Reasons without advice give an empty hint, and stopped() then adds neither the hint nor the
    // space before it.
    default:
        return QString();
    }
}

QString testSent(const QString &to)
{
    return QStringLiteral("Mensaje de prueba enviado a %1.").arg(to);
}

QString testNotSent(const CertificateResult *result)
{
    // A null result is allowed: with no reason to quote, the plain sentence is used.
    if (!result)
        return QStringLiteral("La prueba no se envió.");
    return QStringLiteral("La prueba no se envió: %1 %2")
        .arg(ReportText::reason(result->reason), result->detail);
}

QString progress(int sent, int skipped, int failed, int total)
{
    return QStringLiteral("%1 enviados, %2 omitidos, %3 fallidos de %4")
        .arg(sent)
        .arg(skipped)
        .arg(failed)
        .arg(total);
}

QString journalDamaged(const QString &problem)
{
    // The text adds the full stop after problem, so problem must come without one. It also
    // promises that a repair keeps every readable line and leaves the original as Envios.csv.bak;
    // a change to the repair has to change this wording too.
    return QStringLiteral("%1.\n\nSin leer Envios.csv entero no se sabe a quién se envió ya, y "
                          "esas personas recibirían su certificado otra vez. No se envió nada.\n\n"
                          "«Reparar» lo reescribe conservando todas las líneas legibles; el "
                          "original queda al lado como Envios.csv.bak.")
        .arg(problem);
}

QString journalUnusable(const QString &problem)
{
    return QStringLiteral("%1: no se sabe a quién se envió ya. No se envió nada.").arg(problem);
}

QString journalRepaired(int dropped)
{
    return QStringLiteral("Envios.csv reparado: %1 línea(s) ilegible(s) quitada(s); el original "
                          "queda como Envios.csv.bak.")
        .arg(dropped);
}

QString journalNotRepaired(const QString &why)
{
    return QStringLiteral("No se pudo reparar Envios.csv: %1").arg(why);
}

// Works in two passes over results. The first counts them and prepares the lines for rows not
// sent, since the summary line needs the totals; the second picks out the mails sent but not
// journaled.
QStringList report(const QList<CertificateResult> &results, const QString &stopLine, bool cancelled,
                   int notTried)
{
    QStringList notSent;
    int sent = 0;
    int already = 0;
    for (const CertificateResult &r : results) {
        // Status is tested before reason, so a mail that went out but could not be journaled still
        // counts as sent.
        if (r.status == CertificateResult::Status::Written) {
            ++sent;
        } else if (r.reason == CertificateResult::Reason::AlreadySent) {
            // Rows sent in an earlier run get a count of their own and no line, so they do not
            // swell the number of rows not sent.
            ++already;
        } else {
            // Whatever is neither written nor already sent lands here, skipped rows as well as
            // failed ones. The row number takes %1 first; the second arg() call then fills %2 to
            // %4 together, so a name containing a percent sign cannot disturb the rest.
            notSent << QStringLiteral("fila %1 (%2): %3%4")
                           .arg(r.row)
                           .arg(r.name.isEmpty() ? QStringLiteral("sin nombre") : r.name,
                                ReportText::reason(r.reason),
                                r.detail.isEmpty() ? QString() : QStringLiteral(", ") + r.detail);
        }
    }
    QStringList lines;
    lines << QStringLiteral("Correo: %1 enviados, %2 no enviados%3.")
                 .arg(sent)
                 .arg(notSent.size())
                 .arg(already > 0 ? QStringLiteral(", %1 ya enviados antes").arg(already)
                                  : QString());
    if (!stopLine.isEmpty())
        lines << stopLine;
    if (cancelled)
        lines << QStringLiteral("Envío cancelado; lo que falta se puede enviar después.");
    if (notTried > 0)
        lines << QStringLiteral("%1 sin intentar: se enviarán la próxima vez.").arg(notTried);
    // These lines come before the rows not sent and are not cut by shownRows: the journal lacks
    // them, so the closing pointer to Envios.csv could not stand in for them.
    for (const CertificateResult &r : results) {
        if (r.status == CertificateResult::Status::Written &&
            r.reason == CertificateResult::Reason::JournalFailed)
            lines << QStringLiteral("fila %1 (%2): enviado; no se pudo anotar en Envios.csv%3")
                         .arg(r.row)
                         .arg(r.name, r.journalError.isEmpty()
                                          ? QString()
                                          : QStringLiteral(": ") + r.journalError);
    }
    // mid() copes with a shorter list. With 25 rows not sent, 20 are listed and the next line says
    // "y 5 más"; with exactly 20 there is no such line.
    lines << notSent.mid(0, shownRows);
    if (notSent.size() > shownRows)
        lines << QStringLiteral("y %1 más (ver Envios.csv)").arg(notSent.size() - shownRows);
    return lines;
}

QString connecting(const QString &host, int port, qint64 seconds)
{
    const QString text = QStringLiteral("Conectando con %1:%2...").arg(host).arg(port);
    // The first second shows no count, so a quick connection never displays "0 s".
    return seconds < 1 ? text : text + QStringLiteral(" %1 s").arg(seconds);
}

QString connectionFailed(CertificateResult::Reason reason, const QString &host, int port,
                         const QString &detail, int connectSeconds)
{
    using Reason = CertificateResult::Reason;
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    // Shared by the refused, timed out and wrong security cases, where a wrong port is a likely
    // cause.
    const QString whichPort =
        QStringLiteral("¿Es correcto el puerto? Con STARTTLS suele ser 587; con SSL/TLS, 465.");
    QString text;
    switch (reason) {
    case Reason::ConnectionRefused:
        text = QStringLiteral("%1 rechazó la conexión: nada escucha en ese puerto. %2")
                   .arg(where, whichPort);
        break;
    case Reason::UnknownHost:
        // Names the host apart from the port, because the spelling of the host is what the user
        // has to check.
        text = QStringLiteral("No se encuentra el servidor %1 (puerto %2): ese nombre no existe o "
                              "no hay conexión a Internet. Compruebe cómo está escrito.")
                   .arg(host)
                   .arg(port);
        break;
    case Reason::NoRoute:
        text = QStringLiteral("La red no llega a %1. Compruebe la conexión a Internet, la VPN o "
                              "el cortafuegos.")
                   .arg(where);
        break;
    case Reason::ConnectTimeout:
        text = QStringLiteral("%1 no contestó en %2 s: puede que un cortafuegos bloquee ese "
                              "puerto. %3")
                   .arg(where)
                   .arg(connectSeconds)
                   .arg(whichPort);
        break;
    case Reason::ServerUnreachable:
        text = QStringLiteral("No se pudo conectar con %1. Compruebe el servidor, el puerto y la "
                              "conexión a Internet.")
                   .arg(where);
        break;
    case Reason::TlsFailed:
        text = QStringLiteral("No se pudo establecer una conexión segura con %1: el certificado "
                              "del servidor no se pudo comprobar o no se acordó el cifrado. Si es "
                              "el servidor propio de una organización, añada el certificado de "
                              "su autoridad (CA).")
                   .arg(where);
        break;
    case Reason::SecurityMismatch:
        text = QStringLiteral("%1 no habla la seguridad elegida, o aceptó la conexión y no dijo "
                              "nada. %2")
                   .arg(where, whichPort);
        break;
    default:
        // Returns at once instead of leaving the switch: otherwise the detail would be appended to
        // an empty text, and stopped() would take that for a connection message.
        return QString();
    }
    if (!detail.isEmpty())
        text += QStringLiteral(" Detalle: «%1».").arg(detail);
    return text;
}

QString dailyLimit(int remaining, const QDateTime &resumeAt)
{
    // Only the hour and minute are shown, in this computer's time zone, whatever zone resumeAt is
    // in. There is no final stop; stopped() adds it.
    return QStringLiteral("Límite diario alcanzado: quedan %1; se puede continuar a partir de %2")
        .arg(remaining)
        .arg(resumeAt.toLocalTime().toString(QStringLiteral("HH:mm")));
}

QString stopped(const CertificateSender::Stop &stop, const SmtpSettings &server)
{
    // Handled first because only this reason uses remaining and resumeAt, and connectionFailed()
    // has no text for it.
    if (stop.reason == CertificateResult::Reason::DailyLimit) {
        QString text = dailyLimit(stop.remaining, stop.resumeAt) + u'.';
        if (!stop.detail.isEmpty())
            text += QStringLiteral(" El servidor dijo: «%1».").arg(stop.detail);
        return text;
    }
    const QString connection = connectionFailed(stop.reason, server.host, server.port, stop.detail,
                                                server.connectTimeoutSeconds);
    // Connection reasons take precedence, so a SecurityMismatch arriving in a Stop gets the text
    // with host and port, not the one from stopHint().
    return connection.isEmpty() ? stopped(stop.reason, stop.detail) : connection;
}

// done is printed as given, not worked out from sent and failed, so the caller decides which rows
// it covers.
QString progressLine(int done, int total, int sent, int failed)
{
    return QStringLiteral("%1 de %2 correos: %3 enviados, %4 fallidos")
        .arg(done)
        .arg(total)
        .arg(sent)
        .arg(failed);
}

QString mayFail(int count)
{
    // The inner text is completed first and then placed whole: 1 gives "1 dirección", while 0 and
    // 2 take the plural.
    return QStringLiteral("%1 con acentos antes de la @: puede fallar")
        .arg(count == 1 ? QStringLiteral("1 dirección")
                        : QStringLiteral("%1 direcciones").arg(count));
}

} // namespace MailText
