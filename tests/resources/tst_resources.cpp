/*
 * Checks the images and the layered template compiled into the program's Qt resources: that they
 * resolve, decode, are stored as expected and have the inner structure listed here. A table of
 * expected formats and sizes drives the row-based tests, while the remaining tests parse single
 * files byte by byte or pixel by pixel. Order matters at start-up: main() records which paths
 * exist before it constructs the QApplication, and a later test reads that record from shared
 * globals. Qt Test then runs the private slots, calling each slot ending in _data first to supply
 * rows for its namesake.
 */
#include "testenvironment.h"

#include <QApplication>
#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QTest>
#include <QtEndian>

namespace {

// One expected picture. The path doubles as the test row name and as the key into the presence
// record, so it must be unique in the table.
struct Entry
{
    const char *path;
    // Compared with what QImageReader::format() reports, not with the file suffix: template.jpg is
    // listed as "jpeg".
    const char *format;
    int width;
    int height;
    // When false, the alpha checks are skipped; it does not assert that the picture is opaque.
    bool transparentCorner;
};

// Every picture the program opens, with the format and size it must decode to.
const Entry pictures[] = {
    {":/Imageres/mainico.ico", "ico", 256, 256, true},
    {":/Imageres/logoexpanded.png", "png", 1350, 200, true},
    {":/Imageres/generateai.png", "png", 128, 128, true},
    {":/Imageres/cert.png", "png", 128, 128, true},
    {":/Imageres/file.png", "png", 128, 128, true},
    {":/Imageres/download.png", "png", 128, 128, true},
    {":/Imageres/checked.png", "png", 128, 128, true},
    {":/Imageres/cupertino_activity.gif", "gif", 512, 512, true},
    {":/Imageres/settings.png", "png", 128, 128, true},
    {":/Imageres/info.png", "png", 128, 128, true},
    {":/Imageres/start.png", "png", 16, 16, true},
    {":/Imageres/uncheckedw.png", "png", 16, 16, true},
    {":/Imageres/check.png", "png", 16, 16, true},
    {":/Imageres/logobrandb.png", "png", 2000, 500, true},
    {":/Imageres/dialogicon.png", "png", 64, 64, true},
    {":/Imageres/template.jpg", "jpeg", 3508, 2481, false},
};

// Kept out of the picture table because it is not decoded as an image and is expected to be stored
// compressed, unlike the pictures.
const char layeredTemplatePath[] = ":/downloadable/PlantillaCert.psd";
const char exampleTemplatePath[] = ":/Imageres/template.jpg";

// Filled in main() while no QApplication exists yet.
QHash<QString, bool> presentBeforeApplication;
// Stays false if the recording never ran or ran too late, which makes every row of
// resolvesBeforeApplication() fail instead of passing on worthless data.
bool recordedBeforeApplication = false;

void recordPresenceBeforeApplication()
{
    recordedBeforeApplication = QCoreApplication::instance() == nullptr;
    for (const Entry &entry : pictures)
        presentBeforeApplication.insert(entry.path, QFile::exists(entry.path));
    presentBeforeApplication.insert(layeredTemplatePath, QFile::exists(layeredTemplatePath));
}

// Returns an empty array when the path cannot be opened; callers catch that through their own size
// or signature checks.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The caller must make sure at + 1 is inside the array. Going through quint8 stops bytes of 0x80
// and above from being sign-extended where char is signed. Bytes 0x09 0xB1 give 0x0900 | 0xB1 =
// 2481.
quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void resolvesBeforeApplication_data();
    void resolvesBeforeApplication();
    void decodes_data();
    void decodes();
    void storage_data();
    void storage();
    void spinnerAnimation();
    void applicationIconFile();
    void exampleTemplateIsProgressive();
    void exampleTemplateNameBand();
    void layeredTemplate();
};

void TestResources::resolvesBeforeApplication_data()
{
    QTest::addColumn<QString>("path");
    for (const Entry &entry : pictures)
        QTest::newRow(entry.path) << QString::fromLatin1(entry.path);
    QTest::newRow(layeredTemplatePath) << QString::fromLatin1(layeredTemplatePath);
}

void TestResources::resolvesBeforeApplication()
{
    QFETCH(QString, path);
    QVERIFY(recordedBeforeApplication);
    // A missing key would also read as false from value(), so this separates a path that was never
    // recorded from one that was absent.
    QVERIFY(presentBeforeApplication.contains(path));
    QVERIFY2(presentBeforeApplication.value(path), qPrintable(path));
}

void TestResources::decodes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparentCorner");
    for (const Entry &entry : pictures)
        QTest::newRow(entry.path) << QString::fromLatin1(entry.path) << QByteArray(entry.format)
                                  << QSize(entry.width, entry.height) << entry.transparentCorner;
}

void TestResources::decodes()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, transparentCorner);

    // No format hint: the reader must recognise the content by itself.
    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // Icons and logos sit on coloured side bars and panels.
    if (transparentCorner) {
        // An alpha channel alone could still be fully opaque, hence the check of two opposite
        // corners, top left and bottom right.
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    }
}

