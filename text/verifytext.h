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

// The window's section "Firma de los certificados" and its boxes.
QString sectionTitle();
QString institutionField();
QString verifyUrlField();
QString verifyUrlPlaceholder();
QString fingerprintLine(const QString &fingerprint);
QString fingerprintUnknown();
QString noKeyYet();
QString createKeyButton();
QString exportPublicButton();
QString importKeyButton();
QString exportCopyButton();
QString exportPageButton();
QString verifyButton();
QString keyTitle();
QString passphraseTitle();
QString passphraseOk();
QString passphraseCancel();
QString newPassphrase();
QString repeatPassphrase();
QString unlockPassphrase();
QString importPassphrase(const QString &path);
QString passphraseEmpty();
QString passphrasesDiffer();
// `fingerprint` may be empty when the key was never opened in this run.
QString replaceKeyQuestion(const QString &fingerprint);
QString publicKeyKept(const QString &fingerprint);
QString keyNeededForField();
QString keyNeededForBatch();
QString institutionNeeded();
QString keyFilter();
QString publicKeyFileName();
QString keyCopyFileName();
QString pageFilter();
QString certificateFilter();
QString exportPublicTitle();
QString exportCopyTitle();
QString exportPageTitle();
QString importTitle();
QString verifyTitle();
QString saved(const QString &path);
// The verification dialog: the outcome of one code, as a title line.
QString validCertificate();
QString notValid(const QString &reason);
QString imageOf(int image);
// A sentence of the command line's words for a box: capital first letter,
// closing full stop.
QString asSentence(const QString &words);

} // namespace VerifyText

#endif // VERIFYTEXT_H
