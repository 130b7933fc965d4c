#ifndef JPEGPROBE_H
#define JPEGPROBE_H

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>

// Reads what a JPEG file says about itself, to tell how strongly it was
// compressed: the quantisation tables follow from the quality setting.
namespace JpegProbe {

// Every quantisation table before the first scan, in file order; empty when
// the data is not a JPEG.
inline QList<QList<int>> quantisationTables(const QByteArray &data)
{
    QList<QList<int>> tables;
    if (!data.startsWith("\xFF\xD8"))
        return tables;
    qsizetype pos = 2;
    auto byte = [&data](qsizetype at) { return int(static_cast<unsigned char>(data.at(at))); };
    while (pos + 4 <= data.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        const int length = (byte(pos + 2) << 8) | byte(pos + 3);
        if (marker == 0xDA || pos + 2 + length > data.size())
            break;
        if (marker == 0xDB) {
            qsizetype at = pos + 4;
            const qsizetype end = pos + 2 + length;
            while (at < end) {
                const bool wide = (byte(at) >> 4) != 0;
                ++at;
                QList<int> table;
                for (int i = 0; i < 64 && at < end; ++i) {
                    table.append(wide ? (byte(at) << 8) | byte(at + 1) : byte(at));
                    at += wide ? 2 : 1;
                }
                tables.append(table);
            }
        }
        pos += 2 + length;
    }
    return tables;
}

inline QList<QList<int>> quantisationTablesOfFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return quantisationTables(file.readAll());
}

// The tables this Qt writes for a colour JPEG at `quality`.
inline QList<QList<int>> referenceTables(int quality)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(quality);
    writer.write(image);
    return quantisationTables(buffer.data());
}

} // namespace JpegProbe

#endif // JPEGPROBE_H
