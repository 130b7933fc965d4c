#ifndef CERTIFICATERENDERER_H
#define CERTIFICATERENDERER_H

#include "glyphpainter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Draws one certificate: the template on a white canvas and the name centred
// on a band below the title. One renderer keeps one canvas for a whole batch.
class CertificateRenderer
{
public:
    static constexpr int canvasWidth = 3508;
    static constexpr int canvasHeight = 2481;
    static constexpr int bandWidth = 2400;
    static constexpr int bandHeight = 100;
    static constexpr int fallbackReferenceLine = 870;
    static constexpr int largestPointSize = 75;
    // Design tools export A4 at 300 dpi as 3508 x 2480 or 3509 x 2482.
    static constexpr int templateSizeTolerance = 1;
    // 300 dpi, so a certificate prints as A4; what every saved certificate carries.
    static constexpr int dotsPerMeter = 11811;
    // 96 dpi, the resolution the name is laid out at: 75 points are 100 pixels.
    static constexpr int layoutDotsPerMeter = 3780;

    // Gives the title position of a template of the given size.
    using Locator = std::function<QPoint(const QSize &)>;

    CertificateRenderer();

    // The finished certificate; it stays valid until the next render. Works on
    // images only, so each worker thread of a batch can own a renderer.
    const QImage &render(const QImage &templateImage, const QString &name);
    // The same with the title position already known (once per batch).
    const QImage &render(const QImage &templateImage, const QString &name,
                         const QPoint &titlePosition);

    // What the latest render chose.
    QRect nameBand() const { return m_band; }
    QColor textColor() const { return m_textColor; }
    int pointSize() const { return m_pointSize; }
    // Every pixel the latest name may have inked; outside it the certificate
    // is the template on white. It may reach beyond the band.
    QRect inkRect() const { return m_inkRect; }
    // The latest name holds a character no installed font has: it prints as a box.
    bool hasUncoveredCharacter() const { return m_uncovered; }

    // Whether a template of this size is drawn pixel for pixel on the canvas.
    static bool acceptsTemplateSize(const QSize &size);
    // The name band hangs below the title's line; (0, 0) means no title found.
    static int referenceLine(const QPoint &titlePosition);
    static QRect nameBandFor(int referenceLine);
    // Black on a light template, white on a dark one, judged by the mean
    // lightness of the template over the band as a reader sees it on white.
    static QColor textColorFor(const QImage &templateImage, const QRect &band);
    // Bold Arial, then fonts for the scripts Arial lacks.
    static QFont nameFont(int pointSize);
    static QStringList nameFontFamilies();

private:
    QImage m_canvas;
    QRect m_band;
    QColor m_textColor;
    int m_pointSize = 0;
    QRect m_inkRect;
    bool m_uncovered = false;
    GlyphPainter m_glyphs;
    // The template the canvas holds.
    qint64 m_templateKey = 0;
    // The colour judged for that template and band.
    qint64 m_colorKey = 0;
    QRect m_colorBand;
};

#endif // CERTIFICATERENDERER_H
