#ifndef VERIFYTEXT_H
#define VERIFYTEXT_H

#include "certificatepayload.h"
#include "certificatescan.h"
#include "institutionkey.h"

#include <QString>

// What `brevanto-cli key` and `brevanto-cli verify` say.
namespace VerifyText {

// "válido", or why not: "firma no válida", "clave desconocida", "código dañado".
QString status(CertificatePayload::Status status);
// "sin código QR", or why the file gave no picture to look in.
QString noCode(CertificateScan::Error error);
// The labels of a verified certificate's lines.
QString institutionLabel();
QString nameLabel();
QString folioLabel();
QString dateLabel();
QString courseLabel();
QString codeLabel();
QString fingerprintLabel();

// Refusals, each after "brevanto-cli: ".
QString passphraseArgument(const char *variable);
QString noPassphrase(const char *variable);
QString passphraseFileUnreadable(const QString &path);
QString keyFileExists(const QString &path);
QString keyFileUnreadable(const QString &path);
QString keyRefused(const QString &path, InstitutionKey::Error error);
QString publicKeyExpected(const QString &path);
QString privateKeyExpected(const QString &path);
QString notWritten(const QString &path, const QString &reason);
QString keyNotMade();
QString noKeyCommand();
QString unknownKeyCommand(const QString &command);
QString noOut();
QString noPublicKeys();
QString nothingToVerify();
QString pageTemplateMissing();

// Said on standard output after `key create`.
QString keyCreated(const QString &path, const QString &fingerprint);
QString pageWritten(const QString &path, int keys);

} // namespace VerifyText

#endif // VERIFYTEXT_H
