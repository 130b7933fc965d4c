// Measures the strip encoder against the full encode of each certificate
// (Qt's JPEG writer at the batch's quality, today's floor), both on one core,
// then the batch that "GENERAR" runs on every core, files written, with each.
// An argument names a folder to keep the 1,000 certificates in.

#include "benchsupport.h"
#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jpegencode.h"
#include "jpegquality.h"
#include "jpegstripencoder.h"
#include "processmemory.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

using namespace BenchSupport;

namespace {

// Times two ways of encoding the same certificates, first on 100 canvases in a plain loop, then as
// whole batches that write files. The loop renders each name once and gives that canvas to both
// encoders, so their times compare directly. The batches run one after the other through an event
// loop, 1,000 recipients with the default encoding and 200 with the full encode forced. The strip
// encoder has to be prepared from the nameless base before the loop; if that fails, the batches
// are not run.
QTextStream out(stdout);

// Steps through the given names fastest and the family names every sixth: 7 gives given 7 % 6 = 1
// and family 7 / 6 = 1, so "María Pérez 7". The pairs repeat after 36, and the number at the end
// keeps each name distinct.
QString nameOf(int i)
{
    static const QStringList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Sofía"};
    static const QStringList family{"Núñez", "Pérez", "García", "López", "Ruiz", "Martínez"};
    return QStringLiteral("%1 %2 %3")
        .arg(given.at(i % given.size()), family.at((i / given.size()) % family.size()))
        .arg(i);
}

// Puts the name in the sixth column, under "Nombre completo", with filler in the other five.
// Returns false if the file cannot be opened or takes fewer bytes than given.
bool writeList(const QString &fileName, int recipients)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n";
    for (int i = 0; i < recipients; ++i)
        text += "a,b,c,d,e," + nameOf(i).toUtf8() + "\r\n";
    return file.write(text) == text.size();
}

struct BatchRun
{
    CertificateReport report;
    double ms = 0;
    bool strips = false;
};

