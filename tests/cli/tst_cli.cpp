/*
 * Drives the brevanto-cli program and the option parsing and run classes behind it, and checks
 * what they print, write and return as exit status. Qt Test calls init() before every data row and
 * cleanup() after it, so a row works in a temporary folder of its own, into which it first writes
 * a template and a list. Most rows then start the real program through runCli() or a QProcess and
 * compare its JSON lines, error lines, output folder and Lote.json with one another. Others call
 * GenerateOptions or GenerateRun in this process, with standard error redirected, or draw the same
 * batch through runBatch() as the reference to match byte for byte. The rows on interruption send
 * a signal to a live process once its output, its files or its signal mask show that it has
 * reached the wanted phase.
 */
#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificatejob.h"
#include "generateoptions.h"
#include "generaterun.h"
#include "jpegquality.h"
#include "listfile.h"
#include "safesave.h"
#include "templateimage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <quazip.h>
#include <quazipfile.h>

namespace {

// A4 at about 100 dpi: what the runs are checked for does not depend on the
// template's size (tst_pipeline judges the sizes and the drawing), and an
// eighth of the pixels of a page at 300 dpi keeps hundreds of them quick.
const QSize templateSize(1200, 849);

// The result of one finished run. A status of -1 marks a run that never started, timed out or
// crashed, so a comparison with a real exit status fails for it without a further check.
struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;

    // Empty lines are dropped, so a count of these lines is a count of messages, whatever line
    // breaks end the text.
    QStringList errorLines() const
    {
        return QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts);
    }
    // One line that is not a JSON object empties the whole result instead of being passed over. A
    // half-written line thus shows up in the callers as a wrong count or an empty list. Output
    // with no lines gives the same empty list, so callers check the size or that something is
    // there.
    QList<QJsonObject> jsonLines() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n')) {
            // The text ends in a line break, so split() leaves an empty last piece that is no JSON
            // line.
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return {};
            objects << document.object();
        }
        return objects;
    }
};

// Runs the program to its end and collects both streams. The arguments go to the process without a
// shell, so quotes, spaces and accents arrive as given. The call blocks for up to ten minutes
// (600,000 ms).
CliRun runCli(const QStringList &arguments, const QString &workingDirectory,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(BREVANTO_CLI), arguments);
    CliRun run;
    // exitCode() means something only after a normal exit. A crash or a timeout therefore returns
    // the untouched CliRun, with status -1 and both streams empty.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// What this process writes to standard error while it lives, for a run's
// error lines; the descriptor itself is redirected, as the runs print there.
class StandardErrorCapture
{
public:
    // Standard error is flushed before the switch, so text buffered earlier still goes where it
    // belonged. The old descriptor is kept in m_saved as the way back. The redirection is made
    // only if both the temporary file and the copy of the descriptor exist.
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file.open() && m_saved >= 0)
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Puts standard error back even when a failed check leaves the test function early, before
    // lines() was called.
    ~StandardErrorCapture() { restore(); }
    // A copy would hold the same saved descriptor, and the two destructors would both restore and
    // close it.
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // Ends the capture and returns what was caught; later output goes to the real standard error
    // again. A second call reads the same file again, as restore() then has nothing to do.
    QStringList lines()
    {
        restore();
        // After dup2() the file and standard error share one offset, which stands behind the last
        // line written. Without going back to the start, readAll() would return nothing.
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    // Can be called any number of times: m_saved is -1 when nothing was saved or the descriptor is
    // already back, and the call then returns at once. lines() followed by the destructor relies
    // on this.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still points to the temporary file; after the dup2() below,
        // buffered text would miss the capture and appear on the real stream.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Marks the descriptor as given back. A second close() could hit an unrelated file that
        // has received the same number since.
        m_saved = -1;
    }

    // Receives the text while the capture is on. It is removed from the disk along with this
    // object.
    QTemporaryFile m_file;
    // The copy of the original standard error, owned by this object until restore() closes it; -1
    // when there is none.
    int m_saved = -1;
};

// The batch the window runs, in this process.
QStringList runBatch(const QString &templateFile, const QString &listFile, const QString &folder,
                     const RecipientList::Choices &choices, int quality,
                     const QString &designFile = QString())
{
    // An unreadable list, template or design gives an empty file list rather than an error, so a
    // caller that uses the result as its reference has to check that it is not empty.
    ListFile list;
    const TemplateImage image = TemplateImage::load(templateFile);
    if (!ListFile::load(listFile, list) || !image.isAccepted())
        return {};
    CertificateBatch::Options options;
    options.templateImage = image.image();
    options.list = list.table;
    options.choices = choices;
    options.jpegQuality = quality;
    options.folder = folder;
    if (!designFile.isEmpty()) {
        CertificateDesign::ReadError error;
        options.design = CertificateDesign::read(designFile, &error);
        if (error.isError())
            return {};
    }
    // The job reports its end through a signal, so a local event loop turns it into a blocking
    // call. The connection is made before start() so that the end cannot be missed, and the signal
    // has to arrive while exec() runs, since a quit() before that has no effect.
    const auto job = CertificateBatch::job(options);
    QEventLoop loop;
    QObject::connect(job.get(), &CertificateJob::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return jpegsIn(folder);
}

// Decodes the whole picture, which costs far more than a look at its header; interruptedCleanly()
// therefore uses it for a few files only. The size from the header is checked first, so a picture
// of another size is refused before its pixels are read. Two sizes pass: that of the test template
// and 3508 × 2480.
bool isCompleteCertificate(const QString &file)
{
    QImageReader reader(file);
    if (reader.size() != templateSize && reader.size() != QSize(3508, 2480))
        return false;
    const QImage image = reader.read();
    return !image.isNull() && image.size() == reader.size();
}

// Repeated names (a second "Ana Ruiz" 700 lines on), accents, and lines that
// give no certificate.
QByteArray listOf(int lines)
{
    // Blank lines fall on multiples of 97 and three-field lines on multiples of 89, so the counts
    // can be worked out: 12 lines give 12 certificates, 100 give 98 (89 and 97 drop out), and 200
    // give 196 (89, 97, 178 and 194 drop out). Tests elsewhere hold these numbers, so a change
    // here changes them too.
    QByteArray list = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    for (int i = 1; i <= lines; ++i) {
        if (i % 97 == 0)
            list += "\n";
        else if (i % 89 == 0)
            list += "solo,tres,campos\n";
        else
            list += QStringLiteral("x,y,%2,w,v,Ana Núñez %1\n").arg(i % 700).arg(i).toUtf8();
    }
    return list;
}

// `alsoInB`: files besides the certificates that only b has.
QStringList differences(const QString &a, const QString &b, const QStringList &alsoInB = {})
{
    QStringList found;
    const QStringList files = jpegsIn(a);
    if (files != jpegsIn(b))
        found << QStringLiteral("file names differ");
    for (const QString &file : files) {
        if (readFile(a + u'/' + file) != readFile(b + u'/' + file))
            found << file;
    }
    if (allFilesIn(b) != sorted(jpegsIn(b) + alsoInB))
        found << QStringLiteral("stray files");
    return found;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row, not once per function, so names such as "salida"
    // can be used again without meeting files from an earlier row.
    void init();
    void cleanup();

    void argumentsRefused_data();
    void argumentsRefused();
    void argumentsAccepted();
    void inputsRefused_data();
    void inputsRefused();
    void refusedByTheProgram_data();
    void refusedByTheProgram();
    void helpAndVersion();
    void sameFilesAsTheWindow_data();
    void sameFilesAsTheWindow();
    void progressOnStandardError();
    void pdfAndZip_data();
    void pdfAndZip();
    void unwritableFolder();
    void jsonAgreesWithFiles();
    void recordOfTheRun_data();
    void recordOfTheRun();
    void noRecordOfAPart_data();
    void noRecordOfAPart();
    void interruptedCleanly_data();
    void interruptedCleanly();
    void interruptedBeforeDrawing_data();
    void interruptedBeforeDrawing();
    void partsMakeTheWholeRun_data();
    void partsMakeTheWholeRun();
    void noWidgetsNoDisplay_data();
    void noWidgetsNoDisplay();
    void largePagesRestart_data();
    void largePagesRestart();

private:
    // Gives an absolute path in the row's folder, so it holds whatever working directory the
    // program is started in.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Writes the template and the list to the paths init() set and returns false if either fails,
    // so it is to be called inside QVERIFY.
    bool writeInputs(const QByteArray &list);
    // The files the refusals name.
    bool writeRefusalInputs();

    // The folder of the current row, deleted with its contents when the pointer is reset. It is
    // empty between cleanup() and the next init().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Where writeInputs() saves the template and what the runs are given.
    // interruptedBeforeDrawing() points it elsewhere for one row, and init() sets it again for the
    // next.
    QString m_template;
    QString m_list;
};

void TestCli::init()
{
    // The folder has to exist before the two paths below are formed, as path() reads m_dir.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_template = path(QStringLiteral("plantilla.png"));
    m_list = path(QStringLiteral("lista.csv"));
}

void TestCli::cleanup()
{
    m_dir.reset();
}

bool TestCli::writeInputs(const QByteArray &list)
{
    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 225));
    return saveTemplate(image, m_template) && writeFile(m_list, list);
}

