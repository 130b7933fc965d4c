#include "certificaterenderer.h"

#include "inkmap.h"
#include "paperformat.h"
#include "rulelinefinder.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int bandOffset = 430;
// The default name sits this far above its rule line, in parts of the height.
constexpr double ruleGap = 0.005;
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

// Nothing is read from the pixels: the title is taken to sit centred a
// quarter of the way down, as on the templates the band was made for. In the
// reference canvas's pixels, like the band it places, which then scales to
// the template: the name keeps its place on the page at any size.
QPoint titleOf()
{
    return QPoint(CertificateRenderer::canvasWidth / 2, CertificateRenderer::canvasHeight / 4);
}

} // namespace

CertificateRenderer::CertificateRenderer() = default;

bool CertificateRenderer::acceptsTemplateSize(const QSize &size)
{
    return size.width() >= smallestTemplateSide && size.height() >= smallestTemplateSide &&
           size.width() <= largestTemplateSide && size.height() <= largestTemplateSide &&
           qint64(size.width()) * size.height() <= largestTemplatePixels;
}

int CertificateRenderer::referenceLine(const QPoint &titlePosition)
{
    return titlePosition.isNull() ? fallbackReferenceLine : titlePosition.y();
}

QRect CertificateRenderer::nameBandFor(int referenceLine)
{
    return QRect((canvasWidth - bandWidth) / 2, referenceLine + bandOffset, bandWidth, bandHeight);
}

double CertificateRenderer::scaleOf(const QSize &size)
{
    return std::min(double(size.width()) / canvasWidth, double(size.height()) / canvasHeight);
}

QRect CertificateRenderer::scaledBand(const QRect &band, const QSize &size)
{
    if (size == QSize(canvasWidth, canvasHeight))
        return band;
    const double scale = scaleOf(size);
    const int width = int(std::lround(band.width() * scale));
    const int height = std::max(1, int(std::lround(band.height() * scale)));
    const double centre = (band.left() + band.width() / 2.0) * size.width() / canvasWidth;
    return QRect(int(std::lround(centre - width / 2.0)),
                 int(std::lround(double(band.top()) * size.height() / canvasHeight)), width,
                 height);
}

CertificateRenderer::Placement CertificateRenderer::defaultPlacement(const QImage &templateImage)
{
    return defaultPlacement(templateImage, findNameRule(templateImage));
}

CertificateRenderer::Placement CertificateRenderer::defaultPlacement(const QImage &templateImage,
                                                                     const QRect &rule)
{
    const QSize size = templateImage.size();
    const double scale = scaleOf(size);
    Placement placement;
    // Points scale with the template, so the name keeps its share of the page.
    placement.layoutDotsPerMeter = std::max(1, int(std::lround(layoutDotsPerMeter * scale)));
    placement.dotsPerMeter =
        PaperFormat::of(size, PaperFormat::ownDpiOf(templateImage.dotsPerMeterX())).dotsPerMeter();
    Field field;
    field.font = nameFont(largestPointSize);
    field.lines = 2;
    if (rule.isNull()) {
        field.box = scaledBand(nameBandFor(referenceLine(titleOf())), size);
    } else {
        const int height = std::max(1, int(std::lround(bandHeight * scale)));
        const int gap = int(std::lround(size.height() * ruleGap));
        field.box = QRect(rule.left(), rule.top() - gap - height, rule.width(), height);
        placement.rule = rule;
    }
    placement.fields.append(field);
    return placement;
}

QStringList CertificateRenderer::fontFamilies(const QString &family)
{
    QStringList families = nameFontFamilies();
    // An absent family would be skipped in the list: name its stand-in.
    const QString chosen =
        QFontDatabase::hasFamily(family) ? family : QFontInfo(QFont(family)).family();
    families.removeAll(chosen);
    families.prepend(chosen);
    return families;
}

