/*
 * Builds the Spanish messages for a command-line run: refused templates, designs and lists,
 * records that cannot be used, progress lines and closing totals. The functions hold no state and
 * print nothing; each returns a QString, so the caller chooses where it goes and in what order.
 * Small helpers in the unnamed namespace turn optional details into suffixes that vanish when
 * there is nothing to add. Wording that depends on list, mail or result codes is fetched from
 * ReportText, MailText and CertificateResult and then fitted into the sentence. The literals leave
 * out the closing full stop, which lets callers and sibling functions append further text.
 */
#include "clitext.h"

#include "mailtext.h"
#include "reporttext.h"

#include <QFileInfo>
#include <QLocale>

namespace {

// The leading space belongs to the suffix, so a format can place its marker directly after a word
// and leave no stray space when detail is empty.
QString inBrackets(const QString &detail)
{
    return detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
}

// Works like inBrackets() but for details that end a sentence: "x" becomes ": x", and an empty
// detail adds no dangling colon.
QString afterColon(const QString &detail)
{
    return detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
}

// Seconds are padded to two digits and minutes are not carried into hours: 125 gives "2:05" and
// 3725 gives "62:05".
QString minutesAndSeconds(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString interruption(bool interrupted)
{
    return interrupted ? QStringLiteral(" (interrumpido)") : QString();
}

} // namespace

namespace CliText {

QString templateMissing(const QString &path)
{
    return QStringLiteral("no existe la plantilla %1").arg(path);
}

QString templateNotImage(const QString &path)
{
    return QStringLiteral("la plantilla %1 no es una imagen que se pueda leer").arg(path);
}

QString templateDamaged(const QString &path)
{
    return QStringLiteral("la plantilla %1 está incompleta o dañada").arg(path);
}

// The measured size is filled in as numbers, while the required size comes from
// ReportText::sizeRule(), so that this message holds no dimensions of its own to keep in step.
QString templateWrongSize(QSize size)
{
    return QStringLiteral("la plantilla mide %1 × %2 píxeles; debe medir %3")
        .arg(size.width())
        .arg(size.height())
        .arg(ReportText::sizeRule());
}

QString designUnreadable(const QString &path, const QString &detail)
{
    // Passing both strings to a single arg() call fills the markers in one pass. A path that
    // itself contains "%2" therefore stays intact, whereas chained calls would treat it as a
    // marker to fill.
    return QStringLiteral("no se pudo abrir el diseño %1: %2").arg(path, detail);
}

QString designNotJson(const QString &path, const QString &detail)
{
    return QStringLiteral("el diseño %1 no es un archivo JSON válido%2")
        .arg(path, afterColon(detail));
}

QString designBadValue(const QString &path, const QString &key)
{
    return QStringLiteral("el diseño %1 tiene un valor no válido en \"%2\"").arg(path, key);
}

QString signedDesignWithoutKey(const QString &path)
{
    return QStringLiteral("el diseño %1 imprime un código firmado (qr o code): indique la clave "
                          "con --signing-key ARCHIVO y la institución con --institution NOMBRE")
        .arg(path);
}

QString noInstitution()
{
    return QStringLiteral("falta --institution NOMBRE: el nombre de la institución va firmado en "
                          "cada código");
}

QString signingOptionWithoutKey()
{
    return QStringLiteral("--institution, --verify-url y --passphrase-file sólo sirven con "
                          "--signing-key ARCHIVO");
}

// The markers do not appear in numeric order in the text. Chained arg() calls fill the lowest
// number left, so the calls must follow the numbers: path, field, dpi, then millimetres. The field
// index is printed exactly as received.
QString qrBoxTooSmall(const QString &path, int field, int dpi, double millimetres)
{
    return QStringLiteral("el recuadro del código QR (\"fields[%2].box\") del diseño %1 es "
                          "demasiado pequeño: a %3 ppp el código de esta lista necesita al menos "
                          "%4 mm de lado, con módulos de 0,4 mm")
        .arg(path)
        .arg(field)
        .arg(dpi)
        .arg(QLocale(QLocale::Spanish).toString(millimetres, 'f', 1));
}

QString signedFieldTooLong()
{
    return QStringLiteral("un texto que va firmado (folio, institución, curso o nombre) pasa de "
                          "255 bytes: el código no se puede firmar");
}

QString listUnreadable(const QString &path)
{
    return QStringLiteral("no se pudo abrir la lista %1").arg(path);
}

// Picks the most specific wording available. quoteLine is used only for an unclosed quote, and
// sheet only goes to the workbook wording.
QString listRefused(const QString &path, ListFile::Error error, qsizetype quoteLine,
                    const QString &sheet)
{
    if (error == ListFile::Error::UnclosedQuote)
        return QStringLiteral("la lista %1 tiene comillas que se abren en la línea %2 y no se "
                              "cierran")
            .arg(path)
            .arg(quoteLine);
    // An empty answer means ReportText has no workbook wording for this error, and the general
    // "could not open" message is the fallback.
    const QString workbook = ReportText::workbookProblem(error, sheet);
    if (!workbook.isEmpty())
        return QStringLiteral("la lista %1: %2").arg(path, workbook);
    return listUnreadable(path);
}

QString listWithoutRows(const QString &path)
{
    return QStringLiteral("la lista %1 no tiene líneas de datos").arg(path);
}

QString listGivesNothing(const QString &path)
{
    return QStringLiteral("la lista %1 no da ningún certificado").arg(path);
}

QString listLacksColumn(const QString &path, const QString &label)
{
    return QStringLiteral("la lista %1 no tiene la columna \"%2\" que pide el diseño")
        .arg(path, label);
}

QString listLacksAddresses()
{
    return QStringLiteral("la lista no tiene una columna de direcciones de correo; "
                          "elíjala con --email-column");
}

QString linesPastEnd(int lines)
{
    return QStringLiteral("--lines empieza después del final de la lista (%1 líneas)").arg(lines);
}

// The last number is the size of the whole list, not of the shard: shard 5 of 8 with 3 lines reads
// "--shard 5/8", then 3 data lines.
QString shardEmpty(int shard, int shardCount, int lines)
{
    return QStringLiteral("--shard %1/%2 no tiene líneas: la lista tiene %3 líneas de datos")
        .arg(shard)
        .arg(shardCount)
        .arg(lines);
}

QString zipNotInFolder(const QString &path)
{
    return QStringLiteral("--zip %1: no es un archivo en una carpeta que exista").arg(path);
}

QString notAFolder(const QString &flag, const QString &path)
{
    return QStringLiteral("%1 %2 no es una carpeta").arg(flag, path);
}

QString folderNotMade(const QString &path)
{
    return QStringLiteral("no se pudo crear la carpeta %1").arg(path);
}

// Returns an empty string for Kind::None, so a caller can tell "no error" from a refusal. What
// error.detail holds depends on the kind: for NewerVersion it is printed as the record's format
// number, for the others as an explanation.
QString recordRefusal(const QString &where, const BatchRecord::ReadError &error)
{
    using Kind = BatchRecord::ReadError::Kind;
    // There is no default label, which lets compilers that check enum switches warn when a new
    // Kind has no message here.
    switch (error.kind) {
    case Kind::None:
        break;
    case Kind::Missing:
        return QStringLiteral("no hay lote en %1: genere los certificados con esta versión "
                              "de BREVANTO, o use --list y --certificates")
            .arg(where);
    case Kind::Unreadable:
        return QStringLiteral("no se pudo leer el lote %1: %2").arg(where, error.detail);
    case Kind::NotJson:
        return QStringLiteral("el lote %1 está incompleto o dañado (%2); no se envía nada")
            .arg(where, error.detail);
    case Kind::NewerVersion:
        return QStringLiteral("el lote %1 lo escribió una versión más nueva de BREVANTO "
                              "(formato %2; esta lee el %3): actualice el programa")
            .arg(where, error.detail)
            .arg(BatchRecord::formatVersion);
    case Kind::BadValue:
        return QStringLiteral("el lote %1 no se puede usar: «%2» tiene un valor no válido%3")
            .arg(where, error.key, inBrackets(error.detail));
    }
    return QString();
}

QString recordWithoutCertificates(const QString &where)
{
    return QStringLiteral("el lote %1 no tiene certificados").arg(where);
}

QString recordWithoutAddresses(const QString &where)
{
    return QStringLiteral("el lote %1 no tiene direcciones de correo: se generó sin "
                          "columna del correo")
        .arg(where);
}

QString certificatesNotInFolder(qsizetype count, const QString &folder)
{
    return QStringLiteral("ninguno de los %1 certificados del lote está en %2")
        .arg(count)
        .arg(folder);
}

// An empty folder list gets its own message, because then there is no place to name: no export
// wrote PDFs, and the text suggests exporting them or attaching the JPEG.
QString pdfsNotInFolders(const QString &where, const QStringList &folders)
{
    if (folders.isEmpty())
        return QStringLiteral("ninguna exportación del lote %1 escribió los PDF: "
                              "expórtelos con «PDF para imprimir y enviar» o "
                              "adjunte el JPEG")
            .arg(where);
    return QStringLiteral("ninguno de los PDF del lote está ya en %1")
        .arg(folders.join(QLatin1String(", ")));
}

// Joins the reason's words and the bracketed detail, then leaves the sentence to the two-argument
// overload. A negative row means no row is known and drops the "fila" prefix; row 0 would still be
// printed.
QString notWritten(const QString &file, CertificateResult::Reason reason, const QString &detail,
                   int row)
{
    const QString line =
        notWritten(file, CertificateResult::reasonWords(reason) + inBrackets(detail));
    return row < 0 ? line : QStringLiteral("fila %1: ").arg(row) + line;
}

QString notWritten(const QString &file, const QString &why)
{
    return QStringLiteral("no se pudo escribir %1: %2").arg(file, why);
}

// Skipped rows show no address or detail, and an empty name is replaced by "sin nombre" so the
// brackets are never blank. Other results print name, address, reason and any detail.
QString notSent(const CertificateResult &result)
{
    if (result.status == CertificateResult::Status::Skipped)
        return QStringLiteral("fila %1 (%2): no enviado, %3")
            .arg(result.row)
            .arg(result.name.isEmpty() ? QStringLiteral("sin nombre") : result.name,
                 CertificateResult::reasonWords(result.reason));
    return QStringLiteral("fila %1 (%2 <%3>): no enviado, %4%5")
        .arg(result.row)
        .arg(result.name, result.address, CertificateResult::reasonWords(result.reason),
             afterColon(result.detail));
}

// The hint is optional; its ". " separator is added only with it, so a reason without a hint ends
// cleanly.
QString sendStopped(CertificateResult::Reason reason, const QString &detail)
{
    const QString hint = MailText::stopHint(reason);
    return QStringLiteral("envío detenido: %1%2%3")
        .arg(CertificateResult::reasonWords(reason), afterColon(detail),
             hint.isEmpty() ? QString() : QStringLiteral(". ") + hint);
}

QString sentSoFar(int sent, int skipped, int failed, int total, qint64 secondsLeft)
{
    const int done = sent + skipped + failed;
    QString line = QStringLiteral("%1 enviados, %2 omitidos, %3 fallidos de %4")
                       .arg(sent)
                       .arg(skipped)
                       .arg(failed)
                       .arg(total);
    // The time left is shown only midway. With nothing done, or with all rows handled, it is left
    // out: 3 sent, 1 skipped and 0 failed of 10 gives done = 4, so it appears.
    if (done > 0 && done < total)
        line += QStringLiteral(", quedan %1").arg(minutesAndSeconds(secondsLeft));
    return line;
}

// The message did go out, so this is worded as sent; the cause comes from journalError rather than
// from the result's detail.
QString sentNotJournaled(const CertificateResult &result)
{
    return QStringLiteral("fila %1 (%2 <%3>): enviado; no se pudo anotar en Envios.csv%4")
        .arg(result.row)
        .arg(result.name, result.address, afterColon(result.journalError));
}

QString notTried(int count)
{
    return QStringLiteral("%1 sin intentar: se enviarán la próxima vez").arg(count);
}

// The repair option is mentioned only when repairable is true, so users are not sent to
// --repair-journal where the caller says it cannot help.
QString journalRefused(const QString &problem, bool repairable)
{
    QString line = problem + QStringLiteral("; no se envió nada");
    if (repairable)
        line += QStringLiteral(". --repair-journal lo reescribe conservando las líneas legibles");
    return line;
}

QString journalRepaired(int dropped)
{
    return QStringLiteral("Envios.csv reparado: %1 línea(s) ilegible(s) quitada(s); el original "
                          "queda en Envios.csv.bak")
        .arg(dropped);
}

QString journalNotRepaired(const QString &why)
{
    return QStringLiteral("no se pudo reparar Envios.csv%1").arg(afterColon(why));
}

QString timeLeft(qint64 secondsLeft)
{
    return QStringLiteral("quedan %1").arg(minutesAndSeconds(secondsLeft));
}

QString generated(int written, int skipped, int failed, double seconds, bool interrupted)
{
    return QStringLiteral("%1 escritos, %2 omitidos, %3 fallidos en %4 s%5")
        .arg(written)
        .arg(skipped)
        .arg(failed)
        .arg(seconds, 0, 'f', 1)
        .arg(interruption(interrupted));
}

// A dry run changes only the word after the first count, "por enviar" instead of "enviados". The
// untried clause carries its own comma, so at zero it disappears whole. Inside this body the
// parameters hide the functions called sent and notTried.
QString sent(int sent, bool dryRun, int skipped, int failed, int notTried, double seconds,
             bool interrupted)
{
    return QStringLiteral("%1 %2, %3 omitidos, %4 fallidos%5 en %6 s%7")
        .arg(sent)
        .arg(dryRun ? QStringLiteral("por enviar") : QStringLiteral("enviados"))
        .arg(skipped)
        .arg(failed)
        .arg(notTried > 0 ? QStringLiteral(", %1 sin intentar").arg(notTried) : QString())
        .arg(seconds, 0, 'f', 1)
        .arg(interruption(interrupted));
}

// Chooses between the short form, built by the other overload, and MailText's fuller sentence,
// which is reshaped to sit after "envío detenido: ".
QString sendStopped(const CertificateSender::Stop &stop, const SmtpSettings &server)
{
    // connectionFailed() is called here only as a test, with an empty detail: an empty result
    // means it has no wording for this reason. DailyLimit is checked first because it takes the
    // full sentence regardless.
    if (stop.reason != CertificateResult::Reason::DailyLimit &&
        MailText::connectionFailed(stop.reason, server.host, server.port, QString()).isEmpty())
        return sendStopped(stop.reason, stop.detail);
    QString text = MailText::stopped(stop, server);
    if (text.endsWith(u'.'))
        text.chop(1);
    // Only the first letter is lowered, leaving later capitals as they are. front() needs a
    // non-empty string, so the text must still hold a character once the full stop is removed.
    text = text.front().toLower() + text.mid(1);
    // The daily-limit sentence stands alone, without the "envío detenido" prefix.
    return stop.reason == CertificateResult::Reason::DailyLimit
               ? text
               : QStringLiteral("envío detenido: ") + text;
}

QString connecting(const QString &host, int port, qint64 seconds)
{
    const QString text = MailText::connecting(host, port, seconds);
    // Lowers the first letter to match the other messages; MailText::connecting() must return
    // non-empty text for front() to be valid.
    return text.front().toLower() + text.mid(1);
}

} // namespace CliText
