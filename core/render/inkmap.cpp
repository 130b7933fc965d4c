#include "inkmap.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Grey levels a row may vary by, and step by from the row above, and stay
// plain: more than JPEG noise and a gentle gradient, less than the faintest
// printed line.
constexpr int spread = 28;
constexpr int step = 20;

// Every other pixel of a row, which still finds a one-pixel letter stroke's
// antialiased neighbour; the mean and the range of its lightness.
struct RowLook
{
    int mean = 0;
    int low = 255;
    int high = 0;
};

RowLook look(const QImage &image, int y, int left, int right)
{
    RowLook row;
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    long long sum = 0;
    int count = 0;
    for (int x = left; x <= right; x += 2) {
        const int value = InkMap::luma(line[x]);
        row.low = std::min(row.low, value);
        row.high = std::max(row.high, value);
        sum += value;
        ++count;
    }
    row.mean = count > 0 ? int(sum / count) : 255;
    return row;
}

QImage rgbOf(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int InkMap::luma(QRgb p)
{
    const int alpha = qAlpha(p);
    const int grey = (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32;
    return (grey * alpha + 255 * (255 - alpha)) / 255;
}

QList<bool> InkMap::inkRows(const QImage &source, const QRect &wanted)
{
    const QImage image = rgbOf(source);
    const QRect area = wanted & image.rect();
    QList<bool> ink;
    if (area.isEmpty())
        return ink;
    ink.reserve(area.height());
    RowLook above = look(image, area.top(), area.left(), area.right());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const RowLook row = look(image, y, area.left(), area.right());
        ink.append(row.high - row.low > spread || std::abs(row.mean - above.mean) > step);
        above = row;
    }
    return ink;
}

bool InkMap::coversInk(const QImage &image, const QRect &box)
{
    // In by a tenth of the height and a fiftieth of the width, at least two pixels.
    const int dy = std::max(2, box.height() / 10);
    const int dx = std::max(2, box.width() / 50);
    const QRect inner = box.adjusted(dx, dy, -dx, -dy) & image.rect();
    if (inner.isEmpty())
        return false;
    const QList<bool> rows = inkRows(image, inner);
    return std::find(rows.cbegin(), rows.cend(), true) != rows.cend();
}

QList<QRect> InkMap::freeBands(const QImage &image, const QRect &wanted, int margin,
                               const QList<QRect> &taken)
{
    const QRect area = wanted & image.rect();
    QList<bool> ink = inkRows(image, area);
    for (const QRect &box : taken) {
        if (box.right() < area.left() || box.left() > area.right())
            continue;
        for (int y = std::max(box.top(), area.top()); y <= std::min(box.bottom(), area.bottom());
             ++y)
            ink[y - area.top()] = true;
    }
    QList<QRect> bands;
    int start = -1;
    for (int i = 0; i <= int(ink.size()); ++i) {
        const bool free = i < ink.size() && !ink.at(i);
        if (free && start < 0) {
            start = i;
        } else if (!free && start >= 0) {
            const int top = area.top() + start + margin;
            const int bottom = area.top() + i - 1 - margin;
            if (bottom - top + 1 > margin)
                bands.append(QRect(area.left(), top, area.width(), bottom - top + 1));
            start = -1;
        }
    }
    return bands;
}
