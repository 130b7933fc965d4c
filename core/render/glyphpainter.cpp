#include "glyphpainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Coverage of `path` (already placed in the mask's pixels) into `mask`, by
// the exact area each pixel's row of the outline encloses. Qt's painter
// would fill it on its GUI thread pool, waking threads for every glyph
// from every worker; this is the same area rule, on this thread alone.
void rasterize(const QPainterPath &path, QImage &mask)
{
    const int width = mask.width();
    const int height = mask.height();
    // One cell more than the mask: an edge on the right border still adds
    // what the next cell's sum carries.
    const int stride = width + 2;
    std::vector<float> cells(size_t(stride) * size_t(height), 0.f);

    auto line = [&](QPointF from, QPointF to) {
        // Qt's rasterizer takes points in 64ths of a pixel.
        from = QPointF(std::round(from.x() * 64) / 64, std::round(from.y() * 64) / 64);
        to = QPointF(std::round(to.x() * 64) / 64, std::round(to.y() * 64) / 64);
        if (from.y() == to.y())
            return;
        const float direction = from.y() < to.y() ? 1.f : -1.f;
        if (direction < 0)
            std::swap(from, to);
        const double slope = (to.x() - from.x()) / (to.y() - from.y());
        double top = from.y();
        double x = from.x();
        if (top < 0) {
            x -= top * slope;
            top = 0;
        }
        const double bottom = std::min(to.y(), double(height));
        for (int y = int(std::floor(top)); y < bottom; ++y) {
            float *row = cells.data() + size_t(y) * size_t(stride);
            const double dy = std::min(double(y + 1), bottom) - std::max(double(y), top);
            const double next = x + slope * dy;
            const double d = dy * direction;
            const double left = std::clamp(std::min(x, next), 0.0, double(width));
            const double right = std::clamp(std::max(x, next), 0.0, double(width));
            const double leftFloor = std::floor(left);
            const int first = int(leftFloor);
            const int last = int(std::ceil(right));
            if (last <= first + 1) {
                // Within one cell: the part right of the edge's middle.
                const double middle = 0.5 * (left + right) - leftFloor;
                row[first] += float(d - d * middle);
                row[first + 1] += float(d * middle);
            } else {
                // Across cells: the trapezoid's area, cell by cell.
                const double s = 1.0 / (right - left);
                const double leftPart = left - leftFloor;
                const double a0 = 0.5 * s * (1 - leftPart) * (1 - leftPart);
                const double rightPart = right - last + 1;
                const double am = 0.5 * s * rightPart * rightPart;
                row[first] += float(d * a0);
                if (last == first + 2) {
                    row[first + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - leftPart);
                    row[first + 1] += float(d * (a1 - a0));
                    for (int cell = first + 2; cell < last - 1; ++cell)
                        row[cell] += float(d * s);
                    const double a2 = a1 + (last - first - 3) * s;
                    row[last - 1] += float(d * (1 - a2 - am));
                }
                row[last] += float(d * am);
            }
            x = next;
        }
    };
    QPointF current, start;

    // Curves become lines as Qt's raster engine makes them: halved until
    // flat within a quarter pixel, at most nine times. A finer cut would
    // draw the letters slightly fuller than every other text of the program.
    struct Bezier
    {
        QPointF p1, p2, p3, p4;
    };
    auto curve = [&](const Bezier &whole) {
        Bezier stack[10];
        int levels[10];
        stack[0] = whole;
        levels[0] = 9;
        int top = 0;
        while (top >= 0) {
            Bezier &b = stack[top];
            const QPointF span = b.p4 - b.p1;
            double length = std::abs(span.x()) + std::abs(span.y());
            double off;
            if (length > 1.) {
                off =
                    std::abs(span.x() * (b.p1.y() - b.p2.y()) - span.y() * (b.p1.x() - b.p2.x())) +
                    std::abs(span.x() * (b.p1.y() - b.p3.y()) - span.y() * (b.p1.x() - b.p3.x()));
            } else {
                off = std::abs(b.p1.x() - b.p2.x()) + std::abs(b.p1.y() - b.p2.y()) +
                      std::abs(b.p1.x() - b.p3.x()) + std::abs(b.p1.y() - b.p3.y());
                length = 1.;
            }
            if (off < 0.25 * length || levels[top] == 0) {
                line(current, b.p4);
                current = b.p4;
                --top;
                continue;
            }
            // The first half goes on top, so the curve is walked in order.
            const QPointF p12 = (b.p1 + b.p2) / 2, p23 = (b.p2 + b.p3) / 2, p34 = (b.p3 + b.p4) / 2;
            const QPointF p123 = (p12 + p23) / 2, p234 = (p23 + p34) / 2;
            const QPointF middle = (p123 + p234) / 2;
            const Bezier first{b.p1, p12, p123, middle};
            const Bezier second{middle, p234, p34, b.p4};
            levels[top + 1] = --levels[top];
            stack[top] = second;
            stack[top + 1] = first;
            ++top;
        }
    };

    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            line(current, start);
            current = start = e;
            break;
        case QPainterPath::LineToElement:
            line(current, e);
            current = e;
            break;
        case QPainterPath::CurveToElement:
            curve({current, e, path.elementAt(i + 1), path.elementAt(i + 2)});
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    line(current, start);

    for (int y = 0; y < height; ++y) {
        const float *row = cells.data() + size_t(y) * size_t(stride);
        uchar *out = mask.scanLine(y);
        float sum = 0;
        for (int x = 0; x < width; ++x) {
            sum += row[x];
            // Overlapping contours of one glyph count once (non-zero rule);
            // rounded down in 256ths as Qt's rasterizer does, so both draw
            // the same faint edge pixels.
            out[x] = uchar(std::min(255, std::abs(int(std::floor(sum * 256.f)))));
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
        made.offset = box.topLeft();
        rasterize(path.translated(-box.topLeft()), made.coverage);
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
