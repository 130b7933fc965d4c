/*
 * Checks that a JPEG made by encoding again only the rows a name touched, and splicing them into a
 * prepared base, is byte for byte the file a full encode gives. A plain libjpeg encoder serves as
 * the reference: one test ties it to Qt's writer without restart markers, the others use it with
 * one restart interval per MCU row. The direct tests paint a template, prepare the encoder on it,
 * draw a name on a copy, measure the changed rectangle and compare the spliced bytes. The last two
 * run whole batches through files and compare each certificate with one drawn by a fresh renderer.
 */
#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jpegprobe.h"
#include "jpegstripencoder.h"
#include "listfile.h"
#include "templateimage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// Default for both reference encoders and for prepare(); the two sides of a comparison must use
// the same value or the tables, and so every byte, differ.
constexpr int quality = 5;
// Not a multiple of 16: 3508 = 219 * 16 + 4, so the last MCU of each row is only four pixels wide
// and its padding is compared too.
constexpr int width = 3508;
// What Qt stores for 300 dots per inch.
constexpr int dotsPerMeter300 = 11811;

// Travels through the test tables as int and is cast back with Template(kind).
enum class Template { Light, Dark, Photo };

// The result depends only on kind and height, the grain included, since its generator has a fixed
// seed. The resolution is set before painting because point-sized fonts scale with it.
QImage makeTemplate(Template kind, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMeter300);
    image.setDotsPerMeterY(dotsPerMeter300);
    QPainter painter(&image);
    if (kind == Template::Photo) {
        // Runs corner to corner, so the colour changes along both the rows and the columns.
        QLinearGradient sky(0, 0, width, height);
        sky.setColorAt(0, QColor(40, 90, 160));
        sky.setColorAt(0.5, QColor(200, 160, 90));
        sky.setColorAt(1, QColor(30, 70, 30));
        painter.fillRect(image.rect(), sky);
        // The painter has to let go of the image before the loop below writes the pixels directly.
        painter.end();
        // Grain on every pixel, so no MCU row is flat and a misplaced row shows.
        QRandomGenerator grain(1234);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // bounded(61) gives 0 to 60, so the noise lies between -30 and 30.
                const int noise = int(grain.bounded(61)) - 30;
                const QRgb p = line[x];
                // Red and green move in opposite directions and blue by half, so the grain
                // disturbs colour as well as brightness: noise 20 turns (40, 90, 160) into (60,
                // 70, 170). The bounds keep each channel within a byte.
                line[x] = qRgb(qBound(0, qRed(p) + noise, 255), qBound(0, qGreen(p) - noise, 255),
                               qBound(0, qBlue(p) + noise / 2, 255));
            }
        }
        return image;
    }
    const bool dark = kind == Template::Dark;
    painter.fillRect(image.rect(), dark ? QColor(20, 28, 60) : QColor(250, 246, 236));
    painter.setPen(QPen(dark ? QColor(200, 170, 90) : QColor(120, 90, 40), 40));
    painter.drawRect(image.rect().adjusted(80, 80, -80, -80));
    painter.setFont(QFont(QStringLiteral("Noto Serif"), 160, QFont::Bold));
    painter.drawText(QRect(0, 450, width, 300), Qt::AlignCenter, QStringLiteral("CONSTANCIA"));
    return image;
}