void TestResources::storage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QResource::Compression>("compression");
    for (const Entry &entry : pictures)
        QTest::newRow(entry.path) << QString::fromLatin1(entry.path) << QResource::NoCompression;
    QTest::newRow(layeredTemplatePath)
        << QString::fromLatin1(layeredTemplatePath) << QResource::ZlibCompression;
}

void TestResources::storage()
{
    QFETCH(QString, path);
    QFETCH(QResource::Compression, compression);
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), compression);
    if (compression == QResource::NoCompression)
        QCOMPARE(resource.size(), resource.uncompressedSize());
    else
        QVERIFY(resource.size() < resource.uncompressedSize() / 4);
    // Readers see the same bytes however the entry is stored.
    QCOMPARE(readResource(path).size(), resource.uncompressedSize());
}

void TestResources::spinnerAnimation()
{
    QImageReader reader(QStringLiteral(":/Imageres/cupertino_activity.gif"));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), 30);
    // -1 is the reader's word for "loops forever".
    QCOMPARE(reader.loopCount(), -1);

    QList<QImage> frames;
    // nextImageDelay() is asked after read(), so it belongs to the frame just decoded. Thirty
    // frames of 30 ms make one turn last 900 ms.
    while (reader.canRead()) {
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(frame.size(), QSize(512, 512));
        QCOMPARE(reader.nextImageDelay(), 30);
        // QImage comparison treats different pixel formats as unequal, so one common format is
        // needed for the neighbour check below to be about pixels.
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    }
    QCOMPARE(frames.size(), 30);
    // The shading moves on every frame, so no two neighbours are alike.
    for (int i = 0; i < frames.size(); ++i)
        QVERIFY2(frames.at(i) != frames.at((i + 1) % frames.size()),
                 qPrintable(QString::number(i)));
}

void TestResources::applicationIconFile()
{
    const QByteArray ico = readResource(QStringLiteral(":/Imageres/mainico.ico"));
    // The directory header takes 6 bytes and its single entry 16, so more than 22 bytes leaves
    // room for a payload and keeps the fixed offsets below in range.
    QVERIFY(ico.size() > 22);
    // ICONDIR: reserved 0, type 1 (icon), one entry; little-endian.
    QCOMPARE(qFromLittleEndian<quint16>(ico.constData()), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(ico.constData() + 2), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(ico.constData() + 4), quint16(1));
    // ICONDIRENTRY: width and height 0 stand for 256.
    QCOMPARE(quint8(ico.at(6)), quint8(0));
    QCOMPARE(quint8(ico.at(7)), quint8(0));
    const quint32 payloadSize = qFromLittleEndian<quint32>(ico.constData() + 14);
    const quint32 payloadOffset = qFromLittleEndian<quint32>(ico.constData() + 18);
    // The payload must end exactly at the end of the file, with no trailing bytes and no
    // truncation. The sum is done in 64 bits so that two large 32-bit values cannot wrap.
    QCOMPARE(qint64(payloadOffset) + payloadSize, qint64(ico.size()));

    const QByteArray payload = ico.mid(payloadOffset, payloadSize);
    // An icon entry may hold a bitmap or a whole PNG file; the eight-byte signature requires the
    // latter.
    QVERIFY(payload.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage image = QImage::fromData(payload, "png");
    QCOMPARE(image.size(), QSize(256, 256));
}

void TestResources::exampleTemplateIsProgressive()
{
    const QByteArray jpeg = readResource(QString::fromLatin1(exampleTemplatePath));
    QVERIFY(jpeg.startsWith("\xff\xd8"));

    // Walk the marker segments up to the frame header; SOF2 means progressive.
    qsizetype at = 2;
    int frameMarker = -1;
    // Four bytes cover a marker and its length, so both can be read without passing the end.
    while (at + 4 <= jpeg.size()) {
        QCOMPARE(quint8(jpeg.at(at)), quint8(0xff));
        const int marker = quint8(jpeg.at(at + 1));
        // Extra 0xff bytes may pad the space before a marker; stepping one byte keeps the last
        // 0xff as the marker's prefix.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        // The range 0xc0 to 0xcf holds the frame headers, except for 0xc4, 0xc8 and 0xcc, which
        // have other meanings.
        const bool isFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrame) {
            frameMarker = marker;
            // After the marker (2 bytes), length (2) and sample precision (1), height sits at
            // offset 5 and width at 7, ending at 9.
            QVERIFY(at + 9 <= jpeg.size());
            QCOMPARE(bigEndian16(jpeg, at + 5), quint16(2481));
            QCOMPARE(bigEndian16(jpeg, at + 7), quint16(3508));
            break;
        }
        QVERIFY2(marker != 0xda, "scan data before any frame header");
        // The stored length counts its own two bytes but not the marker. A segment at 2 with
        // length 16 puts the next marker at 20.
        at += 2 + bigEndian16(jpeg, at + 2);
    }
    // If the walk ends without a frame header, the value is still -1 and fails here.
    QCOMPARE(frameMarker, 0xc2);
}

