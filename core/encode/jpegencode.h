#ifndef JPEGENCODE_H
#define JPEGENCODE_H

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <functional>

// The save step of one certificate: the finished canvas (300 dpi) and the
// part of it the name's ink may cover (everything else is the template, the
// same on every certificate) become the bytes of the file; empty when that
// fails. Runs on worker threads, several at once.
using JpegEncoder =
    std::function<QByteArray(const QImage &canvas, const QRect &nameArea, int quality)>;

// The plain one: the whole canvas as one JPEG.
QByteArray encodeJpeg(const QImage &canvas, const QRect &nameArea, int quality);

#endif // JPEGENCODE_H
