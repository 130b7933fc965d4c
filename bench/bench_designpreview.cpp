// Measures what the page-3 preview does after a field box is dragged: the
// design placed on the template again, the certificate drawn with three
// fields and scaled to the preview. Target: within 100 ms.

#include "benchsupport.h"
#include "certificatedesign.h"
#include "certificaterenderer.h"
#include "processmemory.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <algorithm>

using namespace BenchSupport;

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QImage templateImage = sampleTemplate();

    CertificateDesign design;
    DesignField name;
    name.box = QRectF(0.15, 0.40, 0.70, 0.08);
    name.pointSize = 40;
    name.lines = 2;
    DesignField course;
    course.source = DesignField::Source::Column;
    course.columnLabel = QStringLiteral("Curso");
    course.box = QRectF(0.25, 0.58, 0.50, 0.05);
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    folio.box = QRectF(0.06, 0.86, 0.25, 0.04);
    design.fields = {name, course, folio};
    const QStringList texts{QStringLiteral("María de los Ángeles Fernández del Castillo"),
                            QStringLiteral("Fundamentos de Diseño Digital"),
                            QStringLiteral("CERT-2026-0001")};

    CertificateRenderer renderer;
    QList<double> times;
    const int steps = 40;
    for (int i = 0; i < steps; ++i) {
        // The name box moved a few pixels, as a drag does between two events.
        design.fields[0].box.moveLeft(0.15 + 0.001 * (i % 20));
        QElapsedTimer timer;
        timer.start();
        const CertificateRenderer::Placement placement =
            CertificateRenderer::designPlacement(design, templateImage);
        const QImage shown = renderer.render(templateImage, placement, texts)
                                 .scaled(720, 509, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        times.append(timer.nsecsElapsed() / 1e6);
        if (shown.isNull())
            return 1;
    }
    std::sort(times.begin(), times.end());
    out << Qt::fixed;
    out.setRealNumberPrecision(1);
    out << "preview update after a drag (3 fields, " << templateImage.width() << " x "
        << templateImage.height() << "), " << steps << " moves: median " << times.at(steps / 2)
        << " ms, slowest " << times.last() << " ms (target <= 100 ms)" << Qt::endl;
    return 0;
}
