// Measures the "GENERAR" batch, serial and on every core, against its floor
// (encoding one finished certificate as a JPEG at the default quality), the export by byte
// copy and by re-encoding, how long the window's event loop is kept waiting,
// and the peak memory of long batches.

#include "benchsupport.h"
#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "exportpage.h"
#include "listpage.h"
#include "mainwindow.h"
#include "processmemory.h"
#include "recipientlist.h"
#include "testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace BenchSupport;

namespace {

QTextStream out(stdout);

bool writeList(const QString &fileName, int recipients)
{
    static const QStringList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Sofía"};
    static const QStringList family{"Núñez", "Pérez", "García", "López", "Ruiz", "Martínez"};
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n";
    for (int i = 0; i < recipients; ++i) {
        const QString name = given.at(i % given.size());
        const QString surname = family.at((i / given.size()) % family.size());
        // Every tenth line names the recipient in full, as some lists do.
        const QString full =
            i % 10 == 0 ? QStringLiteral("Dra. %1 %2 %3").arg(name, surname).arg(i) : QString();
        text += QStringLiteral("%1,%2 %3,alumno%3@example.org,Curso,2025-01-01,%4\r\n")
                    .arg(name, surname)
                    .arg(i)
                    .arg(full)
                    .toUtf8();
    }
    return file.write(text) == text.size();
}

// Taken in as the window does; a refused input leaves the batch nothing to
// write, which the figures then show.
CertificateBatch::Options batchOptions(const QString &list, const QString &templateFile,
                                       const QString &folder, int workers)
{
    CertificateBatch::Options options;
    if (!takeIn(list, templateFile, options))
        out << "could not take in " << list << " and " << templateFile << Qt::endl;
    options.folder = folder;
    options.workers = workers;
    return options;
}

// Runs one parallel batch in this process and reports its own peak memory;
// started by the parent so the figure belongs to the batch alone.
int runChild(const QString &list, const QString &templateFile, const QString &workDir)
{
    // The intake is timed too: the batch once read its inputs itself.
    QElapsedTimer timer;
    timer.start();
    const auto batch = CertificateBatch::job(batchOptions(list, templateFile, workDir, 0));
    const CertificateReport report = runToEnd(*batch);
    if (report.outcome != CertificateReport::Outcome::Done)
        return 3;
    out << report.written << ' ' << timer.elapsed() << ' ' << peakResidentKb() << Qt::endl;
    return 0;
}

struct ChildResult
{
    int certificates = 0;
    qint64 ms = 0;
    qint64 peakKb = -1;
};

ChildResult runBatchInChild(const QString &list, const QString &templateFile,
                            const QString &workDir)
{
    QDir().mkpath(workDir);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), list, templateFile, workDir});
    child.waitForFinished(-1);
    ChildResult result;
    const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).split(u' ');
    if (child.exitCode() != 0 || figures.size() != 3)
        return result;
    result.certificates = figures.at(0).toInt();
    result.ms = figures.at(1).toLongLong();
    result.peakKb = figures.at(2).trimmed().toLongLong();
    return result;
}

void clearFolder(const QString &folder)
{
    QDir dir(folder);
    dir.removeRecursively();
}

// How late, at worst, the event loop ran a timer of `tickMs` while `done` is
// false. A modal box on the way is answered with Ok.
qint64 longestStallMs(const std::function<bool()> &done, int tickMs = 1)
{
    QElapsedTimer sinceLast;
    sinceLast.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(tickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, sinceLast.restart());
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    tick.start();
    // The overload with a time limit does not wait for events: it would spin a
    // core. The tick wakes this wait often enough to look at `done`.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // How late the loop came to a tick that was due.
    return qMax<qint64>(0, longest - tickMs);
}

