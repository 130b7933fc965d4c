/*
 * Handles the key subcommands: makes an encrypted signing key, prints a key's public half with its
 * fingerprint, or writes a verification page holding one or more public keys. KeyRun::run() parses
 * the arguments, turns away bad ones and hands the parser to create(), showPublic() or
 * writePage(), whose return value becomes the exit status. Errors go to standard error through
 * refuse() for unusable input and notWritten() for a failed write, and results go to standard
 * output. Nothing is kept between calls, and a passphrase lives in a local buffer that forget()
 * overwrites after the key call that needed it.
 */
#include "keyrun.h"

#include "optiontext.h"
#include "safesave.h"
#include "savefile.h"
#include "verificationpage.h"
#include "verifytext.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The variable name and the exit numbers are spelled out by hand here, so a change to
// passphraseVariable or to the status constants must be repeated in this text.
const char *KeyRun::usage =
    "Uso: brevanto-cli key create --out ARCHIVO [--passphrase-file ARCHIVO]\n"
    "     brevanto-cli key public --key ARCHIVO [--passphrase-file ARCHIVO]\n"
    "     brevanto-cli key page --public PÚBLICA.pem... --out verificar.html\n"
    "\n"
    "La clave de la institución firma el código QR de cada certificado.\n"
    "\n"
    "  create              crea una clave Ed25519 y la guarda cifrada con la frase\n"
    "                      de paso (PKCS#8, sólo legible por su dueño); nunca\n"
    "                      reemplaza un archivo que ya existe\n"
    "  public              escribe la clave pública (PEM) y su huella; ARCHIVO es la\n"
    "                      clave cifrada o una clave pública\n"
    "  page                escribe la página de verificación, un solo archivo que\n"
    "                      comprueba los certificados sin conexión; --public se\n"
    "                      puede repetir para varias claves\n"
    "\n"
    "La frase de paso se lee de la variable BREVANTO_KEY_PASSPHRASE o de la primera\n"
    "línea de --passphrase-file, nunca de un argumento.\n"
    "Estado de salida: 0 hecho, 2 argumentos o archivos no válidos, 3 no se pudo\n"
    "escribir el archivo.\n";

namespace {

// Returns the status as well as printing, so a caller can refuse in a single return statement.
int refuse(const QString &line)
{
    std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(line));
    return KeyRun::BadInput;
}

// The passphrase as the user gave it, or a refusal.
bool readPassphrase(const QCommandLineParser &parser, const QCommandLineOption &file,
                    QByteArray &passphrase, QString &error)
{
    // An option given with an empty value is refused here, because KeyRun::readPassphrase() takes
    // an empty name to mean that no file was given and would turn to the environment variable.
    if (parser.isSet(file) && parser.value(file).isEmpty()) {
        error = VerifyText::passphraseFileUnreadable(QString());
        return false;
    }
    return KeyRun::readPassphrase(parser.value(file), passphrase, error);
}

// Overwrites the bytes before releasing them, since clear() alone would leave them in freed
// memory. fill() detaches a shared QByteArray first, so another copy of the secret would keep its
// contents.
void forget(QByteArray &secret)
{
    secret.fill('\0');
    secret.clear();
}

} // namespace

// A named file wins over the environment variable, and there is no falling back: a file whose
// first line is empty is refused even when the variable is set.
bool KeyRun::readPassphrase(const QString &file, QByteArray &passphrase, QString &error)
{
    if (!file.isEmpty()) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            error = VerifyText::passphraseFileUnreadable(file);
            return false;
        }
        // The first line, without its line break.
        passphrase = source.readLine();
        // Strips both kinds of line ending, so "abc\r\n" loses "\n", then "\r", and gives "abc".
        // Spaces at the end stay part of the passphrase.
        while (passphrase.endsWith('\n') || passphrase.endsWith('\r'))
            passphrase.chop(1);
    } else {
        passphrase = qgetenv(passphraseVariable);
    }
    if (passphrase.isEmpty()) {
        error = VerifyText::noPassphrase(passphraseVariable);
        return false;
    }
    return true;
}

