#ifndef JPEGSTRIPENCODER_H
#define JPEGSTRIPENCODER_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>

// Encodes many images that differ from one base canvas only in a few rows.
// The base is encoded once with a restart marker after every row of MCUs;
// since a restart resets the DC prediction, every row is coded on its own, so
// an image is encoded by coding again only the rows that changed and taking
// the base's bytes for the rest. The result is byte for byte the file a full
// libjpeg encode with one restart interval per MCU row gives, with the
// settings Qt's JPEG writer uses for the same quality: baseline, the
// quality's standard tables, standard Huffman tables, 4:2:0 and the image's
// dots per inch.
class JpegStripEncoder
{
public:
    // Encodes the base. False when libjpeg refuses it, the quality is outside
    // 0..100, or the canvas carries what this encoder does not write as Qt
    // would (text, a colour space, a grey or indexed format): the caller then
    // writes full files instead. The files say `dotsPerMeter`, or the
    // canvas's own resolution when it is 0.
    bool prepare(const QImage &baseCanvas, int quality, int dotsPerMeter = 0);

    bool isPrepared() const { return !m_base.isEmpty(); }
    // Pixel rows of one MCU row; 0 before a successful prepare().
    int mcuRowHeight() const { return m_mcuRowHeight; }
    // The base's own file.
    const QByteArray &baseFile() const { return m_base; }

    // The file of `canvas`, which must equal the base outside `dirty`. The
    // rows `dirty` touches are encoded again, widened to whole MCU rows and
    // clamped to the image. Empty when not prepared, when the canvas is not of
    // the base's size and format, or when libjpeg fails. Safe to call from
    // several threads at once.
    QByteArray encode(const QImage &canvas, const QRect &dirty) const;
    // The same for rows scattered over the canvas: only the MCU rows some
    // part of `dirty` touches are encoded again.
    QByteArray encode(const QImage &canvas, const QRegion &dirty) const;
    // The same from a canvas that holds only some of the image's rows, from
    // `canvasTop` on (a worker needs no more than the rows its texts print
    // in). Empty as well when a row to encode again is not on it.
    QByteArray encode(const QImage &canvas, int canvasTop, const QRegion &dirty) const;

private:
    struct Settings
    {
        int quality = 0;
        int densityUnit = 0;
        int xDensity = 0;
        int yDensity = 0;
    };

    // Encodes `rows` pixel rows of `image` from `firstRow` as a file of its
    // own with one restart interval per MCU row.
    static bool compress(const QImage &image, int firstRow, int rows, const Settings &settings,
                         QByteArray &out, int *mcuRowHeight = nullptr);

    Settings m_settings;
    QByteArray m_base;
    qsizetype m_headerSize = 0;
    // Where each MCU row's entropy-coded bytes end in m_base, markers excluded.
    QList<qsizetype> m_rowEnds;
    int m_mcuRowHeight = 0;
    QSize m_size;
    QImage::Format m_format = QImage::Format_Invalid;
};

#endif // JPEGSTRIPENCODER_H
