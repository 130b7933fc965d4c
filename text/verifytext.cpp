/*
 * Turns statuses, errors, paths and fingerprints into the Spanish words shown when certificates
 * are signed or checked and when the institution's key is handled, both for command-line use and
 * for buttons, titles and questions. The results depend on the arguments alone; no state is
 * shared, so call order does not matter. Many error texts are lower-case fragments without a full
 * stop, which lets them follow a colon; asSentence() turns such a fragment into a sentence that
 * stands alone. Wording that cites a command, option or button repeats it literally, so renaming
 * one means changing the texts that quote it.
 */
#include "verifytext.h"

namespace VerifyText {

// Damaged leaves the switch and shares the final return, so a value outside the enumeration also
// reads as damaged and can never come out as valid. With no default label, compilers that check
// enum switches can point out a status added later.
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

// None is not a success here: it means that the file was read as a picture or PDF without error
// and still gave no QR code, hence the closing text.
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

// Takes the name of the environment variable, not its value: the text is printed, so the
// passphrase itself must not be passed in. The name is read as Latin-1, which is enough for ASCII
// names.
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

// Each refusal names the file, so one message is enough when several keys are read. None ends in
// the same words as NotAKey, so call this only after a key has been refused; a key that loaded
// well would otherwise be reported as not being PEM.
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

// Both values go through a single arg() call, which fills the markers in one pass; a path that
// happens to contain "%2" is therefore left as it is and not replaced by the reason.
QString notWritten(const QString &path, const QString &reason)
{
    return QStringLiteral("no se pudo escribir %1: %2").arg(path, reason);
}

QString keyNotMade()
{
    return QStringLiteral("no se pudo crear la clave");
}

// The three subcommands are listed here and again in unknownKeyCommand(); a new one has to be
// added to both.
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

// Only exactly 1 takes the singular: 1 gives "con 1 clave", while 0 and 3 give "con 0 claves" and
// "con 3 claves".
QString pageWritten(const QString &path, int keys)
{
    return keys == 1 ? QStringLiteral("Página escrita en %1 con 1 clave").arg(path)
                     : QStringLiteral("Página escrita en %1 con %2 claves").arg(path).arg(keys);
}

QString sectionTitle()
{
    return QStringLiteral("FIRMA DE LOS CERTIFICADOS");
}

QString institutionField()
{
    return QStringLiteral("Nombre de la institución");
}

QString verifyUrlField()
{
    return QStringLiteral("Dirección de verificación");
}

QString verifyUrlPlaceholder()
{
    return QStringLiteral("https://escuela.mx/verificar.html (opcional)");
}

QString fingerprintLine(const QString &fingerprint)
{
    return QStringLiteral("Huella de la clave: %1").arg(fingerprint);
}

// Stands in for fingerprintLine() when a key exists but its fingerprint is not at hand; noKeyYet()
// covers the case of no key at all.
QString fingerprintUnknown()
{
    return QStringLiteral("Hay una clave de la institución; su huella se verá al usarla.");
}

// Quotes the labels of createKeyButton() and importKeyButton() word for word, the dots of the
// second included, so the three must change together.
QString noKeyYet()
{
    return QStringLiteral("Aún no hay clave de la institución: cree una con «Crear clave» o "
                          "importe la suya con «Importar clave...».");
}

QString createKeyButton()
{
    return QStringLiteral("Crear clave");
}

QString exportPublicButton()
{
    return QStringLiteral("Exportar clave pública...");
}

QString importKeyButton()
{
    return QStringLiteral("Importar clave...");
}

QString exportCopyButton()
{
    return QStringLiteral("Exportar copia de la clave...");
}

QString exportPageButton()
{
    return QStringLiteral("Exportar página de verificación...");
}

QString verifyButton()
{
    return QStringLiteral("Verificar un certificado...");
}

QString keyTitle()
{
    return QStringLiteral("Clave de la institución");
}

QString passphraseTitle()
{
    return QStringLiteral("Frase de paso");
}

QString passphraseOk()
{
    return QStringLiteral("Aceptar");
}

QString passphraseCancel()
{
    return QStringLiteral("Cancelar");
}

QString newPassphrase()
{
    return QStringLiteral("Escriba la frase de paso que protegerá la clave de la institución.\n"
                          "Guárdela bien: sin ella, la clave no se puede usar.");
}

QString repeatPassphrase()
{
    return QStringLiteral("Escriba otra vez la frase de paso:");
}

QString unlockPassphrase()
{
    return QStringLiteral("Escriba la frase de paso de la clave de la institución para firmar "
                          "los certificados:");
}

QString importPassphrase(const QString &path)
{
    return QStringLiteral("Escriba la frase de paso de la clave %1:").arg(path);
}

QString passphraseEmpty()
{
    return QStringLiteral("Hace falta una frase de paso.");
}

// Also states that no key was created, which holds only if the two entries are compared before the
// key is made.
QString passphrasesDiffer()
{
    return QStringLiteral("Las dos frases de paso no coinciden; no se creó la clave.");
}

// An empty fingerprint means it is not known; the parenthesis is then dropped whole instead of
// showing "(huella )".
QString replaceKeyQuestion(const QString &fingerprint)
{
    const QString which =
        fingerprint.isEmpty()
            ? QStringLiteral("Ya hay una clave de la institución.")
            : QStringLiteral("Ya hay una clave de la institución (huella %1).").arg(fingerprint);
    // The second part begins with a space because both forms of the first end in a full stop.
    return which + QStringLiteral(" Los certificados ya firmados se seguirán verificando, pero los "
                                  "nuevos se firmarán con la otra. ¿Reemplazarla?");
}

QString publicKeyKept(const QString &fingerprint)
{
    return QStringLiteral("Se guardó la clave pública (huella %1): los certificados firmados con "
                          "ella se podrán verificar.")
        .arg(fingerprint);
}

QString keyNeededForField()
{
    return QStringLiteral("Para firmar el código hace falta la clave de la institución. "
                          "¿Crearla ahora?");
}

QString keyNeededForBatch()
{
    return QStringLiteral("El diseño lleva un código firmado: cree o importe la clave de la "
                          "institución en «Información Técnica».");
}

QString institutionNeeded()
{
    return QStringLiteral("El código firmado lleva el nombre de la institución: escríbalo en "
                          "«Información Técnica».");
}

// Qt's file dialogs split filters at ";;" and take the patterns from the parentheses, so both must
// survive any rewording.
QString keyFilter()
{
    return QStringLiteral("Claves PEM (*.pem);;Todos los archivos (*)");
}

QString publicKeyFileName()
{
    return QStringLiteral("clave-publica.pem");
}

// Differs from publicKeyFileName() so that the two files can lie in one folder without one
// replacing the other.
QString keyCopyFileName()
{
    return QStringLiteral("copia-clave-institucion.pem");
}

QString pageFilter()
{
    return QStringLiteral("Página web (*.html)");
}

QString certificateFilter()
{
    return QStringLiteral("Certificados (*.jpg *.jpeg *.png *.pdf)");
}

QString exportPublicTitle()
{
    return QStringLiteral("Exportar clave pública");
}

QString exportCopyTitle()
{
    return QStringLiteral("Exportar copia de la clave");
}

QString exportPageTitle()
{
    return QStringLiteral("Exportar página de verificación");
}

QString importTitle()
{
    return QStringLiteral("Importar clave");
}

QString verifyTitle()
{
    return QStringLiteral("Verificar un certificado");
}

QString saved(const QString &path)
{
    return QStringLiteral("Se guardó %1.").arg(path);
}

QString validCertificate()
{
    return QStringLiteral("Certificado válido");
}

// The reason follows a colon, so it should be a lower-case fragment such as those of status():
// BadSignature gives "No válido: firma no válida".
QString notValid(const QString &reason)
{
    return QStringLiteral("No válido: %1").arg(reason);
}

// Prints the number as given; a caller that counts from zero has to add one first, or the first
// picture reads "Imagen 0".
QString imageOf(int image)
{
    return QStringLiteral("Imagen %1").arg(image);
}

// Makes a fragment stand alone: "falta --out ARCHIVO" becomes "Falta --out ARCHIVO."
QString asSentence(const QString &words)
{
    // Needed before at(0), which requires at least one character; empty text stays empty and does
    // not turn into a lone full stop.
    if (words.isEmpty())
        return words;
    QString sentence = words.at(0).toUpper() + words.mid(1);
    // Text that already ends in a full stop keeps just that one, so applying the function twice
    // changes nothing more.
    if (!sentence.endsWith(u'.'))
        sentence += u'.';
    return sentence;
}

} // namespace VerifyText
