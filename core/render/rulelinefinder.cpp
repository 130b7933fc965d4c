#include "rulelinefinder.h"

#include "inkmap.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double topLimit = 0.30;
constexpr double bottomLimit = 0.75;
constexpr double thicknessLimit = 0.01;
constexpr double shortestLength = 0.25;
// Lengths closer than this share of the width count as equal.
constexpr double sameLength = 0.02;
// Grey levels between the line and the page above it.
constexpr int contrast = 48;
// Part of a row's run that must differ from the page: letters of a line of
// text leave far more gaps.
constexpr double solidShare = 0.9;

struct Run
{
    int left = 0;
    int right = -1; // inclusive
    int length() const { return right - left + 1; }
};

// The longest stretch of a row that differs from the row `above`, small gaps
// (antialiasing, a dashed line's joints) bridged.
Run longestRun(const QList<uchar> &row, const QList<uchar> &above, int gapAllowed)
{
    Run best, current;
    int solid = 0, bestSolid = 0, gap = 0;
    bool open = false;
    const int width = int(row.size());
    for (int x = 0; x < width; ++x) {
        const bool differs = std::abs(int(row[x]) - int(above[x])) >= contrast;
        if (differs) {
            if (!open) {
                current = {x, x};
                solid = 0;
                open = true;
            }
            current.right = x;
            ++solid;
            gap = 0;
        } else if (open && ++gap > gapAllowed) {
            open = false;
        }
        if (open && current.length() > best.length()) {
            best = current;
            bestSolid = solid;
        }
    }
    if (best.length() > 0 && bestSolid < solidShare * best.length())
        return Run();
    return best;
}

} // namespace

QRect findNameRule(const QImage &templateImage)
{
    if (templateImage.isNull())
        return QRect();
    // Templates come as RGB32, whose alpha reads as opaque: no copy of a
    // whole page for them.
    const QImage::Format format = templateImage.format();
    const QImage image = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                             ? templateImage
                             : templateImage.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const int maxThickness = std::max(1, int(std::lround(height * thicknessLimit)));
    // Far enough up to clear the thickest line that counts.
    const int reach = maxThickness + 2;
    const int first = std::max(reach, int(std::ceil(height * topLimit)));
    const int last = std::min(height - 1, int(height * bottomLimit));
    const int minLength = int(std::ceil(width * shortestLength));
    const int gapAllowed = std::max(2, width / 400);
    if (first > last)
        return QRect();

    auto lumaRow = [&](int y) {
        QList<uchar> row(width);
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = uchar(InkMap::luma(line[x]));
        return row;
    };

    // Rows of lightness, kept only as far back as `reach`.
    QList<QList<uchar>> rows(height);
    for (int y = first - reach; y < first; ++y)
        rows[y] = lumaRow(y);

    QRect best;
    QList<QRect> seen;
    auto consider = [&](const QRect &line) {
        // A row compared with a line `reach` rows up differs too: that echo
        // of a line is not one.
        const bool echo = std::any_of(seen.cbegin(), seen.cend(), [&](const QRect &earlier) {
            return earlier.top() + reach == line.top() && earlier.height() == line.height();
        });
        seen.append(line);
        if (echo || line.height() > maxThickness || line.width() < minLength)
            return;
        if (best.isNull()) {
            best = line;
            return;
        }
        const int difference = line.width() - best.width();
        const double middle = height / 2.0;
        if (difference > width * sameLength ||
            (std::abs(difference) <= width * sameLength &&
             std::abs(line.center().y() - middle) < std::abs(best.center().y() - middle)))
            best = line;
    };

    QRect open;
    for (int y = first; y <= last; ++y) {
        rows[y] = lumaRow(y);
        const Run run = longestRun(rows[y], rows[y - reach], gapAllowed);
        rows[y - reach].clear();
        const bool ruled = run.length() >= minLength;
        if (ruled && !open.isNull() && run.left <= open.right() && run.right >= open.left()) {
            open = open.united(QRect(run.left, y, run.length(), 1));
            continue;
        }
        if (!open.isNull())
            consider(open);
        open = ruled ? QRect(run.left, y, run.length(), 1) : QRect();
    }
    // A line still open at the limit runs on past it: too thick to tell.
    return best;
}
