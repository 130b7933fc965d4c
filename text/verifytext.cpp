#include "verifytext.h"

namespace VerifyText {

QString status(CertificatePayload::Status status)
{
    switch (status) {
    case CertificatePayload::Status::Valid:
        return QStringLiteral("válido");
    case CertificatePayload::Status::BadSignature:
        return QStringLiteral("firma no válida");
    case CertificatePayload::Status::UnknownKey:
        return QStringLiteral("clave desconocida");
    case CertificatePayload::Status::Damaged:
        break;
    }
    return QStringLiteral("código dañado");
}

QString noCode(CertificateScan::Error error)
{
    switch (error) {
    case CertificateScan::Error::Unreadable:
        return QStringLiteral("no se pudo leer el archivo");
    case CertificateScan::Error::NotAPicture:
        return QStringLiteral("no es una imagen ni un PDF con imágenes");
    case CertificateScan::Error::None:
        break;
    }
    return QStringLiteral("sin código QR");
}

QString institutionLabel()
{
    return QStringLiteral("Institución");
}

QString nameLabel()
{
    return QStringLiteral("Nombre");
}

QString folioLabel()
{
    return QStringLiteral("Folio");
}

QString dateLabel()
{
    return QStringLiteral("Fecha");
}

QString courseLabel()
{
    return QStringLiteral("Curso");
}

QString codeLabel()
{
    return QStringLiteral("Código");
}

QString fingerprintLabel()
{
    return QStringLiteral("Huella");
}

QString passphraseArgument(const char *variable)
{
    return QStringLiteral("la frase de paso no se admite como argumento; use la variable %1 o "
                          "--passphrase-file ARCHIVO")
        .arg(QLatin1String(variable));
}

QString noPassphrase(const char *variable)
{
    return QStringLiteral("falta la frase de paso de la clave: la variable %1 o "
                          "--passphrase-file ARCHIVO")
        .arg(QLatin1String(variable));
}

QString passphraseFileUnreadable(const QString &path)
{
    return QStringLiteral("no se pudo leer la frase de paso de %1").arg(path);
}

QString keyFileExists(const QString &path)
{
    return QStringLiteral("%1 ya existe; una clave nunca se reemplaza: los certificados "
                          "firmados con ella dejarían de poder comprobarse")
        .arg(path);
}

QString keyFileUnreadable(const QString &path)
{
    return QStringLiteral("no se pudo leer la clave %1").arg(path);
}

QString keyRefused(const QString &path, InstitutionKey::Error error)
{
    switch (error) {
    case InstitutionKey::Error::NotEncrypted:
        return QStringLiteral("%1 guarda una clave privada sin cifrar; no se usa").arg(path);
    case InstitutionKey::Error::Passphrase:
        return QStringLiteral("la clave %1 no se abre con esa frase de paso").arg(path);
    case InstitutionKey::Error::NotEd25519:
        return QStringLiteral("%1 no es una clave Ed25519").arg(path);
    case InstitutionKey::Error::NotAKey:
    case InstitutionKey::Error::None:
        break;
    }
    return QStringLiteral("%1 no es una clave PEM").arg(path);
}

QString publicKeyExpected(const QString &path)
{
    return QStringLiteral("%1 no es una clave pública; sáquela con brevanto-cli key public")
        .arg(path);
}

QString privateKeyExpected(const QString &path)
{
    return QStringLiteral("%1 es una clave pública; para firmar hace falta la clave cifrada que "
                          "escribió brevanto-cli key create")
        .arg(path);
}

QString notWritten(const QString &path, const QString &reason)
{
    return QStringLiteral("no se pudo escribir %1: %2").arg(path, reason);
}

QString keyNotMade()
{
    return QStringLiteral("no se pudo crear la clave");
}

QString noKeyCommand()
{
    return QStringLiteral("falta create, public o page después de key");
}

QString unknownKeyCommand(const QString &command)
{
    return QStringLiteral("orden de key desconocida: %1 (create, public o page)").arg(command);
}

QString noOut()
{
    return QStringLiteral("falta --out ARCHIVO");
}

QString noPublicKeys()
{
    return QStringLiteral("falta --public ARCHIVO: la clave pública de la institución");
}

QString nothingToVerify()
{
    return QStringLiteral("falta qué comprobar: certificados (JPEG, PNG o PDF) o --payload");
}

QString pageTemplateMissing()
{
    return QStringLiteral("falta la página de verificación en el programa");
}

QString keyCreated(const QString &path, const QString &fingerprint)
{
    return QStringLiteral("Clave creada en %1\nHuella: %2").arg(path, fingerprint);
}

QString pageWritten(const QString &path, int keys)
{
    return keys == 1 ? QStringLiteral("Página escrita en %1 con 1 clave").arg(path)
                     : QStringLiteral("Página escrita en %1 con %2 claves").arg(path).arg(keys);
}

} // namespace VerifyText
