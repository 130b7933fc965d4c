// Measures what the print-ready PDFs and the single ZIP add to an export of
// 300 certificates (3508 x 2481, the batch's JPEG quality), against the floor
// of encoding one certificate, and the combined PDF's size against its bound.

#include "certificatebatch.h"
#include "certificaterenderer.h"
#include "pdfwriter.h"
#include "recipientlist.h"
#include "zipwriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>

namespace {

QTextStream out(stdout);

constexpr int certificates = 300;
constexpr int repeats = 3;
constexpr qint64 pdfOverheadPerPage = 10 * 1024;

qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s+(\\d+) kB$"),
                                 QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

bool writeTemplate(const QString &fileName)
{
    QImage image(CertificateRenderer::canvasWidth, CertificateRenderer::canvasHeight,
                 QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, image.width(), image.height());
    background.setColorAt(0, QColor(250, 246, 236));
    background.setColorAt(1, QColor(226, 214, 190));
    painter.fillRect(image.rect(), background);
    painter.setPen(QPen(QColor(120, 90, 40), 40));
    painter.drawRect(image.rect().adjusted(80, 80, -80, -80));
    painter.setFont(QFont(QStringLiteral("Serif"), 160, QFont::Bold));
    painter.drawText(QRect(0, 450, image.width(), 300), Qt::AlignCenter,
                     QStringLiteral("CONSTANCIA"));
    painter.fillRect(QRect(554, 1030, 2400, 140), QColor(255, 255, 255));
    painter.end();
    return image.save(fileName, "JPG", 90);
}

bool writeList(const QString &fileName)
{
    static const QStringList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Zoë"};
    static const QStringList family{"Núñez", "Pérez", "García", "López", "Ørsted", "Martínez"};
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n";
    for (int i = 0; i < certificates; ++i) {
        text += QStringLiteral("%1,%2 %3,alumno%3@example.org,Curso,2025-01-01,\r\n")
                    .arg(given.at(i % given.size()), family.at((i / given.size()) % family.size()))
                    .arg(i)
                    .toUtf8();
    }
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
        m_cpu = std::clock();
    }
    double wallMs() const { return m_wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return double(std::clock() - m_cpu) * 1000.0 / CLOCKS_PER_SEC; }

private:
    QElapsedTimer m_wall;
    std::clock_t m_cpu = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Certificate
{
    QString name;
    QString jpeg; // absolute path
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.jpg"));
    const QString list = temp.filePath(QStringLiteral("lista.csv"));
    if (!writeTemplate(templateFile) || !writeList(list)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }

    // The certificates, as the batch writes them.
    const QString batchDir = temp.filePath(QStringLiteral("batch"));
    QDir().mkpath(batchDir);
    QDir::setCurrent(batchDir);
    QList<Certificate> batchOutput;
    CertificateBatch::Hooks hooks;
    hooks.saved = [&](const QString &name, const QString &fileName) {
        batchOutput.append({name, QDir(batchDir).absoluteFilePath(fileName)});
    };
    CertificateBatch batch(hooks);
    if (!batch.run(list, templateFile) || batchOutput.size() != certificates) {
        out << "the batch wrote " << batchOutput.size() << " certificates, not " << certificates
            << Qt::endl;
        return 1;
    }
    qint64 jpegBytes = 0;
    for (const Certificate &certificate : batchOutput)
        jpegBytes += QFileInfo(certificate.jpeg).size();

    // The floor: encoding finished certificates, on one core.
    QList<QStringList> lines;
    RecipientList::read(list, lines);
    const QImage templateImage(templateFile);
    CertificateRenderer renderer;
    QElapsedTimer timer;
    const int floorSamples = 30;
    double encodeMs = 0;
    for (int i = 1; i <= floorSamples; ++i) {
        const QImage &image =
            renderer.render(templateImage, RecipientList::recipientName(lines.at(i)));
        timer.start();
        image.save(temp.filePath(QStringLiteral("floor.jpg")), "JPG",
                   CertificateBatch::jpegQuality);
        encodeMs += timer.nsecsElapsed() / 1e6;
    }
    const double floorMs = encodeMs / floorSamples;

    StepTimer step;
    QList<double> singleMs, combinedMs, zipMs, singleCpu, combinedCpu, zipCpu;
    qint64 combinedBytes = 0, zipBytes = 0, worstSingleOverhead = 0;
    for (int run = 0; run < repeats; ++run) {
        const QString exportDir = temp.filePath(QStringLiteral("export%1").arg(run));
        QDir().mkpath(exportDir);
        const QDir target(exportDir);

        // One PDF per certificate, named after it and titled with the name.
        QStringList pdfs;
        step.start();
        for (const Certificate &certificate : batchOutput) {
            PdfWriter pdf(certificate.name);
            pdfs.append(target.filePath(QFileInfo(certificate.jpeg).completeBaseName() +
                                        QStringLiteral(".pdf")));
            if (!pdf.addPageFromFile(certificate.jpeg) || !pdf.save(pdfs.last())) {
                out << "PDF failed: " << pdf.errorString() << Qt::endl;
                return 1;
            }
        }
        singleMs.append(step.wallMs());
        singleCpu.append(step.cpuMs());
        for (int i = 0; i < certificates; ++i)
            worstSingleOverhead =
                std::max(worstSingleOverhead,
                         QFileInfo(pdfs.at(i)).size() - QFileInfo(batchOutput.at(i).jpeg).size());

        // Every certificate in list order, one per page.
        const QString combinedFile = target.filePath(QStringLiteral("Certificados.pdf"));
        step.start();
        {
            PdfWriter combined(QStringLiteral("Certificados"));
            for (const Certificate &certificate : batchOutput) {
                if (!combined.addPageFromFile(certificate.jpeg)) {
                    out << "PDF failed: " << combined.errorString() << Qt::endl;
                    return 1;
                }
            }
            if (!combined.save(combinedFile)) {
                out << "PDF failed: " << combined.errorString() << Qt::endl;
                return 1;
            }
        }
        combinedMs.append(step.wallMs());
        combinedCpu.append(step.cpuMs());
        combinedBytes = QFileInfo(combinedFile).size();

        // Everything the export writes, in one archive.
        const QString zipFile = target.filePath(QStringLiteral("Certificados.zip"));
        step.start();
        ZipWriter zip(zipFile);
        bool written = zip.open();
        for (int i = 0; written && i < certificates; ++i) {
            written =
                zip.addFile(QFileInfo(batchOutput.at(i).jpeg).fileName(), batchOutput.at(i).jpeg) &&
                zip.addFile(QFileInfo(pdfs.at(i)).fileName(), pdfs.at(i));
        }
        written = written && zip.addFile(QStringLiteral("Certificados.pdf"), combinedFile) &&
                  zip.commit();
        zipMs.append(step.wallMs());
        zipCpu.append(step.cpuMs());
        if (!written) {
            out << "ZIP failed: " << zip.errorString() << Qt::endl;
            return 1;
        }
        zipBytes = QFileInfo(zipFile).size();
        QDir(exportDir).removeRecursively();
    }
    QDir::setCurrent(temp.path());

    const double single = median(singleMs) / certificates;
    const double combined = median(combinedMs) / certificates;
    const double zip = median(zipMs) / certificates;
    const qint64 bound = jpegBytes + pdfOverheadPerPage * certificates;
    out << Qt::fixed;
    out.setRealNumberPrecision(2);
    out << certificates << " certificates of 3508 x 2481, JPEG quality "
        << CertificateBatch::jpegQuality << ", " << jpegBytes / 1024 << " kB of JPEG ("
        << jpegBytes / certificates / 1024 << " kB each); median of " << repeats << " runs"
        << Qt::endl;
    out << "floor, encoding one certificate: " << floorMs << " ms" << Qt::endl;
    out << "PDF per certificate: " << single << " ms per certificate ("
        << median(singleCpu) / certificates << " ms CPU)" << Qt::endl;
    out << "combined Certificados.pdf: " << combined << " ms per certificate ("
        << median(combinedCpu) / certificates << " ms CPU)" << Qt::endl;
    out << "PDF adds: " << single + combined << " ms per certificate (target 10 ms; "
        << (single + combined) / floorMs << " x the floor)" << Qt::endl;
    out << "ZIP of 300 JPEGs, 300 PDFs and Certificados.pdf: " << zip << " ms per certificate ("
        << median(zipCpu) / certificates << " ms CPU; target 5 ms; " << zip / floorMs
        << " x the floor), " << zipBytes / 1024 << " kB" << Qt::endl;
    out << "Certificados.pdf: " << combinedBytes << " bytes, bound " << bound << " (JPEGs + "
        << pdfOverheadPerPage / 1024 << " kB per page): " << double(combinedBytes) / bound
        << " of the bound, " << double(combinedBytes - jpegBytes) / certificates
        << " bytes per page over the JPEGs" << Qt::endl;
    out << "largest single-PDF overhead over its JPEG: " << worstSingleOverhead << " bytes"
        << Qt::endl;
    out << "peak memory: " << peakResidentKb() / 1024 << " MB" << Qt::endl;
    return 0;
}
