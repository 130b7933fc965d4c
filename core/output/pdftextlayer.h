#ifndef PDFTEXTLAYER_H
#define PDFTEXTLAYER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRawFont>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

// One line of text a page's picture shows, in the picture's pixels.
struct PdfTextLine
{
    QString text;
    // The line's extent: as wide as the text, from its ascent to its descent.
    QRectF box;
    qreal baseline = 0;
    // The size of its em square.
    qreal pixelSize = 0;
    // The fonts that drew it, in the order to look a character up in.
    QList<QRawFont> fonts;
};

// The text a picture shows, laid over it invisibly (render mode 3), so that a
// PDF viewer finds, selects and reads it aloud while the page looks exactly
// like the picture. One per document: each font goes in once, as a subset of
// the glyphs every page used, with the characters they stand for.
class PdfTextLayer
{
public:
    // Gives `count` consecutive object numbers, the first returned.
    using Reserve = std::function<int(int count)>;

    explicit PdfTextLayer(Reserve reserve);
    ~PdfTextLayer();
    PdfTextLayer(const PdfTextLayer &) = delete;
    PdfTextLayer &operator=(const PdfTextLayer &) = delete;

    // A page's text: operators for its content stream (empty for none) and
    // the entries of its /Font resource dictionary.
    struct Page
    {
        QByteArray content;
        QByteArray fonts;
    };
    Page page(const QList<PdfTextLine> &lines, const QSize &picture, const QSizeF &pagePoints);

    // Every font the pages used, as (object number, object body) in the
    // numbers reserved for them.
    QList<std::pair<int, QByteArray>> fontObjects() const;
    // A font that only PDF 1.6 carries (CFF outlines) went in.
    bool needsVersion16() const;

private:
    struct Font;

    Font *fontFor(const QRawFont &raw);

    Reserve m_reserve;
    QList<std::shared_ptr<Font>> m_fonts;
};

#endif // PDFTEXTLAYER_H
