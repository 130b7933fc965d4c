// Times `brevanto-cli generate` on a 1,000-line list, start to exit, against
// the floor (one full quality-5 encode of the canvas on one core): on one
// worker, on every core, and as four shards run two at a time.

#include "benchsupport.h"
#include "processmemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

using namespace BenchSupport;

namespace {

QTextStream out(stdout);
const int recipients = 1000;

bool writeList(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    for (int i = 0; i < recipients; ++i)
        text += QStringLiteral("a,b,c,d,e,Ana Lucía Núñez %1\n").arg(i).toUtf8();
    return file.write(text) == text.size();
}

// Milliseconds of the whole run, or -1 when it failed.
double timeRun(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        out << "  failed: " << process.readAllStandardError() << Qt::endl;
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    QGuiApplication app(argc, argv);
    const QString program = QStringLiteral(BREVANTO_CLI);
    QTemporaryDir dir;
    const QString templateFile = dir.filePath(QStringLiteral("plantilla.jpg"));
    const QString listFile = dir.filePath(QStringLiteral("lista.csv"));
    if (!writeTemplate(templateFile) || !writeList(listFile)) {
        out << "could not write the inputs" << Qt::endl;
        return 1;
    }
    const double floor = floorMs(templateFile);
    const int cores = QThread::idealThreadCount();
    out << "brevanto-cli generate, " << recipients << " lines, quality 5, " << cores
        << " cores; floor " << QString::number(floor, 'f', 1) << " ms per certificate" << Qt::endl;

    const auto report = [&](const char *label, double ms, const QString &folder) {
        if (ms < 0)
            return;
        const double each = ms / recipients;
        out << "  " << label << ": " << QString::number(ms / 1000, 'f', 1) << " s, "
            << QString::number(each, 'f', 2)
            << " ms per certificate = " << QString::number(each / floor, 'f', 2) << " x floor; "
            << folderBytes(folder) / recipients / 1024 << " KB per certificate" << Qt::endl;
    };
    const QStringList common{"generate", "--template", templateFile, "--list", listFile, "--quiet"};

    const QString one = dir.filePath(QStringLiteral("uno"));
    report("1 worker", timeRun(program, common + QStringList{"--out", one, "--jobs", "1"}), one);

    const QString all = dir.filePath(QStringLiteral("todos"));
    report("every core", timeRun(program, common + QStringList{"--out", all}), all);

    const QString parts = dir.filePath(QStringLiteral("partes"));
    report("4 shards, 2 at a time (GNU parallel)",
           timeRun(QStringLiteral("parallel"),
                   QStringList{"--will-cite", "-j", "2", program} + common +
                       QStringList{"--out", parts, "--jobs", "1", "--shard", "{}/4", ":::", "1",
                                   "2", "3", "4"}),
           parts);
    return 0;
}
