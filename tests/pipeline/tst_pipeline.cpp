#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificaterenderer.h"
#include "jpegprobe.h"
#include "namenormalizer.h"
#include "recipientlist.h"
#include "testenvironment.h"
#include "titlelocator.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QSize templateSize(3508, 2481);

QImage plainTemplate(const QColor &color, const QSize &size = templateSize)
{
    QImage image(size, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Bounding box of the pixels within `tolerance` of `color` on each channel.
QRect inkBounds(const QImage &image, const QColor &color, int tolerance = 40)
{
    const QRgb target = color.rgb();
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qAbs(qRed(p) - qRed(target)) <= tolerance &&
                qAbs(qGreen(p) - qGreen(target)) <= tolerance &&
                qAbs(qBlue(p) - qBlue(target)) <= tolerance) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recipientListFormat_data();
    void recipientListFormat();
    void recipientListMissingFile();
    void recipientListModel();
    void recipientName_data();
    void recipientName();

    void normalizeNameTable_data();
    void normalizeNameTable();
    void fileNameRules_data();
    void fileNameRules();

    void locator_data();
    void locator();

    void textColour_data();
    void textColour();
    void nameInBand();
    void fallbackOnTinyTemplate();
    void reusedCanvasMatchesFresh_data();
    void reusedCanvasMatchesFresh();
    void reusedCanvasStartsWhite_data();
    void reusedCanvasStartsWhite();
    void fittedPointSize_data();
    void fittedPointSize();

    void batch_data();
    void batch();
    void batchRerunOverwrites();
    void batchReloadsReplacedTemplate();
    void batchReportsFailures();

    void exportFileName_data();
    void exportFileName();
    void exporter();

private:
    QTemporaryDir *m_work = nullptr;
    QString m_previousDir;
};

void TestPipeline::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void TestPipeline::cleanup()
{
    QDir::setCurrent(m_previousDir);
    delete m_work;
    m_work = nullptr;
}

void TestPipeline::recipientListFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("lines");

    QTest::newRow("empty file") << QByteArray() << QList<QStringList>{};
    QTest::newRow("header only") << QByteArray("Nombre,Apellido\n")
                                 << QList<QStringList>{{"Nombre", "Apellido"}};
    QTest::newRow("no final line end")
        << QByteArray("a,b\nc") << QList<QStringList>{{"a", "b"}, {"c"}};
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFNombre,x\n") << QList<QStringList>{{"Nombre", "x"}};
    QTest::newRow("CR LF") << QByteArray("h1,h2\r\nJuan,P\xC3\xA9rez\r\n")
                           << QList<QStringList>{{"h1", "h2"}, {"Juan", "Pérez"}};
    QTest::newRow("blank lines") << QByteArray("h\nx\n\r\n\ny\n")
                                 << QList<QStringList>{{"h"}, {"x"}, {""}, {""}, {"y"}};
    QTest::newRow("trailing comma and empty fields")
        << QByteArray("a,,b,\n") << QList<QStringList>{{"a", "", "b", ""}};
    QTest::newRow("quotes do not protect commas")
        << QByteArray("\"P\xC3\xA9rez, Juan\",x\n")
        << QList<QStringList>{{"\"Pérez", " Juan\"", "x"}};
    QTest::newRow("UTF-8 accents")
        << QByteArray("Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,\xE2\x82\xAC\n")
        << QList<QStringList>{{"José", "Núñez", "€"}};
    QTest::newRow("Windows-1252 accents") << QByteArray("Jos\xE9,N\xFA\xF1\x65z,\xD1\n")
                                          << QList<QStringList>{{"José", "Núñez", "Ñ"}};
    QTest::newRow("Windows-1252 0x80-0x9F")
        << QByteArray("\x80\x81\x8A\x8D\x8F\x90\x93\x94\x96\x9D\x9F")
        << QList<QStringList>{{QString::fromUtf16(u"€\u0081Š\u008D\u008F\u0090“”–\u009DŸ")}};
    QTest::newRow("Windows-1252 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBFJos\xE9\n") << QList<QStringList>{{"José"}};
    QTest::newRow("binary") << QByteArray("\x00\xFF,\x01\n", 5)
                            << QList<QStringList>{
                                   {QString(QChar(0)) + QChar(0xFF), QString(QChar(1))}};

    QByteArray longLine = "Nombre\n";
    QStringList longFields;
    for (int i = 0; i < 20000; ++i) {
        longLine += QByteArray::number(i) + ',';
        longFields << QString::number(i);
    }
    longFields << QString();
    QTest::newRow("long line") << longLine << QList<QStringList>{{"Nombre"}, longFields};
}

