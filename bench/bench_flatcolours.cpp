// Measures how far each JPEG quality moves a template's flat colours, and
// what it costs in bytes: the smallest quality that keeps every flat area
// within 3 levels per channel is the default.

#include "jpegencode.h"
#include "jpegquality.h"
#include "processmemory.h"

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QTextStream>

#include <algorithm>

namespace {

// Encodes sample pages as JPEG at a rising list of qualities, decodes them again and compares the
// result with the original pixel by pixel. The blocks to compare are picked once per sample, from
// the original, so the figures for its different qualities cover the same places. Each readable
// sample gets its shift and size per quality, then the lowest quality that holds up to the top of
// the list. The default printed at the end comes from JpegQuality, not from the measurements.
QTextStream out(stdout);

constexpr int block = 16;

// Blocks of 16 x 16 whose pixels all lie within 2 levels of the block's
// first, with every neighbouring block flat in the same colour too: JPEG
// ringing and chroma upsampling at an edge are not a colour shift.
QList<QRect> flatBlocks(const QImage &image)
{
    // Whole blocks only: 3508 x 2481 gives 219 x 155, and the 4 pixel columns and 1 pixel row left
    // over are not looked at. An image under 16 pixels either way gives no blocks.
    const int columns = image.width() / block, rows = image.height() / block;
    QList<bool> flat(columns * rows);
    QList<QRgb> colour(columns * rows);
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            const QRgb first = image.pixel(bx * block, by * block);
            bool same = true;
            for (int y = 0; y < block && same; ++y) {
                // The cast needs 32 bits per pixel, which main ensures by converting to
                // Format_RGB32 first.
                const auto *line =
                    reinterpret_cast<const QRgb *>(image.constScanLine(by * block + y));
                for (int x = 0; x < block && same; ++x) {
                    const QRgb p = line[bx * block + x];
                    // Measured against the first pixel, not the one before, so a slow gradient
                    // cannot creep through. Two pixels may still differ by 4, as 98 and 102 around
                    // a first of 100.
                    same = qAbs(qRed(p) - qRed(first)) <= 2 &&
                           qAbs(qGreen(p) - qGreen(first)) <= 2 &&
                           qAbs(qBlue(p) - qBlue(first)) <= 2;
                }
            }
            flat[by * columns + bx] = same;
            colour[by * columns + bx] = first;
        }
    }
    QList<QRect> blocks;
    // The outermost blocks lack some of their eight neighbours, so they are left out, which also
    // keeps the index below inside the lists.
    for (int by = 1; by + 1 < rows; ++by) {
        for (int bx = 1; bx + 1 < columns; ++bx) {
            bool all = true;
            const QRgb own = colour[by * columns + bx];
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int at = (by + dy) * columns + bx + dx;
                    const QRgb other = colour[at];
                    all = all && flat[at] && qAbs(qRed(other) - qRed(own)) <= 2 &&
                          qAbs(qGreen(other) - qGreen(own)) <= 2 &&
                          qAbs(qBlue(other) - qBlue(own)) <= 2;
                }
            }
            if (all)
                blocks.append(QRect(bx * block, by * block, block, block));
        }
    }
    return blocks;
}

// Returns the largest difference in one channel at one pixel, not an average: (250, 246, 236)
// decoded as (249, 246, 240) counts as 4. Both images must be 32-bit and of the same size; with no
// blocks the result is 0.
int worstShift(const QImage &original, const QImage &decoded, const QList<QRect> &blocks)
{
    int worst = 0;
    for (const QRect &area : blocks) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(original.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(decoded.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                worst =
                    std::max({worst, qAbs(qRed(a[x]) - qRed(b[x])),
                              qAbs(qGreen(a[x]) - qGreen(b[x])), qAbs(qBlue(a[x]) - qBlue(b[x]))});
            }
        }
    }
    return worst;
}

QImage flatDesign(const QColor &page, const QColor &panel, bool twoPanels)
{
    QImage image(3508, 2481, QImage::Format_RGB32);
    image.fill(page);
    QPainter painter(&image);
    if (twoPanels)
        painter.fillRect(QRect(0, 0, 1200, 2481), panel);
    // The bars add no flat blocks on a page of another colour: this one is thinner than a block,
    // and the 30-pixel one fills the blocks from y 112 to 127 but has mixed blocks above and
    // below.
    painter.fillRect(QRect(1500, 1300, 1700, 10), QColor(180, 135, 8));
    painter.fillRect(QRect(100, 100, 3308, 30), QColor(180, 135, 8));
    QFont font(QStringLiteral("Noto Serif"));
    font.setPixelSize(160);
    painter.setFont(font);
    painter.setPen(twoPanels ? panel : QColor(19, 33, 60));
    painter.drawText(QRect(1300, 400, 2100, 300), Qt::AlignCenter, QStringLiteral("DIPLOMA"));
    painter.end();
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    QGuiApplication app(argc, argv);
    struct Sample
    {
        const char *label;
        QImage image;
    };
    const QList<Sample> samples{
        {"bundled example", QImage(QStringLiteral(":/Imageres/template.jpg"))},
        {"navy page", flatDesign(QColor(19, 33, 60), QColor(19, 33, 60), false)},
        {"cream page", flatDesign(QColor(250, 246, 236), QColor(250, 246, 236), false)},
        {"navy panel on cream", flatDesign(QColor(250, 246, 236), QColor(19, 33, 60), true)},
        {"gold page", flatDesign(QColor(180, 135, 8), QColor(180, 135, 8), false)},
    };
    const QList<int> qualities{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 75, 90};
    out << "worst shift of flat colours (levels per channel) and file size, by JPEG quality"
        << Qt::endl;
    for (const Sample &sample : samples) {
        if (sample.image.isNull()) {
            out << sample.label << ": could not be read" << Qt::endl;
            continue;
        }
        const QImage original = sample.image.convertToFormat(QImage::Format_RGB32);
        const QList<QRect> blocks = flatBlocks(original);
        out << sample.label << " (" << blocks.size() << " flat blocks):";
        QList<int> shifts;
        for (const int quality : qualities) {
            const QByteArray bytes = encodeJpeg(original, QRect(), quality);
            const QImage decoded =
                QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
            const int worst = worstShift(original, decoded, blocks);
            shifts.append(worst);
            out << " q" << quality << " " << worst << "/" << bytes.size() / 1024 << "KB";
        }
        // Not monotonic: the smallest quality from which every higher one holds.
        int smallest = -1;
        // Walks down from quality 90 and stops at the first miss, so the list must stay in
        // ascending order. With shifts of 3 at 15, 4 at 20 and at most 3 from 25 up, the answer is
        // 25, although 15 passes alone; a miss at 90 leaves -1.
        for (qsizetype i = qualities.size() - 1; i >= 0 && shifts.at(i) <= 3; --i)
            smallest = qualities.at(i);
        out << Qt::endl
            << "  smallest quality from which all keep within 3 levels: " << smallest << Qt::endl;
    }
    out << "default quality: " << JpegQuality::reduced << Qt::endl;
    return 0;
}
