#ifndef REPORTTEXT_H
#define REPORTTEXT_H

#include "certificateresult.h"
#include "pdfwriter.h"
#include "zipwriter.h"

#include <QString>

// The Spanish words the window shows for what the engine reports in types.
namespace ReportText {

// "disco lleno", "líneas sin nombre", ...; empty for None.
QString reason(CertificateResult::Reason reason);
// A whole sentence from a writer's error() and errorString().
QString pdfError(PdfWriter::Error error, const QString &detail);
QString zipError(ZipWriter::Error error, const QString &detail);

} // namespace ReportText

#endif // REPORTTEXT_H