void TestPipeline::recipientListFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, lines);

    QCOMPARE(RecipientList::split(RecipientList::decode(bytes)), lines);

    QVERIFY(writeFile(QStringLiteral("lista.csv"), bytes));
    QList<QStringList> read{{"stale"}};
    QVERIFY(RecipientList::read(QStringLiteral("lista.csv"), read));
    QCOMPARE(read, lines);
}

void TestPipeline::recipientListMissingFile()
{
    QList<QStringList> lines{{"earlier"}};
    QVERIFY(!RecipientList::read(QStringLiteral("no-existe.csv"), lines));
    QCOMPARE(lines, QList<QStringList>{{"earlier"}});
}

void TestPipeline::recipientListModel()
{
    const QList<QStringList> lines{{"Nombre", "Apellido"}, {"Ana", "Ruiz", "extra"}, {""}};
    QObject owner;
    QStandardItemModel *model = RecipientList::buildModel(lines, &owner);
    QCOMPARE(model->parent(), &owner);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Apellido"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("extra"));
    QCOMPARE(model->index(1, 0).data().toString(), QString());
    QVERIFY(!model->item(1, 1));

    QStandardItemModel *empty = RecipientList::buildModel({}, &owner);
    QCOMPARE(empty->rowCount(), 0);
    QCOMPARE(empty->columnCount(), 0);
}

void TestPipeline::recipientName_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("name");

    QTest::newRow("field 5") << QStringList{"Juan", "Perez", "", "", "", "  Dr. Juan Pérez \t"}
                             << "Dr. Juan Pérez";
    QTest::newRow("field 5 blank")
        << QStringList{" Juan ", "Pérez\t", "", "", "", "  "} << "Juan Pérez";
    QTest::newRow("field 0 empty") << QStringList{"", "Pérez", "", "", "", ""} << " Pérez";
    QTest::newRow("seven fields") << QStringList{"a", "b", "c", "d", "e", "Ana", "g"} << "Ana";
    QTest::newRow("five fields") << QStringList{"Ana", "Ruiz", "c", "d", "e"} << QString();
    QTest::newRow("blank name") << QStringList{" ", "\t", "", "", "", " "} << QString();
    QTest::newRow("empty line") << QStringList{""} << QString();
}

void TestPipeline::recipientName()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, name);
    QCOMPARE(RecipientList::recipientName(fields), name);
}

void TestPipeline::normalizeNameTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("whole table") << QString::fromUtf16(u"áÁéÉíÍóÓúÚàèìòùäëïöüñÑ ")
                                 << "aAeEiIoOuUaeiouaeiounN_";
    QTest::newRow("accents and eñe") << "José Ñúñez"
                                     << "Jose_Nunez";
    QTest::newRow("blanks") << "  Ana  María "
                            << "__Ana__Maria_";
    QTest::newRow("capitals outside the table") << "ÀLVARO ÄËÏÖÜ"
                                                << "ÀLVARO_ÄËÏÖÜ";
    QTest::newRow("other letters") << "çãâÇ"
                                   << "çãâÇ";
    QTest::newRow("decomposed accent")
        << QString::fromUtf16(u"Jose\u0301") << QString::fromUtf16(u"Jose\u0301");
    QTest::newRow("other white space")
        << QString::fromUtf16(u"a\tb\u00A0c") << QString::fromUtf16(u"a\tb\u00A0c");
    QTest::newRow("reserved characters") << "a/b\\c:d*e?\"<>|"
                                         << "a/b\\c:d*e?\"<>|";
    QTest::newRow("empty") << QString() << QString();
}

void TestPipeline::normalizeNameTable()
{
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QCOMPARE(normalizeName(name), normalized);
}

