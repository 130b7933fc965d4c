#ifndef VERIFICATIONPAGE_H
#define VERIFICATIONPAGE_H

#include "institutionkey.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The self-contained verificar.html with the institution's public keys in
// it, and where the keys this user trusts are kept.
namespace VerificationPage {

// The page holding `keys`; empty when there are none or one of them cannot
// be put into it.
QByteArray html(const QList<InstitutionKey> &keys);

// The settings folder's claves/: the public keys that verify without
// --key, one PEM file each.
QString keysFolder();
// Every public key in keysFolder() that reads; `unreadable` gets the files
// that do not, which are passed over since the others may still vouch.
QList<InstitutionKey> keptKeys(QStringList *unreadable = nullptr);

} // namespace VerificationPage

#endif // VERIFICATIONPAGE_H
