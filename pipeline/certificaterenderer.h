#ifndef CERTIFICATERENDERER_H
#define CERTIFICATERENDERER_H

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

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

    // Gives the title position of a template of the given size.
    using Locator = std::function<QPoint(const QSize &)>;

    CertificateRenderer();

    // The finished certificate; it stays valid until the next render. Works on
    // images only, so each worker thread of a batch can own a renderer.
    const QImage &render(const QImage &templateImage, const QString &name);
    // The same with the title position already known (once per batch).
    const QImage &render(const QImage &templateImage, const QString &name,
                         const QPoint &titlePosition);

    // What the latest render chose.
    QRect nameBand() const { return m_band; }
    QColor textColor() const { return m_textColor; }
    int pointSize() const { return m_pointSize; }

    // The name band hangs below the title's line; (0, 0) means no title found.
    static int referenceLine(const QPoint &titlePosition);
    static QRect nameBandFor(int referenceLine);
    // Black on a light template, white on a dark one, judged by the template's
    // pixel in the middle of the band.
    static QColor textColorFor(const QImage &templateImage, const QRect &band);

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