void TestPipeline::fileNameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("copy");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain") << "José Núñez" << 1 << "Certificado_Jose_Nunez.jpg";
    QTest::newRow("second copy") << "José Núñez" << 2 << "Certificado_Jose_Nunez_2.jpg";
    QTest::newRow("slashes") << "Ana/Luz R\\M" << 1 << "Certificado_Ana_Luz_R_M.jpg";
    QTest::newRow("leading blank") << " Pérez" << 1 << "Certificado__Perez.jpg";
    QTest::newRow("point kept") << "Dr. Juan" << 1 << "Certificado_Dr._Juan.jpg";

    QTest::newRow("long ASCII") << QString(300, u'a') << 1
                                << "Certificado_" + QString(239, u'a') + ".jpg";
    QTest::newRow("long ASCII, copy 12")
        << QString(300, u'a') << 12 << "Certificado_" + QString(236, u'a') + "_12.jpg";
    QTest::newRow("long two-byte")
        << QString(200, u'ß') << 1 << "Certificado_" + QString(119, u'ß') + ".jpg";
    QString pairs = QStringLiteral("a");
    for (int i = 0; i < 100; ++i)
        pairs += QString::fromUtf16(u"\U0001F600");
    QTest::newRow("long surrogate pairs")
        << pairs << 1 << "Certificado_" + pairs.left(1 + 59 * 2) + ".jpg";
    QTest::newRow("exactly at the limit")
        << QString(239, u'b') << 1 << "Certificado_" + QString(239, u'b') + ".jpg";
}

void TestPipeline::fileNameRules()
{
    QFETCH(QString, name);
    QFETCH(int, copy);
    QFETCH(QString, fileName);

    const QString result = certificateFileName(certificateFilePart(name), copy);
    QCOMPARE(result, fileName);
    QVERIFY(result.toUtf8().size() <= 255);
    QCOMPARE(QString::fromUtf8(result.toUtf8()), result);
    // The file system must take it.
    QFile file(result);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QVERIFY(QFileInfo::exists(result));
}

void TestPipeline::locator_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("template") << templateSize << QPoint(1754, 620);
    QTest::newRow("odd size truncates") << QSize(3509, 2483) << QPoint(1754, 620);
    QTest::newRow("tiny") << QSize(1, 3) << QPoint(0, 0);
    QTest::newRow("small") << QSize(2, 4) << QPoint(1, 1);
}

void TestPipeline::locator()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    const TitleLocation found = locateTitleText(size);
    QCOMPARE(found.keyword, QStringLiteral("CONSTANCIA"));
    QCOMPARE(found.position, position);
}

void TestPipeline::textColour_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("sample");
    QTest::addColumn<QColor>("text");

    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("light") << QColor(200, 190, 170) << QColor(200, 190, 170) << QColor(Qt::black);
    QTest::newRow("just above half")
        << QColor(128, 128, 128) << QColor(128, 128, 128) << QColor(Qt::black);
    QTest::newRow("just below half")
        << QColor(127, 127, 127) << QColor(127, 127, 127) << QColor(Qt::white);
    QTest::newRow("dark") << QColor(20, 30, 90) << QColor(20, 30, 90) << QColor(Qt::white);
    QTest::newRow("light, dark sample pixel")
        << QColor(220, 220, 220) << QColor(10, 10, 10) << QColor(Qt::white);
    QTest::newRow("dark, light sample pixel")
        << QColor(30, 30, 30) << QColor(250, 250, 250) << QColor(Qt::black);
    // The white canvas shows through a see-through template.
    QTest::newRow("transparent sample pixel")
        << QColor(Qt::white) << QColor(0, 0, 0, 0) << QColor(Qt::black);
    QTest::newRow("mostly transparent dark")
        << QColor(0, 0, 0, 60) << QColor(0, 0, 0, 60) << QColor(Qt::black);
    QTest::newRow("mostly opaque dark")
        << QColor(0, 0, 0, 200) << QColor(0, 0, 0, 200) << QColor(Qt::white);
}

