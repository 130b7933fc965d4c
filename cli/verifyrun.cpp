/*
 * Checks the signatures of certificate files and pasted codes and prints one result for each.
 * run() parses the arguments, gathers the public keys, then turns every code found, and every file
 * without one, into an Outcome. Each Outcome goes to printText() or printJson() and into the
 * single verdict that becomes the exit status. Arguments or --key files that cannot be used end
 * the run before anything is checked. A certificate's fields are printed only when its signature
 * is valid.
 */
#include "verifyrun.h"

#include "certificatedesign.h"
#include "certificatepayload.h"
#include "certificatescan.h"
#include "institutionkey.h"
#include "optiontext.h"
#include "verificationpage.h"
#include "verifytext.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// The options and exit states named here must be kept in step with those run() declares and with
// ExitStatus.
const char *VerifyRun::usage =
    "Uso: brevanto-cli verify ARCHIVO... [--payload CÓDIGO]... [--key PÚBLICA.pem]...\n"
    "                  [--json]\n"
    "\n"
    "Lee el código QR firmado de cada certificado (JPEG, PNG o PDF) y muestra\n"
    "institución, nombre, folio, fecha y curso, y si su firma es válida o por qué\n"
    "no.\n"
    "\n"
    "  --payload CÓDIGO    comprueba un código pegado (BRV1:..., con o sin la\n"
    "                      dirección y # delante); se puede repetir\n"
    "  --key ARCHIVO       clave pública de la institución; se puede repetir. Sin\n"
    "                      ella, las claves *.pem de la carpeta claves/ de la\n"
    "                      configuración del programa\n"
    "  --json              un objeto JSON por certificado o código, uno por línea\n"
    "\n"
    "Estado de salida: 0 todos válidos, 1 alguno no válido, 2 argumentos no válidos.\n";

namespace {

// Returns the status so that run() can print and leave in one statement.
int refuse(const QString &line)
{
    std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(line));
    return VerifyRun::BadInput;
}

// What one certificate or payload came to; `verification` is unset when the
// file gave no code to check.
struct Outcome
{
    // Empty for a pasted code; sourceOf() and printJson() tell the two kinds apart by this alone.
    QString file;
    // Above 0 when the code came from a numbered picture within the file; 0 leaves the number out
    // of the output.
    int image = 0;
    QString payload;
    // Decides which of the next two fields counts: `verification` when true, `reason` when false.
    bool checked = false;
    CertificatePayload::Verification verification;
    QString reason;
};

// Stops at the first file that cannot be used and names it in `error`. Keys read before it are
// already in `keys`, so a caller must go by the result and not by the list.
bool readKeys(const QStringList &files, QList<InstitutionKey> &keys, QString &error)
{
    for (const QString &file : files) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            error = VerifyText::keyFileUnreadable(file);
            return false;
        }
        InstitutionKey::Error why = InstitutionKey::Error::None;
        // Read with an empty passphrase: an encrypted file then fails with Error::Passphrase, and
        // the message says a public key was expected instead of asking for one.
        const InstitutionKey key = InstitutionKey::fromPem(source.readAll(), QByteArray(), &why);
        // A key with its private half is refused even though it can be read; checking needs only
        // the public one.
        if (key.isNull() || key.hasPrivate()) {
            error = why == InstitutionKey::Error::Passphrase ? VerifyText::publicKeyExpected(file)
                                                             : VerifyText::keyRefused(file, why);
            return false;
        }
        keys.append(key);
    }
    return true;
}

// The keys kept in the settings folder; one that does not read is named
// and passed over, since the others may still vouch for the certificates.
QList<InstitutionKey> keptKeys()
{
    QList<InstitutionKey> keys;
    const QDir folder(VerificationPage::keysFolder());
    // Sorted by name, so the keys and any complaints about them come in the same order on each
    // run.
    const QStringList files =
        folder.entryList({QStringLiteral("*.pem")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : files) {
        QList<InstitutionKey> one;
        QString error;
        // Each file is read into its own list, so a bad one costs only itself. A bad --key file,
        // in contrast, ends the run, because it was asked for by name.
        if (readKeys({folder.filePath(name)}, one, error))
            keys += one;
        else
            std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(error));
    }
    return keys;
}

// Gives "curso.pdf (imagen 2)" for a numbered picture, "curso.pdf" when there is no number, and
// "código 1" for the first pasted code.
QString sourceOf(const Outcome &outcome, int payloadNumber)
{
    if (!outcome.file.isEmpty()) {
        return outcome.image > 0
                   ? QStringLiteral("%1 (imagen %2)").arg(outcome.file).arg(outcome.image)
                   : outcome.file;
    }
    return QStringLiteral("código %1").arg(payloadNumber);
}

void printText(const Outcome &outcome, int payloadNumber)
{
    const bool valid =
        outcome.checked && outcome.verification.status == CertificatePayload::Status::Valid;
    // The verdict in words comes from the check, or from the scan when there was no code to check.
    const QString why =
        outcome.checked ? VerifyText::status(outcome.verification.status) : outcome.reason;
    QString text = sourceOf(outcome, payloadNumber) + QStringLiteral(": ") + why + u'\n';
    // The fields of a code that fails its check are only claims: shown,
    // they would read as if the certificate vouched for them.
    if (valid) {
        const CertificateFields &fields = outcome.verification.fields;
        const std::pair<QString, QString> lines[] = {
            {VerifyText::institutionLabel(), fields.institution},
            {VerifyText::nameLabel(), fields.name},
            {VerifyText::folioLabel(), fields.folio},
            {VerifyText::dateLabel(), CertificateDesign::dateText(fields.issued)},
            {VerifyText::courseLabel(), fields.course},
            {VerifyText::codeLabel(),
             CertificatePayload::shortCode(outcome.verification.signature)},
        };
        for (const auto &[label, value] : lines)
            text += QStringLiteral("  %1: %2\n").arg(label, value);
    }
    std::fputs(qUtf8Printable(text), stdout);
}

