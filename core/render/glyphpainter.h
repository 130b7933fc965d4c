#ifndef GLYPHPAINTER_H
#define GLYPHPAINTER_H

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRawFont>
#include <QRectF>

// Draws laid-out text on a canvas from a cache of glyph coverage masks. Qt
// fills glyphs larger than 64 px as outlines, anew for every name; a batch
// draws the same few dozen letters thousands of times, so each letter is
// filled once per font, size and sixteenth-pixel position and then blended.
// Smaller glyphs, and glyphs with no outline (colour emoji), are drawn by
// Qt as before. One painter per thread: it holds no lock and wakes no other
// thread.
class GlyphPainter
{
public:
    // Draws `runs` (positions relative to `origin`) onto `canvas` in `color`.
    void draw(QImage &canvas, const QList<QGlyphRun> &runs, const QPointF &origin,
              const QColor &color);

    // Each glyph's own box, relative to the runs' origin: a run's box is the
    // line's, which marks and tall scripts outgrow.
    static QRectF inkBounds(const QList<QGlyphRun> &runs);
    // Whether a run holds glyph 0, the font's "missing character" box.
    static bool hasMissingGlyph(const QList<QGlyphRun> &runs);

private:
    struct Key
    {
        QRawFont font;
        quint32 glyph;
        int subX;
        int subY;
        bool operator==(const Key &other) const
        {
            return glyph == other.glyph && subX == other.subX && subY == other.subY &&
                   font == other.font;
        }
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.font, key.glyph, key.subX, key.subY);
        }
    };
    struct Mask
    {
        QImage coverage; // Format_Alpha8
        QPoint offset;   // of the mask's top left from the glyph's whole-pixel position
    };

    const Mask &mask(const QRawFont &font, quint32 glyph, int subX, int subY);

    QHash<Key, Mask> m_masks;
};

#endif // GLYPHPAINTER_H
