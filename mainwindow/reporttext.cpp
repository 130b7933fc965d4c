#include "reporttext.h"

#include <QRegularExpression>

namespace {

const QString incompleteWrite = QStringLiteral("escritura incompleta, ¿disco lleno?");

// "<name> (<code>)", as the ZIP writer puts a library code.
std::pair<QString, QString> nameAndCode(const QString &detail)
{
    static const QRegularExpression pattern(QStringLiteral("^(.*) \\((-?\\d+)\\)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(detail);
    if (!match.hasMatch())
        return {detail, QString()};
    return {match.captured(1), match.captured(2)};
}

// "<entry>: <reason>"; entry names never hold ": ", file systems' words may.
std::pair<QString, QString> nameAndReason(const QString &detail)
{
    const qsizetype split = detail.indexOf(QStringLiteral(": "));
    if (split < 0)
        return {detail, QString()};
    return {detail.left(split), detail.mid(split + 2)};
}

} // namespace

namespace ReportText {

QString reason(CertificateResult::Reason reason)
{
    using Reason = CertificateResult::Reason;
    switch (reason) {
    case Reason::None:
        return QString();
    case Reason::EmptyLine:
        return QStringLiteral("líneas vacías");
    case Reason::TooFewFields:
        return QStringLiteral("líneas con menos de 6 columnas");
    case Reason::MissingColumn:
        return QStringLiteral("líneas sin la columna del nombre");
    case Reason::NoName:
        return QStringLiteral("líneas sin nombre");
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
    }
    return QString();
}

QString pdfError(PdfWriter::Error error, const QString &detail)
{
    using Error = PdfWriter::Error;
    switch (error) {
    case Error::None:
        return QString();
    case Error::StartFailed:
        return QStringLiteral("No se pudo iniciar el documento PDF.");
    case Error::PrepareFailed:
        return QStringLiteral("No se pudo preparar el documento PDF (error %1 de libharu).")
            .arg(detail);
    case Error::EmptyImage:
        return QStringLiteral("La imagen está vacía.");
    case Error::NotAJpeg:
        return QStringLiteral(
                   "La imagen no es un JPEG que el PDF pueda llevar (error %1 de libharu).")
            .arg(detail);
    case Error::PageFailed:
        return QStringLiteral("No se pudo añadir la página (error %1 de libharu).").arg(detail);
    case Error::SourceUnreadable:
        return QStringLiteral("No se pudo leer %1").arg(detail);
    case Error::NoPages:
        return QStringLiteral("El PDF no tiene páginas.");
    case Error::ComposeFailed:
        return QStringLiteral("No se pudo componer el PDF (error %1 de libharu).").arg(detail);
    case Error::ReadBackFailed:
        return QStringLiteral("No se pudo leer el PDF compuesto (error %1 de libharu).")
            .arg(detail);
    case Error::WriteFailed:
        return QStringLiteral("No se pudo escribir el PDF: %1").arg(detail);
    case Error::ShortWrite:
        return QStringLiteral("No se pudo escribir el PDF: %1").arg(incompleteWrite);
    case Error::CreateFailed:
        return QStringLiteral("No se pudo crear %1").arg(detail);
    case Error::SaveFailed:
        return QStringLiteral("No se pudo guardar %1").arg(detail);
    }
    return QString();
}

QString zipError(ZipWriter::Error error, const QString &detail)
{
    using Error = ZipWriter::Error;
    switch (error) {
    case Error::None:
        return QString();
    case Error::LinkNotRemoved:
        return QStringLiteral("No se pudo quitar el enlace %1").arg(detail);
    case Error::CreateFailed:
        return QStringLiteral("No se pudo crear %1").arg(detail);
    case Error::OpenFailed: {
        const auto [name, code] = nameAndCode(detail);
        return QStringLiteral("No se pudo crear %1 (error %2 del ZIP).").arg(name, code);
    }
    case Error::NotOpen:
        return QStringLiteral("El ZIP no está abierto.");
    case Error::EntryOpenFailed: {
        const auto [name, code] = nameAndCode(detail);
        return QStringLiteral("No se pudo añadir %1 al ZIP (error %2).").arg(name, code);
    }
    case Error::EntryReadFailed:
    case Error::EntryWriteFailed: {
        const auto [name, why] = nameAndReason(detail);
        return QStringLiteral("No se pudo escribir %1 en el ZIP: %2").arg(name, why);
    }
    case Error::EntryShortWrite:
        return QStringLiteral("No se pudo escribir %1 en el ZIP: %2").arg(detail, incompleteWrite);
    case Error::EntryCloseFailed: {
        const auto [name, code] = nameAndCode(detail);
        return QStringLiteral("No se pudo cerrar %1 en el ZIP (error %2).").arg(name, code);
    }
    case Error::SourceUnreadable:
        return QStringLiteral("No se pudo leer %1").arg(detail);
    case Error::FinishFailed: {
        const auto [name, code] = nameAndCode(detail);
        return QStringLiteral("No se pudo terminar %1 (error %2 del ZIP).").arg(name, code);
    }
    case Error::SaveFailed:
        return QStringLiteral("No se pudo guardar %1").arg(detail);
    }
    return QString();
}

} // namespace ReportText
