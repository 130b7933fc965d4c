/*
 * Turns the results of reading a list, generating certificates, exporting them and reopening a
 * batch into Spanish text for the user. Enumerated reasons and errors become phrases, which the
 * larger functions combine with counts, names and line numbers. Long lists are cut, and the
 * remainder is told as a number or an ellipsis. A stored batch is first turned back into a
 * CertificateReport, so it goes through the same sentences as one that has just run. The functions
 * change none of their arguments and keep no state between calls; an empty result means there is
 * nothing to say.
 */
#include "reporttext.h"

#include "certificaterenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// Takes the place of the caller's detail in pdfError() for a short write, a case in which that
// detail is ignored.
const QString incompleteWrite = QStringLiteral("escritura incompleta, ¿disco lleno?");

} // namespace

namespace ReportText {

// Gives the phrase that countsByReason() puts before a number, as in "líneas vacías: 3", and that
// exportFailureLines() puts after a file name.
QString reason(CertificateResult::Reason reason)
{
    using Reason = CertificateResult::Reason;
    // Counted: the list's own reasons in the plural.
    switch (reason) {
    case Reason::EmptyLine:
        return QStringLiteral("líneas vacías");
    case Reason::TooFewFields:
        return QStringLiteral("líneas con menos de 6 columnas");
    case Reason::MissingColumn:
        return QStringLiteral("líneas sin la columna del nombre");
    case Reason::NoName:
        return QStringLiteral("líneas sin nombre");
    case Reason::AfterTable:
        return QStringLiteral("líneas después de la tabla");
    case Reason::LeftOut:
        return QStringLiteral("filas omitidas");
    case Reason::Repeat:
        return QStringLiteral("repetidas");
    // Reasons that do not come from the rows of the list share the general wording of
    // CertificateResult, so a new reason gets a text here without a case of its own.
    default:
        return CertificateResult::reasonWords(reason);
    }
}

// What `detail` must hold depends on the error: a libharu error number, the file concerned, or the
// explanation of a failed write. Errors with a fixed sentence ignore it, and None gives a null
// string.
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
        // This error can come with or without a number from libharu. Without one the bracket is
        // left out, so the user does not see "error  de libharu" with a gap.
        if (detail.isEmpty())
            return QStringLiteral("La imagen no es un JPEG que el PDF pueda llevar.");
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
    case Error::Cancelled:
        return QStringLiteral("Se canceló el PDF.");
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return QString();
}

} // namespace ReportText

