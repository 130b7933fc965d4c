#ifndef MAILTEXT_H
#define MAILTEXT_H

#include "certificateresult.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the send box says, and the message every send starts from.
namespace MailText {

// The subject and body a send uses until the user writes others.
QString defaultSubject();
QString defaultBody();

// Where the attachments come from: the certificates' folder, or the folders
// of the exports that wrote the PDF (none: how to make them).
QString jpegFolder(const QStringList &folders);
QString pdfFolders(const QStringList &folders);
// Why nobody can be sent to: no export wrote the PDF, or nobody has both a
// valid address and the file in the folders.
QString nobody(bool pdf, const QStringList &folders);
// "{nombre} es el nombre impreso en el certificado; también: {Curso}."
QString placeholders(const QStringList &labels);
QString count(int certificates, int valid);

QString keyringNotRead(const QString &error);
QString keyringNotWritten(const QString &error);

// What is missing before a send can start.
enum class Problem { NoHost, PlainTextElsewhere, BadSender, NoPassword, NoAuthorityFile };
QString problem(Problem problem, const QString &authorityFile = QString());

QString sending(bool test, const QString &from);
// Why the send stopped, with the server's own words; empty for no stop.
QString stopped(CertificateResult::Reason reason, const QString &detail);
// What to check after a stop that the settings caused; empty for others.
QString stopHint(CertificateResult::Reason reason);
QString testSent(const QString &to);
// The first result of a test that was not sent; null when there is none.
QString testNotSent(const CertificateResult *result);
// "3 enviados, 1 omitidos, 0 fallidos de 5", as the messages go.
QString progress(int sent, int skipped, int failed, int total);
// The report of a whole send: the counts, the stop, a cancel, the rows never
// tried, then the rows not sent (the first twenty and how many more).
QStringList report(const QList<CertificateResult> &results, const QString &stopLine, bool cancelled,
                   int notTried = 0);
// Envios.csv has a line it cannot read: what that means, and "Reparar".
QString journalDamaged(const QString &problem);
// Envios.csv cannot be used at all (a folder, unreadable).
QString journalUnusable(const QString &problem);
QString journalRepaired(int dropped);
QString journalNotRepaired(const QString &why);

} // namespace MailText

#endif // MAILTEXT_H
