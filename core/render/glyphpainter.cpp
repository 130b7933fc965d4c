#include "glyphpainter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Above this Qt stops caching glyphs and fills their outlines.
constexpr double largestQtCachedGlyph = 64;
constexpr int steps = 16;
// A long batch of names in many scripts stays bounded.
constexpr int mostMasks = 8192;

bool isOutlineRun(const QGlyphRun &run)
{
    const QRawFont font = run.rawFont();
    return font.pixelSize() > largestQtCachedGlyph && !font.familyName().contains(u"Emoji");
}

// dst = color * a + dst * (1 - a), on an RGB32 or ARGB32 (opaque) canvas.
void blend(QImage &canvas, const QImage &coverage, const QPoint &at, QRgb color)
{
    const QRect area = QRect(at, coverage.size()) & canvas.rect();
    const int r = qRed(color), g = qGreen(color), b = qBlue(color);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *alpha = coverage.constScanLine(y - at.y()) + (area.left() - at.x());
        auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const int a = alpha[x];
            if (a == 0)
                continue;
            if (a == 255) {
                line[x] = color;
                continue;
            }
            const QRgb d = line[x];
            const int ia = 255 - a;
            line[x] = qRgb((r * a + qRed(d) * ia + 127) / 255, (g * a + qGreen(d) * ia + 127) / 255,
                           (b * a + qBlue(d) * ia + 127) / 255);
        }
    }
}

} // namespace

const GlyphPainter::Mask &GlyphPainter::mask(const QRawFont &font, quint32 glyph, int subX,
                                             int subY)
{
    const Key key{font, glyph, subX, subY};
    auto found = m_masks.constFind(key);
    if (found != m_masks.cend())
        return *found;
    if (m_masks.size() >= mostMasks)
        m_masks.clear();

    const QPointF shift(double(subX) / steps, double(subY) / steps);
    const QPainterPath path = font.pathForGlyph(glyph).translated(shift);
    Mask made;
    const QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!path.isEmpty() && !box.isEmpty()) {
        made.coverage = QImage(box.size(), QImage::Format_Alpha8);
        made.coverage.fill(0);
        made.offset = box.topLeft();
        QPainter painter(&made.coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(path.translated(-box.topLeft()));
    }
    return *m_masks.insert(key, made);
}

void GlyphPainter::draw(QImage &canvas, const QList<QGlyphRun> &runs, const QPointF &origin,
                        const QColor &color)
{
    const QRgb rgb = color.rgb();
    for (const QGlyphRun &run : runs) {
        if (!isOutlineRun(run) ||
            (canvas.format() != QImage::Format_RGB32 && canvas.format() != QImage::Format_ARGB32)) {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(color);
            painter.drawGlyphRun(origin, run);
            continue;
        }
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QPointF at = positions.at(i) + origin;
            const double x = std::floor(at.x() * steps + 0.5) / steps;
            const double y = std::floor(at.y() * steps + 0.5) / steps;
            const int wholeX = int(std::floor(x));
            const int wholeY = int(std::floor(y));
            const Mask &glyph =
                mask(font, glyphs.at(i), int((x - wholeX) * steps), int((y - wholeY) * steps));
            if (!glyph.coverage.isNull())
                blend(canvas, glyph.coverage, QPoint(wholeX, wholeY) + glyph.offset, rgb);
        }
    }
}

QRectF GlyphPainter::inkBounds(const QList<QGlyphRun> &runs)
{
    QRectF ink;
    for (const QGlyphRun &run : runs) {
        const QRawFont rawFont = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            ink |= rawFont.boundingRect(glyphs.at(i)).translated(positions.at(i));
    }
    return ink;
}

bool GlyphPainter::hasMissingGlyph(const QList<QGlyphRun> &runs)
{
    for (const QGlyphRun &run : runs) {
        if (run.glyphIndexes().contains(0))
            return true;
    }
    return false;
}
