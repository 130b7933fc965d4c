/*
 * Gives benchmark programs a drawn template, a way to load a list and a template into batch
 * options, a blocking run of a job, and the figures they compare. The template goes to disk first,
 * since takeIn() and floorMs() both read it back from a file. No state is shared between the
 * functions.
 */
#include "benchsupport.h"

#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jpegencode.h"
#include "jpegquality.h"
#include "listfile.h"
#include "templateimage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace BenchSupport {

qint64 peakResidentKb()
{
    // The kernel's high-water mark covers the process's life so far, not the time since the last
    // call.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Files in /proc report a size of 0, so read until the end rather than test atEnd().
    const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s+(\\d+) kB$"),
                                 QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QImage sampleTemplate()
{
    QImage image(CertificateRenderer::canvasWidth, CertificateRenderer::canvasHeight,
                 QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, image.width(), image.height());
    background.setColorAt(0, QColor(250, 246, 236));
    background.setColorAt(1, QColor(226, 214, 190));
    painter.fillRect(image.rect(), background);
    painter.setPen(QPen(QColor(120, 90, 40), 40));
    // The 40-pixel pen straddles this rectangle's edge, so the frame covers about 60 to 100 pixels
    // in from each side.
    painter.drawRect(image.rect().adjusted(80, 80, -80, -80));
    painter.setFont(QFont(QStringLiteral("Serif"), 160, QFont::Bold));
    painter.drawText(QRect(0, 450, image.width(), 300), Qt::AlignCenter,
                     QStringLiteral("CONSTANCIA"));
    painter.fillRect(QRect(554, 1030, 2400, 140), QColor(255, 255, 255));
    painter.end();
    return image;
}

bool writeTemplate(const QString &fileName)
{
    return sampleTemplate().save(fileName, "JPG", 90);
}

bool takeIn(const QString &listFile, const QString &templateFile,
            CertificateBatch::Options &options)
{
    ListFile list;
    const TemplateImage image = TemplateImage::load(templateFile);
    if (!ListFile::load(listFile, list) || !image.isAccepted())
        return false;
    // Both loads are checked before this point, so a refusal leaves `options` as it was.
    options.list = list.table;
    options.templateImage = image.image();
    return true;
}

CertificateReport runToEnd(CertificateJob &job)
{
    CertificateReport report;
    QEventLoop loop;
    // Connected before start(), so that the report cannot be missed.
    QObject::connect(&job, &CertificateJob::finished, &loop, [&](const CertificateReport &done) {
        report = done;
        loop.quit();
    });
    job.start();
    loop.exec();
    return report;
}

double floorMs(const QString &templateFile)
{
    const QImage templateImage(templateFile);
    CertificateRenderer renderer;
    double total = 0;
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        // Drawing stays outside the timer: only encodeJpeg() is measured.
        const QImage &canvas =
            renderer.render(templateImage, QStringLiteral("Ana Lucía Núñez %1").arg(i));
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = encodeJpeg(canvas, renderer.nameBand(), JpegQuality::reduced);
        total += timer.nsecsElapsed() / 1e6;
        if (bytes.isEmpty())
            return -1;
    }
    return total / rounds;
}

// Needs at least one value. It sorts its own copy: 9, 1, 3, 2 becomes 1, 2, 3, 9, and index 4 / 2
// = 2 gives 3.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace BenchSupport