bool TestCli::writeRefusalInputs()
{
    // The smallest template taken: only the list and the other files matter here.
    QImage image(600, 600, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled. The 500 × 400 picture below is left
    // unfilled, because its size alone gets it refused.
    image.fill(QColor(245, 240, 225));
    return saveTemplate(image, m_template) &&
           writeFile(m_list, "a,b,c,d,e,f\nx,y,z,w,v,Ana Ruiz\nx,y,z,w,v,Luis Paz\n") &&
           saveTemplate(QImage(500, 400, QImage::Format_RGB32), path("pequena.png")) &&
           writeFile(path("malo.json"), R"({"version": 1, "fields": [{"source": "name",
                                          "box": [0, 0, 1, 0.1], "align": "middle"}]})") &&
           writeFile(path("curso.json"), R"({"version": 1, "fields": [{"source":
                                          {"column": "Curso"}, "box": [0, 0, 1, 0.1]}]})") &&
           writeFile(path("columna9.json"), R"({"version": 1, "fields": [{"source":
                                          {"column": 9}, "box": [0, 0, 1, 0.1]}]})") &&
           writeFile(path("vacia.csv"), "a,b\nc,d\n\n") &&
           writeFile(path("comillas.csv"),
                     "a,b,c,d,e,f\nx,y,z,w,v,Ana Ruiz\nx,y,z,w,v,\"Luis Paz\nx,y,z,w,v,Eva Sol\n");
}

void TestCli::argumentsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The one line the program prints after "brevanto-cli: ".
    QTest::addColumn<QString>("error");

    const QStringList base{QStringLiteral("--template"), QStringLiteral("plantilla.png"),
                           QStringLiteral("--list"), QStringLiteral("lista.csv")};
    // Adds the case's own arguments after a valid template and list, so that the added part is the
    // only thing wrong.
    const auto with = [&base](const QStringList &more) { return base + more; };
    const QString lines = QStringLiteral(
        "--lines debe ser A-B con 1 ≤ A ≤ B (líneas de datos, sin contar el encabezado)");
    const QString shard = QStringLiteral("--shard debe ser I/N con 1 ≤ I ≤ N");
    const QString quality = QStringLiteral("--quality debe ser un número de 1 a 100");

    QTest::newRow("unknown option") << with({"--color"}) << "opción desconocida: --color";
    QTest::newRow("unknown short option") << with({"-x"}) << "opción desconocida: -x";
    // The message repeats the whole argument list, so the expected text holds the base arguments
    // too; a change to base has to be made here as well.
    QTest::newRow("option without value")
        << with({"--quality"})
        << "a una opción le falta su valor: --template plantilla.png --list lista.csv --quality";
    QTest::newRow("one argument too many") << with({"otra.csv"}) << "argumento de más: otra.csv";
    QTest::newRow("no template") << QStringList{"--list", "lista.csv"}
                                 << "falta --template: la imagen de la plantilla";
    QTest::newRow("no list") << QStringList{"--template", "plantilla.png"}
                             << "falta --list: el archivo CSV de la lista";
    QTest::newRow("empty design") << with({"--design", ""}) << "--design no puede estar vacío";
    QTest::newRow("empty out") << with({"--out", ""}) << "--out no puede estar vacío";
    // The three cases fail in different ways, with the end before the start, a start of 0 and no
    // range at all, yet share one sentence. The same goes for --shard and --quality, where the
    // values sit just outside the range: 0 and 101 for a quality of 1 to 100.
    QTest::newRow("lines backwards") << with({"--lines", "5-2"}) << lines;
    QTest::newRow("lines from 0") << with({"--lines", "0-3"}) << lines;
    QTest::newRow("lines not a range") << with({"--lines", "3"}) << lines;
    QTest::newRow("shard 0") << with({"--shard", "0/4"}) << shard;
    QTest::newRow("shard past count") << with({"--shard", "5/4"}) << shard;
    QTest::newRow("shard and lines") << with({"--shard", "1/2", "--lines", "1-2"})
                                     << "--lines y --shard no se pueden usar juntos";
    QTest::newRow("quality 0") << with({"--quality", "0"}) << quality;
    QTest::newRow("quality 101") << with({"--quality", "101"}) << quality;
    QTest::newRow("quality not a number") << with({"--quality", "alta"}) << quality;
    QTest::newRow("jobs 0") << with({"--jobs", "0"}) << "--jobs debe ser un número de 1 o más";
    QTest::newRow("column 0") << with({"--name-column", "0"})
                              << "--name-column: las columnas se cuentan desde 1 (0)";
    QTest::newRow("e-mail columns joined")
        << with({"--email-column", "2+3"}) << "--email-column: una sola columna (2+3)";
    QTest::newRow("name column none")
        << with({"--name-column", "none"})
        << "--name-column none: hace falta una columna para el nombre";
    QTest::newRow("zip without a name")
        << with({"--zip", ""}) << "--zip necesita el nombre del archivo ZIP";
}

// What the command line refuses before it reads a file: the sentence the user
// reads, word for word. The process itself is started for one of them in
// refusedByTheProgram().
void TestCli::argumentsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    GenerateOptions options;
    // -1 is no valid quality and no default, so finding it again after the refusal shows that the
    // parser did not write to the caller's object.
    options.quality = -1;
    QString said;
    QVERIFY(!GenerateOptions::parse(arguments, options, said));
    QCOMPARE(said, error);
    // Nothing half filled in.
    QCOMPARE(options.quality, -1);
    QVERIFY(options.templatePath.isEmpty());
}

void TestCli::argumentsAccepted()
{
    GenerateOptions options;
    QString error;
    // The column options take two forms here: "2+1" is a list of numbers, stored counted from 0
    // and in the order given, hence {1, 0}; "Correo" is not a number and is kept as a label, to be
    // looked up when the list is read.
    QVERIFY2(GenerateOptions::parse(
                 {"--template",    "p.png",  "--list",         "l.csv",  "--out",     "salida",
                  "--name-column", "2+1",    "--email-column", "Correo", "--quality", "90",
                  "--lines",       "3-7",    "--jobs",         "2",      "--pdf",     "--zip",
                  "todo.zip",      "--json", "--quiet"},
                 options, error),
             qPrintable(error));
    QCOMPARE(options.templatePath, QStringLiteral("p.png"));
    QCOMPARE(options.listPath, QStringLiteral("l.csv"));
    QCOMPARE(options.outDir, QStringLiteral("salida"));
    QCOMPARE(options.nameColumn.columns, (QList<int>{1, 0}));
    QCOMPARE(options.emailColumn.labels, QStringList{QStringLiteral("Correo")});
    QCOMPARE(options.quality, 90);
    QCOMPARE(options.firstLine, 3);
    QCOMPARE(options.lastLine, 7);
    QCOMPARE(options.jobs, 2);
    QVERIFY(options.pdf && options.json && options.quiet);
    QCOMPARE(options.zipPath, QStringLiteral("todo.zip"));

    // The defaults: the working folder, reduced quality, every line.
    QVERIFY(GenerateOptions::parse({"--template", "p.png", "--list", "l.csv", "--shard", "2/3"},
                                   options, error));
    QCOMPARE(options.outDir, QStringLiteral("."));
    QCOMPARE(options.quality, int(JpegQuality::reduced));
    QCOMPARE(options.shard, 2);
    QCOMPARE(options.shardCount, 3);
    QVERIFY(options.designPath.isEmpty() && options.zipPath.isEmpty());
    QVERIFY(!options.pdf && !options.json && !options.quiet);
}