CertificateRenderer::Placement CertificateRenderer::designPlacement(const CertificateDesign &design,
                                                                    const QImage &templateImage)
{
    const QSize size = templateImage.size();
    Placement placement;
    const PaperFormat paper =
        PaperFormat::of(size, PaperFormat::ownDpiOf(templateImage.dotsPerMeterX()));
    placement.dotsPerMeter = paper.dotsPerMeter();
    // Points at the certificate's own resolution, as a print shop measures them.
    placement.layoutDotsPerMeter = placement.dotsPerMeter;
    for (const DesignField &designField : design.fields) {
        Field field;
        const QRectF box(designField.box.x() * size.width(), designField.box.y() * size.height(),
                         designField.box.width() * size.width(),
                         designField.box.height() * size.height());
        field.box = box.toAlignedRect() & QRect(QPoint(0, 0), size);
        field.font.setFamilies(fontFamilies(designField.font));
        field.font.setWeight(designField.bold ? QFont::Bold : QFont::Normal);
        field.font.setItalic(designField.italic);
        field.largestPointSize = designField.pointSize;
        field.smallestPointSize = 1;
        field.shrinkStep = 1;
        field.fitHeight = true;
        field.lines = designField.lines;
        field.breakFirst = true;
        field.align = designField.align == DesignField::Align::Left    ? Qt::AlignLeft
                      : designField.align == DesignField::Align::Right ? Qt::AlignRight
                                                                       : Qt::AlignHCenter;
        field.color = designField.color;
        field.qr = designField.source == DesignField::Source::Qr;
        field.smallestModule = smallestModuleAt(paper.dpi);
        placement.fields.append(field);
    }
    return placement;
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

QColor CertificateRenderer::colorFor(const QImage &templateImage, const QRect &box)
{
    // Judged once per template and box, not once per recipient.
    if (m_colorKey != templateImage.cacheKey()) {
        m_colors.clear();
        m_colorKey = templateImage.cacheKey();
    }
    for (const auto &[judged, color] : std::as_const(m_colors)) {
        if (judged == box)
            return color;
    }
    const QColor color = textColorFor(templateImage, box);
    m_colors.append({box, color});
    return color;
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name)
{
    if (m_ruleKey != templateImage.cacheKey() || m_ruleKey == 0) {
        m_defaultPlacement = defaultPlacement(templateImage);
        m_ruleKey = templateImage.cacheKey();
    }
    return render(templateImage, m_defaultPlacement, QStringList{name});
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name,
                                          const QPoint &titlePosition)
{
    Placement placement = defaultPlacement(templateImage, QRect());
    placement.fields.first().box =
        scaledBand(nameBandFor(referenceLine(titlePosition)), templateImage.size());
    return render(templateImage, placement, QStringList{name});
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const Placement &placement,
                                          const QStringList &texts)
{
    return render(templateImage, placement, texts, QList<QImage>());
}

int CertificateRenderer::smallestModuleAt(int dpi)
{
    // 0.4 mm = 4 / 254 inch; a hair of rounding in the dpi must not add a pixel.
    return std::max(1, (4 * dpi + 253) / 254);
}

int CertificateRenderer::moduleSize(const QSize &code, const QRect &box, int smallestModule)
{
    if (code.isEmpty() || box.isEmpty())
        return 0;
    const int size = std::min(box.width(), box.height()) / std::max(code.width(), code.height());
    return size >= std::max(1, smallestModule) ? size : 0;
}

QRect CertificateRenderer::drawCode(const Field &field, const QImage &code)
{
    if (code.isNull() || field.box.isEmpty())
        return QRect();
    const int module = moduleSize(code.size(), field.box, field.smallestModule);
    if (module == 0) {
        m_codeTooSmall = true;
        return QRect();
    }
    // Whole pixels a module, with no smoothing: every edge sharp for the reader.
    const QImage scaled =
        code.scaled(code.size() * module, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect square(field.box.left() + (field.box.width() - scaled.width()) / 2,
                       field.box.top() + (field.box.height() - scaled.height()) / 2, scaled.width(),
                       scaled.height());
    QPainter painter(&m_canvas);
    painter.drawImage(square.topLeft() - QPoint(0, m_canvasTop), scaled);
    return square;
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const Placement &placement,
                                          const QStringList &texts, const QList<QImage> &codes)
{
    const QRect page = templateImage.rect();
    QRect kept = page;
    if (!m_keptRows.isNull())
        kept = QRect(0, m_keptRows.top(), page.width(), m_keptRows.height()) & page;
    if (kept.isEmpty())
        kept = page;
    if (m_canvas.size() != kept.size() || m_canvasTop != kept.top()) {
        m_canvas = QImage(kept.size(), QImage::Format_RGB32);
        m_canvasTop = kept.top();
        m_templateKey = 0;
    }
    // While the template is the same image, the canvas already holds it and
    // only what the previous texts inked needs drawing again: copying the
    // whole template would cost a good part of the JPEG encoding that follows.
    const bool sameTemplate = m_templateKey != 0 && templateImage.cacheKey() == m_templateKey;
    const QList<QRect> areas = sameTemplate ? m_inkRects : QList<QRect>{kept};

    // Fonts are sized by the canvas resolution while drawing; the saved file
    // says the paper's afterwards.
    m_canvas.setDotsPerMeterX(placement.layoutDotsPerMeter);
    m_canvas.setDotsPerMeterY(placement.layoutDotsPerMeter);

    QPainter painter(&m_canvas);
    const QPoint toCanvas(0, -m_canvasTop);
    for (const QRect &area : areas) {
        // Within the kept rows, and so within the template.
        const QRect source = area & kept;
        if (source.isEmpty())
            continue;
        if (templateImage.hasAlphaChannel())
            painter.fillRect(source.translated(toCanvas), Qt::white);
        painter.drawImage(source.topLeft() + toCanvas, templateImage, source);
    }
    m_templateKey = templateImage.cacheKey();
    // Names are blended from a glyph cache straight into the canvas.
    painter.end();

    m_inkRects.clear();
    m_inkRect = QRect();
    m_uncovered = false;
    m_codeTooSmall = false;
    m_band = QRect();
    m_pointSize = 0;
    for (qsizetype i = 0; i < placement.fields.size(); ++i) {
        const Field &field = placement.fields.at(i);
        if (field.qr) {
            const QRect ink = drawCode(field, i < codes.size() ? codes.at(i) : QImage());
            m_inkRects.append(ink);
            m_inkRect |= ink;
            continue;
        }
        const QColor color =
            field.color.isValid() ? field.color : colorFor(templateImage, field.box);
        int chosen = 0;
        const QString text = i < texts.size() ? texts.at(i) : QString();
        bool uncovered = false;
        const QRect ink = drawField(field, text, color, page, &chosen, &uncovered);
        m_inkRects.append(ink);
        m_inkRect |= ink;
        if (i == 0) {
            m_band = field.box;
            m_textColor = color;
            m_pointSize = chosen;
            m_uncovered = uncovered;
        }
    }
    // A text that reached past the kept rows was cut there: the whole page
    // takes it, and the texts after it.
    if (kept != page && !m_inkRect.isEmpty() && !kept.contains(m_inkRect)) {
        m_keptRows = QRect();
        return render(templateImage, placement, texts, codes);
    }

    m_canvas.setDotsPerMeterX(placement.dotsPerMeter);
    m_canvas.setDotsPerMeterY(placement.dotsPerMeter);
    return m_canvas;
}

void CertificateRenderer::keepRows(const QRect &rows)
{
    m_keptRows = rows;
}

QRect CertificateRenderer::textRows(const Placement &placement, const QSize &size, int rowStep)
{
    if (rowStep <= 0 || size.isEmpty())
        return QRect();
    // Fonts measured at the resolution they are laid out at.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(placement.layoutDotsPerMeter);
    device.setDotsPerMeterY(placement.layoutDotsPerMeter);
    QRect rows;
    for (const Field &field : placement.fields) {
        if (field.box.isEmpty())
            continue;
        QFont font = field.font;
        font.setPointSize(field.largestPointSize);
        const int room = QFontMetrics(font, &device).height();
        QRect box = field.box;
        if (field.floorPointSize > 0) {
            // Room for the second line it may grow by.
            font.setPointSize(field.twoLinePointSize);
            const int grow = 2 * QFontMetrics(font, &device).height();
            if (field.growUp)
                box.setTop(box.top() - grow);
            else
                box.setBottom(box.bottom() + grow);
        }
        rows |= QRect(0, box.top() - room, size.width(), box.height() + 2 * room);
    }
    rows &= QRect(QPoint(0, 0), size);
    if (rows.isEmpty())
        return QRect();
    const int top = rows.top() / rowStep * rowStep;
    const int bottom = std::min(size.height(), (rows.bottom() + rowStep) / rowStep * rowStep);
    if (bottom - top > size.height() / 2)
        return QRect();
    return QRect(0, top, size.width(), bottom - top);
}

namespace {

// Where a text too wide for one line best breaks in two: at the blank that
// leaves the wider half narrowest. -1 when it holds no blank.
qsizetype bestBreak(const QString &text, const QFontMetrics &metrics, int *widest)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            continue;
        const QString first = text.left(i).trimmed();
        const QString second = text.mid(i + 1).trimmed();
        if (first.isEmpty() || second.isEmpty())
            continue;
        const int wider =
            std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        if (best < 0 || wider < *widest) {
            best = i;
            *widest = wider;
        }
    }
    return best;
}

} // namespace

