// Measures what the print-ready PDFs and the single ZIP add to the export of
// 300 certificates (3508 x 2481, the batch's JPEG quality), against the floor
// of encoding one certificate, and the combined PDF's size against its bound.
// Also the writers alone, on one thread.
//
// With --scale [N] it measures one large export instead: N certificates
// (20,000 unless given) with PDFs, in one ZIP, its time and peak memory, and
// whether unzip -t, qpdf --check and pdfinfo accept what it wrote. With
// --combined [N], in a process of its own, only Certificados.pdf of N pages
// (20,000 unless given) from certificate files: its time and peak memory.

#include "benchsupport.h"
#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jpegquality.h"
#include "pdfstreamwriter.h"
#include "processmemory.h"
#include "recipientlist.h"
#include "savefile.h"
#include "zipwriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <ctime>

using namespace BenchSupport;

namespace {

// Builds a template and a recipient list, runs the real batch on them and feeds its result to the
// exporter. The default run times four export variants in turn, then calls the PDF and ZIP writers
// directly on the same certificate files to separate their cost from the export's. Two other modes
// each handle one large output and have outside tools read it back. The batch has to finish first,
// since its result set and its options are what the exporter works from. Inputs and outputs live
// in temporary folders that go away with the run, and a failed step ends the process with status
// 1.
QTextStream out(stdout);

constexpr int certificates = 300;
constexpr int repeats = 3;
// What a page of the combined PDF may take beyond its JPEG: 300 pages are allowed 300 x 10,240 =
// 3,072,000 bytes on top of the images.
constexpr qint64 pdfOverheadPerPage = 10 * 1024;

bool writeList(const QString &fileName, int count = certificates)
{
    static const QStringList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Zoë"};
    static const QStringList family{"Núñez", "Pérez", "García", "López", "Ørsted", "Martínez"};
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n";
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("%1,%2 %3,alumno%3@example.org,Curso,2025-01-01,\r\n")
                    .arg(given.at(i % given.size()), family.at((i / given.size()) % family.size()))
                    .arg(i)
                    .toUtf8();
    }
    // A short write, as on a full disk, counts as a failure, so no run goes on with a cut list.
    return file.write(text) == text.size();
}

// Wall time and this process's CPU time of one step: the gap is mostly the
// flush to disk that every saved file waits for.
class StepTimer
{
public:
    void start()
    {
        m_wall.start();
        // std::clock() counts the processor time of all threads of this process. With several
        // workers the CPU figure can therefore exceed the wall time. Tools started as child
        // processes are not in it.
        m_cpu = std::clock();
    }
    double wallMs() const { return m_wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return double(std::clock() - m_cpu) * 1000.0 / CLOCKS_PER_SEC; }

private:
    QElapsedTimer m_wall;
    std::clock_t m_cpu = 0;
};

// One way to run the export: the label is for the printed line, the two flags are copied into the
// exporter's options.
struct Variant
{
    const char *label;
    bool pdf;
    bool zip;
};

// Runs a tool that reads what we wrote; its exit code and output.
std::pair<int, QString> runTool(const QString &program, const QStringList &arguments,
                                const QString &outputFile = QString())
{
    QProcess process;
    // With an output file the tool's standard output goes straight to disk and never passes
    // through this process's memory, which matters for a PDF of thousands of pages. The returned
    // text then holds only what the tool wrote to standard error.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    // The wait has no time limit, as a check of a large file can take long. A tool that is not
    // installed or that crashes gives -1, which no caller takes for success.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString()};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput() +
                                                       process.readAllStandardError())};
}

// What pdfinfo says of a PDF, printed: its exit status and the page count.
std::pair<int, QString> pdfinfoPages(const QString &pdf)
{
    const auto [code, text] = runTool(QStringLiteral("pdfinfo"), {pdf});
    // A line such as "Pages:   300" yields "300". When pdfinfo is missing or prints no such line,
    // the capture is empty; callers turn it into 0 with toInt(), which matches no real page count.
    const QString pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text).captured(1);
    out << "pdfinfo: exit " << code << ", " << pages << " pages" << Qt::endl;
    return {code, pages};
}

