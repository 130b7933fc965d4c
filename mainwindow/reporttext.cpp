/*
 * Turns the typed outcomes of the engine (reasons, PDF errors, list counts, batch and export
 * reports) into the Spanish text the user reads. The functions keep no state: each builds its text
 * from its arguments. The longer reports are put together from small helpers: count() for a number
 * with its noun, reason() for a cause, countsByReason() for a tally of causes and shortNameList()
 * for names. A change of wording in a helper therefore shows in the sentences built on it. Numbers
 * from count() follow the default locale, while those passed to a plain arg() get no group
 * separators.
 */
#include "reporttext.h"

#include <QDir>
#include <QLocale>

namespace {

// Takes the place of the detail in pdfError() for ShortWrite, so whatever detail comes with that
// error is not shown.
const QString incompleteWrite = QStringLiteral("escritura incompleta, ¿disco lleno?");

} // namespace

namespace ReportText {

// The phrases are fragments, with no capital or full stop, because callers set them in the middle
// of a line: countsByReason() makes "líneas sin nombre: 3" of one. Keep new ones in that form.
QString reason(CertificateResult::Reason reason)
{
    using Reason = CertificateResult::Reason;
    // There is no default label, so a compiler that checks enum switches can point at a Reason
    // added without words.
    switch (reason) {
    case Reason::None:
        return QString();
    case Reason::EmptyLine:
        return QStringLiteral("líneas vacías");
    case Reason::TooFewFields:
        return QStringLiteral("líneas con menos de 6 columnas");
    case Reason::MissingColumn:
        return QStringLiteral("líneas sin la columna del nombre");
    case Reason::NoName:
        return QStringLiteral("líneas sin nombre");
    case Reason::LeftOut:
        return QStringLiteral("filas omitidas");
    case Reason::Repeat:
        return QStringLiteral("repetidas");
    case Reason::FolderMissing:
        return QStringLiteral("la carpeta ya no existe");
    case Reason::FolderNotWritable:
        return QStringLiteral("la carpeta no permite escribir");
    case Reason::DiskFull:
        return QStringLiteral("disco lleno");
    case Reason::SourceUnreadable:
        return QStringLiteral("el certificado ya no se puede leer");
    case Reason::EncodeFailed:
        return QStringLiteral("no se pudo codificar la imagen");
    case Reason::SystemError:
        return QStringLiteral("error del sistema");
    case Reason::NothingReadable:
        return QStringLiteral("ningún certificado se pudo leer");
    case Reason::PdfFailed:
        return QStringLiteral("no se pudo componer el PDF");
    case Reason::NoAddress:
        return QStringLiteral("sin dirección de correo válida");
    case Reason::NoCertificate:
        return QStringLiteral("sin certificado en la carpeta");
    case Reason::AlreadySent:
        return QStringLiteral("ya enviado");
    case Reason::MailRejected:
        return QStringLiteral("rechazado por el servidor");
    case Reason::MailTemporary:
        return QStringLiteral("el servidor no lo aceptó tras varios intentos");
    case Reason::LoginRefused:
        return QStringLiteral("el servidor rechazó el usuario o la contraseña");
    case Reason::TlsFailed:
        return QStringLiteral("no se pudo establecer una conexión segura");
    case Reason::ServerUnreachable:
        return QStringLiteral("no se pudo conectar con el servidor");
    case Reason::PlainTextRefused:
        return QStringLiteral("sin cifrado sólo se admite un servidor en este equipo");
    case Reason::AttachmentUnreadable:
        return QStringLiteral("no se pudo leer el adjunto");
    case Reason::JournalFailed:
        return QStringLiteral("no se pudo escribir Envios.csv");
    }
    // Reached only by a value that has no case above; it then reads as empty, just like None.
    return QString();
}

// What detail holds depends on the error: a libharu error number for some, the thing that could
// not be read, created or saved for others, and the cause for WriteFailed. None, StartFailed,
// EmptyImage, NoPages and ShortWrite ignore it. Unlike the phrases of reason(), these can stand
// alone as messages.
QString pdfError(PdfWriter::Error error, const QString &detail)
{
    using Error = PdfWriter::Error;
    switch (error) {
    case Error::None:
        return QString();
    case Error::StartFailed:
        return QStringLiteral("No se pudo iniciar el documento PDF.");
    case Error::PrepareFailed:
        return QStringLiteral("No se pudo preparar el documento PDF (error %1 de libharu).")
            .arg(detail);
    case Error::EmptyImage:
        return QStringLiteral("La imagen está vacía.");
    case Error::NotAJpeg:
        return QStringLiteral(
                   "La imagen no es un JPEG que el PDF pueda llevar (error %1 de libharu).")
            .arg(detail);
    case Error::PageFailed:
        return QStringLiteral("No se pudo añadir la página (error %1 de libharu).").arg(detail);
    case Error::SourceUnreadable:
        return QStringLiteral("No se pudo leer %1").arg(detail);
    case Error::NoPages:
        return QStringLiteral("El PDF no tiene páginas.");
    case Error::ComposeFailed:
        return QStringLiteral("No se pudo componer el PDF (error %1 de libharu).").arg(detail);
    case Error::ReadBackFailed:
        return QStringLiteral("No se pudo leer el PDF compuesto (error %1 de libharu).")
            .arg(detail);
    case Error::WriteFailed:
        return QStringLiteral("No se pudo escribir el PDF: %1").arg(detail);
    case Error::ShortWrite:
        return QStringLiteral("No se pudo escribir el PDF: %1").arg(incompleteWrite);
    case Error::CreateFailed:
        return QStringLiteral("No se pudo crear %1").arg(detail);
    case Error::SaveFailed:
        return QStringLiteral("No se pudo guardar %1").arg(detail);
    }
    return QString();
}

} // namespace ReportText