void TestPipeline::textColour()
{
    QFETCH(QColor, background);
    QFETCH(QColor, sample);
    QFETCH(QColor, text);

    QImage image(templateSize, QImage::Format_ARGB32);
    image.fill(background);
    image.setPixelColor(1754, 1100, sample);
    const QImage &templatePixmap = image;

    CertificateRenderer renderer;
    const QImage &certificate = renderer.render(templatePixmap, QStringLiteral("MARIA LOPEZ"));
    QCOMPARE(renderer.textColor(), text);

    // The name is drawn in that colour: ink of it lies in the band and only there.
    const QRect ink = inkBounds(certificate, text, 10);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(renderer.nameBand().adjusted(0, -10, 0, 10).contains(ink),
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4")
                            .arg(ink.x())
                            .arg(ink.y())
                            .arg(ink.width())
                            .arg(ink.height())));
}

void TestPipeline::nameInBand()
{
    CertificateRenderer renderer;
    const QImage &certificate =
        renderer.render(plainTemplate(Qt::white), QStringLiteral("MMMM HHHH"));

    QCOMPARE(certificate.size(), templateSize);
    QCOMPARE(certificate.format(), QImage::Format_RGB32);
    QCOMPARE(renderer.nameBand(), QRect(554, 1050, 2400, 100));
    QCOMPARE(renderer.pointSize(), 75);

    const QRect ink = inkBounds(certificate, Qt::black, 100);
    QVERIFY(!ink.isEmpty());
    QVERIFY(renderer.nameBand().contains(ink));
    // Centred both ways, and as tall as capitals of 100 pixels are.
    QVERIFY(qAbs(ink.center().x() - 1754) <= 4);
    QVERIFY(qAbs(ink.center().y() - 1100) <= 12);
    QVERIFY(ink.height() > 60);
}

void TestPipeline::fallbackOnTinyTemplate()
{
    // A 1 x 1 template has its title at (0, 0): the band drops to line 870.
    // Stretched over the canvas it stays dark where the name goes, and the
    // sample point lies outside it, so the name is white.
    CertificateRenderer renderer;
    const QImage &certificate =
        renderer.render(plainTemplate(QColor(40, 40, 40), QSize(1, 1)), QStringLiteral("HHHH"));
    QCOMPARE(renderer.nameBand(), QRect(554, 1300, 2400, 100));
    QCOMPARE(renderer.textColor(), QColor(Qt::white));
    // Only the square the stretched template covers: the canvas is white beyond it.
    const QRect ink = inkBounds(certificate.copy(0, 0, 2481, 2481), Qt::white, 60);
    QVERIFY(!ink.isEmpty());
    QVERIFY(QRect(554, 1300, 2400, 100).contains(ink));
}

void TestPipeline::reusedCanvasMatchesFresh_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<bool>("transparent");

    QTest::newRow("short") << "Ana" << false;
    QTest::newRow("wide") << QString(28, u'W') << false;
    QTest::newRow("overflowing at 11 points") << QString(400, u'W') << false;
    QTest::newRow("accents and descenders") << "ÁÉÍÓÚ Ñjgpqy ÅÇ" << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("transparent template") << "MMMM WWWW" << true;
}

void TestPipeline::reusedCanvasMatchesFresh()
{
    QFETCH(QString, earlier);
    QFETCH(bool, transparent);

    // A template with detail everywhere, so a stale pixel anywhere shows.
    QImage image(templateSize, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3508, 2481);
    gradient.setColorAt(0, QColor(250, 240, 200, transparent ? 90 : 255));
    gradient.setColorAt(1, QColor(180, 200, 250, transparent ? 160 : 255));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    const QImage &templatePixmap = image;

    CertificateRenderer reused;
    reused.render(templatePixmap, earlier);
    const QImage &second = reused.render(templatePixmap, QStringLiteral("Luz Ibáñez"));
    CertificateRenderer fresh;
    QVERIFY(second == fresh.render(templatePixmap, QStringLiteral("Luz Ibáñez")));
}

void TestPipeline::reusedCanvasStartsWhite_data()
{
    QTest::addColumn<QImage>("next");
    QTest::addColumn<QRect>("uncovered");

    QTest::newRow("smaller template")
        << plainTemplate(Qt::black, QSize(1000, 2481)) << QRect(1000, 0, 2508, 2481);
    QTest::newRow("transparent template")
        << plainTemplate(Qt::transparent) << QRect(0, 0, 3508, 1000);
}

