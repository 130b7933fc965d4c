/*
 * Entry point of the command line program: it sets up Qt without a display, takes the first
 * argument as the command and hands the rest to the code for that command. generate and send parse
 * their options, start a run object and then stay in Qt's event loop until the run's finished
 * signal ends it with the run's exit status. verify and key return their status directly, without
 * main entering the loop. Arguments that are refused end in one line on standard error and the
 * BadInput status.
 */
#include "generateoptions.h"
#include "generaterun.h"
#include "keyrun.h"
#include "optiontext.h"
#include "processmemory.h"
#include "sendoptions.h"
#include "sendrun.h"
#include "verifyrun.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Covers generate and the exit statuses; send, verify and key keep their own texts, which main()
// prints after this one. Nothing ties it to the parser, so a changed option or default has to be
// changed here by hand.
const char usage[] =
    "Uso: brevanto-cli generate --template ARCHIVO --list ARCHIVO [--out CARPETA]\n"
    "                  [--sheet HOJA] [--design ARCHIVO]\n"
    "                  [--name-column auto|N|N+M|TÍTULO] [--email-column auto|N|TÍTULO|none]\n"
    "                  [--quality N] [--lines A-B | --shard I/N]\n"
    "                  [--pdf] [--zip ARCHIVO] [--jobs N] [--json] [--quiet]\n"
    "                  [--header-row N | --no-header] [--table-end N]\n"
    "                  [--omit \"Título=Valor\"]... [--omit-rows 3,7-9]\n"
    "                  [--include-repeats] [--fix-capitals] [--strip-parentheses]\n"
    "                  [--choices Lote.json]\n"
    "                  [--signing-key ARCHIVO --institution NOMBRE [--verify-url URL]\n"
    "                   [--passphrase-file ARCHIVO]]\n"
    "\n"
    "Escribe un Certificado_<Nombre>.jpg por persona de la lista, como la ventana.\n"
    "\n"
    "  --template ARCHIVO  imagen de la plantilla, de 600 a 12000 píxeles por lado\n"
    "  --list ARCHIVO      lista CSV, .xlsx u .ods; la primera línea lleva los títulos\n"
    "  --sheet HOJA        la hoja de un .xlsx u .ods, por nombre o número desde 1\n"
    "                      (por omisión, la primera que tenga algo)\n"
    "  --out CARPETA       carpeta de destino (por omisión, la actual)\n"
    "  --design ARCHIVO    diseño .json guardado en la ventana: qué campos y dónde\n"
    "  --name-column COL   auto (por omisión), el número de la columna desde 1, N+M\n"
    "                      para unir columnas, o su título\n"
    "  --email-column COL  la columna del correo: auto (por omisión), su número,\n"
    "                      su título o none\n"
    "  --header-row N      la fila de los títulos (por omisión, la que se encuentra)\n"
    "  --no-header         la lista no tiene títulos: la línea 1 ya es una persona\n"
    "  --table-end N       la última fila de la tabla; las de abajo no se leen (por\n"
    "                      omisión, la que se encuentra: una línea en blanco y\n"
    "                      después otra sección o un resumen)\n"
    "  --omit \"T=V\"        omite las filas con el valor V en la columna de título T;\n"
    "                      se puede repetir\n"
    "  --omit-rows FILAS   omite esas filas de la hoja de cálculo: 3,7-9\n"
    "  --include-repeats   un certificado por fila aunque la persona se repita\n"
    "  --fix-capitals      nombres todo en minúsculas o mayúsculas, con mayúsculas\n"
    "  --strip-parentheses sin lo que va entre paréntesis al final del nombre,\n"
    "                      como \"(Invitado)\"\n"
    "  --choices ARCHIVO   las opciones de la página 2 guardadas en un Lote.json (o\n"
    "                      su carpeta); las demás opciones las cambian\n"
    "  --quality N         calidad JPEG de 1 a 100 (por omisión 50)\n"
    "  --lines A-B         sólo las líneas de datos A a B (sin contar el encabezado)\n"
    "  --shard I/N         sólo la parte I de N partes iguales y contiguas\n"
    "  --pdf               además el PDF de cada certificado, y Certificados.pdf\n"
    "                      cuando se escribe la lista entera\n"
    "  --zip ARCHIVO       además un ZIP con todo lo escrito\n"
    "  --jobs N            hilos de trabajo (por omisión, uno por núcleo)\n"
    "  --json              una línea JSON por línea de la lista y un resumen\n"
    "  --quiet             sólo los errores en la salida de errores\n"
    "  --signing-key ARCHIVO\n"
    "                      la clave cifrada de la institución (key create), que\n"
    "                      firma el código QR y el código corto de cada\n"
    "                      certificado; la piden los diseños con campos qr o code\n"
    "  --institution NOMBRE\n"
    "                      el nombre de la institución que va firmado\n"
    "  --verify-url URL    la dirección de verificar.html: el código QR la abre\n"
    "                      con el código firmado después de #\n"
    "  --passphrase-file ARCHIVO\n"
    "                      la frase de paso de la clave, en su primera línea (por\n"
    "                      omisión, la variable BREVANTO_KEY_PASSPHRASE)\n"
    "\n"
    "Estado de salida: 0 hecho, 2 argumentos o archivos no válidos (nada escrito),\n"
    "3 algún certificado no se pudo escribir, 130 interrumpido.\n"
    "Se ejecuta siempre sin pantalla (plataforma offscreen de Qt), diga lo que diga\n"
    "QT_QPA_PLATFORM.\n"
    "Una ejecución de la lista entera deja Lote.json, el registro del lote, junto a\n"
    "los certificados.\n";