// Bounding box of the pixels where the two images differ: the ink of a name.
QRect changedArea(const QImage &before, const QImage &after)
{
    // The bounds start inside out, so the first differing pixel sets all four. Both images must
    // have the same size and 32-bit pixels, as rows are read as QRgb without a check.
    int left = after.width(), top = after.height(), right = -1, bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if (a[x] != b[x]) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    // Both corners are inclusive: a single changed pixel at (10, 20) gives a rectangle of width
    // and height 1. With no change, right is still -1 and the null rectangle comes back.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// pub has to stay the first member: libjpeg holds a pointer to it alone, and errorExit() casts
// that pointer back to the whole struct to reach jump.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process.
// Jumping to the setjmp() of the running encode or decode turns an error into a return value
// instead.
void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Counted by libjpeg in num_warnings; nothing printed.
void ignoreMessage(j_common_ptr) {}

// The oracle: a plain full libjpeg encode of `image` at 300 dpi, rows handed
// over as RGB triplets the way Qt's writer does, with `restartRows` rows of
// MCUs per restart interval (0: none).
QByteArray libjpegEncode(const QImage &image, int restartRows, int jpegQuality = quality)
{
    // Built before setjmp(), so an error that jumps out of the scanline loop passes over no object
    // with a destructor.
    std::vector<JSAMPLE> row(size_t(image.width()) * 3);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    // The error manager is installed before jpeg_create_compress(), which can already report an
    // error. jpeg_std_error() fills in all the handlers, so error_exit is replaced after it.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    // Gives 0 when first reached and 1 when errorExit() jumps here; the caller then sees a failed
    // encode as an empty array.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates the output itself and enlarges it as needed; the caller
    // frees it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set first, and overwrites density, quality tables and restart
    // settings, so those come after it. Its default chroma subsampling is what makes an MCU 16 by
    // 16 pixels.
    jpeg_set_defaults(&cinfo);
    // Unit 1 means dots per inch. It matches the templates: 11811 dots per metre times 0.0254 is
    // 299.9994, rounded to 300.
    cinfo.density_unit = 1;
    cinfo.X_density = 300;
    cinfo.Y_density = 300;
    // TRUE limits the quantisation entries to 255, as baseline JPEG needs. At quality 5 the tables
    // are scaled tenfold, so the limit does apply: 25 becomes 250, while 26 would be 260 and
    // becomes 255.
    jpeg_set_quality(&cinfo, jpegQuality, TRUE);
    // At a restart the DC prediction is reset and the bit stream starts on a whole byte, so with a
    // value of 1 the coded bytes of an MCU row do not depend on the row above. Splicing rests on
    // this.
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    // next_scanline is advanced by jpeg_write_scanlines(), so the loop needs no counter of its
    // own.
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto *pixels =
            reinterpret_cast<const QRgb *>(image.constScanLine(int(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            row[size_t(x) * 3] = JSAMPLE(qRed(pixels[x]));
            row[size_t(x) * 3 + 1] = JSAMPLE(qGreen(pixels[x]));
            row[size_t(x) * 3 + 2] = JSAMPLE(qBlue(pixels[x]));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Flushes the last MCU row and stores the final pointer and length in buffer and size; neither
    // may be read before this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return bytes;
}

// ok and warnings are separate because libjpeg reads on through damaged data, counting a warning,
// and can still finish. A good splice needs ok with zero warnings.
struct Decoded
{
    bool ok = false;
    long warnings = 0;
    QImage image;
};

// libjpeg's own reading of the file, with the warnings it counted.
Decoded libjpegDecode(const QByteArray &file)
{
    Decoded result;
    // What a caller finds here if decoding fails before the header is read, so ok has to be
    // checked before the image.
    result.image = QImage(1, 1, QImage::Format_RGB888);
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.output_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        result.ok = false;
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space can be chosen only between reading the header, which sets a default,
    // and starting the decompressor.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    result.image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Decodes straight into the image: Format_RGB888 holds red, green and blue bytes in the
        // order JCS_RGB gives. Asking scanLine() for each row steps over the padding at the row
        // ends.
        JSAMPROW rows[1] = {result.image.scanLine(int(cinfo.output_scanline))};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Read after jpeg_finish_decompress(), which goes on to the end-of-image marker and may count
    // further warnings on the way.
    result.warnings = errors.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    result.ok = true;
    return result;
}

// An empty array stands for a failed write, so a test checks for it before it trusts a comparison.
QByteArray qtEncode(const QImage &image, int jpegQuality = quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(jpegQuality);
    return writer.write(image) ? buffer.data() : QByteArray();
}

// Gives a null image when the bytes cannot be read.
QImage qtDecode(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPG");
    return reader.read();
}

// The text may leave the box on every side, so the box does not say which pixels changed; callers
// measure that with changedArea(). At 300 dpi, 75 points are about 312 pixels, three times the
// height of the usual band.
void drawName(QImage &canvas, const QString &name, const QRect &box, int flags, const QColor &color)
{
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(QFont(QStringLiteral("Noto Sans"), 75, QFont::Bold));
    painter.setPen(color);
    painter.drawText(box, flags | Qt::TextDontClip, name);
}

// Names that reach above and below the band, in several scripts, some twice,
// so each worker draws names of every shape over one another.
const QStringList batchNames{
    QStringLiteral("Ana"),
    QStringLiteral("ÁNGEL ÉDGAR ÍÑIGO ÖZIL"),
    QStringLiteral("Guillermo Yáñez Quijpy"),
    QStringLiteral("محمد بن عبد الله"),
    QStringLiteral("María de los Ángeles Fernández-Villaverde y Quiñones de León"),
    QStringLiteral("Lê Thị Ngọc Ánh"),
    QStringLiteral("Ana"),
    QStringLiteral("Ŷ"),
    QStringLiteral("Zoë Quiñones"),
    QStringLiteral("יעל גולדברג"),
};

// Runs a batch over `batchNames` on two workers in `folder`; the results
// come back in list order.
QList<CertificateResult> runBatch(CertificateJob &batch)
{
    QList<CertificateResult> results;
    QObject::connect(&batch, &CertificateJob::result, &batch,
                     [&results](const CertificateResult &result) { results << result; });
    // Set up before start(), so a batch that ends quickly is still recorded. Its wait() runs the
    // event loop, through which results from other threads can arrive; on a timeout the empty list
    // fails the size checks of the callers.
    QSignalSpy finished(&batch, &CertificateJob::finished);
    batch.start();
    if (!finished.wait(120000))
        return {};
    return results;
}

QString templateFileIn(const QTemporaryDir &folder)
{
    return folder.filePath(QStringLiteral("plantilla.png"));
}

// Any step that fails gives default options, which is why callers check list and templateImage
// before they build a job.
CertificateBatch::Options batchOptions(const QTemporaryDir &folder, int jpegQuality)
{
    // The name is the sixth column: the first line of data reads "a,b,c,d,0,Ana" and the seventh
    // "a,b,c,d,6,Ana".
    QByteArray list = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    // Column E tells the two "Ana" apart: two people, not one listed twice.
    for (qsizetype i = 0; i < batchNames.size(); ++i)
        list += "a,b,c,d," + QByteArray::number(i) + ',' + batchNames.at(i).toUtf8() + '\n';
    QFile listFile(folder.filePath(QStringLiteral("lista.csv")));
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list) != list.size())
        return {};
    // Closing writes out what is still buffered, so ListFile::load() below finds the whole list on
    // disk.
    listFile.close();
    const QString templateFile = templateFileIn(folder);
    if (!saveTemplate(makeTemplate(Template::Light, CertificateRenderer::canvasHeight),
                      templateFile))
        return {};

    // Taken in as the window takes them: read and decoded once.
    ListFile read;
    const TemplateImage image = TemplateImage::load(templateFile);
    if (!ListFile::load(listFile.fileName(), read) || !image.isAccepted())
        return {};
    CertificateBatch::Options options;
    options.list = read.table;
    options.templateImage = image.image();
    options.folder = folder.path();
    // Ten names on two workers mean that at least one of them handles five or more, so canvases do
    // get used again.
    options.workers = 2;
    options.jpegQuality = jpegQuality;
    return options;
}

// The certificate a renderer of its own draws for `name` on the template.
QImage freshCertificate(const QImage &templateImage, const QString &name)
{
    // A new renderer for each call carries nothing over from an earlier name, which makes its
    // image the reference for canvases that are reused.
    CertificateRenderer renderer;
    // The band below a title a quarter of the way down: the default without a rule.
    return renderer.render(templateImage, name,
                           QPoint(templateImage.width() / 2, templateImage.height() / 4));
}

} // namespace

// QtTest pairs each slot ending in _data with the slot of the same name without it and runs that
// slot once per table row.
class TestJpegStrip : public QObject
{
    Q_OBJECT

private slots:
    void oracleMatchesQtWriter_data();
    void oracleMatchesQtWriter();
    void splicedFileIsTheFullEncode_data();
    void splicedFileIsTheFullEncode();
    void densityFollowsQtWriter_data();
    void densityFollowsQtWriter();
    void concurrentEncodes();
    void refusedPrepareLeavesNothingToSplice_data();
    void refusedPrepareLeavesNothingToSplice();
    void canvasOfAnotherShapeIsRefused();
    void batchWritesEachCertificateAsItsFullEncode();
    void batchFallsBackWhenLibjpegRefuses();
};

void TestJpegStrip::oracleMatchesQtWriter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("height");
    // 2481 is 155 * 16 + 1, so the last MCU row holds a single line of pixels and the rest is
    // padding; 2480 is exactly 155 MCU rows.
    QTest::newRow("light") << int(Template::Light) << 2481;
    QTest::newRow("dark, 2480 rows") << int(Template::Dark) << 2480;
    QTest::newRow("photo") << int(Template::Photo) << 2481;
}