// Starts the peak memory figure afresh (Linux 4.0 and later).
void resetPeak()
{
    // Writing 5 makes the kernel set the peak resident size back to the current one, not to zero,
    // so memory still held counts in the next figure. If the file can't be opened, the earlier
    // peak simply stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int scaleRun(int count)
{
    // The folder is made under the current directory, so start the program where there is room for
    // the certificates, the archive and the PDF taken out of it.
    QTemporaryDir temp(QDir::current().filePath(QStringLiteral("bench-scale-XXXXXX")));
    if (!temp.isValid())
        return 1;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.jpg"));
    const QString list = temp.filePath(QStringLiteral("lista.csv"));
    if (!writeTemplate(templateFile) || !writeList(list, count)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }
    const QString batchDir = temp.filePath(QStringLiteral("batch"));
    QDir().mkpath(batchDir);
    CertificateBatch::Options batchOptions;
    batchOptions.folder = batchDir;
    if (!takeIn(list, templateFile, batchOptions))
        return 1;
    StepTimer step;
    step.start();
    const auto batch = CertificateBatch::job(batchOptions);
    CertificateExporter::Options options;
    // The export takes the batch's result set and, as its recipe, the same options the batch ran
    // with. Both must describe the same run, or the texts would not belong to the certificates.
    options.certificates = runToEnd(*batch).set;
    options.recipe = batchOptions;
    const double batchMs = step.wallMs();
    out << count << " certificates made in " << batchMs / 1000 << " s, peak memory "
        << peakResidentKb() / 1024 << " MB" << Qt::endl;
    // The later figures divide by the count and compare with it, so a batch that made fewer
    // certificates ends the run here.
    if (options.certificates.size() != count)
        return 1;

    const QString folder = temp.filePath(QStringLiteral("export"));
    QDir().mkpath(folder);
    options.folder = folder;
    options.pdf = true;
    options.zip = true;
    // Reset after the batch, so that the batch's own peak is not reported as the export's.
    resetPeak();
    step.start();
    qint64 archiveSize = 0;
    {
        const auto exporter = CertificateExporter::job(options);
        const CertificateReport report = runToEnd(*exporter);
        // The job hands out its work by a base type. The cast holds because this job was made by
        // CertificateExporter::job(). The extras are read only after the job has run to its end.
        const CertificateExporter::Extras extras =
            static_cast<const CertificateExporter *>(exporter->work())->extras();
        if (report.written != count || !extras.archiveWritten || !extras.combinedPdfWritten) {
            out << "the export wrote " << report.written << " of " << count << Qt::endl;
            return 1;
        }
        archiveSize = extras.archiveSize;
    }
    // Read after the block closes, so the time includes destroying the exporter and its job.
    const double exportMs = step.wallMs();
    out << "export with PDFs in one ZIP: " << exportMs / 1000 << " s (" << exportMs / count
        << " ms per certificate, " << step.cpuMs() / 1000 << " s CPU), "
        << "peak memory " << peakResidentKb() / 1024 << " MB, Certificados.zip "
        << archiveSize / (1024 * 1024) << " MB" << Qt::endl;

    const QString zip = QDir(folder).filePath(CertificateExporter::archiveName);
    step.start();
    const auto [unzipCode, unzipText] = runTool(QStringLiteral("unzip"), {"-tq", zip});
    out << "unzip -tq: exit " << unzipCode << ", " << unzipText.trimmed() << " ("
        << step.wallMs() / 1000 << " s)" << Qt::endl;
    // The combined PDF is inside the archive, so it is extracted before the PDF tools can read it.
    // The exit code of this step is not looked at: without a usable file, pdfinfo and qpdf fail
    // below and the run returns 1.
    const QString pdf = temp.filePath(CertificateExporter::combinedPdfName);
    runTool(QStringLiteral("unzip"), {"-p", zip, CertificateExporter::combinedPdfName}, pdf);
    out << "Certificados.pdf: " << QFileInfo(pdf).size() / (1024 * 1024) << " MB" << Qt::endl;
    const auto [infoCode, pages] = pdfinfoPages(pdf);
    // qpdf decodes every page's JPEG: by far the slowest check.
    step.start();
    const auto [qpdfCode, qpdfText] = runTool(QStringLiteral("qpdf"), {"--check", pdf});
    // Prints qpdf's last line, its verdict. Three lines that each end in a newline give a newline
    // count of 3 and so index 2, the third line. With no output the index is -1, for which value()
    // gives an empty string.
    out << "qpdf --check: exit " << qpdfCode << ", "
        << qpdfText.split(u'\n', Qt::SkipEmptyParts).value(qpdfText.count(u'\n') - 1) << " ("
        << step.wallMs() / 1000 << " s)" << Qt::endl;
    // Success takes all three tools exiting with 0 and exactly as many pages as certificates.
    return unzipCode == 0 && qpdfCode == 0 && infoCode == 0 && pages.toInt() == count ? 0 : 1;
}

// Certificados.pdf alone, as the export writes it: every page read from a
// certificate's file (one file, read again for each page), in a process that
// holds nothing else, so the peak is the writer's.
int combinedRun(int pages)
{
    QTemporaryDir temp(QDir::current().filePath(QStringLiteral("bench-combined-XXXXXX")));
    const QString page = temp.filePath(QStringLiteral("Certificado.jpg"));
    // One sample image, saved at the batch's quality, stands for all certificates; its size on
    // disk is the size per page printed below.
    if (!temp.isValid() || !sampleTemplate().save(page, "JPG", JpegQuality::reduced))
        return 1;
    const QString pdfName = temp.filePath(CertificateExporter::combinedPdfName);
    resetPeak();
    StepTimer step;
    step.start();
    {
        SaveFile file(pdfName);
        PdfStreamWriter pdf(CertificateExporter::combinedPdfTitle);
        if (!file.open() || !pdf.start(file.device()))
            return 1;
        // Each page opens the same file anew, so the reading costs what it would with separate
        // files. A failing page returns before commit(), and the message counts pages from 1.
        for (int i = 0; i < pages; ++i) {
            if (!pdf.addPageFromFile(page)) {
                out << "page " << i + 1 << ": " << pdf.errorString() << Qt::endl;
                return 1;
            }
        }
        // finish() has to come before commit(): the first ends the PDF on the device, the second
        // completes the file that holds it.
        if (!pdf.finish() || !file.commit())
            return 1;
    }
    out << "Certificados.pdf alone, " << pages << " pages of " << QFileInfo(page).size() / 1024
        << " kB: " << step.wallMs() / 1000 << " s, " << QFileInfo(pdfName).size() / (1024 * 1024)
        << " MB, peak memory of the process " << peakResidentKb() / 1024 << " MB (target < 200 MB)"
        << Qt::endl;
    // Started only after the figures are printed, so the check is not part of the time or the
    // peak.
    const auto [infoCode, counted] = pdfinfoPages(pdfName);
    return infoCode == 0 && counted.toInt() == pages ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    // Set before QApplication is built, because Qt picks its platform plugin there. A platform the
    // user has chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--scale"))) {
        const int at = int(arguments.indexOf(QStringLiteral("--scale")));
        // With the number missing, value() gives an empty string and toInt() 0, so the default of
        // 20,000 applies. The same goes for "--scale 0" or a word in its place. When both modes
        // are given, this one wins.
        const int count = arguments.value(at + 1).toInt();
        return scaleRun(count > 0 ? count : 20000);
    }
    if (arguments.contains(QStringLiteral("--combined"))) {
        const int at = int(arguments.indexOf(QStringLiteral("--combined")));
        const int pages = arguments.value(at + 1).toInt();
        return combinedRun(pages > 0 ? pages : 20000);
    }

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.jpg"));
    const QString list = temp.filePath(QStringLiteral("lista.csv"));
    if (!writeTemplate(templateFile) || !writeList(list)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }

    // The certificates, as the batch writes them, and what it recorded.
    const QString batchDir = temp.filePath(QStringLiteral("batch"));
    QDir().mkpath(batchDir);
    CertificateBatch::Options batchOptions;
    batchOptions.folder = batchDir;
    if (!takeIn(list, templateFile, batchOptions)) {
        out << "could not take in the fixtures" << Qt::endl;
        return 1;
    }
    const auto batch = CertificateBatch::job(batchOptions);
    CertificateExporter::Options options;
    options.certificates = runToEnd(*batch).set;
    // As the window exports: each PDF page carries its names as text.
    options.recipe = batchOptions;
    // Every per-certificate figure below divides by the constant 300, and the loops index up to
    // it, so a batch with any other count can't be used.
    if (options.certificates.size() != certificates) {
        out << "the batch wrote " << options.certificates.size() << " certificates, not "
            << certificates << Qt::endl;
        return 1;
    }
    // The batch's files by their full paths.
    QStringList files;
    // Keeps the order of the result set. The texts and the single PDFs made later follow the same
    // order, so one index means the same certificate in all of them.
    for (const CertificateResult &certificate : std::as_const(options.certificates.certificates))
        files << QDir(options.certificates.folder).filePath(certificate.fileName);
    qint64 jpegBytes = 0;
    for (const QString &file : std::as_const(files))
        jpegBytes += QFileInfo(file).size();
    const double floor = floorMs(templateFile);

    // The export as the window runs it, with and without the extra formats.
    const Variant variants[] = {{"JPEG copies only", false, false},
                                {"with PDFs", true, false},
                                {"in one ZIP", false, true},
                                {"with PDFs, in one ZIP", true, true}};
    QList<double> exportMs[4];
    QList<double> exportCpu[4];
    qint64 combinedBytes = 0;
    qint64 archiveBytes = 0;
    StepTimer step;
    // Each round goes through all four variants instead of repeating one three times, so a slow
    // spell of the machine is spread over them. The folders are distinct too, from export0-0 to
    // export2-3.
    for (int run = 0; run < repeats; ++run) {
        for (int v = 0; v < 4; ++v) {
            const QString folder = temp.filePath(QStringLiteral("export%1-%2").arg(run).arg(v));
            QDir().mkpath(folder);
            options.folder = folder;
            options.pdf = variants[v].pdf;
            options.zip = variants[v].zip;
            // Built before the timer starts, so only running the job is measured here, whereas the
            // large run above includes its creation.
            const auto exporter = CertificateExporter::job(options);
            step.start();
            const CertificateReport report = runToEnd(*exporter);
            exportMs[v].append(step.wallMs());
            exportCpu[v].append(step.cpuMs());
            const CertificateExporter::Extras extras =
                static_cast<const CertificateExporter *>(exporter->work())->extras();
            // The combined PDF is checked by itself only when it is not zipped. With the ZIP, the
            // archive is what must have been written. The count of certificates must be complete
            // in each variant.
            if (report.written != certificates ||
                (options.pdf && !options.zip && !extras.combinedPdfWritten) ||
                (options.zip && !extras.archiveWritten)) {
                out << variants[v].label << ": the export wrote " << report.written << " of "
                    << certificates << " (" << int(extras.combinedPdfReason) << " "
                    << extras.combinedPdfDetail << ", " << int(extras.archiveReason) << " "
                    << extras.archiveDetail << ")" << Qt::endl;
                return 1;
            }
            // Its size is read from the folder, so this needs the variant with PDFs and no ZIP.
            // Each round overwrites the value, and the last one is printed.
            if (options.pdf && !options.zip)
                combinedBytes =
                    QFileInfo(QDir(folder).filePath(CertificateExporter::combinedPdfName)).size();
            if (options.pdf && options.zip)
                archiveBytes = extras.archiveSize;
            // Removed after the timing and after the size was read, so that twelve exports don't
            // pile up on the disk.
            QDir(folder).removeRecursively();
        }
    }

    // The writers alone, on this thread: per-certificate PDFs, the combined
    // one and the archive of everything, all from the batch's files, with
    // the text each certificate prints.
    CertificateBatch drawer(batchOptions);
    // Prepared once, outside the timers: the writers get ready-made lines, and their figures leave
    // out the cost of laying out the text. The lines are asked for by the certificate's own index,
    // but stored by its position in the result set.
    drawer.prepare();
    QList<QList<PdfTextLine>> texts;
    for (const CertificateResult &certificate : std::as_const(options.certificates.certificates)) {
        QList<PdfTextLine> text;
        for (const CertificateRenderer::TextLine &line : drawer.printedLines(certificate.index))
            text.append({line.text, line.box, line.baseline, line.pixelSize, line.fonts});
        texts.append(text);
    }
    QList<double> singleMs, combinedMs, zipMs, singleCpu, combinedCpu, zipCpu;
    for (int run = 0; run < repeats; ++run) {
        const QString exportDir = temp.filePath(QStringLiteral("writers%1").arg(run));
        QDir().mkpath(exportDir);
        const QDir target(exportDir);
        QStringList pdfs;
        step.start();
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &file = files.at(i);
            PdfStreamWriter pdf(options.certificates.certificates.at(i).name);
            // The name is appended first because the file opened next takes its path from the end
            // of this list, which the ZIP step reads again.
            pdfs.append(target.filePath(CertificateExporter::pdfFileName(file)));
            SaveFile saved(pdfs.last());
            // The chain stops at the first step that fails, so commit() is reached only for a
            // finished PDF. Opening and committing each of the 300 files is part of the measured
            // time.
            if (!saved.open() || !pdf.start(saved.device()) ||
                !pdf.addPageFromFile(file, QSizeF(), texts.at(i)) || !pdf.finish() ||
                !saved.commit()) {
                out << "PDF failed: " << pdf.errorString() << saved.errorString() << Qt::endl;
                return 1;
            }
        }
        singleMs.append(step.wallMs());
        singleCpu.append(step.cpuMs());

        const QString combinedFile = target.filePath(CertificateExporter::combinedPdfName);
        step.start();
        {
            SaveFile saved(combinedFile);
            PdfStreamWriter combined(CertificateExporter::combinedPdfTitle);
            bool written = saved.open() && combined.start(saved.device());
            // The flag in the loop's condition stops at the first page that fails, so the writer's
            // message is about that page.
            for (qsizetype i = 0; written && i < files.size(); ++i)
                written = combined.addPageFromFile(files.at(i), QSizeF(), texts.at(i));
            if (!written || !combined.finish() || !saved.commit()) {
                out << "PDF failed: " << combined.errorString() << saved.errorString() << Qt::endl;
                return 1;
            }
        }
        combinedMs.append(step.wallMs());
        combinedCpu.append(step.cpuMs());

        step.start();
        // The archive takes in 300 JPEGs, 300 single PDFs and the combined one, 601 entries in
        // all. It reads the PDFs from the two steps before, so their folder may be removed only
        // after commit().
        ZipWriter zip(target.filePath(CertificateExporter::archiveName));
        bool written = zip.open();
        for (int i = 0; written && i < certificates; ++i) {
            const QString &file = files.at(i);
            written = zip.addFile(CertificateExporter::exportFileName(file), file) &&
                      zip.addFile(QFileInfo(pdfs.at(i)).fileName(), pdfs.at(i));
        }
        written = written && zip.addFile(CertificateExporter::combinedPdfName, combinedFile) &&
                  zip.commit();
        zipMs.append(step.wallMs());
        zipCpu.append(step.cpuMs());
        if (!written) {
            out << "ZIP failed: " << zip.errorString() << Qt::endl;
            return 1;
        }
        QDir(exportDir).removeRecursively();
    }

    // The median run, shared among the certificates: totals of 3000, 3300 and 6000 ms give 3300 /
    // 300 = 11 ms. One slow run thus has no effect on the figure.
    auto perCertificate = [](const QList<double> &ms) { return median(ms) / certificates; };
    const double base = perCertificate(exportMs[0]);
    const qint64 bound = jpegBytes + pdfOverheadPerPage * certificates;
    out << Qt::fixed;
    out.setRealNumberPrecision(2);
    out << certificates << " certificates of 3508 x 2481, JPEG quality " << JpegQuality::reduced
        << ", " << jpegBytes / 1024 << " kB of JPEG (" << jpegBytes / certificates / 1024
        << " kB each); median of " << repeats << " runs; " << QThread::idealThreadCount()
        << " workers" << Qt::endl;
    out << "floor, encoding one certificate on one core: " << floor << " ms" << Qt::endl;
    for (int v = 0; v < 4; ++v) {
        const double ms = perCertificate(exportMs[v]);
        out << "export, " << variants[v].label << ": " << ms << " ms per certificate ("
            << perCertificate(exportCpu[v]) << " ms CPU)";
        // The first variant, plain copies, is the base for the others. With a base of 11 ms, a
        // variant of 13.5 ms and a floor of 50 ms, this prints 2.50 ms added and 0.05 x the floor.
        // A variant that happened to run faster shows a negative number.
        if (v > 0)
            out << ", adds " << ms - base << " ms (" << (ms - base) / floor << " x the floor)";
        out << Qt::endl;
    }
    out << "targets: PDF adds at most 10 ms, ZIP at most 5 ms per certificate" << Qt::endl;
    out << "writers alone, one thread: PDF per certificate " << perCertificate(singleMs) << " ms ("
        << perCertificate(singleCpu) << " ms CPU), Certificados.pdf " << perCertificate(combinedMs)
        << " ms (" << perCertificate(combinedCpu) << " ms CPU), ZIP of everything "
        << perCertificate(zipMs) << " ms (" << perCertificate(zipCpu) << " ms CPU)" << Qt::endl;
    // The ratio is at most 1 when the PDF keeps to its bound. The last figure is the real overhead
    // per page, to compare with the 10,240 bytes allowed.
    out << "Certificados.pdf: " << combinedBytes << " bytes, bound " << bound << " (JPEGs + "
        << pdfOverheadPerPage / 1024 << " kB per page): " << double(combinedBytes) / bound
        << " of the bound, " << double(combinedBytes - jpegBytes) / certificates
        << " bytes per page over the JPEGs" << Qt::endl;
    out << "Certificados.zip with PDFs: " << archiveBytes / 1024 << " kB" << Qt::endl;
    // The peak is not reset in this mode, so the figure covers the whole process, the batch and
    // the fixtures included.
    out << "peak memory: " << peakResidentKb() / 1024 << " MB" << Qt::endl;
    return 0;
}