CertificateRenderer::Fit CertificateRenderer::fit(const Field &field, const QString &text,
                                                  QPaintDevice *device)
{
    Fit result;
    result.box = field.box;
    result.pointSize = field.largestPointSize;
    result.lines = QStringList{text};
    if (text.isEmpty() || field.box.isEmpty())
        return result;

    // The largest size at which the text fits its box on one line, or on
    // two broken at a blank when the field allows it; never clipped.
    QFont font = field.font;
    font.setPointSize(field.largestPointSize);
    for (;;) {
        const QFontMetrics metrics(font, device);
        const bool heightFits = !field.fitHeight || metrics.height() <= field.box.height();
        if (metrics.horizontalAdvance(text) <= field.box.width() && heightFits) {
            result.lines = QStringList{text};
            break;
        }
        if (field.lines >= 2 && field.breakFirst) {
            int widest = 0;
            const qsizetype at = bestBreak(text, metrics, &widest);
            if (at >= 0 && widest <= field.box.width() &&
                (!field.fitHeight || 2 * metrics.height() <= field.box.height())) {
                result.lines = QStringList{text.left(at).trimmed(), text.mid(at + 1).trimmed()};
                break;
            }
        }
        if (font.pointSize() <= field.smallestPointSize)
            break;
        font.setPointSize(std::max(1, font.pointSize() - field.shrinkStep));
    }
    result.pointSize = font.pointSize();
    if (field.lines < 2 || field.floorPointSize <= 0 || result.pointSize >= field.floorPointSize)
        return result;

    // Too small that way: two lines, as large as the list's usual text, in a
    // box grown into the free rows beside it.
    for (int size = field.twoLinePointSize; size > result.pointSize;
         size -= std::max(1, field.shrinkStep)) {
        font.setPointSize(size);
        const QFontMetrics metrics(font, device);
        int widest = 0;
        const qsizetype at = bestBreak(text, metrics, &widest);
        if (at < 0)
            break;
        if (widest > field.box.width())
            continue;
        const int line = metrics.height();
        // A band that lets a line out keeps its line where one prints; a box
        // that holds its text grows to hold both.
        const int extra = field.fitHeight ? std::max(0, 2 * line - field.box.height()) : line;
        QRect grown = field.box;
        if (field.growUp)
            grown.setTop(grown.top() - extra);
        else
            grown.setBottom(grown.bottom() + extra);
        const int top = grown.top() + (grown.height() - 2 * line) / 2;
        if (field.growUp ? top < field.room.top() : top + 2 * line - 1 > field.room.bottom())
            continue;
        result.lines = QStringList{text.left(at).trimmed(), text.mid(at + 1).trimmed()};
        result.pointSize = size;
        result.box = grown;
        return result;
    }
    return result;
}

