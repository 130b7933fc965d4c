// Times `brevanto-cli generate` on a 1,000-line list, start to exit, against
// the floor (one full quality-5 encode of the canvas on one core): on one
// worker, on every core, and as four shards run two at a time. Then how soon
// SIGTERM ends a run of a million lines while it reads, plans and reports.

#include "benchsupport.h"
#include "processmemory.h"
#include "safesave.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>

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

// A list of `lines` lines that repeat 15 people: the plan goes over a million
// lines, and the report then over nearly a million repeats, skipped.
bool writeLongList(const QString &fileName, int lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    text.reserve(lines * 40);
    for (int i = 0; i < lines; ++i) {
        text += "a,b,c,d,e,Ana Lucía Núñez ";
        text += QByteArray::number(i % 15);
        text += '\n';
    }
    return file.write(text) == text.size();
}

// Whether the process has its own handler for SIGTERM yet.
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Starts a run on `listFile`, waits for `phase` (reading: the handler is in
// place; planning: the leftover the plan removes first is gone; reporting:
// the first line is out), sends SIGTERM and returns the milliseconds
// until the process ended, with its status; and the milliseconds from start
// to the phase.
struct SignalTiming
{
    double toPhase = -1;
    double toExit = -1;
    int status = -1;
};

SignalTiming timeSignal(const QString &program, const QString &templateFile,
                        const QString &listFile, const QString &folder, const QString &phase)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Stale for a day: the plan's first step removes it.
    const QString leftover = QDir(folder).filePath(SafeSave::temporaryPrefix() + "zz-1-aaaaaa");
    QFile stale(leftover);
    if (!stale.open(QIODevice::WriteOnly) ||
        !stale.setFileTime(QDateTime::currentDateTime().addDays(-2),
                           QFileDevice::FileModificationTime))
        return {};
    stale.close();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, {"generate", "--template", templateFile, "--list", listFile, "--out",
                            folder, "--json", "--quiet", "--jobs", "2"});
    if (!process.waitForStarted())
        return {};
    const auto reached = [&] {
        if (phase == QLatin1String("reading"))
            return catchesSigterm(process.processId());
        if (phase == QLatin1String("planning"))
            return !QFile::exists(leftover);
        return process.canReadLine();
    };
    while (!reached() && process.state() == QProcess::Running) {
        if (phase == QLatin1String("reporting"))
            process.waitForReadyRead(10);
        else
            QThread::usleep(200);
    }
    SignalTiming timing;
    timing.toPhase = timer.nsecsElapsed() / 1e6;
    QElapsedTimer sent;
    sent.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(-1);
    timing.toExit = sent.nsecsElapsed() / 1e6;
    timing.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return timing;
}

void signalFigures(const QString &program, const QString &templateFile, const QTemporaryDir &dir)
{
    const int lines = 1000000;
    const QString listFile = dir.filePath(QStringLiteral("larga.csv"));
    if (!writeLongList(listFile, lines)) {
        out << "could not write the long list" << Qt::endl;
        return;
    }
    out << "SIGTERM on a list of " << lines
        << " lines (15 people, the rest repeats), medians of 3:" << Qt::endl;
    for (const char *phase : {"reading", "planning", "reporting"}) {
        QList<double> toPhase;
        QList<double> toExit;
        int status = 0;
        for (int run = 0; run < 3; ++run) {
            const SignalTiming timing =
                timeSignal(program, templateFile, listFile, dir.filePath(QStringLiteral("senal")),
                           QLatin1String(phase));
            toPhase << timing.toPhase;
            toExit << timing.toExit;
            if (timing.status != 130)
                status = timing.status;
        }
        out << "  while " << phase << " (" << QString::number(median(toPhase), 'f', 0)
            << " ms after the start): exit " << QString::number(median(toExit), 'f', 0)
            << " ms after the signal (target under 1000 ms)";
        if (status != 0)
            out << ", but one exit status was " << status << ", not 130";
        out << Qt::endl;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

    signalFigures(program, templateFile, dir);
    return 0;
}