namespace {

// Characters of the first name under the table.
constexpr int maxShownName = 80;

// Puts a number before the noun that agrees with it. Only 1 takes the singular, so 0 reads "0
// certificados". The digits follow the default locale, which may group thousands, and the nouns
// are decoded as UTF-8 because they carry accents.
QString count(qsizetype n, const char *one, const char *many)
{
    return QLocale().toString(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

} // namespace

// Takes the limits from CertificateRenderer, so the text follows when they change. It is a phrase
// and not a sentence, because templateRefusal() places it after "Debe medir". Pixels are divided
// by a million: a limit of 50,000,000 would read 50.
QString ReportText::sizeRule()
{
    return QStringLiteral("de %1 a %2 píxeles por lado y %3 megapíxeles como máximo")
        .arg(CertificateRenderer::smallestTemplateSide)
        .arg(CertificateRenderer::largestTemplateSide)
        .arg(CertificateRenderer::largestTemplatePixels / 1000000);
}

// Explains why an image was not accepted as a template. A status with no branch of its own gets
// the last sentence, so this must be called only for an image that was in fact refused.
QString ReportText::templateRefusal(const TemplateImage &refused)
{
    if (refused.status() == TemplateImage::Status::WrongSize) {
        // Each arg() fills the lowest marker left. The size rule goes in first and brings only
        // digits and words, so width and height still reach %2 and %3.
        return QStringLiteral("La imagen seleccionada no tiene el tamaño "
                              "correcto.\nDebe medir %1.\nLa imagen seleccionada mide "
                              "%2 x %3 píxeles.")
            .arg(sizeRule())
            .arg(refused.size().width())
            .arg(refused.size().height());
    }
    if (refused.status() == TemplateImage::Status::Damaged)
        return QStringLiteral("La imagen está incompleta o dañada");
    if (refused.status() == TemplateImage::Status::Missing)
        return QStringLiteral("No se encuentra la plantilla %1: se movió, se renombró o se "
                              "borró después de elegirla.")
            .arg(QDir::toNativeSeparators(refused.path()));
    return QStringLiteral("El archivo seleccionado no es una imagen válida.");
}

// Returns a lower-case phrase without a full stop, which PageText::workbookNotOpened() completes.
// `sheet` matters only for NoSuchSheet. Errors that are not about a workbook give a null string,
// so the caller needs another message for those.
QString ReportText::workbookProblem(ListFile::Error error, const QString &sheet)
{
    switch (error) {
    case ListFile::Error::WorkbookDamaged:
        return QStringLiteral("el libro está dañado o no es un libro de cálculo que se pueda leer");
    case ListFile::Error::WorkbookProtected:
        return QStringLiteral("el libro está protegido con contraseña: ábralo en su programa, "
                              "quite la contraseña y guárdelo de nuevo");
    case ListFile::Error::WorkbookOld:
        return QStringLiteral("es un libro .xls antiguo: guárdelo como .xlsx o como CSV");
    case ListFile::Error::WorkbookTooLarge:
        return QStringLiteral("el libro es más grande de lo que puede ser una lista");
    case ListFile::Error::NoSuchSheet:
        return QStringLiteral("el libro no tiene la hoja «%1»").arg(sheet);
    default:
        return QString();
    }
}

// Converts an index from 0 into spreadsheet letters: 0 is A, 25 is Z, 26 is AA. An index of -1,
// which stands for no column elsewhere, gives an empty text.
QString ReportText::spreadsheetColumn(int column)
{
    QString letters;
    // There is no letter for zero, so 1 is subtracted before each division. Index 27 starts with n
    // = 28: 27 % 26 = 1 gives B, then n = 27 / 26 = 1 gives A, which is put in front: "AB". Index
    // 25 gives Z and stops, since 25 / 26 is 0.
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

namespace {

// Keeps one very long cell from filling the message. A name of exactly 80 characters is left
// whole; one of 81 loses its last character and gains the ellipsis.
QString shortName(const QString &name)
{
    return name.size() > maxShownName ? name.left(maxShownName) + QChar(0x2026) : name;
}

// "columna F (Completo)", "columnas C + B (Nombre, Apellidos)".
QString columnsText(const RecipientList::Roster &roster, const QList<int> &columns)
{
    // Letters keep the order of `columns`, which need not be that of the sheet, since a name can
    // be put together from C and then B.
    QStringList letters;
    for (const int column : columns)
        letters << ReportText::spreadsheetColumn(column);
    QString text =
        (columns.size() == 1 ? QStringLiteral("columna ") : QStringLiteral("columnas ")) +
        letters.join(QStringLiteral(" + "));
    QStringList labels;
    // Blank labels are skipped, so there can be fewer labels than letters, and with none left the
    // brackets are dropped too. Each label is cut to 40 characters to keep the line short.
    for (const QString &label : roster.labels(columns)) {
        if (!label.isEmpty())
            labels << label.left(40);
    }
    if (!labels.isEmpty())
        text += QStringLiteral(" (%1)").arg(labels.join(QStringLiteral(", ")));
    return text;
}

// Table lines as a person counts them: "3, 7 y 9".
QString lineList(const QList<qsizetype> &lines, qsizetype total)
{
    // `lines` holds indexes from 0, and 1 is added to each for display. `total` is how many lines
    // there really are, which can be more than the ones listed.
    QStringList numbers;
    for (const qsizetype line : lines)
        numbers << QLocale().toString(line + 1);
    QString text;
    // The "y" before the last number says that the list is complete, so it is used only then.
    // Indexes 2, 6, 8 with total 3 give "3, 7 y 9"; with total 5 they give "3, 7, 9…".
    if (numbers.size() > 1 && total == numbers.size()) {
        const QString last = numbers.takeLast();
        text = numbers.join(QStringLiteral(", ")) + QStringLiteral(" y ") + last;
    } else {
        text = numbers.join(QStringLiteral(", "));
    }
    if (total > lines.size())
        text += QStringLiteral("…");
    return text;
}

} // namespace

// Describes a loaded list in blocks: what will be generated and omitted, limits that were applied,
// the columns and bounds of the table, and notes on particular rows. Counts of zero add nothing,
// so a plain list gets a short text. `hiddenColumns` is how many columns at the right the page
// does not show.
QString ReportText::listSummary(const RecipientList::Table &table,
                                const RecipientList::Roster &roster, qsizetype hiddenColumns)
{
    const RecipientList::Summary &summary = roster.summary();
    const RecipientList::NameRule &rule = roster.nameRule();
    QString text = count(summary.certificates, "certificado", "certificados");
    QStringList omitted;
    if (summary.blankNames > 0)
        omitted << count(summary.blankNames, "línea sin nombre", "líneas sin nombre");
    if (summary.shortLines > 0) {
        // The wording follows the rule that found the lines short: six fields required, one known
        // name column, or several possible columns. Only the second can name a single column,
        // shown from 1, so index 5 reads "columna 6". The marker is still in the text count()
        // returns and is filled afterwards.
        if (rule.sixFields)
            omitted << count(summary.shortLines, "línea con menos de 6 columnas",
                             "líneas con menos de 6 columnas");
        else if (rule.columns.size() == 1 && rule.fallback.isEmpty())
            omitted << count(summary.shortLines, "línea sin la columna %1",
                             "líneas sin la columna %1")
                           .arg(rule.columns.first() + 1);
        else
            omitted << count(summary.shortLines, "línea sin las columnas del nombre",
                             "líneas sin las columnas del nombre");
    }
    if (summary.emptyLines > 0)
        omitted << count(summary.emptyLines, "línea vacía", "líneas vacías");
    if (summary.leftOut > 0)
        omitted << count(summary.leftOut, "fila omitida", "filas omitidas");
    if (summary.repeats > 0)
        omitted << count(summary.repeats, "fila repetida", "filas repetidas");
    if (!omitted.isEmpty()) {
        const QString last = omitted.takeLast();
        // The verb agrees with the number of lines, not of kinds: three empty lines are one entry
        // but need the plural. The sum must cover the same five counts that fill `omitted`; a new
        // kind has to be added in both places.
        const bool one = summary.blankNames + summary.shortLines + summary.emptyLines +
                             summary.leftOut + summary.repeats ==
                         1;
        // `last` has already been taken out, so the rest is joined by commas and it follows after
        // "y". Three kinds read "a, b y c"; a single kind stands alone.
        text += (one ? QStringLiteral("; se omitirá ") : QStringLiteral("; se omitirán ")) +
                (omitted.isEmpty() ? last : omitted.join(QStringLiteral(", ")) + " y " + last);
    }
    text += u'.';
    // A list with data lines but no certificate gets neither sentence, because the omitted counts
    // before already explain it.
    if (summary.certificates > 0)
        text += QStringLiteral(" Primer nombre: «%1».").arg(shortName(summary.firstName));
    else if (roster.dataLineCount() == 0)
        text += QStringLiteral(" La lista no tiene líneas después de los títulos.");

    // The hidden columns are the last ones, so the difference is how many can be chosen: a widest
    // line of 70 with 20 hidden gives "las primeras 50".
    if (hiddenColumns > 0) {
        text += QStringLiteral("\nLa lista tiene %1 columnas; se muestran y pueden elegirse "
                               "las primeras %2.")
                    .arg(QLocale().toString(table.widestLine()))
                    .arg(table.widestLine() - hiddenColumns);
    }
    // The number from firstCutLine() is shown as it comes, whereas headerLine() and tableEnd()
    // further down are indexes from 0 and get 1 added.
    if (table.cutFields() > 0) {
        text += table.cutFields() == 1
                    ? QStringLiteral("\nUn campo de la línea %1 pasaba de 1 MB: se cortó en 1 MB.")
                          .arg(table.firstCutLine())
                    : QStringLiteral("\n%1 campos pasaban de 1 MB (el primero, en la línea %2): "
                                     "se cortaron en 1 MB.")
                          .arg(table.cutFields())
                          .arg(table.firstCutLine());
    }
    if (table.lineCount() == 0)
        return text;

    // Which columns, and where the table starts.
    QString columns = QStringLiteral("\nNombre: ") + columnsText(roster, rule.columns);
    // The fallback columns are read when the main ones are blank, hence "si está vacía"; they are
    // named only if the rule has some.
    if (!rule.fallback.isEmpty())
        columns += QStringLiteral("; si está vacía, ") + columnsText(roster, rule.fallback);
    columns += u'.';
    // A negative index means that no address column is in use. That is said openly in the other
    // branch, because a user who plans to send mail needs to know it.
    if (roster.emailColumn() >= 0) {
        columns += QStringLiteral(" Correo: ") + columnsText(roster, {roster.emailColumn()});
        // The total and the lines kept for display are separate values; lineList() compares them
        // and adds an ellipsis when some lines are not listed.
        if (summary.invalidAddresses > 0)
            columns += QStringLiteral("; ") +
                       count(summary.invalidAddresses, "línea sin un correo válido",
                             "líneas sin un correo válido") +
                       QStringLiteral(" (%1)").arg(
                           lineList(summary.invalidAddressLines, summary.invalidAddresses));
        // These addresses are counted apart from the invalid ones: accents before the @ are
        // accepted by some mail servers and refused by others, so this is a warning and not an
        // omission.
        if (summary.mayFailAddresses > 0)
            columns += QStringLiteral("; ") +
                       count(summary.mayFailAddresses, "correo con acentos antes de la @",
                             "correos con acentos antes de la @") +
                       QStringLiteral(": puede fallar, según el servidor (%1)")
                           .arg(lineList(summary.mayFailAddressLines, summary.mayFailAddresses));
        columns += u'.';
    } else {
        columns += QStringLiteral(" Correo: ninguna columna.");
    }
    if (roster.headerLine() > 0)
        columns += QStringLiteral(" La tabla empieza en la línea %1; las de arriba no se leen.")
                       .arg(roster.headerLine() + 1);
    else if (roster.headerLine() < 0)
        columns += QStringLiteral(" Sin encabezado: la línea 1 también es una persona.");
    // The end is mentioned only when some lines lie below it, so a table that runs to the end of
    // the file adds nothing.
    if (summary.afterTable > 0)
        columns += QStringLiteral(" La tabla termina en la línea %1; las de abajo no se leen.")
                       .arg(roster.tableEnd() + 1);
    text += columns;

    // Repeats, rows left out, names to check.
    QStringList notes;
    // What counts as a repeat depends on the list: with an address column, the same name and
    // address; without one, rows equal in every column. The bracket tells the user which test was
    // applied.
    if (summary.repeats > 0)
        notes << QStringLiteral("%1 (%2): líneas %3; «Incluir repetidos» les da certificado.")
                     .arg(count(summary.repeats, "repetida unida a la anterior",
                                "repetidas unidas a la anterior"),
                          roster.emailColumn() >= 0 ? QStringLiteral("mismo nombre y correo")
                                                    : QStringLiteral("iguales en todo"),
                          lineList(summary.firstRepeats, summary.repeats));
    if (summary.leftOut > 0) {
        QStringList named;
        // The summary keeps only the first of these lines, and the rest become a number: with 12
        // left out and 5 kept, the note ends in "y 7 más". A row without a name is told by its
        // line alone.
        for (const qsizetype line : summary.firstLeftOut) {
            const QString name = roster.entry(line).name;
            named << (name.isEmpty()
                          ? QStringLiteral("línea %1").arg(line + 1)
                          : QStringLiteral("%1 (línea %2)").arg(shortName(name)).arg(line + 1));
        }
        notes << QStringLiteral("Omitidas: %1%2.")
                     .arg(named.join(QStringLiteral(", ")),
                          summary.leftOut > named.size()
                              ? QStringLiteral(" y %1 más").arg(summary.leftOut - named.size())
                              : QString());
    }
    if (!summary.sameNames.isEmpty())
        notes << QStringLiteral("Mismo nombre en %1 certificados, revíselos: %2.")
                     .arg(summary.sameNameLines)
                     .arg(shortNameList(summary.sameNames));
    if (summary.tidiedNames > 0)
        notes << count(summary.tidiedNames, "nombre con espacios de más, corregido",
                       "nombres con espacios de más, corregidos") +
                     u'.';
    const qsizetype cased = summary.lowerCaseNames + summary.upperCaseNames;
    // Once capitals have been corrected, the note reports that and does not offer the correction
    // again. Otherwise it counts the names that are all in lower or upper case and points to the
    // option.
    if (summary.capitalsFixed > 0) {
        notes << QStringLiteral("Mayúsculas corregidas en %1.")
                     .arg(count(summary.capitalsFixed, "nombre", "nombres"));
    } else if (cased > 0) {
        const qsizetype lower = summary.lowerCaseNames;
        const qsizetype upper = summary.upperCaseNames;
        QString kinds;
        // With both kinds the noun is said once: 2 and 3 give "2 nombres en minúsculas y 3 en
        // mayúsculas". Testing this case first leaves a single kind for each of the other two
        // branches.
        if (lower > 0 && upper > 0)
            kinds = count(lower, "nombre en minúsculas", "nombres en minúsculas") +
                    QStringLiteral(" y %1 en mayúsculas").arg(upper);
        else if (lower > 0)
            kinds = count(lower, "nombre en minúsculas", "nombres en minúsculas");
        else
            kinds = count(upper, "nombre en mayúsculas", "nombres en mayúsculas");
        notes << kinds + (cased == 1 ? QStringLiteral(": «Corregir mayúsculas» lo escribe con "
                                                      "mayúscula inicial.")
                                     : QStringLiteral(": «Corregir mayúsculas» los escribe con "
                                                      "mayúscula inicial."));
    }
    // The notes share one new line, separated by spaces, so each must end in its own full stop.
    if (!notes.isEmpty())
        text += u'\n' + notes.join(u' ');
    return text;
}

// Shows the first names as they will be printed. The ellipsis appears when there are more
// certificates than names kept in the summary; with no names the result is null and the page has
// nothing to show.
QString ReportText::namePreview(const RecipientList::Summary &summary)
{
    if (summary.firstNames.isEmpty())
        return QString();
    QStringList names;
    for (const QString &name : summary.firstNames)
        names << QStringLiteral("«%1»").arg(shortName(name));
    return QStringLiteral("Se imprimirá: ") + names.join(QStringLiteral(", ")) +
           (summary.certificates > summary.firstNames.size() ? QStringLiteral("…") : QString());
}

// Lists the names worth a second look, each with its line counted from 1. `reviewLines` may hold
// fewer entries than `toReview`, and the difference is told at the end: 9 to review with 4 listed
// adds "y 5 más".
QString ReportText::reviewNames(const RecipientList::Roster &roster)
{
    const RecipientList::Summary &summary = roster.summary();
    if (summary.toReview == 0)
        return QString();
    QStringList named;
    for (const qsizetype line : summary.reviewLines)
        named << QStringLiteral("«%1» (línea %2)")
                     .arg(shortName(roster.name(line).toString()))
                     .arg(line + 1);
    return QStringLiteral("Revisar: %1%2.")
        .arg(named.join(QStringLiteral(", ")),
             summary.toReview > named.size()
                 ? QStringLiteral(" y %1 más").arg(summary.toReview - named.size())
                 : QString());
}

// Joins the counts as "reason: number" in the order of the enumerators, since QMap is sorted by
// key. `systemErrors` holds the system's own words for some of the SystemError failures and is
// used only for that reason.
QString ReportText::countsByReason(const QMap<CertificateResult::Reason, int> &counts,
                                   const QMap<QString, int> &systemErrors)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QString text = reason(it.key());
        int unexplained = it.value();
        if (it.key() == CertificateResult::Reason::SystemError) {
            // Splits the system errors by cause. With 5 failures, 3 of them under the same words,
            // one part shows those words with 3, and the part added after the loop shows the 2
            // that remain without explanation.
            for (auto words = systemErrors.cbegin(); words != systemErrors.cend(); ++words) {
                parts << QStringLiteral("%1 (%2): %3").arg(text, words.key()).arg(words.value());
                unexplained -= words.value();
            }
            // When the words account for every failure there is nothing left, and going on would
            // add a part with a count of 0.
            if (unexplained <= 0)
                continue;
        }
        parts << QStringLiteral("%1: %2").arg(text).arg(unexplained);
    }
    return parts.join(QStringLiteral(", "));
}

// Keeps a message short whatever the size of the list: up to four names are shown whole, and six
// give four names and "y 2 más". The names are not cut here, only their number.
QString ReportText::shortNameList(const QStringList &names)
{
    constexpr int shown = 4;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" y %1 más").arg(names.size() - shown);
    return text;
}