void TestCli::inputsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A word the one error line must hold.
    QTest::addColumn<QString>("says");

    const QStringList base{QStringLiteral("--template"), QStringLiteral("plantilla.png"),
                           QStringLiteral("--list"), QStringLiteral("lista.csv")};
    const auto with = [&base](const QStringList &more) { return base + more; };

    // The list has two data lines, so a range that starts at 50 holds none of them. A range that
    // starts inside the list and ends beyond it is accepted, as the "lines past the end" row of
    // recordOfTheRun() shows.
    QTest::newRow("lines past the end") << with({"--lines", "50-60"}) << "--lines";
    // The list has six columns. Column 2 exists and 9 does not, so a joined choice is refused as
    // soon as one of its columns is missing.
    QTest::newRow("joined columns, one past the list")
        << with({"--name-column", "2+9"}) << "6 columnas";
    QTest::newRow("column by a label the list lacks")
        << with({"--name-column", "Nombre completo"}) << "Nombre completo";
    QTest::newRow("e-mail column by a label the list lacks")
        << with({"--email-column", "Correo"}) << "--email-column";
    QTest::newRow("column past every line") << with({"--name-column", "9"}) << "6 columnas";
    QTest::newRow("missing design") << with({"--design", "no.json"}) << "no.json";
    QTest::newRow("design not JSON") << with({"--design", "lista.csv"}) << "JSON";
    QTest::newRow("design with a bad value")
        << with({"--design", "malo.json"}) << "\"fields[0].align\"";
    QTest::newRow("design naming a column the list lacks")
        << with({"--design", "curso.json"}) << "\"Curso\"";
    QTest::newRow("zip into a missing folder") << with({"--zip", "no/c.zip"}) << "--zip";
    QTest::newRow("zip onto a folder") << with({"--zip", "."}) << "--zip";
    QTest::newRow("template not an image")
        << QStringList{"--template", "lista.csv", "--list", "lista.csv"} << "imagen";
    QTest::newRow("template of the wrong size")
        << QStringList{"--template", "pequena.png", "--list", "lista.csv"} << "500 × 400";
    QTest::newRow("missing list") << QStringList{"--template", "plantilla.png", "--list", "no.csv"}
                                  << "no.csv";
    QTest::newRow("list without names")
        << QStringList{"--template", "plantilla.png", "--list", "vacia.csv"}
        << "ningún certificado";
    QTest::newRow("design column past the list") << with({"--design", "columna9.json"}) << "\"9\"";
    // Two lines shared among nine parts leave some parts empty, the first among them. An empty
    // part is refused instead of ending well with nothing written.
    QTest::newRow("a part with no line") << with({"--shard", "1/9"}) << "--shard 1/9";
    QTest::newRow("list whose quote never closes")
        << QStringList{"--template", "plantilla.png", "--list", "comillas.csv"}
        << "comillas que se abren en la línea 3";
}

// Arguments that parse but name files the run cannot use: refused with one
// line and nothing written, checked in this process. The program's own exit
// status for them is seen in refusedByTheProgram().
void TestCli::inputsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QVERIFY(writeRefusalInputs());
    // Taken after the inputs are written and before any run, as the list of files that has to be
    // unchanged after each refusal.
    const QStringList inputs = allFilesIn(m_dir->path());
    const QString previous = QDir::currentPath();
    // The arguments hold relative names, and GenerateRun works in this process, so the process
    // itself has to move to the folder. runCli() sets the directory of the child instead.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // A failed QVERIFY or QCOMPARE returns from the function at once. The guard still moves the
    // process back, so later rows do not start in a folder that cleanup() has deleted.
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    // Once with the working folder as the destination, once with --out.
    for (const QStringList &out : {QStringList(), QStringList{"--out", "salida"}}) {
        GenerateOptions options;
        QString error;
        // Every row has to parse; the refusal under test is the one from start(). A row whose
        // arguments the parser itself refuses belongs in argumentsRefused_data().
        QVERIFY2(GenerateOptions::parse(out + arguments, options, error), qPrintable(error));
        // Made after the parsing and read before the first check, so it holds the output of the
        // run alone and standard error is back in place when a check fails.
        StandardErrorCapture captured;
        bool started = true;
        {
            // The inner block destroys the run before the text is read, so a line printed by its
            // destructor would be counted as well.
            GenerateRun run(options);
            started = run.start();
        }
        const QStringList lines = captured.lines();
        QVERIFY(!started);
        // Checked before first() is used below, which needs a list that is not empty.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("brevanto-cli: ")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(says), qPrintable(lines.first()));
        QCOMPARE(allFilesIn(m_dir->path()), inputs);
    }
}

void TestCli::refusedByTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A word the one error line must hold.
    QTest::addColumn<QString>("says");

    QTest::newRow("no command") << QStringList() << "orden";
    QTest::newRow("unknown command") << QStringList{"generar"} << "generar";
    QTest::newRow("bad argument") << QStringList{"generate", "--template", "plantilla.png",
                                                 "--list",   "lista.csv",  "--color"}
                                  << "--color";
    QTest::newRow("missing template")
        << QStringList{"generate", "--template", "no.png", "--list", "lista.csv"} << "no.png";
    QTest::newRow("list without names")
        << QStringList{"generate", "--template", "plantilla.png", "--list", "vacia.csv"}
        << "ningún certificado";
}

// The program itself, once for each way of refusing: status 2, one line on
// standard error, nothing on standard output, nothing written.
void TestCli::refusedByTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QVERIFY(writeRefusalInputs());
    const QStringList inputs = allFilesIn(m_dir->path());

    // Once with the working folder as the destination, once with --out.
    for (const QStringList &out : {QStringList(), QStringList{"--out", "salida"}}) {
        // Right after the command, so a value missing at the end stays missing.
        QStringList all = arguments;
        // Inserts the pair behind the command: "generate --template …" becomes "generate --out
        // salida --template …". With no command there is no place to insert, so that row runs
        // twice with no arguments at all.
        for (qsizetype i = 0; i < out.size() && !all.isEmpty(); ++i)
            all.insert(1 + i, out.at(i));
        const CliRun run = runCli(all, m_dir->path());
        // Status 2 stands for a refused command or input. The other tests expect 0 for success, 3
        // when certificates could not be written and 130 after a signal.
        QCOMPARE(run.status, 2);
        const QStringList lines = run.errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("brevanto-cli: ")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(says), qPrintable(lines.first()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(allFilesIn(m_dir->path()), inputs);
    }
}

void TestCli::helpAndVersion()
{
    const CliRun help = runCli({QStringLiteral("--help")}, m_dir->path());
    QCOMPARE(help.status, 0);
    // Each option name has to appear somewhere in the help text; on failure the message is the
    // missing name. An option added to the program has to be added to this list by hand.
    for (const char *flag :
         {"--template", "--list", "--out", "--design", "--name-column", "--email-column",
          "--quality", "--lines", "--shard", "--pdf", "--zip", "--jobs", "--json", "--quiet"})
        QVERIFY2(help.out.contains(flag), flag);

    const CliRun version = runCli({QStringLiteral("--version")}, m_dir->path());
    QCOMPARE(version.status, 0);
    QVERIFY(QRegularExpression(QStringLiteral("^brevanto-cli \\d+\\.\\d+"))
                .match(QString::fromUtf8(version.out))
                .hasMatch());
}