void TestPipeline::reusedCanvasStartsWhite()
{
    QFETCH(QImage, next);
    QFETCH(QRect, uncovered);

    CertificateRenderer renderer;
    renderer.render(plainTemplate(QColor(90, 20, 20)), QStringLiteral("Ana"));
    const QImage &certificate = renderer.render(next, QStringLiteral("Luis"));
    const QImage area = certificate.copy(uncovered);
    QCOMPARE(inkBounds(area, Qt::white, 0), area.rect());
    QVERIFY(inkBounds(area, QColor(90, 20, 20), 10).isEmpty());
}

void TestPipeline::fittedPointSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("short") << "Ana Pérez" << 75;
    QTest::newRow("too long even at 11 points") << QString(400, u'W') << 11;
    // -1: the largest size of the 75, 73, ... series that fits 2400 pixels.
    QTest::newRow("shrinks") << QString(60, u'M') << -1;
}

void TestPipeline::fittedPointSize()
{
    QFETCH(QString, name);
    QFETCH(int, pointSize);

    CertificateRenderer renderer;
    const QImage &certificate = renderer.render(plainTemplate(Qt::white), name);
    QFont font(QStringLiteral("Arial"), renderer.pointSize(), QFont::Bold);
    const int advance = QFontMetrics(font, &certificate).horizontalAdvance(name);
    if (pointSize > 0) {
        QCOMPARE(renderer.pointSize(), pointSize);
    } else {
        QVERIFY(renderer.pointSize() < 75);
        QVERIFY(renderer.pointSize() > 11);
        QCOMPARE((75 - renderer.pointSize()) % 2, 0);
        QVERIFY(advance <= 2400);
        font.setPointSize(renderer.pointSize() + 2);
        QVERIFY(QFontMetrics(font, &certificate).horizontalAdvance(name) > 2400);
    }
    if (pointSize == 11)
        QVERIFY(advance > 2400);
}

void TestPipeline::batch_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("names, skips and clashes")
        << QByteArray("Nombre,Apellido,a,b,c,Completo\n"
                      "Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,,,,\n"
                      "Ana,Ruiz,,,\n"
                      "\n"
                      " , ,,,, \n"
                      "Jose,Nunez,,,,\n"
                      ",,,,,Jos\xC3\xA9 N\xC3\xBA\xC3\xB1\x65z\n"
                      "a/b,c\\d,,,,\n"
                      "Jose,Nunez 2,,,,\n"
                      ",Ruiz,,,,\r\n")
        << QStringList{"Certificado_Jose_Nunez.jpg",     "Certificado_Jose_Nunez_2.jpg",
                       "Certificado_Jose_Nunez_3.jpg",   "Certificado_a_b_c_d.jpg",
                       "Certificado_Jose_Nunez_2_2.jpg", "Certificado__Ruiz.jpg"}
        << QStringList{"José Núñez", "Jose Nunez",   "José Núñez",
                       "a/b c\\d",   "Jose Nunez 2", " Ruiz"};
    QTest::newRow("case only") << QByteArray("h\nJOSE,NUNEZ,,,,\nJose,Nunez,,,,\n")
                               << QStringList{"Certificado_JOSE_NUNEZ.jpg",
                                              "Certificado_Jose_Nunez_2.jpg"}
                               << QStringList{"JOSE NUNEZ", "Jose Nunez"};
    QTest::newRow("Windows-1252") << QByteArray("Nombre\r\n,,,,,Jos\xE9 N\xFA\xF1\x65z\r\n")
                                  << QStringList{"Certificado_Jose_Nunez.jpg"}
                                  << QStringList{"José Núñez"};
    QTest::newRow("long names cut apart")
        << QByteArray("h\n,,,,," + QByteArray(300, 'a') + "X\n,,,,," + QByteArray(300, 'a') + "Y\n")
        << QStringList{"Certificado_" + QString(239, u'a') + ".jpg",
                       "Certificado_" + QString(237, u'a') + "_2.jpg"}
        << QStringList{QString(300, u'a') + "X", QString(300, u'a') + "Y"};
    QTest::newRow("header only") << QByteArray("Nombre,Apellido\n") << QStringList{}
                                 << QStringList{};
    QTest::newRow("five fields only")
        << QByteArray("h\nAna,Ruiz,,,\nLuis,Paz,,,\n") << QStringList{} << QStringList{};
}