// The line with written and total is there even when nothing was written. Skipped and failed lines
// appear only when there are some, and a cancellation comes first because it explains a low count.
// Only failures pass on the system's words, as a skipped line has none.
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
                     .arg(countsByReason(report.skipped, {}));
    if (report.failedCount() > 0)
        lines << QStringLiteral("Certificados que no se pudieron guardar: %1 (%2).")
                     .arg(report.failedCount())
                     .arg(countsByReason(report.failed, report.systemErrors));
    return lines;
}

// The row is shown as it is stored, with no 1 added, unlike the indexes that lineList() receives.
QString ReportText::atRow(const QString &name, int row)
{
    return name.isEmpty() ? QStringLiteral("línea %1").arg(row)
                          : QStringLiteral("%1 (línea %2)").arg(name).arg(row);
}

// Rebuilds a report from a stored record so that batchLines() gives the same sentences as right
// after generating. The names of the rows, which a report's counts do not hold, are collected on
// the way and follow as separate lines.
QStringList ReportText::recordLines(const BatchRecord &record)
{
    CertificateReport report;
    report.outcome =
        record.cancelled ? CertificateReport::Outcome::Cancelled : CertificateReport::Outcome::Done;
    report.written = int(record.certificates.size());
    // The total never falls below what the record accounts for. Planned 10 with 8 written and 1
    // failed stays 10, as after a cancellation; a planned value of 0 would give 9.
    report.total = qMax(record.planned, int(record.certificates.size() + record.failed.size()));
    QStringList leftOut, repeats, failed;
    for (const BatchRecord::Line &line : record.skipped) {
        // The record stores the reason as words, and this turns them back into the enumerator.
        // Whoever changes those words must keep the old ones readable, or earlier records would be
        // counted under another reason.
        const CertificateResult::Reason why = CertificateResult::reasonOfWords(line.reason);
        ++report.skipped[why];
        // A row left out without a name is marked "(sin nombre)" before its line, while a repeat
        // or a failure without one shows just the line.
        if (why == CertificateResult::Reason::LeftOut)
            leftOut << atRow(line.name.isEmpty() ? QStringLiteral("(sin nombre)") : line.name,
                             line.row);
        else if (why == CertificateResult::Reason::Repeat)
            repeats << atRow(line.name, line.row);
    }
    for (const BatchRecord::Line &line : record.failed) {
        const CertificateResult::Reason why = CertificateResult::reasonOfWords(line.reason);
        ++report.failed[why];
        // Failures without detail are not entered here, so countsByReason() shows them as the
        // remainder without an explanation.
        if (why == CertificateResult::Reason::SystemError && !line.detail.isEmpty())
            ++report.systemErrors[line.detail];
        failed << atRow(line.name, line.row);
    }
    QStringList lines = batchLines(report);
    if (!leftOut.isEmpty())
        lines << QStringLiteral("Filas omitidas: %1.").arg(shortNameList(leftOut));
    if (!repeats.isEmpty())
        lines << QStringLiteral("Repetidas unidas a la anterior: %1.").arg(shortNameList(repeats));
    if (!failed.isEmpty())
        lines << QStringLiteral("Sin guardar: %1.").arg(shortNameList(failed));
    return lines;
}