// Without restart markers the oracle's settings give Qt's own file, so a
// splice equal to the oracle with restarts is Qt's file with restarts.
void TestJpegStrip::oracleMatchesQtWriter()
{
    QFETCH(int, kind);
    QFETCH(int, height);
    const QImage image = makeTemplate(Template(kind), height);
    const QByteArray qt = qtEncode(image);
    QVERIFY(!qt.isEmpty());
    QCOMPARE(libjpegEncode(image, 0), qt);
}

// Five shapes at both heights and five single cases give fifteen rows.
void TestJpegStrip::splicedFileIsTheFullEncode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("name");
    // Where the name is drawn, not clipped; its ink is what the encoder is told changed.
    QTest::addColumn<QRect>("box");
    QTest::addColumn<int>("flags");
    // Added to the ink when not empty: a caller may claim more than changed.
    QTest::addColumn<QRect>("extraDirty");

    // Centred on the canvas, as 554 + 2400 + 554 = 3508. At 100 high it is lower than the text, so
    // accents and descenders fall outside it.
    const QRect band(554, 1300, 2400, 100);
    const int centred = Qt::AlignCenter;
    const QString longName =
        QStringLiteral("María de los Ángeles Fernández-Villaverde y Quiñones de León");
    for (const int height : {2481, 2480}) {
        const QByteArray rows = QByteArray::number(height) + " rows";
        QTest::addRow("light, short, %s", rows.data())
            << int(Template::Light) << height << QStringLiteral("Ana") << band << centred
            << QRect();
        QTest::addRow("dark, long, %s", rows.data())
            << int(Template::Dark) << height << longName << band << centred << QRect();
        QTest::addRow("photo, accented capitals, %s", rows.data())
            << int(Template::Photo) << height << QStringLiteral("ÁNGEL ÉDGAR ÍÑIGO ÖZIL") << band
            << centred << QRect();
        // The box starts 40 pixels above the canvas and the text is aligned to its top, so the ink
        // reaches the edge.
        QTest::addRow("photo, first MCU row, %s", rows.data())
            << int(Template::Photo) << height << QStringLiteral("Íñigo Núñez")
            << QRect(0, -40, width, 200) << int(Qt::AlignHCenter | Qt::AlignTop) << QRect();
        // The mirror case: with 2481 rows the box runs from 2321 to 2520, 40 pixels past the last
        // line.
        QTest::addRow("light, last MCU row, %s", rows.data())
            << int(Template::Light) << height << QStringLiteral("Joaquín Pérez gjpqy")
            << QRect(0, height - 160, width, 200) << int(Qt::AlignHCenter | Qt::AlignBottom)
            << QRect();
    }
    QTest::newRow("descenders") << int(Template::Light) << 2481
                                << QStringLiteral("Guillermo Yáñez Quijpy") << band << centred
                                << QRect();
    QTest::newRow("right to left")
        << int(Template::Dark) << 2481 << QStringLiteral("محمد بن عبد الله") << band << centred
        << QRect();
    // Nothing is drawn and the dirty rectangle is null; the encoder still has to give a full file.
    QTest::newRow("empty name") << int(Template::Light) << 2481 << QString() << band << centred
                                << QRect();
    // Reaches 100 pixels past all four edges, so the encoder has to clip the rectangle before
    // turning it into rows.
    QTest::newRow("dirty beyond every edge")
        << int(Template::Photo) << 2481 << QStringLiteral("Sofía") << band << centred
        << QRect(-100, -100, width + 200, 2481 + 200);
    // Pixel row 130 lies in MCU row 8 (128 to 143). United with the ink it makes one tall
    // rectangle, so many unchanged rows are encoded again and must come out the same.
    QTest::newRow("dirty row without ink") << int(Template::Dark) << 2480 << QStringLiteral("Luis")
                                           << band << centred << QRect(0, 130, 1, 1);
}