void TestPipeline::batch()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);

    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(plainTemplate(QColor(240, 235, 220)).save(templateFile));
    const QString listFile = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(listFile, list));

    QStringList savedNames, savedFiles;
    int located = 0;
    CertificateBatch::Hooks hooks;
    hooks.locate = [&located](const QSize &size) {
        ++located;
        return locateTitleText(size).position;
    };
    hooks.saved = [&](const QString &name, const QString &fileName) {
        savedNames << name;
        savedFiles << fileName;
    };
    hooks.saveFailed = [](const QString &name) { QFAIL(qPrintable("save failed: " + name)); };
    hooks.templateLoadFailed = [] { QFAIL("template failed"); };
    CertificateBatch batch(hooks);
    QVERIFY(batch.run(listFile, templateFile));

    QCOMPARE(batch.generated(), files);
    QCOMPARE(savedFiles, files);
    QCOMPARE(savedNames, names);
    QCOMPARE(located, 1);

    QStringList expectedOnDisk = files;
    expectedOnDisk << QStringLiteral("lista.csv") << QStringLiteral("plantilla.png");
    expectedOnDisk.sort();
    QCOMPARE(filesIn(m_work->path()), expectedOnDisk);

    const QList<QList<int>> quality5 = JpegProbe::referenceTables(5);
    for (const QString &file : files) {
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), templateSize);
        QCOMPARE(JpegProbe::quantisationTablesOfFile(file), quality5);
    }
}