// Puts the reason under a fixed heading and the path. `detail` carries the system's message, the
// parser's or the newer version number, according to the kind; only BadValue uses `key`. For None
// the reason stays empty, so call this after a read that failed.
QString ReportText::recordRefusal(const QString &path, const BatchRecord::ReadError &error)
{
    QString why;
    switch (error.kind) {
    case BatchRecord::ReadError::Kind::None:
        break;
    case BatchRecord::ReadError::Kind::Missing:
        why = QStringLiteral("No hay un registro de lote (%1) en esa carpeta.")
                  .arg(QLatin1String(BatchRecord::fileName));
        break;
    case BatchRecord::ReadError::Kind::Unreadable:
        why = QStringLiteral("No se pudo leer: %1").arg(error.detail);
        break;
    case BatchRecord::ReadError::Kind::NotJson:
        why = QStringLiteral("El registro está incompleto o dañado (%1).").arg(error.detail);
        break;
    case BatchRecord::ReadError::Kind::NewerVersion:
        why = QStringLiteral("El registro es de una versión más nueva del programa (versión %1): "
                             "actualice BREVANTO para abrirlo.")
                  .arg(error.detail);
        break;
    case BatchRecord::ReadError::Kind::BadValue:
        why = QStringLiteral("El registro tiene un valor no válido en «%1».").arg(error.key);
        break;
    }
    return QStringLiteral("No se pudo abrir el lote:\n%1\n%2")
        .arg(QDir::toNativeSeparators(path), why);
}