namespace {

// False means that the file could not be opened. An empty file gives true with empty bytes, and
// judging the content is left to InstitutionKey::fromPem().
bool readFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

int notWritten(const QString &path, const QString &reason)
{
    std::fprintf(stderr, "brevanto-cli: %s\n",
                 qUtf8Printable(VerifyText::notWritten(path, reason)));
    return KeyRun::NotWritten;
}

// Writes through a temporary file, with `permissions` set before any byte.
int save(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    SaveFile file(path);
    if (!file.open())
        return notWritten(path, file.errorString());
    if (!file.device()->setPermissions(permissions)) {
        // The reason is taken before cancel(), so the message does not depend on the state of the
        // device afterwards.
        const QString reason = file.device()->errorString();
        file.cancel();
        return notWritten(path, reason);
    }
    file.device()->write(bytes);
    if (!file.commit())
        return notWritten(path, file.errorString());
    return KeyRun::Done;
}

// A key is written whole under a temporary name only its owner can read, and
// then given its name only if nothing has taken that name meanwhile:
// QFile::rename never replaces a file.
int saveNewKey(const QString &path, const QByteArray &pem)
{
    // The temporary file sits in the target's own folder, so the later rename stays within one
    // file system. Until auto-removal is switched off at the end, every early return deletes it.
    QTemporaryFile file(SafeSave::temporaryTemplate(QFileInfo(path).absolutePath()));
    if (!file.open())
        return notWritten(path, file.errorString());
    // The order matters: permissions are narrowed before the key is written, and flush() empties
    // Qt's buffer so that the fsync() below covers all the bytes.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(pem) != pem.size() || !file.flush())
        return notWritten(path, file.errorString());
#ifndef Q_OS_WIN
    if (::fsync(file.handle()) != 0)
        return notWritten(path, qt_error_string(errno));
#endif
    // Repeats the check made in create(), as the name may have been taken while the key was being
    // made. A name taken after this point makes rename() fail instead, which ends in NotWritten
    // rather than BadInput.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return refuse(VerifyText::keyFileExists(path));
    if (!file.rename(path))
        return notWritten(path, file.errorString());
    // The file now is the key, no longer a temporary one to clean up.
    file.setAutoRemove(false);
    return KeyRun::Done;
}

int create(const QCommandLineParser &parser, const QCommandLineOption &out,
           const QCommandLineOption &passphraseFile)
{
    const QString path = parser.value(out);
    if (path.isEmpty())
        return refuse(VerifyText::noOut());
    // Checked before the passphrase is read or a key made, so a taken name costs nothing. exists()
    // follows links and is false for a dangling one, hence the separate isSymLink() test.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return refuse(VerifyText::keyFileExists(path));
    QByteArray passphrase;
    QString error;
    if (!readPassphrase(parser, passphraseFile, passphrase, error))
        return refuse(error);
    const InstitutionKey key = InstitutionKey::generate();
    QByteArray pem = key.encryptedPem(passphrase);
    forget(passphrase);
    // An empty PEM is the failure sign here, and stopping on it keeps an empty key file from being
    // saved.
    if (pem.isEmpty())
        return refuse(VerifyText::keyNotMade());
    const int status = saveNewKey(path, pem);
    if (status == KeyRun::Done)
        std::printf("%s\n", qUtf8Printable(VerifyText::keyCreated(path, key.fingerprintText())));
    return status;
}

int showPublic(const QCommandLineParser &parser, const QCommandLineOption &keyOption,
               const QCommandLineOption &passphraseFile)
{
    const QString path = parser.value(keyOption);
    QByteArray pem;
    if (path.isEmpty() || !readFile(path, pem))
        return refuse(VerifyText::keyFileUnreadable(path));
    // A public key needs no passphrase; only the encrypted key asks for it.
    QByteArray passphrase;
    // Looks for the label of an encrypted PKCS#8 block. Without it the passphrase stays empty and
    // neither the file option nor the environment is consulted.
    if (pem.contains("ENCRYPTED PRIVATE KEY")) {
        QString error;
        if (!readPassphrase(parser, passphraseFile, passphrase, error))
            return refuse(error);
    }
    InstitutionKey::Error error = InstitutionKey::Error::None;
    const InstitutionKey key = InstitutionKey::fromPem(pem, passphrase, &error);
    forget(passphrase);
    if (key.isNull())
        return refuse(VerifyText::keyRefused(path, error));
    // The format puts nothing between the PEM and the fingerprint label, so the line break there
    // has to come from publicPem() itself.
    std::printf("%s%s: %s\n", key.publicPem().constData(),
                qUtf8Printable(VerifyText::fingerprintLabel()),
                qUtf8Printable(key.fingerprintText()));
    return KeyRun::Done;
}

// Key files come from the option values first, then from the positional arguments after the
// command. With "page --public A.pem B.pem --public C.pem" the values are A and C and the
// positionals are "page" and B, so the order is A, C, B. Repeated files are not merged.
int writePage(const QCommandLineParser &parser, const QCommandLineOption &publicOption,
              const QCommandLineOption &out)
{
    const QString path = parser.value(out);
    if (path.isEmpty())
        return refuse(VerifyText::noOut());
    // "--public A.pem B.pem" as well as "--public A.pem --public B.pem".
    const QStringList files = parser.values(publicOption) + parser.positionalArguments().mid(1);
    if (files.isEmpty())
        return refuse(VerifyText::noPublicKeys());
    QList<InstitutionKey> keys;
    // One unusable file refuses the whole page, and since saving comes after the loop, nothing has
    // been written by then.
    for (const QString &file : files) {
        QByteArray pem;
        if (!readFile(file, pem))
            return refuse(VerifyText::keyFileUnreadable(file));
        InstitutionKey::Error error = InstitutionKey::Error::None;
        const InstitutionKey key = InstitutionKey::fromPem(pem, QByteArray(), &error);
        if (key.isNull()) {
            // No passphrase is ever asked for here, so a Passphrase error means that an encrypted
            // private key was given where a public one belongs, and the message says so.
            return refuse(error == InstitutionKey::Error::Passphrase
                              ? VerifyText::publicKeyExpected(file)
                              : VerifyText::keyRefused(file, error));
        }
        keys.append(key);
    }
    const QByteArray html = VerificationPage::html(keys);
    if (html.isEmpty())
        return refuse(VerifyText::pageTemplateMissing());
    // A page to publish: readable by everyone, like any web page.
    const int status = save(path, html,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (status == KeyRun::Done)
        std::printf("%s\n", qUtf8Printable(VerifyText::pageWritten(path, int(keys.size()))));
    return status;
}

} // namespace

int KeyRun::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-out" mean the same as "--out" instead of a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The non-empty value name is what makes QCommandLineParser expect a value after the option.
    auto valued = [](const char *name) {
        return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE"));
    };
    const QCommandLineOption out = valued("out"), keyOption = valued("key"),
                             publicOption = valued("public"),
                             passphraseFile = valued("passphrase-file"),
                             passphrase = valued("passphrase");
    // The passphrase option is registered only to be recognised and turned away below with its own
    // message, rather than reported as unknown.
    parser.addOptions({out, keyOption, publicOption, passphraseFile, passphrase});
    // parse() skips the first list entry as the program name, so "key" fills that place and the
    // subcommand becomes the first positional argument. Unlike process(), it returns on an error,
    // which lets this code choose the message and status.
    if (!parser.parse(QStringList{QStringLiteral("key")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // A failed parse with no unknown names is taken as an option lacking its value, and the
        // message then carries the whole argument line.
        return refuse(
            unknown.isEmpty()
                ? OptionText::refusal(OptionText::Refusal::MissingValue, {arguments.join(u' ')})
                : OptionText::refusal(OptionText::Refusal::UnknownOption,
                                      {QStringLiteral("--") + unknown.first()}));
    }
    // Arguments show in the process list and the shell's history.
    if (parser.isSet(passphrase))
        return refuse(VerifyText::passphraseArgument(passphraseVariable));
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return refuse(VerifyText::noKeyCommand());
    const QString command = positional.first();
    // Only page takes further positional arguments, as key files. For the others the first extra
    // one is named in the refusal, so "create foo" reports "foo".
    if (command != QLatin1String("page") && positional.size() > 1)
        return refuse(OptionText::refusal(OptionText::Refusal::ExtraArgument, {positional.at(1)}));
    if (command == QLatin1String("create"))
        return create(parser, out, passphraseFile);
    if (command == QLatin1String("public"))
        return showPublic(parser, keyOption, passphraseFile);
    if (command == QLatin1String("page"))
        return writePage(parser, publicOption, out);
    return refuse(VerifyText::unknownKeyCommand(command));
}
