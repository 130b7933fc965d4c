/*
 * Turns outcomes into totals and Spanish phrases. The two counts add up the report's tallies
 * afresh on each call. reasonWords gives a reason its phrase, and reasonOfWords goes back by
 * asking reasonWords for one candidate after another until the text matches, so the phrases are
 * written in one place and serve both directions.
 */
#include "certificateresult.h"

// Summed on demand, so there is no stored total to keep in step with the entries: 2, 0 and 3 give
// 5, and no entries give 0.
int CertificateReport::skippedCount() const
{
    int count = 0;
    for (int n : skipped)
        count += n;
    return count;
}

int CertificateReport::failedCount() const
{
    int count = 0;
    for (int n : failed)
        count += n;
    return count;
}

// The phrases double as keys: reasonOfWords compares them whole, accents included. Rewording one
// in the range it searches means text holding the old phrase no longer maps back, and two reasons
// there must not share a phrase, or the lower value would win for both.
QString CertificateResult::reasonWords(Reason reason)
{
    // Without a default label, a compiler that checks switches over enums can point out a reason
    // added without a phrase.
    switch (reason) {
    case Reason::None:
        return QString();
    case Reason::EmptyLine:
        return QStringLiteral("línea vacía");
    case Reason::TooFewFields:
        return QStringLiteral("línea con menos de 6 columnas");
    case Reason::MissingColumn:
        return QStringLiteral("línea sin la columna del nombre");
    case Reason::NoName:
        return QStringLiteral("línea sin nombre");
    case Reason::AfterTable:
        return QStringLiteral("línea después de la tabla");
    case Reason::LeftOut:
        return QStringLiteral("fila omitida");
    case Reason::Repeat:
        return QStringLiteral("repetida");
    case Reason::FolderMissing:
        return QStringLiteral("la carpeta ya no existe");
    case Reason::FolderNotWritable:
        return QStringLiteral("la carpeta no permite escribir");
    case Reason::DiskFull:
        return QStringLiteral("disco lleno");
    case Reason::SourceUnreadable:
        return QStringLiteral("el certificado ya no se puede leer");
    case Reason::EncodeFailed:
        return QStringLiteral("no se pudo codificar la imagen");
    case Reason::SystemError:
        return QStringLiteral("error del sistema");
    case Reason::NothingReadable:
        return QStringLiteral("ningún certificado se pudo leer");
    case Reason::PdfFailed:
        return QStringLiteral("no se pudo componer el PDF");
    case Reason::NoAddress:
        return QStringLiteral("sin dirección de correo válida");
    case Reason::NoCertificate:
        return QStringLiteral("sin certificado en la carpeta");
    case Reason::AlreadySent:
        return QStringLiteral("ya enviado");
    case Reason::MailRejected:
        return QStringLiteral("rechazado por el servidor");
    case Reason::MailTemporary:
        return QStringLiteral("el servidor no lo aceptó tras varios intentos");
    case Reason::LoginRefused:
        return QStringLiteral("el servidor rechazó el usuario o la contraseña");
    case Reason::TlsFailed:
        return QStringLiteral("no se pudo establecer una conexión segura");
    case Reason::ServerUnreachable:
        return QStringLiteral("no se pudo conectar con el servidor");
    case Reason::PlainTextRefused:
        return QStringLiteral("sin cifrado sólo se admite un servidor en este equipo");
    case Reason::AttachmentUnreadable:
        return QStringLiteral("no se pudo leer el adjunto");
    case Reason::JournalFailed:
        return QStringLiteral("no se pudo escribir Envios.csv");
    case Reason::SecurityMismatch:
        return QStringLiteral("el puerto no habla la seguridad elegida");
    case Reason::NoLogin:
        return QStringLiteral("el servidor no ofrece iniciar sesión");
    case Reason::ServerSilent:
        return QStringLiteral("el servidor dejó de responder");
    case Reason::ConnectionRefused:
        return QStringLiteral("el servidor rechazó la conexión");
    case Reason::UnknownHost:
        return QStringLiteral("no se encuentra el servidor");
    case Reason::NoRoute:
        return QStringLiteral("la red no llega al servidor");
    case Reason::ConnectTimeout:
        return QStringLiteral("el servidor no contestó a tiempo");
    case Reason::AddressNeedsUtf8:
        return QStringLiteral("el servidor no admite direcciones con acentos");
    case Reason::DailyLimit:
        return QStringLiteral("límite diario alcanzado");
    case Reason::NotTried:
        return QStringLiteral("no se intentó: el envío se detuvo antes");
    }
    // Reached by a value that has no case, such as an integer cast to Reason.
    return QString();
}

CertificateResult::Reason CertificateResult::reasonOfWords(const QString &words)
{
    if (words.isEmpty())
        return Reason::None;
    // Tries the values in ascending order and stops at AfterTable: the phrase of a reason with a
    // higher value gives None, as unknown text does. A value without a phrase cannot match, since
    // `words` is not empty here.
    for (int r = int(Reason::None) + 1; r <= int(Reason::AfterTable); ++r) {
        if (reasonWords(Reason(r)) == words)
            return Reason(r);
    }
    return Reason::None;
}
