#ifndef INKMAP_H
#define INKMAP_H

#include <QImage>
#include <QList>
#include <QRect>

// Where a template has something printed: text, lines, pictures. A row of
// pixels is plain when it is one colour across and continues the row above
// it, so a gradient or a coloured page counts as free, and a rule line, a
// line of text or a logo as ink. Reads pixels only.
namespace InkMap {

// Lightness as a reader sees it on white, 0..255.
int luma(QRgb pixel);

// For each row from `area.top()` to `area.bottom()`: whether it carries ink
// between `area.left()` and `area.right()`.
QList<bool> inkRows(const QImage &image, const QRect &area);

// The template's ink inside `box`, a little in from its edges (a box drawn
// up to a line or a frame does not cover it).
bool coversInk(const QImage &image, const QRect &box);

// The free bands of rows of `area`: runs without ink, each shrunk by
// `margin` rows at both ends, taller than `margin` after that; top to bottom.
// `taken` rows (boxes already placed) count as ink.
QList<QRect> freeBands(const QImage &image, const QRect &area, int margin,
                       const QList<QRect> &taken = {});

} // namespace InkMap

#endif // INKMAP_H