void TestCli::sameFilesAsTheWindow_data()
{
    QTest::addColumn<QStringList>("options");
    // The window's name columns (empty: automatic) and e-mail column.
    QTest::addColumn<QList<int>>("nameColumns");
    QTest::addColumn<int>("emailColumn");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("design");

    // The window's choices count columns from 0 and the command line from 1, so "--name-column 2"
    // stands beside {1}, and the label of the sixth column beside {5}.
    const int automatic = RecipientList::automaticColumn;
    QTest::newRow("defaults") << QStringList() << QList<int>{} << automatic << JpegQuality::reduced
                              << false;
    QTest::newRow("automatic, high quality, one worker")
        << QStringList{"--name-column", "auto", "--quality", "90", "--jobs", "1"} << QList<int>{}
        << automatic << JpegQuality::high << false;
    QTest::newRow("second column") << QStringList{"--name-column", "2"} << QList<int>{1}
                                   << automatic << JpegQuality::reduced << false;
    QTest::newRow("joined columns") << QStringList{"--name-column", "2+1"} << QList<int>{1, 0}
                                    << automatic << JpegQuality::reduced << false;
    // The label is given in lower case while the header has "Nombre completo", so this row also
    // fixes that labels match without regard to case.
    QTest::newRow("by label") << QStringList{"--name-column", "nombre completo"} << QList<int>{5}
                              << automatic << JpegQuality::reduced << false;
    QTest::newRow("labels joined, e-mail column by label")
        << QStringList{"--name-column", "Apellido+Nombre", "--email-column", "Correo"}
        << QList<int>{1, 0} << 2 << JpegQuality::reduced << false;
    QTest::newRow("no e-mail column")
        << QStringList{"--email-column", "none"} << QList<int>{} << int(RecipientList::noColumn)
        << JpegQuality::reduced << false;
    QTest::newRow("design of three fields")
        << QStringList() << QList<int>{} << automatic << JpegQuality::reduced << true;
}

void TestCli::sameFilesAsTheWindow()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, nameColumns);
    QFETCH(int, emailColumn);
    QFETCH(int, quality);
    QFETCH(bool, design);
    // Lines meant to strain the naming: a name repeated with the same and with another address, an
    // empty name, a blank line, a line of two fields, a name with characters such as / and ? that
    // file names cannot always hold, and a doubled space inside a name.
    QVERIFY(writeInputs("Nombre,Apellido,Correo,d,e,Nombre completo\n"
                        "Ana,Ruiz,ana@x.es,1,,José Ñandú\n"
                        "Ana,Ruiz,ana@x.es,2,,\n"
                        "\n"
                        "Luis,Paz\n"
                        "Ana,Ruiz,otra@x.es,3,,José Ñandú\n"
                        "Eva,Ruiz,,4,,a/b: c?\n"
                        "Ana,Ruiz,ana@x.es,5,,José  Ñandú\n"));
    const QString window = path(QStringLiteral("ventana"));
    QVERIFY(QDir().mkpath(window));
    // The name, a column by its label and a folio, each in its own box.
    const QString designFile = design ? path(QStringLiteral("diseño.json")) : QString();
    if (design) {
        QVERIFY(writeFile(designFile, R"({"version": 1, "fields": [
            {"source": "name", "box": [0.1, 0.35, 0.8, 0.12], "lines": 2, "color": "#1b2a4a"},
            {"source": {"column": "Apellido"}, "box": [0.2, 0.6, 0.6, 0.06], "align": "left"},
            {"source": "folio", "box": [0.05, 0.88, 0.3, 0.05], "font": "Noto Serif"}],
            "folio": {"pattern": "CERT-2026-{0001}", "start": 1}})"));
        options << QStringLiteral("--design") << designFile;
    }
    RecipientList::Choices choices;
    choices.nameColumns = nameColumns;
    choices.emailColumn = emailColumn;
    const QStringList expected = runBatch(m_template, m_list, window, choices, quality, designFile);
    // runBatch() returns an empty list when it fails, and a comparison with an empty reference
    // would say little. At least three certificates have to be there before the program's output
    // is judged by them.
    QVERIFY(expected.size() >= 3);

    // Without --out, into the working folder.
    const QString cwd = path(QStringLiteral("cli"));
    QVERIFY(QDir().mkpath(cwd));
    // The template and list are absolute paths, as the program starts in the "cli" folder, which
    // has to hold nothing but its output.
    const CliRun run = runCli(
        QStringList{"generate", "--template", m_template, "--list", m_list, "--quiet"} + options,
        cwd);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(jpegsIn(cwd), expected);
    // Lote.json is named as the one extra file: the program leaves it, and differences() would
    // otherwise report it as stray.
    QCOMPARE(differences(window, cwd, {QString::fromLatin1(BatchRecord::fileName)}), QStringList());

    // The record holds the choices that made these files.
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(cwd, &error);
    QVERIFY2(!error.isError(), qPrintable(error.key + error.detail));
    QStringList recorded;
    for (const BatchRecord::Certificate &certificate : record.certificates)
        recorded << certificate.file;
    // The record keeps its own order and jpegsIn() gives another, so the names are sorted before
    // they are compared.
    QCOMPARE(sorted(recorded), expected);
    QCOMPARE(record.choices.nameColumns, nameColumns);
    QCOMPARE(record.choices.emailColumn, emailColumn);
    QCOMPARE(record.quality, quality);
    CertificateDesign::ReadError designError;
    // A run without --design has to record a design equal to a default one, not a missing one.
    QVERIFY(record.design ==
            (design ? CertificateDesign::read(designFile, &designError) : CertificateDesign()));
    QVERIFY(!designError.isError());
}

void TestCli::progressOnStandardError()
{
    QByteArray list = "a,b,c,d,e,f\n";
    for (int i = 0; i < 30; ++i)
        list += QStringLiteral("x,y,z,w,v,Persona %1\n").arg(i).toUtf8();
    QVERIFY(writeInputs(list));
    const CliRun run = runCli({"generate", "--template", m_template, "--list", m_list, "--out",
                               path(QStringLiteral("salida"))},
                              m_dir->path());
    QCOMPARE(run.status, 0);

    // Not a terminal: a line per 5 % step, rising to 100 %, then the summary.
    QStringList lines = run.errorLines();
    QVERIFY(lines.size() >= 2);
    const QString summary = lines.takeLast();
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^brevanto-cli: 30 escritos, 0 omitidos, 0 fallidos en [\\d.]+ s$"))
                 .match(summary)
                 .hasMatch(),
             qPrintable(summary));
    // Takes the percentage and the number done from the line, so that each can be checked against
    // the other below.
    const QRegularExpression step(QStringLiteral("^brevanto-cli: (\\d+) % \\((\\d+)/30\\)$"));
    // Starts below 0 so that a first line of 0 % counts as a rise.
    int previous = -1;
    for (const QString &line : std::as_const(lines)) {
        const QRegularExpressionMatch match = step.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int percent = match.captured(1).toInt();
        QCOMPARE(percent % 5, 0);
        QVERIFY(percent > previous);
        // Whole-number division rounds down to a step of 5. With 7 of 30 done, 700 / 30 is 23, 23
        // / 5 is 4 and 4 * 5 gives 20 %.
        QCOMPARE(percent, match.captured(2).toInt() * 100 / 30 / 5 * 5);
        previous = percent;
    }
    QCOMPARE(previous, 100);
    // From 0 to 100 in steps of 5 there are 21 values, and as the percentages only rise, no more
    // lines than that can appear.
    QVERIFY(lines.size() <= 21);
}

void TestCli::pdfAndZip_data()
{
    QTest::addColumn<QStringList>("part");
    QTest::addColumn<bool>("combined");
    QTest::newRow("whole list") << QStringList() << true;
    QTest::newRow("one shard") << QStringList{"--shard", "2/3"} << false;
}