CertificateRenderer::LaidOutText CertificateRenderer::layOut(const Field &field,
                                                             const QString &text,
                                                             QPaintDevice *device,
                                                             int *chosenPointSize)
{
    const Fit fitted = fit(field, text, device);
    *chosenPointSize = fitted.pointSize;
    if (text.isEmpty() || field.box.isEmpty())
        return LaidOutText();
    QFont font = field.font;
    font.setPointSize(fitted.pointSize);
    const QStringList &lines = fitted.lines;

    // Each line laid out across the box, the lines together centred on it
    // vertically. Accents on capitals and descenders may reach beyond a band
    // that does not fit the height.
    LaidOutText laidOut;
    qreal total = 0;
    for (const QString &lineText : std::as_const(lines)) {
        auto layout = std::make_shared<QTextLayout>(lineText, font, device);
        QTextOption option(field.align);
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setLineWidth(field.box.width());
            line.setPosition(QPointF(0, 0));
            total += line.height();
        }
        layout->endLayout();
        laidOut.layouts.append(layout);
    }
    qreal y = fitted.box.top() + (fitted.box.height() - total) / 2;
    for (const auto &layout : std::as_const(laidOut.layouts)) {
        laidOut.origins.append(QPointF(field.box.left(), y));
        if (layout->lineCount() > 0)
            y += layout->lineAt(0).height();
    }
    return laidOut;
}