void TestPipeline::batchRerunOverwrites()
{
    QVERIFY(plainTemplate(Qt::white).save(QStringLiteral("plantilla.png")));
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\nAna,Ruiz,,,,\n"));
    const QStringList expected{"Certificado_Ana_Ruiz.jpg", "Certificado_Ana_Ruiz_2.jpg"};

    CertificateBatch batch;
    QVERIFY(batch.run(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png")));
    QCOMPARE(batch.generated(), expected);
    const QDateTime firstWrite = QFileInfo(expected.first()).lastModified();
    QTest::qWait(20);

    QVERIFY(batch.run(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png")));
    QCOMPARE(batch.generated(), expected);
    QVERIFY(QFileInfo(expected.first()).lastModified() > firstWrite);
    QCOMPARE(filesIn(QStringLiteral(".")).size(), 4);
}

void TestPipeline::batchReloadsReplacedTemplate()
{
    // The pixmap cache must not hand out the template that was replaced on disk.
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
    QVERIFY(plainTemplate(QColor(235, 235, 235)).save(QStringLiteral("plantilla.jpg")));
    CertificateBatch batch;
    QVERIFY(batch.run(QStringLiteral("lista.csv"), QStringLiteral("plantilla.jpg")));
    QImage first(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(qGray(first.pixel(100, 100)) > 200);

    QImage dark(templateSize, QImage::Format_RGB32);
    dark.fill(QColor(20, 20, 20));
    QPainter(&dark).fillRect(0, 0, 50, 50, Qt::red);
    QVERIFY(dark.save(QStringLiteral("plantilla.jpg")));
    QFile replaced(QStringLiteral("plantilla.jpg"));
    QVERIFY(replaced.open(QIODevice::ReadWrite));
    QVERIFY(replaced.setFileTime(QDateTime::currentDateTime().addSecs(30),
                                 QFileDevice::FileModificationTime));
    replaced.close();

    QVERIFY(batch.run(QStringLiteral("lista.csv"), QStringLiteral("plantilla.jpg")));
    QImage second(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(qGray(second.pixel(100, 100)) < 60);
}

void TestPipeline::batchReportsFailures()
{
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));

    int templateFailures = 0;
    QStringList saveFailures;
    CertificateBatch::Hooks hooks;
    hooks.templateLoadFailed = [&templateFailures] { ++templateFailures; };
    hooks.saveFailed = [&saveFailures](const QString &name) { saveFailures << name; };
    hooks.saved = [](const QString &, const QString &fileName) { QFAIL(qPrintable(fileName)); };
    CertificateBatch batch(hooks);

    QVERIFY(!batch.run(QStringLiteral("no-existe.csv"), QStringLiteral("plantilla.png")));
    QCOMPARE(templateFailures, 0);

    QVERIFY(writeFile(QStringLiteral("roto.png"), "\x89PNG\r\n\x1a\n truncated"));
    QVERIFY(batch.run(QStringLiteral("lista.csv"), QStringLiteral("roto.png")));
    QCOMPARE(templateFailures, 2);
    QVERIFY(batch.generated().isEmpty());

    // A working directory that has gone away: every save fails, the batch goes on.
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    const QString listFile = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(plainTemplate(Qt::white).save(templateFile));
    {
        QTemporaryDir gone;
        QVERIFY(QDir::setCurrent(gone.path()));
    }
    QVERIFY(!QFileInfo::exists(QDir::currentPath()));
    QVERIFY(batch.run(listFile, templateFile));
    QCOMPARE(saveFailures, (QStringList{"Ana Ruiz", "Luis Paz"}));
    QVERIFY(batch.generated().isEmpty());
}

void TestPipeline::exportFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("exported");

    QTest::newRow("plain") << "Certificado_Jose_Nunez.jpg"
                           << "Certificado_Jose_Nunez.jpg";
    QTest::newRow("points") << "Certificado_Dr._Juan_Perez.jpg"
                            << "Certificado_Dr._Juan_Perez.jpg";
    QTest::newRow("point before the end") << "Certificado_Ana_R..jpg"
                                          << "Certificado_Ana_R..jpg";
    QTest::newRow("folder dropped") << "sub/Certificado_A.B.jpg"
                                    << "Certificado_A.B.jpg";
    QTest::newRow("no point") << "Certificado_X"
                              << "Certificado_X.jpg";
}

void TestPipeline::exportFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, exported);
    QCOMPARE(CertificateExporter::exportFileName(file), exported);
}

void TestPipeline::exporter()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QStringList files{"Certificado_Dr._Juan_Perez.jpg", "Certificado_Perdido.jpg",
                            "Certificado_Dr._Ana_Lopez.jpg"};
    QVERIFY(image.save(files.at(0), "JPG", 95));
    QVERIFY(image.save(files.at(2), "JPG", 95));
    QVERIFY(QDir().mkdir(QStringLiteral("salida")));

    QStringList loadFailed, writeFailed;
    CertificateExporter exporter(
        {[&loadFailed](const QString &file) { loadFailed << file; },
         [&writeFailed](const QString &destination) { writeFailed << destination; }});

    QCOMPARE(exporter.run(QStringLiteral("salida"), files), 2);
    QCOMPARE(loadFailed, QStringList{"Certificado_Perdido.jpg"});
    QVERIFY(writeFailed.isEmpty());
    QCOMPARE(filesIn(QStringLiteral("salida")),
             (QStringList{"Certificado_Dr._Ana_Lopez.jpg", "Certificado_Dr._Juan_Perez.jpg"}));
    const QList<QList<int>> quality5 = JpegProbe::referenceTables(5);
    QVERIFY(quality5 != JpegProbe::referenceTables(50));
    QVERIFY(quality5 != JpegProbe::referenceTables(95));
    for (const QString &copy : filesIn(QStringLiteral("salida"))) {
        const QString path = QStringLiteral("salida/") + copy;
        QCOMPARE(QImageReader(path).size(), image.size());
        QCOMPARE(JpegProbe::quantisationTablesOfFile(path), quality5);
    }

    // A folder that cannot take files: every copy fails and is named.
    loadFailed.clear();
    QCOMPARE(exporter.run(QStringLiteral("no-existe"), files), 0);
    QCOMPARE(writeFailed, (QStringList{"no-existe/Certificado_Dr._Juan_Perez.jpg",
                                       "no-existe/Certificado_Dr._Ana_Lopez.jpg"}));
    QCOMPARE(loadFailed, QStringList{"Certificado_Perdido.jpg"});
}

BREVANTO_TEST_MAIN(TestPipeline)

#include "tst_pipeline.moc"