void TestJpegStrip::splicedFileIsTheFullEncode()
{
    QFETCH(int, kind);
    QFETCH(int, height);
    QFETCH(QString, name);
    QFETCH(QRect, box);
    QFETCH(int, flags);
    QFETCH(QRect, extraDirty);
    // Any Qt warning fails the row, so a complaint from the image reader about the spliced file
    // does not go unnoticed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const QImage base = makeTemplate(Template(kind), height);
    JpegStripEncoder encoder;
    QVERIFY(encoder.prepare(base, quality));
    QCOMPARE(encoder.mcuRowHeight(), 16);
    QCOMPARE(encoder.baseFile(), libjpegEncode(base, 1));

    // The copy shares its pixels until drawName() paints on it, so base stays as the encoder saw
    // it.
    QImage canvas = base;
    drawName(canvas, name, box, flags, Template(kind) == Template::Dark ? Qt::white : Qt::black);
    const QRect ink = changedArea(base, canvas);
    // Guards the test itself: a name that drew nothing would make the comparison below pass
    // without testing a splice.
    QCOMPARE(ink.isEmpty(), name.isEmpty());
    // Names cut by the canvas's edge must really reach its first or last MCU row.
    if (box.top() < 0)
        QVERIFY(ink.top() < 16);
    // Start of the last MCU row: for 2481 rows 2480 / 16 * 16 = 2480, for 2480 rows 2479 / 16 * 16
    // = 2464.
    if (box.bottom() >= height)
        QVERIFY(ink.bottom() >= (height - 1) / 16 * 16);

    // The union is the smallest rectangle around both, so the rows between them count as dirty as
    // well.
    const QRect dirty = extraDirty.isNull() ? ink : ink | extraDirty;
    const QByteArray spliced = encoder.encode(canvas, dirty);
    QVERIFY(!spliced.isEmpty());
    QVERIFY(spliced == libjpegEncode(canvas, 1));

    // The rows encoded again are all a canvas needs to hold; one short of
    // them, it is refused.
    const QRect area = dirty & canvas.rect();
    if (!area.isEmpty()) {
        const int top = area.top() / 16 * 16;
        const int bottom = std::min(height, (area.bottom() / 16 + 1) * 16);
        QVERIFY(encoder.encode(canvas.copy(0, top, width, bottom - top), top, dirty) == spliced);
        QVERIFY(encoder.encode(canvas.copy(0, top, width, bottom - top - 1), top, dirty).isEmpty());
        // A strip that begins one line late lacks the first line needed and no longer starts on an
        // MCU boundary.
        if (top > 0) {
            QVERIFY(encoder.encode(canvas.copy(0, top + 1, width, bottom - top - 1), top + 1, dirty)
                        .isEmpty());
        }
    }

    const Decoded decoded = libjpegDecode(spliced);
    QVERIFY(decoded.ok);
    // Catches a restart marker out of sequence or stray bytes at a seam, which libjpeg reports as
    // warnings rather than errors.
    QCOMPARE(decoded.warnings, 0L);
    QCOMPARE(decoded.image.size(), QSize(width, height));

    QBuffer buffer;
    buffer.setData(spliced);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPG");
    QCOMPARE(reader.size(), QSize(width, height));
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(read.dotsPerMeterX(), dotsPerMeter300);
    QCOMPARE(read.dotsPerMeterY(), dotsPerMeter300);
    QCOMPARE(JpegProbe::quantisationTables(spliced), JpegProbe::referenceTables(quality));
    // Restart markers change the bytes, never the pixels: the file shows what
    // Qt's own encode of the same canvas shows.
    QVERIFY(read == qtDecode(qtEncode(canvas)));
}