// The template and the list are taken in within the time, as the batch once
// read them itself.
BatchRun runBatch(CertificateBatch::Options options, const QString &listFile,
                  const QString &templateFile)
{
    // Returned as it stands if the intake fails, with a time of 0 and strips false.
    BatchRun run;
    QElapsedTimer timer;
    timer.start();
    if (!BenchSupport::takeIn(listFile, templateFile, options))
        return run;
    const auto batch = CertificateBatch::job(options);
    QEventLoop loop;
    // Connected before the start so that the signal has its receiver in time. The lambda holds
    // references to run and loop, which live until the wait below is over.
    QObject::connect(batch.get(), &CertificateJob::finished, &loop,
                     [&](const CertificateReport &report) {
                         run.report = report;
                         loop.quit();
                     });
    batch->start();
    loop.exec();
    run.ms = timer.nsecsElapsed() / 1e6;
    // The cast relies on the job having been made by CertificateBatch::job above. It is asked
    // after the run, while batch still keeps the job alive.
    run.strips = static_cast<const CertificateBatch *>(batch->work())->encodesStrips();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int certificates = 100;
    const int quality = JpegQuality::reduced;

    const QImage templateImage = sampleTemplate();
    CertificateRenderer renderer;
    QElapsedTimer timer;

    // The canvas without a name is the base every certificate shares.
    timer.start();
    JpegStripEncoder encoder;
    // The time printed as preparation includes rendering this base.
    const bool strip = encoder.prepare(renderer.render(templateImage, QString()), quality);
    const double prepareMs = timer.nsecsElapsed() / 1e6;

    double fullMs = 0;
    double stripMs = 0;
    qint64 fullBytes = 0;
    qint64 stripBytes = 0;
    // Starts as a null rectangle, which leaves a union unchanged, so the first certificate encodes
    // its own ink alone. Later, ink at rows 900 to 999 after a name at 880 to 979 makes rows 880
    // to 999 dirty.
    QRect previousInk;
    for (int i = 0; i < certificates; ++i) {
        const QImage &canvas = renderer.render(templateImage, nameOf(i));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPG");
        writer.setQuality(quality);
        // Started after the render and the buffer setup, so that the encode alone is counted.
        timer.start();
        writer.write(canvas);
        fullMs += timer.nsecsElapsed() / 1e6;
        fullBytes += buffer.size();

        if (strip) {
            // The rows of the previous name, drawn over, are encoded again too.
            const QRect dirty = renderer.inkRect() | previousInk;
            timer.start();
            const QByteArray file = encoder.encode(canvas, dirty);
            stripMs += timer.nsecsElapsed() / 1e6;
            stripBytes += file.size();
            previousInk = renderer.inkRect();
        }
    }

    out << Qt::fixed;
    out.setRealNumberPrecision(2);
    out << "certificate: " << CertificateRenderer::canvasWidth << " x "
        << CertificateRenderer::canvasHeight << ", JPEG quality " << quality << Qt::endl;
    out << "full encode (QImageWriter, today's floor): " << fullMs / certificates
        << " ms per certificate, " << fullBytes / certificates / 1024 << " kB" << Qt::endl;
    if (!strip) {
        out << "strip path: not available, the batch falls back to the full encode" << Qt::endl;
        return 1;
    }
    out << "strip path ran: base prepared once in " << prepareMs << " ms, MCU rows of "
        << encoder.mcuRowHeight() << " px" << Qt::endl;
    out << "strip encode, one core: " << stripMs / certificates << " ms per certificate, "
        << stripBytes / certificates / 1024 << " kB" << Qt::endl;
    // Both totals cover the same 100 canvases, so their ratio equals that of the averages. It is
    // printed for reading and does not affect the exit code.
    out << "ratio strip / full encode: " << stripMs / fullMs << " (target <= 0.15)" << Qt::endl;

    // The whole batch, files written, on every core.
    QTemporaryDir temp;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.png"));
    const QString list1000 = temp.filePath(QStringLiteral("lista1000.csv"));
    const QString list200 = temp.filePath(QStringLiteral("lista200.csv"));
    if (!temp.isValid() || !templateImage.save(templateFile) || !writeList(list1000, 1000) ||
        !writeList(list200, 200)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }
    CertificateBatch::Options options;
    options.jpegQuality = quality;

    // Without an argument the files go into the temporary folder, which is removed when main ends.
    options.folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.filePath("strip");
    QDir().mkpath(options.folder);
    const BatchRun stripRun = runBatch(options, list1000, templateFile);

    // A folder of its own keeps these files apart from those of the first run.
    options.folder = temp.filePath("full");
    QDir().mkpath(options.folder);
    options.encode = &encodeJpeg;
    const BatchRun fullRun = runBatch(options, list200, templateFile);

    const int cores = QThread::idealThreadCount();
    out.setRealNumberPrecision(1);
    // The qMax below avoids a division by zero when no file was written. The target of 3 s for
    // 1,000 files means 3 ms per certificate.
    out << "batch, 1,000 recipients, " << cores << " cores, "
        << (stripRun.strips ? "strip path" : "fallback to the full encode") << ": "
        << stripRun.report.written << " files in " << stripRun.ms / 1000 << " s, "
        << stripRun.ms / qMax(1, stripRun.report.written) << " ms per certificate (target < 3 s)"
        << Qt::endl;
    out << "batch, 200 recipients, " << cores << " cores, full encode: " << fullRun.report.written
        << " files in " << fullRun.ms / 1000 << " s, "
        << fullRun.ms / qMax(1, fullRun.report.written) << " ms per certificate" << Qt::endl;
    // The 1000 must match the length of list1000. A batch that fell back to the full encode fails
    // even with all its files written, while the 200-recipient run does not count.
    return stripRun.strips && stripRun.report.written == 1000 ? 0 : 1;
}
