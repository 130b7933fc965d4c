// Measures the "GENERAR" batch against its floor, encoding the finished
// certificates as quality-5 JPEGs, and the peak memory of long batches.

#include "certificatebatch.h"
#include "certificaterenderer.h"
#include "recipientlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream out(stdout);

// Peak resident memory of this process, in kB.
qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Files in /proc report a size of 0, so read until the end rather than test atEnd().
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

// Runs one batch in this process and reports its own peak memory; started by
// the parent so the figure belongs to the batch alone.
int runChild(const QString &list, const QString &templateFile, const QString &workDir)
{
    if (!QDir::setCurrent(workDir))
        return 2;
    CertificateBatch batch;
    QElapsedTimer timer;
    timer.start();
    if (!batch.run(list, templateFile))
        return 3;
    out << batch.generated().size() << ' ' << timer.elapsed() << ' ' << peakResidentKb()
        << Qt::endl;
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--child"))
        return runChild(args.at(2), args.at(3), args.at(4));

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString templateFile = temp.filePath(QStringLiteral("plantilla.jpg"));
    const QString list100 = temp.filePath(QStringLiteral("lista100.csv"));
    const QString list1000 = temp.filePath(QStringLiteral("lista1000.csv"));
    if (!writeTemplate(templateFile) || !writeList(list100, 100) || !writeList(list1000, 1000)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }
    out << "template: 3508 x 2481 JPEG, " << QFile(templateFile).size() / 1024 << " kB" << Qt::endl;

    // The batch the button runs, on 100 recipients.
    const QString batchDir = temp.filePath(QStringLiteral("batch"));
    QDir().mkpath(batchDir);
    QDir::setCurrent(batchDir);
    CertificateBatch batch;
    QElapsedTimer timer;
    timer.start();
    batch.run(list100, templateFile);
    const double batchMs = timer.nsecsElapsed() / 1e6;
    const int certificates = int(batch.generated().size());
    if (certificates != 100) {
        out << "the batch wrote " << certificates << " certificates, not 100" << Qt::endl;
        return 1;
    }

    // The floor: only the encoding of the same finished certificates.
    const QString floorDir = temp.filePath(QStringLiteral("floor"));
    QDir().mkpath(floorDir);
    QDir::setCurrent(floorDir);
    QList<QStringList> lines;
    RecipientList::read(list100, lines);
    const QImage templateImage(templateFile);
    CertificateRenderer renderer;
    double encodeMs = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QImage &certificate =
            renderer.render(templateImage, RecipientList::recipientName(lines.at(i)));
        timer.start();
        certificate.save(batch.generated().at(i - 1), "JPG", CertificateBatch::jpegQuality);
        encodeMs += timer.nsecsElapsed() / 1e6;
    }
    QDir::setCurrent(temp.path());
    clearFolder(batchDir);
    clearFolder(floorDir);

    const double perCertificate = batchMs / certificates;
    const double perEncode = encodeMs / certificates;
    out << Qt::fixed;
    out.setRealNumberPrecision(1);
    out << "batch, 100 recipients: " << perCertificate << " ms per certificate" << Qt::endl;
    out << "floor, JPEG quality 5 encoding only: " << perEncode << " ms per certificate"
        << Qt::endl;
    out.setRealNumberPrecision(2);
    out << "ratio batch / floor: " << perCertificate / perEncode << " (target <= 1.50)" << Qt::endl;

    // Peak memory, each batch in a process of its own.
    out.setRealNumberPrecision(1);
    const ChildResult small = runBatchInChild(list100, templateFile, temp.filePath("m100"));
    clearFolder(temp.filePath("m100"));
    const ChildResult large = runBatchInChild(list1000, templateFile, temp.filePath("m1000"));
    clearFolder(temp.filePath("m1000"));
    for (const auto &[result, n] : {std::pair{small, 100}, std::pair{large, 1000}}) {
        out << "peak resident memory, " << n << "-recipient batch: " << result.peakKb / 1024.0
            << " MB (" << result.certificates << " certificates, "
            << double(result.ms) / qMax(1, result.certificates) << " ms each)" << Qt::endl;
    }
    out << "peak growth from 100 to 1,000 recipients: " << (large.peakKb - small.peakKb) / 1024.0
        << " MB (target: peak <= 200 MB, no growth)" << Qt::endl;
    return 0;
}