void TestCli::pdfAndZip()
{
    QFETCH(QStringList, part);
    QFETCH(bool, combined);
    QVERIFY(writeInputs(listOf(12)));
    const QString window = path(QStringLiteral("ventana"));
    QVERIFY(QDir().mkpath(window));
    runBatch(m_template, m_list, window, RecipientList::Choices(), JpegQuality::reduced);

    const QString out = path(QStringLiteral("salida"));
    const QString zipFolder = path(QStringLiteral("archivo"));
    const QString archivePath = zipFolder + QStringLiteral("/todo.zip");
    QVERIFY(QDir().mkpath(zipFolder));
    // An older archive is replaced.
    QVERIFY(writeFile(archivePath, "viejo"));
    const CliRun run =
        runCli(QStringList{"generate", "--template", m_template, "--list", m_list, "--out", out,
                           "--pdf", "--zip", archivePath, "--json", "--quiet"} +
                   part,
               m_dir->path());
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());

    // The certificates are the window's, each with its PDF carrying it as it is.
    const QStringList jpegs = jpegsIn(out);
    // None of the first 12 lines of listOf() is a skipped one, so the whole list gives 12
    // certificates and the second of three shards gives 4.
    QCOMPARE(jpegs.size(), combined ? 12 : 4);
    QStringList expected = jpegs;
    for (const QString &jpeg : jpegs) {
        const QByteArray bytes = readFile(out + u'/' + jpeg);
        QCOMPARE(bytes, readFile(window + u'/' + jpeg));
        const QString pdfName = QString(jpeg).replace(QLatin1String(".jpg"), QLatin1String(".pdf"));
        const QByteArray pdf = readFile(out + u'/' + pdfName);
        QVERIFY2(pdf.startsWith("%PDF") && pdf.contains(bytes), qPrintable(pdfName));
        expected << pdfName;
    }
    // A shard gets a PDF for each certificate but no combined one, since it holds only part of the
    // batch.
    if (combined)
        expected << QStringLiteral("Certificados.pdf");
    // Only a run of the whole list leaves a record.
    const QString recordFile = QString::fromLatin1(BatchRecord::fileName);
    QCOMPARE(allFilesIn(out), sorted(combined ? expected + QStringList{recordFile} : expected));

    // The archive holds the same files, the JPEGs byte for byte; nothing else is left beside it.
    QCOMPARE(allFilesIn(zipFolder), QStringList{"todo.zip"});
    QuaZip zip(archivePath);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QStringList entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        entries << name;
        if (name.endsWith(QLatin1String(".jpg"))) {
            QuaZipFile file(&zip);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), readFile(out + u'/' + name));
        }
    }
    // expected does not contain the record, so this also fixes that Lote.json stays out of the
    // archive although it lies in the output folder.
    QCOMPARE(sorted(entries), sorted(expected));

    QList<QJsonObject> lines = run.jsonLines();
    QVERIFY(!lines.isEmpty());
    // takeLast() removes the summary, so the loop below meets only the lines of the list, which
    // carry a status.
    QCOMPARE(lines.takeLast()["written"].toInt(), jpegs.size());
    for (const QJsonObject &line : std::as_const(lines))
        QVERIFY(line["status"].toString() != QLatin1String("failed"));
    if (!combined)
        return;

    // The record names both exports: the PDFs beside the certificates, and the archive.
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(out, &error);
    QVERIFY2(!error.isError(), qPrintable(error.key + error.detail));
    QCOMPARE(record.certificates.size(), jpegs.size());
    QCOMPARE(record.exports.size(), 2);
    const BatchRecord::Export &pdfs = record.exports.at(0);
    // Canonical paths are compared because a temporary folder can be reached through a symbolic
    // link, and two spellings of one folder would differ as text.
    QCOMPARE(QFileInfo(pdfs.folder).canonicalFilePath(), QFileInfo(out).canonicalFilePath());
    QVERIFY(pdfs.pdfs);
    QCOMPARE(pdfs.combinedPdf, QStringLiteral("Certificados.pdf"));
    QVERIFY(pdfs.zip.isEmpty());
    QCOMPARE(pdfs.files.size(), record.certificates.size());
    // The export lists its files in the order of the certificates, so position i has to carry the
    // same row in both. latestPdf() then has to find the PDF by that row alone.
    for (qsizetype i = 0; i < pdfs.files.size(); ++i) {
        const BatchRecord::Certificate &certificate = record.certificates.at(i);
        QCOMPARE(pdfs.files.at(i).row, certificate.row);
        const QString pdf = record.latestPdf(certificate.row);
        QCOMPARE(QFileInfo(pdf).fileName(),
                 QString(certificate.file).replace(QLatin1String(".jpg"), QLatin1String(".pdf")));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
    }
    const BatchRecord::Export &archive = record.exports.at(1);
    QCOMPARE(QFileInfo(archive.folder).canonicalFilePath(),
             QFileInfo(zipFolder).canonicalFilePath());
    QCOMPARE(archive.zip, QStringLiteral("todo.zip"));
    QVERIFY(!archive.pdfs);
    QCOMPARE(archive.files.size(), record.certificates.size());
}

void TestCli::unwritableFolder()
{
    QVERIFY(writeInputs("a,b,c,d,e,f\nx,y,z,w,v,Ana Ruiz\nx,y,z,w,v,Luis Paz\n\n"));
    const QString out = path(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(out));
    CliRun run;
    {
        // Inherited by the program: every write past 4 kB fails as on a full
        // disk, for root too.
        FileSizeLimit limit(4096);
        if (!limit.isActive())
            QSKIP("this system cannot limit the size of files a process writes");
        // Started inside the block, while the limit holds, as a child takes its limits from its
        // parent when it starts. The limit is gone again before the test goes on.
        run = runCli({"generate", "--template", m_template, "--list", m_list, "--out", out,
                      "--json", "--quiet"},
                     m_dir->path());
    }
    QCOMPARE(run.status, 3);
    // Each named by its spreadsheet row, the header being row 1.
    const QStringList errors = run.errorLines();
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith(QLatin1String(
                 "brevanto-cli: fila 2: no se pudo escribir Certificado_Ana_Ruiz.jpg: ")),
             qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith(QLatin1String(
                 "brevanto-cli: fila 3: no se pudo escribir Certificado_Luis_Paz.jpg: ")),
             qPrintable(errors.at(1)));

    const QList<QJsonObject> lines = run.jsonLines();
    // Three data lines and the summary: two certificates that fail and the blank line, which is
    // still skipped. A failed certificate does not stop the lines after it from being reported.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0]["status"].toString(), QStringLiteral("failed"));
    QCOMPARE(lines[0]["row"].toInt(), 2);
    QCOMPARE(lines[0]["file"].toString(), QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(!lines[0]["reason"].toString().isEmpty());
    QCOMPARE(lines[1]["status"].toString(), QStringLiteral("failed"));
    QCOMPARE(lines[2]["status"].toString(), QStringLiteral("skipped"));
    QCOMPARE(lines[3]["failed"].toInt(), 2);
    QCOMPARE(lines[3]["written"].toInt(), 0);
    // No cut file, no temporary file, and no record of a batch that wrote nothing.
    QCOMPARE(allFilesIn(out), QStringList());
}

void TestCli::jsonAgreesWithFiles()
{
    QVERIFY(writeInputs(listOf(200)));
    const QString out = path(QStringLiteral("salida"));
    const CliRun run =
        runCli({"generate", "--template", m_template, "--list", m_list, "--out", out, "--json"},
               m_dir->path());
    QCOMPARE(run.status, 0);
    const QList<QJsonObject> lines = run.jsonLines();
    // One JSON line for each of the 200 data lines, skipped ones included, and the summary as the
    // last.
    QCOMPARE(lines.size(), 201);
    // The keys in the documented order, for readers that look at the text.
    const QList<QByteArray> raw = run.out.split('\n');
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     R"(^\{"line":1,"row":2,"name":"[^"]*","file":"[^"]*","status":"written"\}$)"))
                 .match(QString::fromUtf8(raw.first()))
                 .hasMatch(),
             raw.first().constData());
    QCOMPARE(raw.at(88), QByteArray(R"({"line":89,"row":90,"name":"","file":"","status":"skipped",)"
                                    R"("reason":"línea con menos de 6 columnas"})"));
    QVERIFY2(
        QRegularExpression(
            QStringLiteral(R"(^\{"written":\d+,"skipped":\d+,"failed":\d+,"seconds":[0-9.]+\}$)"))
            .match(QString::fromUtf8(raw.at(200)))
            .hasMatch(),
        raw.at(200).constData());

    QStringList written;
    int skipped = 0;
    for (int i = 0; i < 200; ++i) {
        const QJsonObject &line = lines.at(i);
        QCOMPARE(line["line"].toInt(), i + 1);
        // The header is the sheet's row 1.
        QCOMPARE(line["row"].toInt(), i + 2);
        const QString status = line["status"].toString();
        if (status == QLatin1String("written")) {
            // The name has to come from the line of the same number, so output in the order in
            // which the certificates are finished, rather than in list order, would fail here.
            QCOMPARE(line["name"].toString(), QStringLiteral("Ana Núñez %1").arg((i + 1) % 700));
            QVERIFY(QFileInfo::exists(out + u'/' + line["file"].toString()));
            QVERIFY(!line.contains("reason"));
            written << line["file"].toString();
        } else {
            QCOMPARE(status, QStringLiteral("skipped"));
            QVERIFY((i + 1) % 97 == 0 || (i + 1) % 89 == 0);
            QVERIFY(!line["reason"].toString().isEmpty());
            QVERIFY(line["file"].toString().isEmpty());
            ++skipped;
        }
    }
    QCOMPARE(sorted(written), jpegsIn(out));
    QCOMPARE(skipped, 4);
    const QJsonObject &summary = lines.last();
    QCOMPARE(summary["written"].toInt(), written.size());
    QCOMPARE(summary["skipped"].toInt(), skipped);
    QCOMPARE(summary["failed"].toInt(), 0);
    QVERIFY(summary["seconds"].isDouble());
    QVERIFY(summary["seconds"].toDouble() > 0);
}

