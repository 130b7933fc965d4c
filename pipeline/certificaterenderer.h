#ifndef CERTIFICATERENDERER_H
#define CERTIFICATERENDERER_H

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QPixmap;

// Draws one certificate: the template on a white canvas and the name centred
// in a band below the title. One renderer keeps one canvas for a whole batch.
class CertificateRenderer
{
public:
    static constexpr int canvasWidth = 3508;
    static constexpr int canvasHeight = 2481;
    static constexpr int bandWidth = 2400;
    static constexpr int bandHeight = 100;
    static constexpr int fallbackReferenceLine = 870;
    static constexpr int largestPointSize = 75;

    // Asked for the title position once the template is on the canvas.
    using Locator = std::function<QPoint(const QPixmap &)>;

    CertificateRenderer();

    // The finished certificate; it stays valid until the next render.
    const QImage &render(const QPixmap &templatePixmap, const QString &name,
                         const Locator &locate = {});

    // What the latest render chose.
    QRect nameBand() const { return m_band; }
    QColor textColor() const { return m_textColor; }
    int pointSize() const { return m_pointSize; }

    // The name band hangs below the title's line; (0, 0) means no title found.
    static int referenceLine(const QPoint &titlePosition);
    static QRect nameBandFor(int referenceLine);
    // Black on a light template, white on a dark one, judged by the template's
    // pixel in the middle of the band.
    static QColor textColorFor(const QPixmap &templatePixmap, const QRect &band);

private:
    QImage m_canvas;
    QRect m_band;
    QColor m_textColor;
    int m_pointSize = 0;
    // The template the canvas holds, and where the latest name was drawn on it.
    qint64 m_templateKey = 0;
    QRect m_nameArea;
};

#endif // CERTIFICATERENDERER_H