void TestJpegStrip::densityFollowsQtWriter_data()
{
    QTest::addColumn<int>("dotsPerMeterX");
    QTest::addColumn<int>("dotsPerMeterY");
    QTest::newRow("300 dpi") << dotsPerMeter300 << dotsPerMeter300;
    QTest::newRow("Qt's default, 96 dpi") << 3780 << 3780;
    // Exactly 50 and 60 dots per centimetre, while 6000 per metre is 152.4 per inch and would lose
    // its fraction in that unit.
    QTest::newRow("whole dots per centimetre") << 5000 << 6000;
    QTest::newRow("uneven") << 11811 << 3780;
}

// The JFIF header, resolution included, is the one Qt writes for the canvas.
void TestJpegStrip::densityFollowsQtWriter()
{
    QFETCH(int, dotsPerMeterX);
    QFETCH(int, dotsPerMeterY);
    // 64 by 48 is four by three whole MCUs, so no padding is involved.
    QImage canvas(64, 48, QImage::Format_RGB32);
    canvas.fill(QColor(90, 120, 150));
    canvas.setDotsPerMeterX(dotsPerMeterX);
    canvas.setDotsPerMeterY(dotsPerMeterY);
    JpegStripEncoder encoder;
    QVERIFY(encoder.prepare(canvas, quality));
    // Start of image and the 16-byte JFIF segment.
    const QByteArray qt = qtEncode(canvas);
    // The name sits after the start marker, the segment marker and the length, two bytes each. The
    // explicit length of 5 keeps the closing zero in the comparison.
    QVERIFY(qt.mid(6, 5) == QByteArray("JFIF\0", 5));
    // 2 bytes of start marker, 2 of segment marker and the 16-byte segment make 20; the density
    // unit and both densities fall within them.
    QCOMPARE(encoder.baseFile().left(20), qt.left(20));
}

