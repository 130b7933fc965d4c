#ifndef PAPERFORMAT_H
#define PAPERFORMAT_H

#include <QSize>
#include <QSizeF>

// The sheet a template is meant for, told by its shape: A4, Carta (Letter),
// Oficio (8.5 x 13 in) and Legal, either way round, and the slides of 16:9
// (13.333 x 7.5 in) and 4:3 (10 x 7.5 in) that slide tools export. The dots
// per inch follow from the paper; an image of any other shape keeps its own.
struct PaperFormat
{
    enum class Paper { A4, Carta, Oficio, Legal, Slide16x9, Slide4x3, Other };

    Paper paper = Paper::Other;
    bool landscape = true;
    int dpi = 300;
    // The page a PDF of the certificate gets, in points.
    QSizeF pagePoints;

    // `ownDpi`: what the image file says, 0 when it says nothing.
    static PaperFormat of(const QSize &pixels, int ownDpi = 0);
    // What the image itself carries; 0 when it holds only QImage's default.
    static int ownDpiOf(int dotsPerMeterX);

    bool isKnown() const { return paper != Paper::Other; }
    int dotsPerMeter() const;
    // Fewer dots than this on the paper print visibly soft.
    static constexpr int sharpDpi = 150;
    bool printsBlurred() const { return dpi < sharpDpi; }
    // The page of today's certificates, A4 landscape, in whole points.
    static QSizeF a4LandscapePoints() { return QSizeF(842, 595); }
};

#endif // PAPERFORMAT_H
