#ifndef CLITEXT_H
#define CLITEXT_H

#include "batchrecord.h"
#include "certificateresult.h"
#include "certificatesender.h"
#include "listfile.h"

#include <QSize>
#include <QString>
#include <QStringList>

// What brevanto-cli says on its error stream: lower case, no final stop, each
// line after "brevanto-cli: ".
namespace CliText {

// A file the run cannot use.
QString templateMissing(const QString &path);
QString templateNotImage(const QString &path);
QString templateDamaged(const QString &path);
QString templateWrongSize(QSize size);
QString designUnreadable(const QString &path, const QString &detail);
QString designNotJson(const QString &path, const QString &detail);
QString designBadValue(const QString &path, const QString &key);
// A design with qr or code fields, and what signing it needs.
QString signedDesignWithoutKey(const QString &path);
QString noInstitution();
QString signingOptionWithoutKey();
QString qrBoxTooSmall(const QString &path, int field, int dpi, double millimetres);
QString signedFieldTooLong();
QString listUnreadable(const QString &path);
// Why ListFile::read() refused the list at `path`.
QString listRefused(const QString &path, ListFile::Error error, qsizetype quoteLine,
                    const QString &sheet = QString());
QString listWithoutRows(const QString &path);
QString listGivesNothing(const QString &path);
QString listLacksColumn(const QString &path, const QString &label);
QString listLacksAddresses();
QString linesPastEnd(int lines);
// An I/N part with no line: more parts than the list has lines.
QString shardEmpty(int shard, int shardCount, int lines);
QString zipNotInFolder(const QString &path);
QString notAFolder(const QString &flag, const QString &path);
QString folderNotMade(const QString &path);

// A batch record that cannot be sent from.
QString recordRefusal(const QString &where, const BatchRecord::ReadError &error);
QString recordWithoutCertificates(const QString &where);
QString recordWithoutAddresses(const QString &where);
QString certificatesNotInFolder(qsizetype count, const QString &folder);
// `folders`: where the batch's exports wrote PDF; none, how to make them.
QString pdfsNotInFolders(const QString &where, const QStringList &folders);

// "no se pudo escribir FILE: REASON (DETAIL)"; the row first when there is one.
QString notWritten(const QString &file, CertificateResult::Reason reason,
                   const QString &detail = QString(), int row = -1);
QString notWritten(const QString &file, const QString &why);
QString notSent(const CertificateResult &result);
QString sendStopped(CertificateResult::Reason reason, const QString &detail);

// "3 enviados, 1 omitidos, 0 fallidos de 5, quedan 0:20".
QString sentSoFar(int sent, int skipped, int failed, int total, qint64 secondsLeft);
// The server took it, the journal did not: "fila 4 (Eva Gil <eva@...>):
// enviado; no se pudo anotar en Envios.csv: ...".
QString sentNotJournaled(const CertificateResult &result);
// Rows a stopped or interrupted run never reached.
QString notTried(int count);
// A journal with a line it cannot read, and what --repair-journal does.
QString journalRefused(const QString &problem, bool repairable);
QString journalRepaired(int dropped);
QString journalNotRepaired(const QString &why);
// The bar's "quedan 0:42".
QString timeLeft(qint64 secondsLeft);
// The last line of a run.
QString generated(int written, int skipped, int failed, double seconds, bool interrupted);
QString sent(int sent, bool dryRun, int skipped, int failed, int notTried, double seconds,
             bool interrupted);
// Why a send stopped, naming the server when the connection is to blame,
// and the day's limit with when to go on.
QString sendStopped(const CertificateSender::Stop &stop, const SmtpSettings &server);
// "conectando con smtp.ejemplo.org:587... 3 s".
QString connecting(const QString &host, int port, qint64 seconds);

} // namespace CliText

#endif // CLITEXT_H