// A design of three fields: the name, a column and a folio, far apart, so
// each is re-encoded on its own rows. A long list, so the start of the batch
// weighs little.
void fieldFigures(const QString &tempPath, const QString &templateFile, const QString &list,
                  double floor)
{
    CertificateDesign design;
    DesignField name;
    name.box = QRectF(0.15, 0.40, 0.70, 0.07);
    name.pointSize = 40;
    name.lines = 2;
    DesignField course;
    course.source = DesignField::Source::Column;
    course.columnLabel = QStringLiteral("Curso");
    course.box = QRectF(0.25, 0.58, 0.50, 0.05);
    course.bold = false;
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    folio.box = QRectF(0.06, 0.86, 0.25, 0.04);
    folio.pointSize = 14;
    design.fields = {name, course, folio};
    design.folioPattern = QStringLiteral("CERT-2026-{0001}");
    const QString folder = tempPath + QStringLiteral("/fields");
    // The name alone first, on the same list, for comparison.
    for (const bool withDesign : {false, true}) {
        QDir().mkpath(folder);
        CertificateBatch::Options options = batchOptions(list, templateFile, folder, 0);
        if (withDesign)
            options.design = design;
        QElapsedTimer timer;
        timer.start();
        const auto batch = CertificateBatch::job(options);
        const CertificateReport report = runToEnd(*batch);
        const double ms = timer.nsecsElapsed() / 1e6 / qMax(1, report.written);
        const char *what = withDesign ? "three fields (name, column, folio)" : "the name alone";
        out.setRealNumberPrecision(1);
        out << "parallel batch, " << what << ", " << report.written << " recipients: " << ms
            << " ms per certificate" << Qt::endl;
        out.setRealNumberPrecision(2);
        out << "  / floor: " << ms / floor << (withDesign ? " (target <= 0.2)" : "") << Qt::endl;
        clearFolder(folder);
    }
}