namespace {

// Characters of the first name under the table.
constexpr int maxShownName = 80;

// Only 1 takes the singular, so 0 gives "0 archivos". The nouns are decoded as UTF-8, which
// accented ones such as "línea" need.
QString count(qsizetype n, const char *one, const char *many)
{
    return QLocale().toString(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

} // namespace

QString ReportText::templateRefusal(const TemplateImage &refused)
{
    // Only a wrong size can be explained with the measured width and height; any other status gets
    // the general sentence below.
    if (refused.status() == TemplateImage::Status::WrongSize) {
        return QStringLiteral("La imagen seleccionada no tiene el tamaño "
                              "correcto.\nDebe ser exactamente 3508 x 2481 "
                              "píxeles.\nLa imagen seleccionada mide %1 x %2 píxeles.")
            .arg(refused.size().width())
            .arg(refused.size().height());
    }
    return QStringLiteral("El archivo seleccionado no es una imagen válida.");
}

// Builds one sentence with the certificates and the lines that will be left out, then the first
// name or a note that the list is empty. Warnings about quotes and hidden columns follow, each on
// its own line, so they bring their own line break.
QString ReportText::listSummary(const RecipientList::Table &table,
                                const RecipientList::Summary &summary, int nameColumn,
                                qsizetype hiddenColumns)
{
    QString text = count(summary.certificates, "certificado", "certificados");
    QStringList omitted;
    if (summary.blankNames > 0)
        omitted << count(summary.blankNames, "línea sin nombre", "líneas sin nombre");
    if (summary.shortLines > 0) {
        // A negative nameColumn means no column was chosen, and a short line is then one with
        // fewer than 6 columns. Otherwise the index counts from 0 and is shown from 1, so 2 reads
        // "columna 3". The %1 inside the nouns survives count() and is filled by the arg() after
        // it.
        omitted << (nameColumn < 0 ? count(summary.shortLines, "línea con menos de 6 columnas",
                                           "líneas con menos de 6 columnas")
                                   : count(summary.shortLines, "línea sin la columna %1",
                                           "líneas sin la columna %1")
                                         .arg(nameColumn + 1));
    }
    if (summary.emptyLines > 0)
        omitted << count(summary.emptyLines, "línea vacía", "líneas vacías");
    // The last part is taken off so it can be joined with " y ": three parts read "a, b y c". With
    // a single part the list is empty after takeLast(), and that part stands alone.
    if (!omitted.isEmpty()) {
        const QString last = omitted.takeLast();
        // The verb agrees with the number of lines, not of parts: one line without a name and one
        // empty line make 2, hence "se omitirán".
        const bool one = summary.blankNames + summary.shortLines + summary.emptyLines == 1;
        text += (one ? QStringLiteral("; se omitirá ") : QStringLiteral("; se omitirán ")) +
                (omitted.isEmpty() ? last : omitted.join(QStringLiteral(", ")) + " y " + last);
    }
    text += u'.';
    if (summary.certificates > 0) {
        QString first = summary.firstName;
        // A longer name is cut to 80 UTF-16 units and gets an ellipsis, so at most 81 are shown.
        if (first.size() > maxShownName)
            first = first.left(maxShownName) + QChar(0x2026);
        text += QStringLiteral(" Primer nombre: «%1».").arg(first);
    } else if (table.lineCount() <= 1) {
        // The titles take up one line, so a count of 0 or 1 leaves no recipients. A list that has
        // lines but gives no certificate gets neither sentence, as the omitted counts already
        // explain it.
        text += QStringLiteral(" La lista no tiene líneas después de los títulos.");
    }
    // The value doubles as flag and line number: 0 or less means there is nothing to warn about.
    if (table.unclosedQuoteLine() > 0) {
        text += QStringLiteral("\nLas comillas que se abren en la línea %1 no se cierran: "
                               "todo lo que sigue quedó en ese campo.")
                    .arg(table.unclosedQuoteLine());
    }
    if (hiddenColumns > 0) {
        // The number shown is the widest line less the hidden columns: 30 columns with 4 hidden
        // read "las primeras 26".
        text += QStringLiteral("\nLa lista tiene %1 columnas; se muestran y pueden elegirse "
                               "las primeras %2.")
                    .arg(QLocale().toString(table.widestLine()))
                    .arg(table.widestLine() - hiddenColumns);
    }
    return text;
}

QString ReportText::countsByReason(const QMap<CertificateResult::Reason, int> &counts,
                                   const QString &detail)
{
    QStringList parts;
    // QMap iterates in key order, so the causes appear in the order of the enum values, not by how
    // often they occurred. An empty map gives an empty string.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        QString text = reason(it.key());
        // The system's words belong to SystemError alone, as in "error del sistema (detail): 2";
        // the other reasons already say what happened.
        if (it.key() == CertificateResult::Reason::SystemError && !detail.isEmpty())
            text += QStringLiteral(" (%1)").arg(detail);
        parts << QStringLiteral("%1: %2").arg(text).arg(it.value());
    }
    return parts.join(QStringLiteral(", "));
}

QString ReportText::shortNameList(const QStringList &names)
{
    constexpr int shown = 4;
    // mid() copes with a list shorter than 4. Six names give the first four and " y 2 más", while
    // exactly four get no tail.
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" y %1 más").arg(names.size() - shown);
    return text;
}