// Worker threads, each with its own canvas, share one prepared encoder.
void TestJpegStrip::concurrentEncodes()
{
    const QImage base = makeTemplate(Template::Photo, 2481);
    JpegStripEncoder encoder;
    QVERIFY(encoder.prepare(base, quality));

    const QStringList names{QStringLiteral("Ana"), QStringLiteral("José Luis Rodríguez"),
                            QStringLiteral("Ñandú"), QStringLiteral("Zoë Quiñones")};
    QList<QImage> canvases;
    QList<QRect> dirty;
    QList<QByteArray> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QImage canvas = base;
        drawName(canvas, names.at(i), QRect(0, 300 + int(i) * 450, width, 200), Qt::AlignCenter,
                 Qt::black);
        dirty.append(changedArea(base, canvas));
        expected.append(libjpegEncode(canvas, 1));
        canvases.append(canvas);
    }

    constexpr int rounds = 3;
    // Sized before any thread starts: each thread appends to its own inner list, and the outer one
    // does not grow meanwhile.
    QList<QList<QByteArray>> results(names.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // i is captured by value because it changes with the loop; everything else is by reference
        // and has to outlive the threads.
        threads.emplace_back(QThread::create([&, i] {
            for (int round = 0; round < rounds; ++round)
                results[i].append(encoder.encode(canvases.at(i), dirty.at(i)));
        }));
        threads.back()->start();
    }
    // Results are read only once every thread has ended.
    for (const auto &thread : threads)
        QVERIFY(thread->wait(QDeadlineTimer(60000)));
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(results.at(i).size(), rounds);
        for (const QByteArray &file : results.at(i))
            QVERIFY2(file == expected.at(i), qPrintable(names.at(i)));
    }
}

void TestJpegStrip::refusedPrepareLeavesNothingToSplice_data()
{
    QTest::addColumn<QImage>("canvas");
    QTest::addColumn<int>("jpegQuality");

    // A canvas the encoder accepts; most rows below spoil one property of it, so a refusal points
    // at that property.
    QImage plain(64, 48, QImage::Format_RGB32);
    plain.fill(Qt::darkCyan);
    QTest::newRow("null canvas") << QImage() << quality;
    QTest::newRow("negative quality") << plain << -1;
    QTest::newRow("quality above 100") << plain << 101;
    QTest::newRow("grey canvas") << plain.convertToFormat(QImage::Format_Grayscale8) << quality;
    // Qt's JPEG writer stores an image's texts as comments in the file, so such a canvas needs
    // more than the plain header.
    QImage withText = plain;
    withText.setText(QStringLiteral("Description"), QStringLiteral("Certificado"));
    QTest::newRow("canvas with text") << withText << quality;
    // Likewise Qt embeds the profile of a colour space in the file.
    QImage withColourSpace = plain;
    withColourSpace.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QTest::newRow("canvas with a colour space") << withColourSpace << quality;
    // Wider than any JPEG may be: libjpeg itself refuses it.
    QImage tooWide(65536, 16, QImage::Format_RGB32);
    tooWide.fill(Qt::white);
    QTest::newRow("refused by libjpeg") << tooWide << quality;
}

void TestJpegStrip::refusedPrepareLeavesNothingToSplice()
{
    QFETCH(QImage, canvas);
    QFETCH(int, jpegQuality);
    QImage earlier(64, 48, QImage::Format_RGB32);
    earlier.fill(Qt::darkCyan);
    JpegStripEncoder encoder;
    // A successful prepare first, or the refused one would have nothing to forget.
    QVERIFY(encoder.prepare(earlier, quality));

    // A refused prepare forgets the earlier base, so nothing is spliced onto it.
    QVERIFY(!encoder.prepare(canvas, jpegQuality));
    QVERIFY(!encoder.isPrepared());
    // Asked with and without a dirty area, since an empty one needs no encoding and could
    // otherwise bring back the old base file.
    QVERIFY(encoder.encode(earlier, QRect(0, 0, 8, 8)).isEmpty());
    QVERIFY(encoder.encode(earlier, QRect()).isEmpty());
}