void TestCli::recordOfTheRun_data()
{
    QTest::addColumn<QByteArray>("list");
    // The sheet's rows above the first data line, the header's included.
    QTest::addColumn<int>("rowsAbove");
    QTest::addColumn<int>("certificates");
    // A part that is the whole list.
    QTest::addColumn<QStringList>("part");

    const QByteArray report("Reporte de asistencia\n"
                            "\n"
                            "Nombre,Correo,Curso\n"
                            "Ana Ruiz,ana@x.org,Qu\xC3\xADmica\n"
                            ",,\n"
                            "Luis Paz,luis@x.org,F\xC3\xADsica\n"
                            "Ana Ruiz,ana2@x.org,Qu\xC3\xADmica\n"
                            "Luis Paz,luis@x.org,F\xC3\xADsica\n");
    QTest::newRow("report block above the header") << report << 3 << 3 << QStringList();
    QTest::newRow("header on the first line") << listOf(100) << 1 << 98 << QStringList();
    QTest::newRow("one shard of one") << report << 3 << 3 << QStringList{"--shard", "1/1"};
    QTest::newRow("lines past the end") << report << 3 << 3 << QStringList{"--lines", "1-50"};
}

// A run of the whole list leaves Lote.json: one certificate per written line,
// in the rows its JSON lines name, each the file as written.
void TestCli::recordOfTheRun()
{
    QFETCH(QByteArray, list);
    QFETCH(int, rowsAbove);
    QFETCH(int, certificates);
    QFETCH(QStringList, part);
    QVERIFY(writeInputs(list));
    const QString out = path(QStringLiteral("salida"));
    // The date is taken before and after the run, so the recorded print date is accepted even when
    // midnight passes in between.
    const QDate before = QDate::currentDate();
    const CliRun run = runCli(QStringList{"generate", "--template", m_template, "--list", m_list,
                                          "--out", out, "--json"} +
                                  part,
                              m_dir->path());
    const QDate after = QDate::currentDate();
    QCOMPARE(run.status, 0);

    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(out, &error);
    QVERIFY2(!error.isError(), qPrintable(error.key + error.detail));
    QList<QJsonObject> lines = run.jsonLines();
    QVERIFY(!lines.isEmpty());
    lines.removeLast();
    QCOMPARE(record.certificates.size(), certificates);
    int written = 0;
    int skipped = 0;
    for (const QJsonObject &line : std::as_const(lines)) {
        const int row = line["row"].toInt();
        QCOMPARE(row, line["line"].toInt() + rowsAbove);
        QCOMPARE(record.dataLine(row), line["line"].toInt());
        const BatchRecord::Certificate *certificate = record.certificateAt(row);
        if (line["status"].toString() == QLatin1String("written")) {
            ++written;
            QVERIFY(certificate);
            QCOMPARE(certificate->name, line["name"].toString());
            QCOMPARE(certificate->file, line["file"].toString());
            // The hash is compared with the file on disk, so it has to describe the bytes as
            // finally saved.
            QCOMPARE(certificate->sha256, sha256Hex(readFile(out + u'/' + certificate->file)));
        } else {
            QVERIFY(!certificate);
            QCOMPARE(line["status"].toString(), QStringLiteral("skipped"));
            // Skipped lines are read in step with the JSON lines, so the record has to keep them
            // in list order. The count after the loop shows that it holds no further ones.
            const BatchRecord::Line &recorded = record.skipped.at(skipped++);
            QCOMPARE(recorded.row, row);
            QCOMPARE(recorded.reason, line["reason"].toString());
        }
    }
    QCOMPARE(written, certificates);
    QCOMPARE(skipped, record.skipped.size());
    QCOMPARE(record.list.headerRow, rowsAbove);
    QCOMPARE(record.list.path, QFileInfo(m_list).absoluteFilePath());
    QCOMPARE(record.list.sha256, sha256Hex(list));
    QCOMPARE(record.templateInfo.sha256, sha256Hex(readFile(m_template)));
    QCOMPARE(record.quality, int(JpegQuality::reduced));
    QVERIFY(record.printDate >= before && record.printDate <= after);
    QVERIFY(!record.cancelled);
    QVERIFY(record.exports.isEmpty());
}

void TestCli::noRecordOfAPart_data()
{
    QTest::addColumn<QStringList>("part");
    QTest::addColumn<int>("written");
    QTest::newRow("first line") << QStringList{"--lines", "1-1"} << 1;
    QTest::newRow("last shard") << QStringList{"--shard", "2/2"} << 2;
}

// Parts of a list run side by side into one folder: none leaves a record
// that would stand for the whole batch.
void TestCli::noRecordOfAPart()
{
    QFETCH(QStringList, part);
    QFETCH(int, written);
    // The last name is split into two literals because "a" is a hexadecimal digit: written in one
    // piece, \xADa would be read as a single, too large escape.
    QVERIFY(writeInputs("a,b,c,d,e,f\nx,y,z,w,v,Ana Ruiz\nx,y,z,w,v,Luis Paz\n"
                        "x,y,z,w,v,Eva Gil\nx,y,z,w,v,Sol D\xC3\xAD"
                        "az\n"));
    const QString out = path(QStringLiteral("salida"));
    const CliRun run = runCli(QStringList{"generate", "--template", m_template, "--list", m_list,
                                          "--out", out, "--quiet"} +
                                  part,
                              m_dir->path());
    QCOMPARE(run.status, 0);
    QCOMPARE(jpegsIn(out).size(), written);
    // Comparing all files with the certificates alone shows that neither a record nor a temporary
    // file is left.
    QCOMPARE(allFilesIn(out), jpegsIn(out));
}

void TestCli::interruptedCleanly_data()
{
    QTest::addColumn<int>("signal");
    // While drawing, or once every certificate is written and the PDFs are
    // being made (the ZIP would come next).
    QTest::addColumn<bool>("duringPdfs");
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT while making the PDFs") << int(SIGINT) << true;
}

