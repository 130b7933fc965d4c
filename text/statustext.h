#ifndef STATUSTEXT_H
#define STATUSTEXT_H

#include <QString>

// The status bar's messages start with the product's name and version; the
// pages have always written it three ways, and each way is kept here once.
namespace StatusText {

// "ORVI LIVE V1.0.2025 - " + message: the template and the list.
QString selected(const QString &message);
// "ORVI LIVE V.1.0.2025 - " + message: what page 3 found on the template.
QString found(const QString &message);
// "ORVI LIVE - " + message: the export.
QString exported(const QString &message);

} // namespace StatusText

#endif // STATUSTEXT_H