// Generation and export figures: the floor, serial against parallel, the
// byte copy against the re-encode, the window's longest stall and peak memory.
void batchFigures(const QString &tempPath, const QString &templateFile, const QString &list100,
                  const QString &list300, const QString &list1000)
{
    const double floor = floorMs(templateFile);
    out << Qt::fixed;
    out.setRealNumberPrecision(1);
    out << "floor, one JPEG encode of the canvas at the default quality on one core: " << floor
        << " ms" << Qt::endl;

    double perCertificate[2] = {0, 0};
    int workers[2] = {1, 0};
    CertificateSet written;
    for (int run = 0; run < 2; ++run) {
        const QString folder = tempPath + QStringLiteral("/batch%1").arg(run);
        QDir().mkpath(folder);
        QElapsedTimer timer;
        timer.start();
        const auto batch =
            CertificateBatch::job(batchOptions(list100, templateFile, folder, workers[run]));
        workers[run] = batch->workerCount();
        const CertificateReport report = runToEnd(*batch);
        perCertificate[run] = timer.nsecsElapsed() / 1e6 / qMax(1, report.written);
        if (run == 1)
            written = report.set;
        if (report.written != 100)
            out << "the batch wrote " << report.written << " certificates, not 100" << Qt::endl;
    }
    out << "serial batch (1 worker), 100 recipients: " << perCertificate[0] << " ms per certificate"
        << Qt::endl;
    out << "parallel batch (" << workers[1] << " workers), 100 recipients: " << perCertificate[1]
        << " ms per certificate" << Qt::endl;
    out.setRealNumberPrecision(2);
    out << "speed-up parallel / serial: " << perCertificate[0] / perCertificate[1] << Qt::endl;
    out << "parallel / floor: " << perCertificate[1] / floor << " (target <= 0.65, limit "
        << 1.0 / workers[1] << ")" << Qt::endl;

    fieldFigures(tempPath, templateFile, list1000, floor);

    // Export of the parallel batch's certificates: as written, then changed.
    // Without its stamps a certificate counts as changed.
    CertificateSet unstamped = written;
    for (CertificateResult &certificate : unstamped.certificates)
        certificate.size = -1;
    CertificateExporter::Options options;
    out.setRealNumberPrecision(1);
    for (bool unchanged : {true, false}) {
        options.folder = tempPath + (unchanged ? QStringLiteral("/copies") : QStringLiteral("/re"));
        QDir().mkpath(options.folder);
        options.certificates = unchanged ? written : unstamped;
        const auto exporter = CertificateExporter::job(options);
        QElapsedTimer timer;
        timer.start();
        const CertificateReport report = runToEnd(*exporter);
        out << "export, " << (unchanged ? "unchanged (byte copy)" : "changed (re-encode)") << ": "
            << timer.nsecsElapsed() / 1e6 / qMax(1, report.written) << " ms per certificate ("
            << report.written << " copies" << (unchanged ? ", target <= 5 ms)" : ")") << Qt::endl;
        clearFolder(options.folder);
    }
    clearFolder(tempPath + QStringLiteral("/batch0"));
    clearFolder(tempPath + QStringLiteral("/batch1"));

    // 300 recipients through the window, then GENERAR TODO of all of them.
    const QString windowDir = tempPath + QStringLiteral("/window");
    QDir().mkpath(windowDir);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(windowDir);
    {
        MainWindow window;
        window.show();
        auto *progress = window.findChild<QWidget *>(QStringLiteral("GenerateProgress"));
        auto *exportProgress = window.findChild<QWidget *>(QStringLiteral("ExportProgress"));
        QElapsedTimer timer;
        timer.start();
        window.runCertificateBatch(list300, templateFile);
        // The list is read on the pool first; the batch starts once it is.
        const auto *listPage = window.findChild<ListPage *>();
        const qint64 batchStall =
            longestStallMs([&] { return !listPage->isBusy() && progress->isHidden(); });
        const double batchMs = timer.nsecsElapsed() / 1e6;
        const QStringList files =
            QDir().entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        const QString copies = tempPath + QStringLiteral("/window-copies");
        QDir().mkpath(copies);
        timer.start();
        window.findChild<ExportPage *>(QStringLiteral("PaginaCuatro"))->exportTo(copies);
        const qint64 exportStall = longestStallMs([&] { return exportProgress->isHidden(); });
        const double exportMs = timer.nsecsElapsed() / 1e6;
        out << "window, 300 recipients: batch " << batchMs << " ms (" << files.size()
            << " certificates), longest event-loop stall " << batchStall << " ms; export "
            << exportMs << " ms, longest stall " << exportStall << " ms (target <= 100 ms)"
            << Qt::endl;
        clearFolder(copies);
    }
    QDir::setCurrent(previous);
    clearFolder(windowDir);

    // Peak memory, each batch in a process of its own.
    const ChildResult small = runBatchInChild(list100, templateFile, tempPath + "/m100");
    clearFolder(tempPath + "/m100");
    const ChildResult large = runBatchInChild(list1000, templateFile, tempPath + "/m1000");
    clearFolder(tempPath + "/m1000");
    for (const auto &[result, n] : {std::pair{small, 100}, std::pair{large, 1000}}) {
        out << "peak resident memory, " << n
            << "-recipient parallel batch: " << result.peakKb / 1024.0 << " MB ("
            << result.certificates << " certificates, "
            << double(result.ms) / qMax(1, result.certificates) << " ms each)" << Qt::endl;
    }
    out << "peak growth from 100 to 1,000 recipients: " << (large.peakKb - small.peakKb) / 1024.0
        << " MB (bound: flat; each worker adds about 5 MB)" << Qt::endl;
}

// One of the two writers of the durable-write limit: `count` files of
// `size` bytes, each through a temporary file, fdatasync and a rename.
int runDurableWriter(const QString &folder, int first, int count, qint64 size)
{
    const QByteArray bytes(size, 'x');
    for (int i = first; i < first + count; ++i) {
        const QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.t%1").arg(i));
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/f%1.jpg").arg(i));
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(size)) != ssize_t(size) ||
            ::fdatasync(fd) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.constData(), target.constData()) != 0)
            return 1;
    }
    return 0;
}

double durableWriteLimitMs(const QString &folder, int files, qint64 size)
{
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    QList<QProcess *> writers;
    for (int w = 0; w < 2; ++w) {
        auto *writer = new QProcess;
        writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--durable"), folder, QString::number(w * files / 2),
                       QString::number(files / 2), QString::number(size)});
        writers << writer;
    }
    bool ok = true;
    for (QProcess *writer : writers) {
        writer->waitForFinished(-1);
        ok = ok && writer->exitCode() == 0;
        delete writer;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    clearFolder(folder);
    return ok ? ms : -1;
}