void TestCli::interruptedCleanly()
{
    QFETCH(int, signal);
    QFETCH(bool, duringPdfs);
    // Long enough that the signal comes well before the last certificate.
    const int recipients = duringPdfs ? 1000 : 2000;
    QVERIFY(writeInputs(listOf(recipients)));
    const QString out = path(QStringLiteral("salida"));
    const QString zipFolder = path(QStringLiteral("archivo"));
    QVERIFY(QDir().mkpath(zipFolder));
    QStringList arguments{"generate", "--template", m_template, "--list", m_list,
                          "--out",    out,          "--json",   "--jobs", "1"};
    // Without --pdf the JSON lines come as the certificates are written;
    // with it, the progress tells when the PDFs are under way.
    const QByteArray sign = duringPdfs ? QByteArray("PDF 5 %") : QByteArray("\"written\"}");
    if (duringPdfs)
        arguments << "--pdf"
                  << "--zip" << zipFolder + QStringLiteral("/todo.zip");
    else
        arguments << "--quiet";
    QProcess process;
    // waitForReadyRead() wakes for the current read channel only, so the channel that will carry
    // the sign has to be chosen.
    process.setReadChannel(duringPdfs ? QProcess::StandardError : QProcess::StandardOutput);
    process.start(QStringLiteral(BREVANTO_CLI), arguments);
    QVERIFY(process.waitForStarted());
    QByteArray seen;
    QByteArray seenOut;
    // The text is gathered in seen because the sign can be split between two reads. The loop also
    // ends when the process does or when it is silent for a minute; the check after it tells these
    // from success.
    while (!seen.contains(sign) && process.waitForReadyRead(60000)) {
        seen += duringPdfs ? process.readAllStandardError() : process.readAllStandardOutput();
        if (duringPdfs)
            seenOut += process.readAllStandardOutput();
    }
    QVERIFY2(seen.contains(sign), seen.constData());
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus 2, the number of SIGINT, and it is expected for SIGTERM as well. A normal
    // exit with this status shows that the program ended by itself and was not killed by the
    // signal.
    QCOMPARE(process.exitCode(), 130);

    CliRun run;
    // What was read while waiting comes first and the rest after it, so the lines are whole and in
    // order. As jsonLines() gives nothing for a broken line, the check below also shows that the
    // signal cut no line in half.
    run.out = (duringPdfs ? seenOut : seen) + process.readAllStandardOutput();
    const QList<QJsonObject> lines = run.jsonLines();
    QVERIFY(!lines.isEmpty());
    const QStringList files = jpegsIn(out);
    QVERIFY(!files.isEmpty());
    if (!duringPdfs)
        QVERIFY(files.size() < recipients - 10);
    QStringList reported;
    for (const QJsonObject &line : lines) {
        if (line["status"].toString() == QLatin1String("written"))
            reported << line["file"].toString();
    }
    // Checked in both directions: no certificate is reported without its file, and none lies in
    // the folder without having been reported.
    QCOMPARE(sorted(reported), files);
    QCOMPARE(lines.last()["written"].toInt(), files.size());
    // A file cut short has no end marker; the last ones written, those the
    // signal could have caught half way, are decoded whole as well. Decoding
    // hundreds of full pages would only take time.
    for (const QString &file : files) {
        const QString full = out + u'/' + file;
        QVERIFY2(QImageReader(full).size() == templateSize && readFile(full).endsWith("\xFF\xD9"),
                 qPrintable(file));
    }
    // max() keeps the start at 0 when fewer than five certificates were written. The order in
    // which they were reported matters here, so reported is used and not the sorted list.
    for (const QString &file : reported.mid(std::max<qsizetype>(0, reported.size() - 5)))
        QVERIFY2(isCompleteCertificate(out + u'/' + file), qPrintable(file));

    // Every PDF there is whole; no temporary file, no archive, nothing half made.
    QStringList pdfs;
    for (const QString &file : allFilesIn(out)) {
        if (!file.endsWith(QLatin1String(".pdf")))
            continue;
        const QByteArray pdf = readFile(out + u'/' + file);
        QVERIFY2(pdf.startsWith("%PDF") && pdf.trimmed().endsWith("%%EOF"), qPrintable(file));
        pdfs << file;
    }
    // Fewer PDFs than certificates shows that the signal did arrive while they were being made and
    // not after the last one.
    if (duringPdfs)
        QVERIFY(pdfs.size() < files.size());
    const QString recordFile = QString::fromLatin1(BatchRecord::fileName);
    // The record has to be there after an interruption too, and it is the only file besides
    // certificates and PDFs.
    QCOMPARE(allFilesIn(out), sorted(files + pdfs + QStringList{recordFile}));

    // The record holds what was written, and whether the batch itself was cut
    // short: a stop while the PDFs are made comes after its last certificate.
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(out, &error);
    QVERIFY2(!error.isError(), qPrintable(error.key + error.detail));
    // The two flags have to agree: a batch cut short has fewer certificates than planned and is
    // marked as cancelled, while one stopped during the PDFs is complete and is not.
    QCOMPARE(record.certificates.size() == record.planned, duringPdfs);
    QCOMPARE(record.cancelled, !duringPdfs);
    QStringList recorded;
    for (const BatchRecord::Certificate &certificate : record.certificates)
        recorded << certificate.file;
    QCOMPARE(sorted(recorded), files);
    QCOMPARE(allFilesIn(zipFolder), QStringList());
}

void TestCli::interruptedBeforeDrawing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    // blocked: the template is a FIFO nobody writes, so reading it never
    // ends; reading: the handler is in place, the list not yet named;
    // planning: the plan's first step is done (the stale leftover is gone);
    // skipped: a run of skipped lines is being reported.
    QTest::addColumn<QString>("phase");

    QTest::newRow("generate, SIGTERM while reading blocks")
        << "generate" << int(SIGTERM) << "blocked";
    QTest::newRow("generate, SIGTERM while planning") << "generate" << int(SIGTERM) << "planning";
    QTest::newRow("generate, SIGINT while planning") << "generate" << int(SIGINT) << "planning";
    QTest::newRow("generate, SIGTERM among skipped lines")
        << "generate" << int(SIGTERM) << "skipped";
    QTest::newRow("send, SIGTERM while reading and naming") << "send" << int(SIGTERM) << "reading";
    QTest::newRow("send, SIGINT while reading and naming") << "send" << int(SIGINT) << "reading";
}

// A signal ends a run with status 130 whatever it is doing, 300,000 lines
// or a read that never ends included, and leaves no temporary file and no
// certificate but whole ones. The runs with certificates being drawn are
// interruptedCleanly()'s; how soon each phase ends is bench_cli's.
void TestCli::interruptedBeforeDrawing()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(QString, phase);

    // 20,000 namesakes for each of 15 names; or one person and 299,999
    // repeats of that line, each reported as skipped.
    const int lines = 300000;
    QByteArray list = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    list.reserve(lines * 40);
    for (int i = 0; i < lines; ++i) {
        if (phase == QLatin1String("skipped"))
            list += "x,y,ana@correo.es,w,v,Ana Ruiz\n";
        else
            list += "x,y,p" + QByteArray::number(i) + "@correo.es,w,v,Ana Núñez " +
                    QByteArray::number(i % 15) + '\n';
    }
    QVERIFY(writeInputs(list));
    // The path is changed only after writeInputs() has saved the ordinary template to the old one.
    // From here on the program is given a pipe, and opening or reading it waits for a writer that
    // never comes.
    if (phase == QLatin1String("blocked")) {
        m_template = path(QStringLiteral("tuberia.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(m_template).constData(), 0600), 0);
    }
    const QString out = path(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(out));
    // Stale for a day, so the plan removes it first thing.
    const QString leftover = QDir(out).filePath(SafeSave::temporaryPrefix() + "zz-1-aaaaaa");
    {
        QFile stale(leftover);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The file was only just created, so its time is set two days back to make it count as
        // old.
        QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                  QFileDevice::FileModificationTime));
    }

    const QStringList arguments =
        command == QLatin1String("send")
            ? QStringList{"send",        "--list",    m_list,   "--certificates", out,
                          "--smtp-host", "127.0.0.1", "--from", "ana@correo.es",  "--dry-run"}
            : QStringList{"generate", "--template", m_template, "--list", m_list,
                          "--out",    out,          "--json",   "--quiet"};
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(BREVANTO_CLI), arguments);
    QVERIFY(process.waitForStarted());
    // Reads the mask of caught signals that Linux shows for the process, a hexadecimal number in
    // which signal n is bit n - 1. SIGTERM is 15, so a mask of 4002 shifted right by 14 gives 1: a
    // handler is in place. Until then the signal would kill the process, and the exit would not be
    // a normal one.
    const auto catchesSignal = [&process, signal] {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) != 0;
        }
        return false;
    };
    // "blocked" and "reading" have no visible effect to wait for, so both count as reached once
    // the handler is installed.
    const auto inPhase = [&] {
        if (phase == QLatin1String("planning"))
            return !QFile::exists(leftover);
        if (phase == QLatin1String("skipped"))
            return process.canReadLine();
        return catchesSignal();
    };
    const QDeadlineTimer patience(60000);
    // waitForReadyRead(1) is the pause between two looks, and it also lets QProcess take in output
    // and notice the end of the process; without it canReadLine() and state() would not change.
    while (!inPhase() && process.state() == QProcess::Running && !patience.hasExpired())
        process.waitForReadyRead(1);
    QVERIFY2(inPhase(), qPrintable(phase));
    // The process has to be alive for the kill() below: once it has ended, processId() is 0, and
    // kill() with 0 would send the signal to the test's own process group.
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    // Only against a hang: how soon it ends is measured by bench_cli.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);

    const QStringList left = allFilesIn(out);
    for (const QString &file : left) {
        // The old leftover may still be there, as phases other than "planning" can be interrupted
        // before it is removed. Any other file with the prefix would come from this run.
        QVERIFY2(!file.startsWith(SafeSave::temporaryPrefix()) ||
                     file == QFileInfo(leftover).fileName(),
                 qPrintable(file));
        if (file.endsWith(QLatin1String(".jpg")))
            QVERIFY2(isCompleteCertificate(QDir(out).filePath(file)), qPrintable(file));
    }
    // Only the one person of the skipped lines can have been drawn before.
    if (phase != QLatin1String("skipped"))
        QCOMPARE(jpegsIn(out), QStringList());
    else
        QVERIFY(jpegsIn(out).size() <= 1);
}