// The line with written and total is always there, even after a cancellation, which only puts its
// own line first. Skipped and failed lines appear only when their counts are above zero, so there
// are no empty brackets.
QStringList ReportText::batchLines(const CertificateReport &report)
{
    QStringList lines;
    if (report.outcome == CertificateReport::Outcome::Cancelled)
        lines << QStringLiteral("Generación cancelada.");
    lines
        << QStringLiteral("Certificados escritos: %1 de %2.").arg(report.written).arg(report.total);
    if (report.skippedCount() > 0)
        lines << QStringLiteral("Líneas sin certificado: %1 (%2).")
                     .arg(report.skippedCount())
                     .arg(countsByReason(report.skipped, QString()));
    if (report.failedCount() > 0)
        lines << QStringLiteral("Certificados que no se pudieron guardar: %1 (%2).")
                     .arg(report.failedCount())
                     .arg(countsByReason(report.failed, report.detail));
    return lines;
}

QString ReportText::replaceQuestion(const QStringList &files)
{
    // The three values go into a single arg() call, which replaces them in one pass: a file name
    // that contains "%3" stays as it is. An empty list would still produce a question, about "0
    // archivos", so checking that there are files is up to the caller.
    return QStringLiteral("La carpeta ya tiene %1 con el nombre de un certificado de esta "
                          "lista: %2.\n\n¿%3, o guardar los certificados en una carpeta nueva?")
        .arg(count(files.size(), "archivo", "archivos"), shortNameList(files),
             files.size() == 1 ? QStringLiteral("Reemplazarlo") : QStringLiteral("Reemplazarlos"));
}

QString ReportText::folderNotCreated(const QString &inFolder)
{
    return QStringLiteral("No se pudo crear una carpeta nueva en:\n%1")
        .arg(QDir::toNativeSeparators(inFolder));
}

QString ReportText::exportFailureLine(const CertificateReport &report)
{
    // Expects at least one failure; with none it would read "0 copias ()".
    return QStringLiteral("No se pudieron guardar %1 copias (%2).")
        .arg(report.failedCount())
        .arg(countsByReason(report.failed, report.detail));
}

QStringList ReportText::exportExtraLines(bool pdf, bool zip,
                                         const CertificateExporter::Extras &extras, int written)
{
    QStringList lines;
    if (pdf) {
        // A requested PDF gets a line whether or not the combined file was written, because the
        // number of single certificates is worth telling in both cases.
        lines << (extras.combinedPdfWritten
                      ? QStringLiteral("PDF: %1 certificados y %2")
                            .arg(written)
                            .arg(CertificateExporter::combinedPdfName)
                      : QStringLiteral("PDF: %1 certificados; %2 no se pudo guardar (%3)")
                            .arg(written)
                            .arg(CertificateExporter::combinedPdfName,
                                 // The writer's own sentence, as it tells what went wrong.
                                 extras.combinedPdfReason == CertificateResult::Reason::PdfFailed
                                     ? pdfError(extras.combinedPdfError, extras.combinedPdfDetail)
                                     : reason(extras.combinedPdfReason)));
    }
    // Unlike the PDF, a requested archive that was not written leaves no line here.
    if (zip && extras.archiveWritten) {
        // The traditional format counts in steps of 1024 but keeps the familiar unit names, so
        // 3145728 bytes read "3 MB" without decimals.
        lines << QStringLiteral("ZIP: %1 (%2)")
                     .arg(CertificateExporter::archiveName,
                          QLocale().formattedDataSize(extras.archiveSize, 0,
                                                      QLocale::DataSizeTraditionalFormat));
    }
    return lines;
}
