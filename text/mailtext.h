#ifndef MAILTEXT_H
#define MAILTEXT_H

#include "certificateresult.h"
#include "certificatesender.h"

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

// "Conectando con smtp.ejemplo.org:587..." and, after a second, the seconds
// waited.
QString connecting(const QString &host, int port, qint64 seconds);
// Why the connection with HOST:PORT could not be made and what to check,
// the mail library's words as the detail; empty for a reason that is not
// the connection's.
QString connectionFailed(CertificateResult::Reason reason, const QString &host, int port,
                         const QString &detail, int connectSeconds = 15);
// "Límite diario alcanzado: quedan 3; se puede continuar a partir de 14:05".
QString dailyLimit(int remaining, const QDateTime &resumeAt);
// Why the send stopped, naming the server where the connection is to blame.
QString stopped(const CertificateSender::Stop &stop, const SmtpSettings &server);
// The progress bar's line: "8 de 8 correos: 7 enviados, 1 fallidos".
QString progressLine(int done, int total, int sent, int failed);
// Page 2 and the send box: addresses with accents before the @.
QString mayFail(int count);

} // namespace MailText

#endif // MAILTEXT_H
