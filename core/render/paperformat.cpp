#include "paperformat.h"

#include <QImage>

#include <cmath>

namespace {

struct Sheet
{
    PaperFormat::Paper paper;
    // Short and long side, in points (1/72 in).
    double shortSide;
    double longSide;
};

// A4 in whole points, as the certificates' PDFs have always had it.
constexpr Sheet sheets[] = {
    {PaperFormat::Paper::A4, 595, 842},        {PaperFormat::Paper::Carta, 612, 792},
    {PaperFormat::Paper::Oficio, 612, 936},    {PaperFormat::Paper::Legal, 612, 1008},
    {PaperFormat::Paper::Slide16x9, 540, 960}, {PaperFormat::Paper::Slide4x3, 540, 720},
};

// How far an image's shape may stray from the paper's and still be it.
constexpr double aspectTolerance = 0.015;
constexpr double metersPerInch = 0.0254;

} // namespace

int PaperFormat::ownDpiOf(int dotsPerMeterX)
{
    // A file that says nothing decodes with QImage's own 96 dpi; the JPEG
    // reader turns a written 96 into 3779 dots per metre, QImage into 3780.
    static const long unset =
        std::lround(QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX() * metersPerInch);
    const long dpi = std::lround(dotsPerMeterX * metersPerInch);
    return dotsPerMeterX <= 0 || dpi == unset ? 0 : int(dpi);
}

PaperFormat PaperFormat::of(const QSize &pixels, int ownDpi)
{
    PaperFormat format;
    if (pixels.isEmpty())
        return format;
    const double longPixels = std::max(pixels.width(), pixels.height());
    const double shortPixels = std::min(pixels.width(), pixels.height());
    format.landscape = pixels.width() >= pixels.height();
    const double aspect = longPixels / shortPixels;
    for (const Sheet &sheet : sheets) {
        const double paperAspect = sheet.longSide / sheet.shortSide;
        if (std::abs(aspect - paperAspect) / paperAspect > aspectTolerance)
            continue;
        format.paper = sheet.paper;
        format.dpi = std::max(1, int(std::lround(longPixels * 72.0 / sheet.longSide)));
        format.pagePoints = format.landscape ? QSizeF(sheet.longSide, sheet.shortSide)
                                             : QSizeF(sheet.shortSide, sheet.longSide);
        return format;
    }
    format.dpi = ownDpi > 0 ? ownDpi : 300;
    format.pagePoints =
        QSizeF(pixels.width() * 72.0 / format.dpi, pixels.height() * 72.0 / format.dpi);
    return format;
}

int PaperFormat::dotsPerMeter() const
{
    return int(std::lround(dpi / metersPerInch));
}
