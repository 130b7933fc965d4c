#ifndef REPORTTEXT_H
#define REPORTTEXT_H

#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificateresult.h"
#include "listfile.h"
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

// What a template may measure: "de 600 a 12000 píxeles por lado y ...".
QString sizeRule();
// Why page 1 refuses a template.
QString templateRefusal(const TemplateImage &refused);
// "A", "B", ... "Z", "AA": a column as a spreadsheet names it.
QString spreadsheetColumn(int column);
// Why a workbook (.xlsx, .ods) was not read, lower case, without a full stop;
// empty for errors that are not a workbook's.
QString workbookProblem(ListFile::Error error, const QString &sheet = QString());
// The lines under the table on page 2: what the list gives, which columns
// print, where the table starts, repeats, rows left out, mends.
QString listSummary(const RecipientList::Table &table, const RecipientList::Roster &roster,
                    qsizetype hiddenColumns);
// The first names the list gives, under the name column choice.
QString namePreview(const RecipientList::Summary &summary);
// "Revisar: «iPhone de Itzel» (línea 14), ...": names that may not be a
// person's as printed; empty when there are none.
QString reviewNames(const RecipientList::Roster &roster);
// The page-4 report of a batch, and of the error box when nothing was written.
QStringList batchLines(const CertificateReport &report);
// The page-4 report of a batch as its record tells it: how many were
// written, the lines without one and why, rows left out and repeats, and the
// certificates that could not be saved, each named with its row.
QStringList recordLines(const BatchRecord &record);
// "Ana Ruiz (línea 7)": a person as every screen names them, by the row
// page 2's table shows.
QString atRow(const QString &name, int row);
// Why a Lote.json could not be opened.
QString recordRefusal(const QString &path, const BatchRecord::ReadError &error);
QString recordNotWritten(const QString &path, const QString &error);
// Why the certificates of a record cannot be drawn again.
QString sourcesProblem(const BatchRecord &record, CertificateBatch::Sources sources);
// "disco lleno: 3, la carpeta no permite escribir: 1"
QString countsByReason(const QMap<CertificateResult::Reason, int> &counts,
                       const QMap<QString, int> &systemErrors);
// A few names, then how many more.
QString shortNameList(const QStringList &names);
// The question before a batch writes over certificates already in its folder.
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
