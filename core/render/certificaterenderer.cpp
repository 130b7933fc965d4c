#include "certificaterenderer.h"

#include "titlelocator.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int bandOffset = 430;
constexpr int smallestShrinkableSize = 12;
constexpr int shrinkStep = 2;
// Antialiasing and hinting may put a pixel of ink beside a glyph's box.
constexpr int inkMargin = 3;

// Sum of max + min of the channels over `area` (inside the image), each
// pixel composited over white: twice its HSL lightness on the 0..255 scale.
double lightnessSum(const QImage &image, const QRect &area)
{
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (alpha == 255) {
                const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                sum += std::max({r, g, b}) + std::min({r, g, b});
            } else {
                const double a = alpha / 255.0;
                const double white = 255 * (1 - a);
                const double r = qRed(p) * a + white, g = qGreen(p) * a + white,
                             b = qBlue(p) * a + white;
                sum += std::max({r, g, b}) + std::min({r, g, b});
            }
        }
    }
    return sum;
}

} // namespace

CertificateRenderer::CertificateRenderer()
    : m_canvas(canvasWidth, canvasHeight, QImage::Format_RGB32)
{
}

bool CertificateRenderer::acceptsTemplateSize(const QSize &size)
{
    return qAbs(size.width() - canvasWidth) <= templateSizeTolerance &&
           qAbs(size.height() - canvasHeight) <= templateSizeTolerance;
}

int CertificateRenderer::referenceLine(const QPoint &titlePosition)
{
    return titlePosition.isNull() ? fallbackReferenceLine : titlePosition.y();
}

QRect CertificateRenderer::nameBandFor(int referenceLine)
{
    return QRect((canvasWidth - bandWidth) / 2, referenceLine + bandOffset, bandWidth, bandHeight);
}

QColor CertificateRenderer::textColorFor(const QImage &templateImage, const QRect &band)
{
    if (band.isEmpty())
        return QColor(Qt::white);
    // Where the band leaves the template it reads as black, as QImage::pixel
    // gives a point outside. See-through parts show the white canvas: judge
    // what the reader sees, or a transparent PNG gets white names on white.
    const double sum = lightnessSum(templateImage, band & templateImage.rect());
    const double lightness = sum / (2.0 * 255.0 * band.width() * band.height());
    return lightness > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

QStringList CertificateRenderer::nameFontFamilies()
{
    static const QStringList families = [] {
        // Alone, "Arial" becomes the system's stand-in for it (Liberation Sans
        // on Linux); in a list an absent family is skipped instead, so the
        // stand-in is named here. Qt falls back along the list per character,
        // and picks each fallback's bold face where it has one.
        QStringList list{QFontInfo(QFont(QStringLiteral("Arial"))).family()};
        for (const char *family : {"Noto Sans",          "Noto Sans Arabic",
                                   "Noto Sans Hebrew",   "Noto Sans Devanagari",
                                   "Noto Sans Bengali",  "Noto Sans Gurmukhi",
                                   "Noto Sans Gujarati", "Noto Sans Oriya",
                                   "Noto Sans Tamil",    "Noto Sans Telugu",
                                   "Noto Sans Kannada",  "Noto Sans Malayalam",
                                   "Noto Sans Sinhala",  "Noto Sans Thai",
                                   "Noto Sans Lao",      "Noto Sans Khmer",
                                   "Noto Sans Myanmar",  "Noto Sans Georgian",
                                   "Noto Sans Armenian", "Noto Sans Ethiopic",
                                   "Noto Sans CJK SC",   "Noto Color Emoji"})
            list << QString::fromLatin1(family);
        return list;
    }();
    return families;
}

QFont CertificateRenderer::nameFont(int pointSize)
{
    QFont font;
    font.setFamilies(nameFontFamilies());
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    return font;
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name)
{
    return render(templateImage, name, locateTitleText(templateImage.size()).position);
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name,
                                          const QPoint &titlePosition)
{
    // A template of an accepted size is drawn pixel for pixel; any other is
    // fitted inside the canvas. An image of the canvas size is shared, not
    // copied, by scaled().
    const QImage fitted = acceptsTemplateSize(templateImage.size())
                              ? templateImage
                              : templateImage.scaled(canvasWidth, canvasHeight, Qt::KeepAspectRatio,
                                                     Qt::FastTransformation);
    // While the template is the same image, the canvas already holds it and
    // only what the previous name inked needs drawing again: copying the
    // whole template would cost a good part of the JPEG encoding that follows.
    const bool sameTemplate = m_templateKey != 0 && fitted.cacheKey() == m_templateKey;
    const QRect area = sameTemplate ? m_inkRect : m_canvas.rect();

    // Fonts are sized by the canvas resolution: points are laid out at 96 dpi,
    // so 75 points are 100 pixels whatever the screen. The saved file says
    // 300 dpi afterwards.
    m_canvas.setDotsPerMeterX(layoutDotsPerMeter);
    m_canvas.setDotsPerMeterY(layoutDotsPerMeter);

    QPainter painter(&m_canvas);
    if (!area.isEmpty()) {
        if (fitted.hasAlphaChannel() || fitted.size() != m_canvas.size())
            painter.fillRect(area, Qt::white);
        const QRect source = area & fitted.rect();
        if (!source.isEmpty())
            painter.drawImage(source.topLeft(), fitted, source);
    }
    m_templateKey = fitted.cacheKey();

    m_band = nameBandFor(referenceLine(titlePosition));
    // Judged once per template, not once per recipient.
    if (m_colorKey != templateImage.cacheKey() || m_colorBand != m_band) {
        m_textColor = textColorFor(templateImage, m_band);
        m_colorKey = templateImage.cacheKey();
        m_colorBand = m_band;
    }

    QFont font = nameFont(largestPointSize);
    while (QFontMetrics(font, &m_canvas).horizontalAdvance(name) > bandWidth &&
           font.pointSize() > smallestShrinkableSize)
        font.setPointSize(font.pointSize() - shrinkStep);
    m_pointSize = font.pointSize();

    // Centred on the band as one line, never clipped to it: accents on
    // capitals and descenders reach above and below.
    QTextLayout layout(name, font, &m_canvas);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(bandWidth);
    layout.endLayout();

    m_inkRect = QRect();
    m_uncovered = false;
    painter.end();
    if (line.isValid()) {
        const QPointF origin(m_band.left(), m_band.top() + (m_band.height() - line.height()) / 2);
        // One layout gives the drawing, the ink and the missing glyphs.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        m_glyphs.draw(m_canvas, runs, origin, m_textColor);
        m_uncovered = GlyphPainter::hasMissingGlyph(runs);
        const QRectF ink = GlyphPainter::inkBounds(runs);
        if (!ink.isEmpty()) {
            m_inkRect = ink.translated(origin).toAlignedRect().adjusted(-inkMargin, -inkMargin,
                                                                        inkMargin, inkMargin) &
                        m_canvas.rect();
        }
    }

    m_canvas.setDotsPerMeterX(dotsPerMeter);
    m_canvas.setDotsPerMeterY(dotsPerMeter);
    return m_canvas;
}
