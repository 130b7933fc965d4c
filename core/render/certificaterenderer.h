#ifndef CERTIFICATERENDERER_H
#define CERTIFICATERENDERER_H

#include "certificatedesign.h"
#include "glyphpainter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QPaintDevice;
class QTextLayout;

// Draws one certificate: the template, at its own size, on a white canvas and
// each field's text in its box. One renderer keeps one canvas for a whole
// batch.
class CertificateRenderer
{
public:
    // The template the name band was drawn for; other sizes get it scaled.
    static constexpr int canvasWidth = 3508;
    static constexpr int canvasHeight = 2481;
    static constexpr int bandWidth = 2400;
    static constexpr int bandHeight = 100;
    static constexpr int fallbackReferenceLine = 870;
    static constexpr int largestPointSize = 75;
    // What a template may measure: each side, and all of it.
    static constexpr int smallestTemplateSide = 600;
    static constexpr int largestTemplateSide = 12000;
    static constexpr qint64 largestTemplatePixels = 60000000;
    // 300 dpi, what a certificate of the reference template carries.
    static constexpr int dotsPerMeter = 11811;
    // 96 dpi, the resolution the default name is laid out at on the reference
    // template: 75 points are 100 pixels.
    static constexpr int layoutDotsPerMeter = 3780;

    // One text box ready to draw, in canvas pixels.
    struct Field
    {
        QRect box;
        // Families, weight and slant; the size is chosen while drawing.
        QFont font;
        int largestPointSize = CertificateRenderer::largestPointSize;
        int smallestPointSize = 12;
        int shrinkStep = 2;
        // The text's lines stay inside the box's height too. The default
        // name band lets accents and descenders out, as it always has.
        bool fitHeight = false;
        int lines = 1;
        // Two lines are tried at every size before a smaller one (a design's
        // field); else only once one line would fall below `floorPointSize`.
        bool breakFirst = false;
        // Set by keepLarge for a field of two lines: below this size a text
        // breaks in two rather than shrink (0: never), the largest size its
        // two lines print at, and the rows its box may grow into for them,
        // upwards when `growUp` (its last line stays where one line prints).
        int floorPointSize = 0;
        int twoLinePointSize = 0;
        QRect room;
        bool growUp = false;
        Qt::Alignment align = Qt::AlignHCenter;
        // Invalid: black or white by the template under the box.
        QColor color;
        // A QR code instead of a text: its modules drawn black on white, each
        // a whole number of pixels and at least `smallestModule` of them.
        bool qr = false;
        int smallestModule = 1;
    };
    // Every field of a certificate and the resolutions it is drawn at.
    struct Placement
    {
        QList<Field> fields;
        // Points are laid out at this resolution...
        int layoutDotsPerMeter = CertificateRenderer::layoutDotsPerMeter;
        // ...and the saved file says this one.
        int dotsPerMeter = CertificateRenderer::dotsPerMeter;
        // Where the default name was put on a rule line: that line.
        QRect rule;
    };

    // One line of text as a render prints it, in certificate pixels: what a
    // PDF lays over the picture as text a reader can find and select.
    struct TextLine
    {
        QString text;
        // From the top of the tallest glyph's line to the bottom of its
        // descenders, as wide as the text is.
        QRectF box;
        qreal baseline = 0;
        qreal pixelSize = 0;
        // The fonts its glyphs came from, the field's own first.
        QList<QRawFont> fonts;
    };

    CertificateRenderer();

    // The finished certificate; it stays valid until the next render. Works on
    // images only, so each worker thread of a batch can own a renderer.
    // `texts` pairs with the placement's fields; a missing or empty one
    // prints nothing.
    const QImage &render(const QImage &templateImage, const Placement &placement,
                         const QStringList &texts);
    // `codes` pairs with the fields too: a QR field's code, one pixel a module
    // with its quiet zone (QrCode::image(text, 1)); null prints nothing.
    const QImage &render(const QImage &templateImage, const Placement &placement,
                         const QStringList &texts, const QList<QImage> &codes);
    // The name where the template wants it by default (see defaultPlacement).
    const QImage &render(const QImage &templateImage, const QString &name);
    // The name on the band below a title already known.
    const QImage &render(const QImage &templateImage, const QString &name,
                         const QPoint &titlePosition);

    // The lines a render of `texts` prints, without drawing them; QR codes
    // print none.
    static QList<TextLine> textLines(const Placement &placement, const QStringList &texts);

    // What the latest render chose for its first field.
    QRect nameBand() const { return m_band; }
    QColor textColor() const { return m_textColor; }
    int pointSize() const { return m_pointSize; }
    // Every pixel the latest texts may have inked, field by field (an empty
    // rect for a field that printed nothing), and all of them in one rect;
    // outside them the certificate is the template on white.
    const QList<QRect> &inkRects() const { return m_inkRects; }
    QRect inkRect() const { return m_inkRect; }
    // The latest name holds a character no installed font has: it prints as a box.
    bool hasUncoveredCharacter() const { return m_uncovered; }
    // A code of the latest render had no room for modules of its field's
    // smallest size, and was left out.
    bool codeTooSmall() const { return m_codeTooSmall; }