// Says first that the certificates exist, so the user does not generate them again, and then what
// is lost: without the record the batch cannot be opened later.
QString ReportText::recordNotWritten(const QString &path, const QString &error)
{
    return QStringLiteral("Los certificados están escritos, pero no se pudo guardar el registro "
                          "del lote en:\n%1\n%2\nSin él, el lote no se podrá abrir más tarde.")
        .arg(QDir::toNativeSeparators(path), error);
}

// Tells why certificates cannot be written again from their template and list. A null string means
// both are ready, so the caller can use the result as a test. Missing, changed and unusable are
// kept apart because the user has to do something different for each.
QString ReportText::sourcesProblem(const BatchRecord &record, CertificateBatch::Sources sources)
{
    const QString templ = QDir::toNativeSeparators(record.templateInfo.path);
    const QString list = QDir::toNativeSeparators(record.list.path);
    switch (sources) {
    case CertificateBatch::Sources::Ready:
        return QString();
    case CertificateBatch::Sources::TemplateMissing:
        return QStringLiteral("No se pueden escribir de nuevo: falta la plantilla %1.").arg(templ);
    case CertificateBatch::Sources::TemplateChanged:
        return QStringLiteral("No se pueden escribir de nuevo: la plantilla %1 cambió desde el "
                              "lote.")
            .arg(templ);
    case CertificateBatch::Sources::TemplateUnusable:
        return QStringLiteral("No se pueden escribir de nuevo: la plantilla %1 ya no se puede "
                              "leer.")
            .arg(templ);
    case CertificateBatch::Sources::ListMissing:
        return QStringLiteral("No se pueden escribir de nuevo: falta la lista %1.").arg(list);
    case CertificateBatch::Sources::ListChanged:
        return QStringLiteral(
                   "No se pueden escribir de nuevo: la lista %1 cambió después del lote.")
            .arg(list);
    case CertificateBatch::Sources::ListUnusable:
        return QStringLiteral("No se pueden escribir de nuevo: la lista %1 ya no se puede leer.")
            .arg(list);
    }
    return QString();
}

