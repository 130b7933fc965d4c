#include "certificaterenderer.h"

#include "titlelocator.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int bandOffset = 430;
constexpr int smallestShrinkableSize = 12;
constexpr int shrinkStep = 2;

} // namespace

CertificateRenderer::CertificateRenderer()
    : m_canvas(canvasWidth, canvasHeight, QImage::Format_RGB32)
{
}

int CertificateRenderer::referenceLine(const QPoint &titlePosition)
{
    return titlePosition.isNull() ? fallbackReferenceLine : titlePosition.y();
}

QRect CertificateRenderer::nameBandFor(int referenceLine)
{
    return QRect((canvasWidth - bandWidth) / 2, referenceLine + bandOffset, bandWidth, bandHeight);
}

QColor CertificateRenderer::textColorFor(const QImage &templateImage, const QRect &band)
{
    const QPoint sample(band.left() + bandWidth / 2, band.top() + bandHeight / 2);
    // A pixel outside the template reads as 0, as QImage::pixel gives it.
    QColor seen(Qt::black);
    if (templateImage.rect().contains(sample)) {
        const QColor pixel = templateImage.pixelColor(sample);
        // Where the template is see-through the white canvas shows: judge the
        // colour the reader sees, or a transparent PNG gets white names on white.
        const qreal alpha = pixel.alphaF();
        seen =
            QColor::fromRgbF(pixel.redF() * alpha + 1 - alpha, pixel.greenF() * alpha + 1 - alpha,
                             pixel.blueF() * alpha + 1 - alpha);
    }
    return seen.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name)
{
    return render(templateImage, name, locateTitleText(templateImage.size()).position);
}

const QImage &CertificateRenderer::render(const QImage &templateImage, const QString &name,
                                          const QPoint &titlePosition)
{
    // An image of the canvas size is shared, not copied, by scaled().
    const QImage fitted = templateImage.scaled(canvasWidth, canvasHeight, Qt::KeepAspectRatio,
                                               Qt::FastTransformation);
    // While the template is the same image, the canvas already holds it and
    // only the previous name's area needs drawing again: copying the whole
    // template would cost a good part of the JPEG encoding that follows.
    const bool sameTemplate = m_templateKey != 0 && fitted.cacheKey() == m_templateKey;
    const QRect area = sameTemplate ? m_nameArea : m_canvas.rect();

    QPainter painter(&m_canvas);
    if (fitted.hasAlphaChannel() || fitted.size() != m_canvas.size())
        painter.fillRect(area, Qt::white);
    const QRect source = area & fitted.rect();
    if (!source.isEmpty())
        painter.drawImage(source.topLeft(), fitted, source);
    m_templateKey = fitted.cacheKey();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    m_band = nameBandFor(referenceLine(titlePosition));
    m_textColor = textColorFor(templateImage, m_band);

    QFont font(QStringLiteral("Arial"), largestPointSize, QFont::Bold, false);
    painter.setFont(font);
    QFontMetrics metrics = painter.fontMetrics();
    while (metrics.horizontalAdvance(name) > bandWidth) {
        if (font.pointSize() <= smallestShrinkableSize)
            break;
        font.setPointSize(font.pointSize() - shrinkStep);
        painter.setFont(font);
        metrics = painter.fontMetrics();
    }
    m_pointSize = font.pointSize();

    painter.setPen(m_textColor);
    painter.drawText(m_band, Qt::AlignHCenter | Qt::AlignVCenter, name);
    painter.end();
    // Without Qt::TextDontClip the text is clipped to the band, so the band is
    // all that the name changed.
    m_nameArea = m_band;
    return m_canvas;
}