void CertificateRenderer::keepLarge(Placement &placement, const QImage &templateImage,
                                    qsizetype index, const QStringList &texts, const QRect &rule)
{
    if (index < 0 || index >= placement.fields.size())
        return;
    Field &field = placement.fields[index];
    if (field.qr || field.lines < 2 || field.box.isEmpty())
        return;
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(placement.layoutDotsPerMeter);
    device.setDotsPerMeterY(placement.layoutDotsPerMeter);
    // A text's size falls as its width grows: the median width at the
    // largest size is the median size's text, so one width each will do.
    QFont font = field.font;
    font.setPointSize(field.largestPointSize);
    const QFontMetrics metrics(font, &device);
    QList<std::pair<int, qsizetype>> widths;
    widths.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!texts.at(i).isEmpty())
            widths.append({metrics.horizontalAdvance(texts.at(i)), i});
    }
    if (widths.isEmpty())
        return;
    const auto middle = widths.begin() + widths.size() / 2;
    std::nth_element(widths.begin(), middle, widths.end());
    Field plain = field;
    plain.floorPointSize = 0;
    const int median = fit(plain, texts.at(middle->second), &device).pointSize;
    field.twoLinePointSize = median;
    // 70 %, rounded up: never below it.
    field.floorPointSize = (7 * median + 9) / 10;

    // A rule line just under the box is where the last line stays.
    field.growUp = !rule.isNull() && rule.top() > field.box.center().y() &&
                   rule.top() - field.box.bottom() <= field.box.height() &&
                   rule.left() < field.box.right() && rule.right() > field.box.left();

    // Up to the nearest ink of the template across the box, with a gap.
    const int gap = std::max(2, templateImage.height() / 100);
    field.room = field.box;
    if (field.growUp) {
        const QRect above(field.box.left(), 0, field.box.width(), std::max(0, field.box.top()));
        const QList<bool> ink = InkMap::inkRows(templateImage, above);
        int top = gap;
        for (qsizetype y = ink.size() - 1; y >= 0; --y) {
            if (ink.at(y)) {
                top = int(y) + 1 + gap;
                break;
            }
        }
        field.room.setTop(std::min(top, field.box.top()));
    } else {
        const QRect below(field.box.left(), field.box.bottom() + 1, field.box.width(),
                          std::max(0, templateImage.height() - field.box.bottom() - 1));
        const QList<bool> ink = InkMap::inkRows(templateImage, below);
        int bottom = templateImage.height() - 1 - gap;
        for (qsizetype y = 0; y < ink.size(); ++y) {
            if (ink.at(y)) {
                bottom = below.top() + int(y) - 1 - gap;
                break;
            }
        }
        field.room.setBottom(std::max(bottom, field.box.bottom()));
    }
}