// Standard error carries the program's own lines only; Qt's notes (the
// engine's log, platform remarks) would break "one line per error".
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped. After a fatal message Qt still aborts the
    // program once this handler returns, so the line printed here is the last chance to say why.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(message));
}

// Returns the status as well as printing the line, so that callers can refuse with a single return
// statement. send() uses it for its own options too.
int badArguments(const QString &line)
{
    std::fprintf(stderr, "brevanto-cli: %s\n", qUtf8Printable(line));
    return GenerateRun::BadInput;
}

int send(QCoreApplication &app, const QStringList &arguments)
{
    SendOptions options;
    QString error;
    if (!SendOptions::parse(arguments, options, error))
        return badArguments(error);
    // Interrupts are caught before the run object exists, so one that arrives while it starts is
    // already handled.
    GenerateRun::catchInterrupts();
    SendRun run(options);
    // The connection is made before start(), so no finished signal can be missed. The lambda holds
    // `app` and `run` by reference, which is sound because both live until exec() has returned.
    QObject::connect(&run, &SendRun::finished, &app, [&app, &run] { app.exit(run.exitStatus()); });
    // A run that does not start must return here: entering the loop would wait for a finished
    // signal with no work under way.
    if (!run.start())
        return SendRun::BadInput;
    // QCoreApplication::exit() has an effect only while this loop runs, so a run has to report its
    // end from inside the loop and not during start().
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes first, with argv as the system passed it; QGuiApplication takes the options it knows
    // out of argv.
    ProcessMemory::useLargePages(argv);
    // Drawing the names needs fonts, hence a QGuiApplication. It never opens a
    // window, so always the offscreen platform: cron, ssh or a service often
    // inherit a desktop's QT_QPA_PLATFORM (xcb, wayland) without its display,
    // and Qt would abort on it.
    qInstallMessageHandler(quietHandler);
    // The QGuiApplication constructor loads the platform plugin, so the variable has to be set
    // before `app` is built. The message handler goes in earlier still, so that it also filters
    // what Qt says during construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setApplicationName(QStringLiteral("brevanto-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVANTO_VERSION));
    QGuiApplication app(argc, argv);

    QStringList arguments = app.arguments();
    // The program's own name goes, and after takeFirst() below `arguments` holds only what follows
    // the command.
    arguments.removeFirst();
    if (arguments.isEmpty())
        return badArguments(OptionText::refusal(OptionText::Refusal::NoCommand));
    const QString command = arguments.takeFirst();
    // --help counts anywhere on the line and wins over everything else: "send --batch X --help"
    // prints the four usage texts and returns 0 before any option is checked. The short -h counts
    // only in the place of the command.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        arguments.contains(QLatin1String("--help"))) {
        std::fputs(usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(SendOptions::usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(VerifyRun::usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(KeyRun::usage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        std::printf("brevanto-cli %s\n", BREVANTO_VERSION);
        return 0;
    }
    if (command == QLatin1String("send"))
        return send(app, arguments);
    if (command == QLatin1String("verify"))
        return VerifyRun::run(arguments);
    if (command == QLatin1String("key"))
        return KeyRun::run(arguments);
    // The other commands have returned by now, so everything below belongs to generate.
    if (command != QLatin1String("generate"))
        return badArguments(OptionText::refusal(OptionText::Refusal::UnknownCommand, {command}));

    GenerateOptions options;
    QString error;
    if (!GenerateOptions::parse(arguments, options, error))
        return badArguments(error);

    // Same order as in send(): catch interrupts, build the run, connect, start, then enter the
    // loop. A change to one of the two sequences usually belongs in the other as well.
    GenerateRun::catchInterrupts();
    GenerateRun run(options);
    QObject::connect(&run, &GenerateRun::finished, &app,
                     [&app, &run] { app.exit(run.exitStatus()); });
    // start() returning false ends the program with the bad input status, without entering the
    // loop.
    if (!run.start())
        return GenerateRun::BadInput;
    return app.exec();
}
