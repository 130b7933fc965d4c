/*
 * Fills the verification page's template with public keys and loads the keys kept in the settings
 * folder. The page is built all or nothing: one key of an unexpected shape, or a template without
 * exactly one placeholder, gives an empty result. Loading is lenient instead, passing over a file
 * that does not give a public key and going on with the rest.
 */
#include "verificationpage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

QByteArray VerificationPage::html(const QList<InstitutionKey> &keys)
{
    QFile resource(QStringLiteral(":/verify/verificar.html"));
    if (keys.isEmpty() || !resource.open(QIODevice::ReadOnly))
        return {};
    QByteArray page = resource.readAll();
    // The placeholder includes the empty array after the script comment, so the template is valid
    // script by itself and the whole of it gives way to the filled array.
    static const QByteArray placeholder("/*CLAVES*/[]");
    if (page.count(placeholder) != 1)
        return {};
    // Only these shapes go into the script, so nothing in them can end the
    // string, the script or the page.
    static const QRegularExpression idShape(QStringLiteral("^[0-9a-f]{8}$"));
    static const QRegularExpression fingerprintShape(
        QStringLiteral("^[0-9a-f]{4}( [0-9a-f]{4}){3}$"));
    // 32 bytes in Base64 take 43 characters and one "=", so a raw key of another length is
    // refused.
    static const QRegularExpression keyShape(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
    QJsonArray list;
    for (const InstitutionKey &key : keys) {
        const QString id = QString::fromLatin1(key.keyId().toHex());
        const QString fingerprint = key.fingerprintText();
        const QString raw = QString::fromLatin1(key.rawPublic().toBase64());
        if (!idShape.match(id).hasMatch() || !fingerprintShape.match(fingerprint).hasMatch() ||
            !keyShape.match(raw).hasMatch())
            return {};
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("huella"), fingerprint},
                                {QStringLiteral("clave"), raw}});
    }
    return page.replace(placeholder, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString VerificationPage::keysFolder()
{
    // The window's settings folder (the names app/main.cpp gives it) for
    // both programs: the keys are the institution's, kept once.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ORVI/BREVANTODemo/claves"));
}

QList<InstitutionKey> VerificationPage::keptKeys(QStringList *unreadable)
{
    QList<InstitutionKey> keys;
    const QDir folder(keysFolder());
    const QStringList files =
        folder.entryList({QStringLiteral("*.pem")}, QDir::Files | QDir::Readable, QDir::Name);
    // Files come sorted by name, so the order of the keys is the same from one call to the next.
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        const InstitutionKey key = file.open(QIODevice::ReadOnly)
                                       ? InstitutionKey::fromPem(file.readAll(), QByteArray())
                                       : InstitutionKey();
        // A file holding a private key is passed over as well, even if it reads: this folder is
        // for public halves only.
        if (key.isNull() || key.hasPrivate()) {
            if (unreadable)
                unreadable->append(file.fileName());
            continue;
        }
        keys.append(key);
    }
    return keys;
}