// A batch at the disk's pace: 1,000 certificates against the durable-write
// limit, through the engine with one, two and three workers, brevanto-cli and the
// window; and the drawing of a name alone.
void diskPaceFigures(const QString &tempPath, const QString &templateFile, const QString &list1000)
{
    out << Qt::fixed;
    out.setRealNumberPrecision(1);
    // Three workers too: whether one more than the cores fills the time
    // the others wait on the disk. Each figure is the median of three runs,
    // the worker counts taking turns, so a slow spell of the machine does
    // not fall on one of them alone.
    constexpr int rounds = 3;
    QList<double> engineMs[3];
    qint64 bytes = 0;
    int written = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int workers : {1, 2, 3}) {
            const QString folder = tempPath + QStringLiteral("/pace%1").arg(workers);
            QDir().mkpath(folder);
            const auto batch =
                CertificateBatch::job(batchOptions(list1000, templateFile, folder, workers));
            QElapsedTimer timer;
            timer.start();
            const CertificateReport report = runToEnd(*batch);
            engineMs[workers - 1].append(timer.nsecsElapsed() / 1e6);
            written = report.written;
            bytes = 0;
            for (const CertificateResult &certificate : report.set.certificates)
                bytes += certificate.size;
            clearFolder(folder);
        }
    }
    const double ms[3] = {median(engineMs[0]), median(engineMs[1]), median(engineMs[2])};
    const qint64 size = bytes / qMax(1, written);
    QList<double> limits;
    for (int round = 0; round < rounds; ++round)
        limits.append(durableWriteLimitMs(tempPath + QStringLiteral("/durable"), written, size));
    const double limit = median(limits);
    out << "medians of " << rounds << " runs each" << Qt::endl;
    out << "durable-write limit, " << written << " files of " << size / 1024
        << " kB (temporary file, fdatasync, rename; 2 processes): " << limit << " ms" << Qt::endl;
    out << "batch of " << written << ", 1 worker: " << ms[0] << " ms; 2 workers: " << ms[1]
        << " ms (target under 1200 ms); 3 workers: " << ms[2] << " ms" << Qt::endl;
    out.setRealNumberPrecision(2);
    out << "2 workers against 1: " << ms[0] / ms[1] << " x faster (target >= 1.6)" << Qt::endl;
    out << "batch / durable-write limit: " << ms[1] / limit << " (target <= 1.5)" << Qt::endl;

    // brevanto-cli, the whole program: start, intake, batch, exit.
    out.setRealNumberPrecision(1);
    const QString cliFolder = tempPath + QStringLiteral("/pace-cli");
    QList<double> cliRuns;
    int cliFiles = 0;
    int cliStatus = 0;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        QDir().mkpath(cliFolder);
        QProcess cli;
        timer.start();
        cli.start(QStringLiteral(BREVANTO_CLI),
                  {QStringLiteral("generate"), QStringLiteral("--template"), templateFile,
                   QStringLiteral("--list"), list1000, QStringLiteral("--out"), cliFolder});
        cli.waitForFinished(-1);
        cliRuns.append(timer.nsecsElapsed() / 1e6);
        cliStatus = qMax(cliStatus, cli.exitCode());
        cliFiles = QDir(cliFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
        clearFolder(cliFolder);
    }
    const double cliMs = median(cliRuns);
    out << "brevanto-cli, " << cliFiles << " certificates: " << cliMs << " ms (exit " << cliStatus
        << "), " << cliMs / limit << " x the limit" << Qt::endl;

    // The window: GENERAR on the same list.
    const QString windowDir = tempPath + QStringLiteral("/pace-window");
    const QString previous = QDir::currentPath();
    QList<double> windowRuns;
    qint64 stall = 0;
    int files = 0;
    for (int round = 0; round < rounds; ++round) {
        QDir().mkpath(windowDir);
        QDir::setCurrent(windowDir);
        MainWindow window;
        window.show();
        auto *progress = window.findChild<QWidget *>(QStringLiteral("GenerateProgress"));
        timer.start();
        window.runCertificateBatch(list1000, templateFile);
        const auto *listPage = window.findChild<ListPage *>();
        // A tick every millisecond would keep a core busy waking this loop,
        // a core the workers need for the pace.
        stall = qMax(
            stall, longestStallMs([&] { return !listPage->isBusy() && progress->isHidden(); }, 20));
        windowRuns.append(timer.nsecsElapsed() / 1e6);
        files = QDir().entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
        QDir::setCurrent(previous);
        clearFolder(windowDir);
    }
    const double windowMs = median(windowRuns);
    out << "window, " << files << " certificates: " << windowMs << " ms, " << windowMs / limit
        << " x the limit, longest event-loop stall " << stall << " ms" << Qt::endl;

    // The name alone: a renderer's canvas, one name after the other.
    const QImage templateImage(templateFile);
    CertificateRenderer renderer;
    renderer.render(templateImage, QStringLiteral("Preparación"));
    const int names = 200;
    timer.start();
    for (int i = 0; i < names; ++i)
        renderer.render(templateImage, QStringLiteral("María José Núñez Pérez %1").arg(i));
    out.setRealNumberPrecision(3);
    out << "name drawn on the canvas (template restored under the last one): "
        << timer.nsecsElapsed() / 1e6 / names << " ms (target under 0.3 ms)" << Qt::endl;
}

} // namespace