// `files` are the existing files that would be overwritten, and at least one is expected. The verb
// agrees with their number: one file asks "¿Reemplazarlo, o guardar…?", several ask
// "¿Reemplazarlos…?". At most four are named, while the count covers all.
QString ReportText::replaceQuestion(const QStringList &files)
{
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

// Lists what an export could not write: first the single copies, then the combined PDF, then the
// archive. An empty result means that everything asked for was written. exportExtraLines() tells
// the other half.
QStringList ReportText::exportFailureLines(const QList<CertificateResult> &failedCopies,
                                           const CertificateExporter::Options &options,
                                           const CertificateExporter::Extras &extras)
{
    constexpr qsizetype shown = 10;
    // The detail is added in brackets only when it says something new; if the reason already
    // contains those words, they would be read twice.
    auto line = [](const QString &file, const QString &why, const QString &detail) {
        return detail.isEmpty() || why.contains(detail)
                   ? QStringLiteral("%1: %2").arg(file, why)
                   : QStringLiteral("%1: %2 (%3)").arg(file, why, detail);
    };
    QStringList lines;
    // At most ten copies get a line, and the rest are counted below: 13 failures give ten lines
    // and "… y 3 más". `shown` is a qsizetype because qMin needs both arguments of the same type.
    for (qsizetype i = 0; i < qMin(shown, failedCopies.size()); ++i) {
        const CertificateResult &failed = failedCopies.at(i);
        // Prefers the name of the result and falls back on its file name. Any folder in front is
        // removed, so "lote/ana.jpg" is shown as "ana.jpg".
        const QString file =
            QFileInfo(failed.name.isEmpty() ? failed.fileName : failed.name).fileName();
        lines << line(file, reason(failed.reason), failed.detail);
    }
    if (failedCopies.size() > shown)
        lines << QStringLiteral("… y %1 más").arg(failedCopies.size() - shown);
    // The combined PDF is an addition to the PDF export, so it counts as a failure only when both
    // options were on. Without this test, an export that never asked for it would report it as
    // missing.
    if (options.pdf && options.combinedPdf && !extras.combinedPdfWritten) {
        // The writer's own sentence, as it tells what went wrong.
        if (extras.combinedPdfReason == CertificateResult::Reason::PdfFailed)
            lines << QStringLiteral("%1: %2").arg(
                CertificateExporter::combinedPdfName,
                pdfError(extras.combinedPdfError, extras.combinedPdfDetail));
        else
            lines << line(CertificateExporter::combinedPdfName, reason(extras.combinedPdfReason),
                          extras.combinedPdfDetail);
    }
    // An archive that was not requested is not a failure either, hence the test of the option
    // before the result.
    if (options.zip && !extras.archiveWritten)
        lines << line(CertificateExporter::archiveName, reason(extras.archiveReason),
                      extras.archiveDetail);
    return lines;
}

QStringList ReportText::exportExtraLines(bool pdf, bool zip,
                                         const CertificateExporter::Extras &extras, int written)
{
    QStringList lines;
    // What could not be written is told by exportFailureLines().
    if (pdf) {
        // `written` is the number of single PDF files. The combined file is named next to it only
        // if it exists, so one that failed is not announced here.
        lines << (extras.combinedPdfWritten ? QStringLiteral("PDF: %1 certificados y %2")
                                                  .arg(written)
                                                  .arg(CertificateExporter::combinedPdfName)
                                            : QStringLiteral("PDF: %1 certificados").arg(written));
    }
    if (zip && extras.archiveWritten) {
        // The size is rounded to whole units, and the traditional format counts in steps of 1024
        // under the familiar names: 5,242,880 bytes read "5 MB". Number style and unit follow the
        // default locale.
        lines << QStringLiteral("ZIP: %1 (%2)")
                     .arg(CertificateExporter::archiveName,
                          QLocale().formattedDataSize(extras.archiveSize, 0,
                                                      QLocale::DataSizeTraditionalFormat));
    }
    return lines;
}