bool CertificateRenderer::fitsWell(const Placement &placement, qsizetype index, const QString &text)
{
    if (index < 0 || index >= placement.fields.size())
        return true;
    const Field &field = placement.fields.at(index);
    if (field.qr || field.floorPointSize <= 0 || text.isEmpty())
        return true;
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(placement.layoutDotsPerMeter);
    device.setDotsPerMeterY(placement.layoutDotsPerMeter);
    return fit(field, text, &device).pointSize >= field.floorPointSize;
}

QList<CertificateRenderer::TextLine> CertificateRenderer::textLines(const Placement &placement,
                                                                    const QStringList &texts)
{
    // Measured at the resolution the render lays them out at.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(placement.layoutDotsPerMeter);
    device.setDotsPerMeterY(placement.layoutDotsPerMeter);
    QList<TextLine> lines;
    for (qsizetype i = 0; i < placement.fields.size() && i < texts.size(); ++i) {
        const Field &field = placement.fields.at(i);
        if (field.qr)
            continue;
        int chosen = 0;
        const LaidOutText laidOut = layOut(field, texts.at(i), &device, &chosen);
        for (qsizetype l = 0; l < laidOut.layouts.size(); ++l) {
            const QTextLayout &layout = *laidOut.layouts.at(l);
            if (layout.lineCount() == 0)
                continue;
            const QTextLine line = layout.lineAt(0);
            TextLine printed;
            printed.text = layout.text();
            const QPointF origin = laidOut.origins.at(l);
            printed.box = line.naturalTextRect().translated(origin);
            printed.baseline = origin.y() + line.y() + line.ascent();
            for (const QGlyphRun &run : layout.glyphRuns()) {
                const QRawFont font = run.rawFont();
                if (!printed.fonts.contains(font))
                    printed.fonts.append(font);
            }
            if (printed.fonts.isEmpty())
                continue;
            printed.pixelSize = printed.fonts.first().pixelSize();
            lines.append(printed);
        }
    }
    return lines;
}

QRect CertificateRenderer::drawField(const Field &field, const QString &text, const QColor &color,
                                     const QRect &page, int *chosenPointSize, bool *uncovered)
{
    const LaidOutText laidOut = layOut(field, text, &m_canvas, chosenPointSize);
    QRectF ink;
    for (qsizetype l = 0; l < laidOut.layouts.size(); ++l) {
        const QTextLayout &layout = *laidOut.layouts.at(l);
        if (layout.lineCount() == 0)
            continue;
        const QPointF origin = laidOut.origins.at(l);
        // One layout gives the drawing, the ink and the missing glyphs.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        m_glyphs.draw(m_canvas, runs, origin - QPointF(0, m_canvasTop), color);
        *uncovered = *uncovered || GlyphPainter::hasMissingGlyph(runs);
        const QRectF glyphs = GlyphPainter::inkBounds(runs);
        if (!glyphs.isEmpty())
            ink |= glyphs.translated(origin);
    }
    if (ink.isEmpty())
        return QRect();
    return ink.toAlignedRect().adjusted(-inkMargin, -inkMargin, inkMargin, inkMargin) & page;
}