// Writes the same verdict as printText(), as one object. A pasted code is identified by its own
// text here, not by its number.
void printJson(const Outcome &outcome)
{
    QJsonObject line;
    if (!outcome.file.isEmpty()) {
        line.insert(QStringLiteral("file"), outcome.file);
        if (outcome.image > 0)
            line.insert(QStringLiteral("image"), outcome.image);
    } else {
        line.insert(QStringLiteral("payload"), outcome.payload);
    }
    const bool valid =
        outcome.checked && outcome.verification.status == CertificatePayload::Status::Valid;
    line.insert(QStringLiteral("valid"), valid);
    line.insert(QStringLiteral("status"),
                outcome.checked ? VerifyText::status(outcome.verification.status) : outcome.reason);
    // Given for a failed check as well, when the code names a key, so that a reader can tell which
    // key it was signed for.
    if (outcome.checked && !outcome.verification.keyId.isEmpty())
        line.insert(QStringLiteral("keyId"),
                    QString::fromLatin1(outcome.verification.keyId.toHex()));
    if (valid) {
        const CertificateFields &fields = outcome.verification.fields;
        line.insert(QStringLiteral("institution"), fields.institution);
        line.insert(QStringLiteral("name"), fields.name);
        line.insert(QStringLiteral("folio"), fields.folio);
        // An ISO date for programs to read, where printText() uses the wording of the certificate.
        line.insert(QStringLiteral("date"), fields.issued.toString(Qt::ISODate));
        line.insert(QStringLiteral("course"), fields.course);
        line.insert(QStringLiteral("code"),
                    CertificatePayload::shortCode(outcome.verification.signature));
    }
    // The compact form has no line breaks of its own, which keeps each object on one line.
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
}

} // namespace

int VerifyRun::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-key" read as "--key" instead of as the letters k, e and y.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A value name makes the option take a value; "json" has none and is a plain switch. The
    // descriptions stay empty because the help is the `usage` text.
    const QCommandLineOption keyOption(QStringLiteral("key"), QString(), QStringLiteral("VALUE")),
        payloadOption(QStringLiteral("payload"), QString(), QStringLiteral("VALUE")),
        json(QStringLiteral("json"));
    parser.addOptions({keyOption, payloadOption, json});
    // The parser takes the first entry as the program's name and passes over it, so "verify" fills
    // that place.
    if (!parser.parse(QStringList{QStringLiteral("verify")} + arguments)) {
        // With no unknown name to report, the failure is told as an option left without its value.
        const QStringList unknown = parser.unknownOptionNames();
        return refuse(
            unknown.isEmpty()
                ? OptionText::refusal(OptionText::Refusal::MissingValue, {arguments.join(u' ')})
                : OptionText::refusal(OptionText::Refusal::UnknownOption,
                                      {QStringLiteral("--") + unknown.first()}));
    }
    const QStringList files = parser.positionalArguments();
    const QStringList payloads = parser.values(payloadOption);
    if (files.isEmpty() && payloads.isEmpty())
        return refuse(VerifyText::nothingToVerify());
    QList<InstitutionKey> keys;
    // Keys given by --key replace the kept ones instead of adding to them. Having no kept keys is
    // no error here: the codes are still read and checked against an empty list.
    if (parser.isSet(keyOption)) {
        QString error;
        if (!readKeys(parser.values(keyOption), keys, error))
            return refuse(error);
    } else {
        keys = keptKeys();
    }

    bool allValid = true;
    int payloadNumber = 0;
    // Both loops report through here, so a file without a code spoils the verdict just as a bad
    // signature does.
    auto report = [&](const Outcome &outcome) {
        if (!outcome.checked || outcome.verification.status != CertificatePayload::Status::Valid)
            allValid = false;
        if (parser.isSet(json))
            printJson(outcome);
        else
            printText(outcome, payloadNumber);
        // Each result is passed on at once, so a long list of files shows its progress even
        // through a pipe.
        std::fflush(stdout);
    };
    for (const QString &file : files) {
        CertificateScan::Error error = CertificateScan::Error::None;
        const QList<CertificateScan::Code> codes = CertificateScan::codes(file, &error);
        // No codes at all still gives one result, with the reason from the scan, so that every
        // file named is accounted for.
        if (codes.isEmpty()) {
            Outcome outcome;
            outcome.file = file;
            outcome.reason = VerifyText::noCode(error);
            report(outcome);
            continue;
        }
        // A file can hold several codes, and each is checked and reported by itself; one that is
        // not valid is enough for SomeNotValid.
        for (const CertificateScan::Code &code : codes) {
            Outcome outcome;
            outcome.file = file;
            outcome.image = code.image;
            // An entry without text stands for a picture in which no code was read, so there is
            // nothing to verify.
            outcome.checked = !code.text.isEmpty();
            if (outcome.checked)
                outcome.verification = CertificatePayload::verify(code.text, keys);
            else
                outcome.reason = VerifyText::noCode(CertificateScan::Error::None);
            report(outcome);
        }
    }
    for (const QString &payload : payloads) {
        // Counted before report() is called, because the lambda reads it by reference for the
        // "código 1" label; the numbers start at 1.
        ++payloadNumber;
        Outcome outcome;
        outcome.payload = payload;
        outcome.checked = true;
        outcome.verification = CertificatePayload::verify(payload, keys);
        report(outcome);
    }
    return allValid ? AllValid : SomeNotValid;
}
