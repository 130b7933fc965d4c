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
QString testSent(const QString &to);
// The first result of a test that was not sent; null when there is none.
QString testNotSent(const CertificateResult *result);
// The report of a whole send: the counts, the stop, a cancel, then the rows
// not sent (the first twenty and how many more).
QStringList report(const QList<CertificateResult> &results, const QString &stopLine,
                   bool cancelled);

} // namespace MailText

#endif // MAILTEXT_H