void TestResources::exampleTemplateNameBand()
{
    // The band where generation writes the name: flat, light, nothing drawn in it.
    const QImage image =
        QImage(QString::fromLatin1(exampleTemplatePath)).convertToFormat(QImage::Format_RGB32);
    // Also stops a failed load, and guarantees that the band and its centre lie inside the image
    // before any pixel is read.
    QCOMPARE(image.size(), QSize(3508, 2481));
    // Both corners are inclusive: 2400 pixels wide and 100 high.
    const QRect band(QPoint(554, 1050), QPoint(2953, 1149));
    const QColor centre = image.pixelColor(1754, 1100);
    QVERIFY2(centre.lightnessF() > 0.5, qPrintable(centre.name()));

    // Room for JPEG noise at the band's edges, far too little for any text or line.
    const int tolerance = 12;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb pixel = row[x];
            // The largest of the three channel differences. Against a centre of 250, 250, 250, a
            // pixel of 238, 250, 250 differs by 12 and passes; 237 in one channel fails.
            const int difference =
                qMax(qAbs(qRed(pixel) - centre.red()), qMax(qAbs(qGreen(pixel) - centre.green()),
                                                            qAbs(qBlue(pixel) - centre.blue())));
            if (difference > tolerance)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3, centre is %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QColor(pixel).name(), centre.name())));
        }
    }
}

void TestResources::layeredTemplate()
{
    QFile file(QString::fromLatin1(layeredTemplatePath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray psd = file.readAll();
    QVERIFY(psd.startsWith("8BPS"));

    QDataStream in(psd);
    in.setByteOrder(QDataStream::BigEndian);
    in.skipRawData(4);
    // Each variable's width sets how many bytes the stream consumes, so changing a type would
    // shift every later field.
    quint16 version = 0, channels = 0, depth = 0, colourMode = 0;
    quint32 height = 0, width = 0;
    in >> version;
    // Skips the reserved bytes between the version and the channel count.
    in.skipRawData(6);
    in >> channels >> height >> width >> depth >> colourMode;
    QCOMPARE(version, quint16(1));
    QCOMPARE(channels, quint16(3));
    QCOMPARE(height, quint32(2481));
    QCOMPARE(width, quint32(3508));
    QCOMPARE(depth, quint16(8));
    QCOMPARE(colourMode, quint16(3)); // RGB

    // Each of these sections starts with a 32-bit length that excludes the length field itself, so
    // skipping that many bytes lands on the next section.
    quint32 sectionLength = 0;
    in >> sectionLength; // colour mode data
    in.skipRawData(int(sectionLength));
    in >> sectionLength; // image resources
    in.skipRawData(int(sectionLength));
    quint32 layerAndMaskLength = 0, layerInfoLength = 0;
    qint16 layerCount = 0;
    in >> layerAndMaskLength >> layerInfoLength >> layerCount;
    // A read past the end leaves the stream in a failed state, so one check covers all the reads
    // above.
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(layerAndMaskLength > layerInfoLength);
    // A negative count only says the first alpha channel holds the merged transparency.
    QCOMPARE(qAbs(layerCount), qint16(2));

    // Each layer record must lie on the canvas and carry the blend signature.
    for (int layer = 0; layer < qAbs(layerCount); ++layer) {
        qint32 top = 0, left = 0, bottom = 0, right = 0;
        quint16 layerChannels = 0;
        in >> top >> left >> bottom >> right >> layerChannels;
        // The strict comparisons also reject a layer with no area.
        QVERIFY(top >= 0 && left >= 0 && top < bottom && left < right);
        QVERIFY(bottom <= qint32(height) && right <= qint32(width));
        QVERIFY(layerChannels >= 3 && layerChannels <= 5);
        // Each channel has a 2-byte id and a 4-byte data length, so a layer with 4 channels skips
        // 24 bytes.
        in.skipRawData(6 * layerChannels);
        char signature[4] = {};
        in.readRawData(signature, 4);
        // The buffer has no terminating zero, so the length is passed explicitly.
        QCOMPARE(QByteArray(signature, 4), QByteArray("8BIM"));
        in.skipRawData(8); // blend mode, opacity, clipping, flags, filler
        quint32 extraLength = 0;
        in >> extraLength;
        // The extra data varies in length and must be skipped for the next pass to start on a
        // record boundary.
        in.skipRawData(int(extraLength));
        QCOMPARE(in.status(), QDataStream::Ok);
    }
}

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    // Must stay ahead of the QApplication below, or the recorded flag becomes false. That need is
    // why main() is written out: QTEST_MAIN would build the application first.
    recordPresenceBeforeApplication();
    QApplication app(argc, argv);
    TestResources test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resources.moc"