void TestCli::partsMakeTheWholeRun_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("option");
    QTest::newRow("shards") << QStringList{"1/4", "2/4", "3/4", "4/4"} << "--shard";
    // The ranges are uneven on purpose and meet without gap or overlap: 450, 550, 700 and 300
    // lines, 2000 together.
    QTest::newRow("line ranges") << QStringList{"1-450", "451-1000", "1001-1700", "1701-2000"}
                                 << "--lines";
}

void TestCli::partsMakeTheWholeRun()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, option);
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    if (parallel.isEmpty())
        QSKIP("GNU parallel is not installed (scripts/setup.sh installs it)");

    // The whole run once for both rows. The parts are what is checked, not
    // the drawing, so the smallest template taken keeps 6,000 certificates quick.
    static std::unique_ptr<QTemporaryDir> whole;
    static QString wholeList;
    static QString wholeTemplate;
    if (!whole) {
        whole = std::make_unique<QTemporaryDir>();
        QVERIFY(whole->isValid());
        wholeList = whole->filePath(QStringLiteral("lista.csv"));
        wholeTemplate = whole->filePath(QStringLiteral("plantilla.png"));
        QImage image(QSize(600, 600), QImage::Format_RGB32);
        image.fill(QColor(245, 240, 225));
        QVERIFY(saveTemplate(image, wholeTemplate));
        QVERIFY(writeFile(wholeList, listOf(2000)));
        const CliRun run = runCli({"generate", "--template", wholeTemplate, "--list", wholeList,
                                   "--out", whole->filePath("todo"), "--jobs", "2", "--quiet"},
                                  whole->path());
        QCOMPARE(run.status, 0);
        // Of 2000 lines, 20 are blank and 22 have three fields, which leaves 1958.
        QVERIFY(jpegsIn(whole->filePath("todo")).size() > 1900);
        // Names repeat 700 lines on, so "_2" and "_3" fall in other parts.
        QVERIFY(QFileInfo::exists(whole->filePath("todo/Certificado_Ana_Nunez_5_3.jpg")));
    }

    const QString out = path(QStringLiteral("partes"));
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // parallel starts the program once for each part listed after ":::" and puts the part in the
    // place of "{}", two at a time. It stops all of them at the first failure and then returns a
    // status other than 0. By default it prints the output of a job in one piece, so the JSON
    // lines of two parts do not mix.
    process.start(parallel, QStringList{"--will-cite", "--halt",     "now,fail=1",
                                        "-j",          "2",          QStringLiteral(BREVANTO_CLI),
                                        "generate",    "--template", wholeTemplate,
                                        "--list",      wholeList,    "--out",
                                        out,           "--jobs",     "1",
                                        "--quiet",     "--json",     option,
                                        "{}",          ":::"} +
                                parts);
    QVERIFY(process.waitForFinished(600000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // No extra file is allowed here: the whole run has its Lote.json, but the parts must leave
    // none.
    QCOMPARE(differences(whole->filePath("todo"), out), QStringList());

    // Each line was written or skipped by exactly one part.
    CliRun run;
    run.out = process.readAllStandardOutput();
    QList<int> lines;
    int written = 0;
    for (const QJsonObject &object : run.jsonLines()) {
        // Each part ends with a summary of its own, which has no "line" key and is passed over.
        if (object.contains("line")) {
            lines << object["line"].toInt();
            written += object["status"].toString() == QLatin1String("written");
        }
    }
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines.size(), 2000);
    // After sorting, the numbers have to be exactly 1 to 2000. A line done by two parts shows up
    // as a repeat, and one done by none as a gap.
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(lines.at(i), i + 1);
    QCOMPARE(written, jpegsIn(out).size());
}

void TestCli::noWidgetsNoDisplay_data()
{
    // What cron, ssh or a service inherit: nothing, or a desktop session's
    // platform without its display.
    QTest::addColumn<QString>("platform");
    QTest::newRow("none") << QString();
    QTest::newRow("xcb") << QStringLiteral("xcb");
    QTest::newRow("wayland") << QStringLiteral("wayland");
}

void TestCli::noWidgetsNoDisplay()
{
    QFETCH(QString, platform);
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(BREVANTO_CLI)});
    if (!ldd.waitForFinished() || ldd.exitCode() != 0)
        QSKIP("ldd is not available here");
    const QByteArray libraries = ldd.readAllStandardOutput();
    // Shows that the listing is a real one with Qt in it; without this, the absence of "Widgets"
    // below would also hold for an empty text.
    QVERIFY(libraries.contains("libQt6Core"));
    QVERIFY2(!libraries.contains("Widgets"), libraries.constData());

    QVERIFY(writeInputs("a,b,c,d,e,f\nx,y,z,w,v,Ana Ruiz\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Removed along with the displays, as the platform set for the tests themselves would
    // otherwise reach the program and hide a need for a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const CliRun run = runCli({"generate", "--template", m_template, "--list", m_list, "--quiet"},
                              m_dir->path(), environment);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(isCompleteCertificate(path(QStringLiteral("Certificado_Ana_Ruiz.jpg"))));
}

void TestCli::largePagesRestart_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("seen");

    const QString none = QStringLiteral("(none)");
    QTest::newRow("none given") << none << "glibc.malloc.hugetlb=1";
    // The setting is appended with a colon to what the user already has. When the user's value
    // names hugetlb itself, as in the two rows below, it stays as it is, even if that means off.
    QTest::newRow("others kept") << "glibc.malloc.arena_max=2"
                                 << "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1";
    QTest::newRow("turned off") << "glibc.malloc.hugetlb=0"
                                << "glibc.malloc.hugetlb=0";
    QTest::newRow("already on") << "glibc.malloc.hugetlb=1"
                                << "glibc.malloc.hugetlb=1";
}

// Both programs start again at once with malloc's large pages: the same
// arguments and name, the user's own settings kept or obeyed, and only one
// restart.
void TestCli::largePagesRestart()
{
    QFETCH(QString, given);
    QFETCH(QString, seen);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (given != QLatin1String("(none)"))
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), given);
    // Accents, spaces, both kinds of quotes, an empty argument and a star: each would be changed
    // or lost if the restart went through a shell or joined the arguments into one text.
    const QStringList arguments{QStringLiteral("--out"), QStringLiteral("Año 2026/Diplomas ñ"),
                                QString(), QStringLiteral("comillas \"dobles\" y 'simples'"),
                                QStringLiteral("*")};
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(LARGE_PAGES_PROBE), arguments);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    // The probe says itself whether the system offers the feature. Without it there is no restart
    // to observe, so the row is skipped and not failed.
    if (!lines.contains(QLatin1String("available=1")))
        QSKIP("no large pages for malloc here (another system, a sanitizer or a kernel without)");

    // The expected "requested" follows from the last character of the setting: "hugetlb=1" gives 1
    // and "hugetlb=0" gives 0.
    QStringList expected{QStringLiteral("available=1"),
                         QStringLiteral("requested=%1").arg(seen.endsWith(u'1') ? 1 : 0),
                         QStringLiteral("tunables=") + seen};
    for (const QString &argument : arguments)
        expected.append(QStringLiteral("argument=") + argument);
    // The name ps and top show, restarted or not.
    expected.append(QStringLiteral("name=largepagesprobe"));
    // The output ends with a line break and is split with empty pieces kept, so the last piece is
    // empty. The lists are compared whole, so an additional line, such as one from a second start,
    // would fail.
    expected.append(QString());
    QCOMPARE(lines, expected);
}

// The class is defined in a .cpp file and uses Q_OBJECT, so its moc file has to be included here,
// after the class, for the test slots to be found.
BREVANTO_TEST_MAIN(TestCli)

#include "tst_cli.moc"
