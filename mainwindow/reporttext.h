#ifndef REPORTTEXT_H
#define REPORTTEXT_H

#include "certificateexporter.h"
#include "certificateresult.h"
#include "pdfwriter.h"
#include "recipientlist.h"
#include "templateimage.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The Spanish words the window shows for what the engine reports in types.
namespace ReportText {

// "disco lleno", "líneas sin nombre", ...; empty for None.
QString reason(CertificateResult::Reason reason);
// A whole sentence from the PDF writer's error() and errorString().
QString pdfError(PdfWriter::Error error, const QString &detail);

// Why page 1 refuses a template.
QString templateRefusal(const TemplateImage &refused);
// "A", "B", ... "Z", "AA": a column as a spreadsheet names it.
QString spreadsheetColumn(int column);
// The lines under the table on page 2: what the list gives, which columns
// print, where the table starts, repeats, rows left out, mends.
QString listSummary(const RecipientList::Table &table, const RecipientList::Roster &roster,
                    qsizetype hiddenColumns);
// The first names the list gives, under the name column choice.
QString namePreview(const RecipientList::Summary &summary);
// The page-4 report of a batch, and of the error box when nothing was written.
QStringList batchLines(const CertificateReport &report);
// Who the list choices left out of a batch, and the repeats joined.
QStringList leftOutLines(const QStringList &leftOut, const QStringList &repeats);
// "disco lleno: 3, la carpeta no permite escribir: 1"
QString countsByReason(const QMap<CertificateResult::Reason, int> &counts,
                       const QMap<QString, int> &systemErrors);
// A few names, then how many more.
QString shortNameList(const QStringList &names);
// The question before a batch writes over certificates this run did not write.
QString replaceQuestion(const QStringList &files);
QString folderNotCreated(const QString &inFolder);
// One line per file the export could not write, each with its own reason and
// the system's words for it: the copies (a few, then how many more), then
// Certificados.pdf and Certificados.zip. Empty when everything was written.
QStringList exportFailureLines(const QList<CertificateResult> &failedCopies,
                               const CertificateExporter::Options &options,
                               const CertificateExporter::Extras &extras);
// One line per file the export made beyond the JPEG copies.
QStringList exportExtraLines(bool pdf, bool zip, const CertificateExporter::Extras &extras,
                             int written);

} // namespace ReportText

#endif // REPORTTEXT_H