    // The pixels of one module of `code` (one pixel a module) drawn in `box`:
    // the largest whole number that fits; 0 when below `smallestModule`.
    static int moduleSize(const QSize &code, const QRect &box, int smallestModule);
    // 0.4 mm at `dpi`, rounded up to whole pixels: the smallest module a
    // phone reads on paper.
    static int smallestModuleAt(int dpi);

    // Keeps on the canvas only the certificate's rows that `rows` spans, for
    // a caller that needs no more than the rows its texts print in: a few
    // megabytes for each worker of a batch instead of the whole page. A
    // render whose ink leaves them draws the whole page from then on. A null
    // rect keeps the whole page.
    void keepRows(const QRect &rows);
    // The certificate's row that the canvas's first row is.
    int canvasTop() const { return m_canvasTop; }
    // The rows, as a rect across a certificate of `size`, that hold every
    // field of `placement` with a line's height to spare above and below,
    // widened to whole multiples of `rowStep`. Null when that is most of the
    // page, or no field has a box.
    static QRect textRows(const Placement &placement, const QSize &size, int rowStep);

    // Whether a template of this size makes certificates (of that size).
    static bool acceptsTemplateSize(const QSize &size);
    // The name band hangs below the title's line; (0, 0) means no title found.
    // In pixels of the reference template.
    static int referenceLine(const QPoint &titlePosition);
    static QRect nameBandFor(int referenceLine);
    // A band of the reference template placed on a template of `size`: same
    // place in proportion, sized by the side that shrinks most.
    static QRect scaledBand(const QRect &band, const QSize &size);
    // How much smaller or larger than the reference template `size` is.
    static double scaleOf(const QSize &size);

    // The name alone, bold Arial: on the template's rule line for the name
    // when it has one (see findNameRule), else on the band below its title,
    // both scaled to the template.
    static Placement defaultPlacement(const QImage &templateImage);
    static Placement defaultPlacement(const QImage &templateImage, const QRect &rule);
    // A design's fields on a template of this image's size and paper.
    static Placement designPlacement(const CertificateDesign &design, const QImage &templateImage);
    // Keeps the long texts of field `index` large, if it takes two lines:
    // none prints below 70 % of the size the median of `texts` (the field's
    // text of every certificate) gets; a longer one breaks in two and its box
    // grows, up from `rule` when the box sits on it or else downwards, into
    // the rows free of the template's ink. Once per list: it measures every
    // text.
    static void keepLarge(Placement &placement, const QImage &templateImage, qsizetype index,
                          const QStringList &texts, const QRect &rule);
    // Whether `text` prints in field `index` at its floor size or larger.
    static bool fitsWell(const Placement &placement, qsizetype index, const QString &text);

    // Black on a light template, white on a dark one, judged by the mean
    // lightness of the template over the band as a reader sees it on white.
    static QColor textColorFor(const QImage &templateImage, const QRect &band);
    // Bold Arial, then fonts for the scripts Arial lacks.
    static QFont nameFont(int pointSize);
    static QStringList nameFontFamilies();
    // `family` (or the system's stand-in for it) first, then the fonts for
    // the scripts it may lack.
    static QStringList fontFamilies(const QString &family);

private:
    // One field's text laid out in its box: each line's layout and where it
    // starts; `chosenPointSize` gets the size it fits at.
    struct LaidOutText
    {
        QList<std::shared_ptr<QTextLayout>> layouts;
        QList<QPointF> origins;
    };
    // The lines a text takes, the size they fit at and the box they centre in.
    struct Fit
    {
        QStringList lines;
        int pointSize = 0;
        QRect box;
    };
    static Fit fit(const Field &field, const QString &text, QPaintDevice *device);
    static LaidOutText layOut(const Field &field, const QString &text, QPaintDevice *device,
                              int *chosenPointSize);
    // Draws one field; the rect of `page` its ink may cover.
    QRect drawField(const Field &field, const QString &text, const QColor &color, const QRect &page,
                    int *chosenPointSize, bool *uncovered);
    QRect drawCode(const Field &field, const QImage &code);
    QColor colorFor(const QImage &templateImage, const QRect &box);

    QImage m_canvas;
    // The rows of the certificate the canvas holds.
    int m_canvasTop = 0;
    QRect m_keptRows;
    QRect m_band;
    QColor m_textColor;
    int m_pointSize = 0;
    QRect m_inkRect;
    QList<QRect> m_inkRects;
    bool m_uncovered = false;
    bool m_codeTooSmall = false;
    GlyphPainter m_glyphs;
    // The template the canvas holds.
    qint64 m_templateKey = 0;
    // The colours judged for that template, box by box.
    qint64 m_colorKey = 0;
    QList<std::pair<QRect, QColor>> m_colors;
    // The rule line found on the latest template of the two-argument render.
    qint64 m_ruleKey = 0;
    Placement m_defaultPlacement;
};

#endif // CERTIFICATERENDERER_H
