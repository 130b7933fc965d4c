/*
 * Compresses the whole canvas in memory with Qt's JPEG writer, so the area argument plays no part.
 */
#include "jpegencode.h"

#include <QBuffer>
#include <QImageWriter>

QByteArray encodeJpeg(const QImage &canvas, const QRect &, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(quality);
    if (!writer.write(canvas))
        return QByteArray();
    return bytes;
}