void TestJpegStrip::canvasOfAnotherShapeIsRefused()
{
    QImage base(64, 48, QImage::Format_RGB32);
    base.fill(Qt::darkCyan);
    JpegStripEncoder encoder;
    QVERIFY(encoder.prepare(base, quality));
    // The control case: the refusals that follow are then due to the one thing each of them
    // changes.
    QVERIFY(!encoder.encode(base, QRect(0, 0, 8, 8)).isEmpty());
    // Without a first line given, the canvas has to be the whole image; 32 lines of 48 are not.
    QVERIFY(encoder.encode(base.copy(0, 0, 64, 32), QRect(0, 0, 8, 8)).isEmpty());
    // Rows of the image are taken for what they are, and only there.
    QVERIFY(encoder.encode(base.copy(0, 16, 64, 16), 16, QRect(0, 20, 8, 8)) ==
            encoder.encode(base, QRect(0, 20, 8, 8)));
    QVERIFY(encoder.encode(base.copy(0, 0, 64, 32), 32, QRect(0, 40, 8, 8)).isEmpty());
    QVERIFY(encoder.encode(base.copy(0, 0, 64, 16), -16, QRect(0, 0, 8, 8)).isEmpty());
    // A strip must span the full width: 60 pixels against 64 is refused although its lines are the
    // right ones.
    QVERIFY(encoder.encode(base.copy(0, 0, 60, 16), 16, QRect(0, 20, 8, 8)).isEmpty());
    QVERIFY(
        encoder.encode(base.convertToFormat(QImage::Format_RGB888), QRect(0, 0, 8, 8)).isEmpty());
}

// Each file of a batch whose workers reuse their canvases is the full
// encode, one restart interval per MCU row, of the certificate drawn afresh:
// no name's ink is left out of the rows encoded again, nor left behind.
void TestJpegStrip::batchWritesEachCertificateAsItsFullEncode()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const CertificateBatch::Options options = batchOptions(folder, quality);
    QVERIFY(options.list && !options.templateImage.isNull());
    const auto batch = CertificateBatch::job(options);
    const QList<CertificateResult> results = runBatch(*batch);
    QCOMPARE(results.size(), batchNames.size());
    // The cast relies on the job having been made by CertificateBatch::job(). The check shows that
    // the batch took the splicing path.
    QVERIFY(static_cast<const CertificateBatch *>(batch->work())->encodesStrips());

    for (const CertificateResult &result : results) {
        QCOMPARE(result.status, CertificateResult::Status::Written);
        const QByteArray file = readFile(result.fileName);
        QVERIFY2(file == libjpegEncode(freshCertificate(options.templateImage, result.name), 1),
                 qPrintable(result.name));
        const Decoded decoded = libjpegDecode(file);
        QVERIFY(decoded.ok);
        QCOMPARE(decoded.warnings, 0L);
        QCOMPARE(decoded.image.size(),
                 QSize(CertificateRenderer::canvasWidth, CertificateRenderer::canvasHeight));
    }
}

// A quality libjpeg is not asked for: the certificates are Qt's own files.
void TestJpegStrip::batchFallsBackWhenLibjpegRefuses()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // 101 is one of the qualities prepare() refuses, so this batch has no base file to splice
    // into.
    const CertificateBatch::Options options = batchOptions(folder, 101);
    QVERIFY(options.list && !options.templateImage.isNull());
    const auto batch = CertificateBatch::job(options);
    const QList<CertificateResult> results = runBatch(*batch);
    QCOMPARE(results.size(), batchNames.size());
    QVERIFY(!static_cast<const CertificateBatch *>(batch->work())->encodesStrips());

    for (const CertificateResult &result : results) {
        QCOMPARE(result.status, CertificateResult::Status::Written);
        const QImage certificate = freshCertificate(options.templateImage, result.name);
        // Compared with Qt's encode and not with the restart-marked reference, since the fallback
        // has no restart intervals.
        QVERIFY2(readFile(result.fileName) == qtEncode(certificate, 101), qPrintable(result.name));
    }
}

BREVANTO_TEST_MAIN(TestJpegStrip)
#include "tst_jpegstrip.moc"
