// Measures the strip encoder against the full encode of each certificate
// (Qt's JPEG writer at the batch's quality, today's floor), both on one core.

#include "certificatebatch.h"
#include "certificaterenderer.h"
#include "jpegstripencoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>

namespace {

QTextStream out(stdout);

QImage makeTemplate()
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
    return image;
}

QString nameOf(int i)
{
    static const QStringList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Sofía"};
    static const QStringList family{"Núñez", "Pérez", "García", "López", "Ruiz", "Martínez"};
    return QStringLiteral("%1 %2 %3")
        .arg(given.at(i % given.size()), family.at((i / given.size()) % family.size()))
        .arg(i);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int certificates = 100;
    const int quality = CertificateBatch::jpegQuality;

    const QImage templateImage = makeTemplate();
    CertificateRenderer renderer;
    QElapsedTimer timer;

    // The canvas without a name is the base every certificate shares.
    timer.start();
    JpegStripEncoder encoder;
    const bool strip = encoder.prepare(renderer.render(templateImage, QString()), quality);
    const double prepareMs = timer.nsecsElapsed() / 1e6;

    double fullMs = 0;
    double stripMs = 0;
    qint64 fullBytes = 0;
    qint64 stripBytes = 0;
    QRect previousInk;
    for (int i = 0; i < certificates; ++i) {
        const QImage &canvas = renderer.render(templateImage, nameOf(i));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPG");
        writer.setQuality(quality);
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
    out << "ratio strip / full encode: " << stripMs / fullMs << " (target <= 0.15)" << Qt::endl;
    return 0;
}