// The file names of a list of namesakes (one name, another address on each
// line, so none is a repeat): each must find its own number, and the time
// should grow with the list, not with its square.
void namesakeFigures()
{
    out << "file names of namesakes:" << Qt::endl;
    double previous = 0;
    for (const int lines : {5000, 10000, 20000}) {
        QString text = QStringLiteral("Nombre completo,Correo\n");
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("Ana Ruiz,ana%1@ejemplo.org\n").arg(i);
        const RecipientList::Roster roster =
            RecipientList::resolve(RecipientList::parse(text), RecipientList::Choices());
        QElapsedTimer timer;
        timer.start();
        const QStringList names = CertificateBatch::fileNames(roster);
        const double ms = timer.nsecsElapsed() / 1e6;
        out << "  " << lines << " namesakes: " << ms << " ms (last " << names.last() << ")";
        if (previous > 0)
            out << ", " << ms / previous << " x the half list";
        out << Qt::endl;
        previous = ms;
    }
}

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    // The window keeps its latest batches in the settings: never the real user's.
    TestEnvironment::isolate();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's per-certificate debug lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--child"))
        return runChild(args.at(2), args.at(3), args.at(4));
    if (args.size() == 6 && args.at(1) == QLatin1String("--durable"))
        return runDurableWriter(args.at(2), args.at(3).toInt(), args.at(4).toInt(),
                                args.at(5).toLongLong());
    // Only the floor and the design figures, only the disk-pace ones, or only
    // the file names of namesakes (--names).
    const bool fieldsOnly = args.contains(QStringLiteral("--fields"));
    const bool paceOnly = args.contains(QStringLiteral("--pace"));

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.jpg"));
    const QString list100 = temp.filePath(QStringLiteral("lista100.csv"));
    const QString list300 = temp.filePath(QStringLiteral("lista300.csv"));
    const QString list1000 = temp.filePath(QStringLiteral("lista1000.csv"));
    if (!writeTemplate(templateFile) || !writeList(list100, 100) || !writeList(list300, 300) ||
        !writeList(list1000, 1000)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }
    out << "template: 3508 x 2481 JPEG, " << QFile(templateFile).size() / 1024 << " kB" << Qt::endl;
    out << "malloc's large pages: " << (ProcessMemory::largePagesRequested() ? "on" : "off")
        << Qt::endl;

    if (fieldsOnly) {
        const double floor = floorMs(templateFile);
        out << Qt::fixed;
        out.setRealNumberPrecision(1);
        out << "floor: " << floor << " ms" << Qt::endl;
        fieldFigures(temp.path(), templateFile, list1000, floor);
        return 0;
    }
    if (args.contains(QStringLiteral("--names"))) {
        namesakeFigures();
        return 0;
    }
    if (!paceOnly) {
        namesakeFigures();
        batchFigures(temp.path(), templateFile, list100, list300, list1000);
    }
    diskPaceFigures(temp.path(), templateFile, list1000);
    return 0;
}
