#include "certificateexporter.h"
#include "certificatejob.h"
#include "jpegquality.h"
#include "pdfwriter.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "zipwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <quazip.h>
#include <quazipfile.h>

namespace {

const QSize certificateSize(3508, 2481);
constexpr qint64 pdfOverheadPerPage = 10 * 1024;

// A certificate-like JPEG: a gradient, a frame and a word, so every fixture
// has its own bytes.
QByteArray certificateJpeg(const QSize &size, const QColor &color, int quality = 5)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, size.width(), size.height());
    background.setColorAt(0, color.lighter(150));
    background.setColorAt(1, color);
    painter.fillRect(image.rect(), background);
    painter.setPen(QPen(color.darker(200), qMax(1, size.width() / 100)));
    painter.drawRect(image.rect().adjusted(size.width() / 40, size.width() / 40, -size.width() / 40,
                                           -size.width() / 40));
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(qMax(8, size.height() / 10));
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("CONSTANCIA"));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(quality);
    writer.write(image);
    return buffer.data();
}

// Random pixels do not compress: a small image that still makes a large file.
QByteArray noiseJpeg(quint32 seed)
{
    QImage image(400, 300, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return buffer.data();
}

// Every entry of a folder, hidden and temporary files included.
QStringList everythingIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray bytes;
    QString output;
};

// Runs one of the command-line tools that read what we wrote, in a UTF-8
// locale so names come back as they are.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.bytes = process.readAllStandardOutput();
    run.output = QString::fromUtf8(run.bytes);
    return run;
}

// The value of "Key:" in pdfinfo's output.
QString infoField(const QString &info, const QString &key)
{
    const QRegularExpression line(
        QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(key)),
        QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
}

// Certificates as a batch leaves them: JPEGs in a folder, and the set it
// reports, with the stamp, quality and recipient of each.
struct Certificates
{
    // Full paths, for the test's own use; the set has them relative to its folder.
    QStringList files;
    QList<QByteArray> bytes;
    QHash<QString, QString> recipients;
    CertificateSet set;
};

Certificates makeCertificates(const QString &folder, bool large = false)
{
    static const QList<std::pair<QString, QString>> people{
        {QStringLiteral("Zoë Ørsted"), QStringLiteral("Certificado_Zoe_Ørsted.jpg")},
        {QStringLiteral("Ana Ruiz"), QStringLiteral("Certificado_Ana_Ruiz.jpg")},
        {QStringLiteral("José Núñez"), QStringLiteral("Certificado_Jose_Nunez.jpg")}};
    static const QList<QColor> colours{QColor(30, 80, 160), QColor(160, 40, 40),
                                       QColor(40, 140, 70)};
    Certificates made;
    made.set.folder = folder;
    for (qsizetype i = 0; i < people.size(); ++i) {
        const QString file = QDir(folder).filePath(people.at(i).second);
        const QByteArray bytes =
            large ? noiseJpeg(quint32(i + 1)) : certificateJpeg({351, 248}, colours.at(i));
        if (!writeFile(file, bytes))
            return {};
        made.files.append(file);
        made.bytes.append(bytes);
        const QFileInfo info(file);
        CertificateResult written;
        written.status = CertificateResult::Status::Written;
        written.name = people.at(i).first;
        written.fileName = people.at(i).second;
        written.size = info.size();
        written.modified = info.lastModified();
        written.quality = JpegQuality::reduced;
        made.set.certificates.append(written);
        made.recipients.insert(file, people.at(i).first);
    }
    return made;
}

struct ExportRun
{
    bool finished = false;
    CertificateReport report;
    CertificateExporter::Extras extras;
};

ExportRun runExport(const CertificateExporter::Options &options, bool cancelAtOnce = false)
{
    const auto exporter = CertificateExporter::job(options);
    ExportRun run;
    QObject::connect(exporter.get(), &CertificateJob::finished,
                     [&run](const CertificateReport &done) {
                         run.report = done;
                         run.finished = true;
                     });
    exporter->start();
    if (cancelAtOnce)
        exporter->cancel();
    if (QTest::qWaitFor([&run] { return run.finished; }, 60000))
        run.extras = static_cast<const CertificateExporter *>(exporter->work())->extras();
    return run;
}

// What an export left under `name`: a file in `folder`, or an entry of its
// archive.
QByteArray exported(const QString &folder, bool zip, const QString &name)
{
    if (!zip)
        return readFile(QDir(folder).filePath(name));
    QuaZip archive(QDir(folder).filePath(CertificateExporter::archiveName));
    if (!archive.open(QuaZip::mdUnzip) || !archive.setCurrentFile(name))
        return QByteArray();
    QuaZipFile entry(&archive);
    return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
}

QStringList archiveEntries(const QString &folder)
{
    QuaZip archive(QDir(folder).filePath(CertificateExporter::archiveName));
    return archive.open(QuaZip::mdUnzip) ? archive.getFileNameList() : QStringList();
}

} // namespace

class TestExportFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pdfCarriesTheJpegsUnchanged_data();
    void pdfCarriesTheJpegsUnchanged();
    void pdfRefusesWhatIsNotAJpeg();
    void zipStoresEveryEntryUnderItsUtf8Name();
    void zipSkipsASourceItCannotRead();
    void zipReplacesALinkInItsWay();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();

    void exportMakesTheFormatsAskedFor_data();
    void exportMakesTheFormatsAskedFor();
    void exportReportsWhatItCouldNotWrite_data();
    void exportReportsWhatItCouldNotWrite();
    void cancelledExportLeavesNoArchive();

private:
    // pdfinfo's Title and the images pdfimages takes out of `pdf`, in order.
    QString pdfTitle(const QByteArray &pdf);
    QList<QByteArray> pdfImages(const QByteArray &pdf);

    QString m_pdfinfo;
    QString m_pdfimages;
    QString m_zipinfo;
    QString m_unzip;
    QByteArray m_fullSizeJpeg;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExportFormats::initTestCase()
{
    m_pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    m_pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    m_zipinfo = QStandardPaths::findExecutable(QStringLiteral("zipinfo"));
    m_unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    QVERIFY2(!m_pdfinfo.isEmpty() && !m_pdfimages.isEmpty(),
             "pdfinfo and pdfimages (poppler-utils) are needed: run scripts/setup.sh");
    QVERIFY2(!m_zipinfo.isEmpty() && !m_unzip.isEmpty(),
             "zipinfo and unzip are needed: run scripts/setup.sh");
    m_fullSizeJpeg = certificateJpeg(certificateSize, QColor(196, 170, 120), JpegQuality::reduced);
    QVERIFY(m_fullSizeJpeg.startsWith("\xFF\xD8"));
}

void TestExportFormats::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestExportFormats::pdfCarriesTheJpegsUnchanged_data()
{
    QTest::addColumn<QList<QSize>>("pageImages");
    QTest::addColumn<QString>("title");

    QTest::newRow("one full-size certificate") << QList<QSize>{certificateSize} << "José Núñez";
    QTest::newRow("combined, three pages")
        << QList<QSize>{{351, 248}, {702, 496}, {351, 248}} << "Certificados";
    QTest::newRow("title in other scripts") << QList<QSize>{{351, 248}} << "Zoë Ørsted 李华";
}

void TestExportFormats::pdfCarriesTheJpegsUnchanged()
{
    QFETCH(QList<QSize>, pageImages);
    QFETCH(QString, title);

    static const QList<QColor> colours{QColor(30, 80, 160), QColor(160, 40, 40),
                                       QColor(40, 140, 70)};
    QList<QByteArray> jpegs;
    qint64 jpegBytes = 0;
    PdfWriter pdf(title);
    for (qsizetype i = 0; i < pageImages.size(); ++i) {
        const QSize size = pageImages.at(i);
        jpegs.append(size == certificateSize
                         ? m_fullSizeJpeg
                         : certificateJpeg(size, colours.at(i % colours.size())));
        jpegBytes += jpegs.last().size();
        // Pages come from files, as the export gives them.
        const QString source = m_dir->filePath(QStringLiteral("page%1.jpg").arg(i));
        QVERIFY(writeFile(source, jpegs.last()));
        QVERIFY2(pdf.addPageFromFile(source), qPrintable(pdf.errorString()));
    }
    QCOMPARE(pdf.pageCount(), pageImages.size());
    const QString fileName = m_dir->filePath(QStringLiteral("Certificado.pdf"));
    QVERIFY2(pdf.save(fileName), qPrintable(pdf.errorString()));

    // A PDF costs its JPEGs and a little for each page.
    const qint64 pdfBytes = QFileInfo(fileName).size();
    QVERIFY2(
        pdfBytes <= jpegBytes + pdfOverheadPerPage * pageImages.size(),
        qPrintable(QStringLiteral("%1 bytes for %2 bytes of JPEG").arg(pdfBytes).arg(jpegBytes)));

    const int pages = int(pageImages.size());
    const ToolRun info = runTool(
        m_pdfinfo, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                    QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages), fileName});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoField(info.output, QStringLiteral("Pages")), QString::number(pages));
    QCOMPARE(infoField(info.output, QStringLiteral("Title")), title);
    QCOMPARE(infoField(info.output, QStringLiteral("Producer")), QStringLiteral("ORVI BREVANTO"));
    for (int page = 1; page <= pages; ++page) {
        const QString size = infoField(
            info.output, QStringLiteral("Page %1 size").arg(page, 4, 10, QLatin1Char(' ')));
        QVERIFY2(size.startsWith(QStringLiteral("842 x 595 pts")), qPrintable(size));
    }

    // One image per page, at the certificate's own size, carried as JPEG.
    const ToolRun list = runTool(m_pdfimages, {QStringLiteral("-list"), fileName});
    QCOMPARE(list.exitCode, 0);
    QStringList rows = list.output.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(rows.size() >= 2);
    rows = rows.mid(2); // the heading and its rule
    QCOMPARE(rows.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QStringList columns = rows.at(i).simplified().split(u' ');
        QVERIFY(columns.size() > 8);
        QCOMPARE(columns.at(0), QString::number(i + 1));
        QCOMPARE(columns.at(2), QStringLiteral("image"));
        QCOMPARE(columns.at(3), QString::number(pageImages.at(i).width()));
        QCOMPARE(columns.at(4), QString::number(pageImages.at(i).height()));
        QCOMPARE(columns.at(8), QStringLiteral("jpeg"));
    }

    // And the image is the certificate's file, byte for byte.
    const QString extracted = m_dir->filePath(QStringLiteral("extracted"));
    QVERIFY(QDir().mkpath(extracted));
    QCOMPARE(runTool(m_pdfimages, {QStringLiteral("-all"), fileName,
                                   QDir(extracted).filePath(QStringLiteral("img"))})
                 .exitCode,
             0);
    const QStringList images = everythingIn(extracted);
    QCOMPARE(images.size(), pages);
    for (int i = 0; i < pages; ++i) {
        QVERIFY2(images.at(i).endsWith(QStringLiteral(".jpg")), qPrintable(images.at(i)));
        QVERIFY2(readFile(QDir(extracted).filePath(images.at(i))) == jpegs.at(i),
                 qPrintable(QStringLiteral("page %1 differs from its JPEG").arg(i + 1)));
    }
}

void TestExportFormats::pdfRefusesWhatIsNotAJpeg()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");

    PdfWriter pdf(QStringLiteral("Certificados"));
    QBuffer nothing;
    nothing.open(QIODevice::WriteOnly);
    QVERIFY(!pdf.write(&nothing));
    QCOMPARE(pdf.error(), PdfWriter::Error::NoPages);
    QVERIFY(nothing.data().isEmpty());

    // What libharu refuses comes with its codes.
    const QList<std::pair<QByteArray, PdfWriter::Error>> notJpegs{
        {png.data(), PdfWriter::Error::NotAJpeg},
        {QByteArray("no es una imagen"), PdfWriter::Error::NotAJpeg},
        {QByteArray(), PdfWriter::Error::EmptyImage}};
    for (const auto &[data, error] : notJpegs) {
        QVERIFY(!pdf.addPage(data));
        QCOMPARE(pdf.error(), error);
        QCOMPARE(pdf.errorString().isEmpty(), error == PdfWriter::Error::EmptyImage);
    }
    QVERIFY(!pdf.addPageFromFile(m_dir->filePath(QStringLiteral("falta.jpg"))));
    QCOMPARE(pdf.error(), PdfWriter::Error::SourceUnreadable);
    QVERIFY2(pdf.errorString().contains(QStringLiteral("falta.jpg")),
             qPrintable(pdf.errorString()));
    QCOMPARE(pdf.pageCount(), 0);

    // The refusals leave the document fit for real pages.
    const QByteArray jpeg = certificateJpeg({351, 248}, Qt::darkBlue);
    QVERIFY2(pdf.addPage(jpeg), qPrintable(pdf.errorString()));
    const QString fileName = m_dir->filePath(QStringLiteral("Certificados.pdf"));
    QVERIFY2(pdf.save(fileName), qPrintable(pdf.errorString()));
    const ToolRun info = runTool(m_pdfinfo, {fileName});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoField(info.output, QStringLiteral("Pages")), QStringLiteral("1"));
    const ToolRun list = runTool(m_pdfimages, {QStringLiteral("-list"), fileName});
    QCOMPARE(list.output.split(u'\n', Qt::SkipEmptyParts).size(), 3);
}

void TestExportFormats::zipStoresEveryEntryUnderItsUtf8Name()
{
    const QByteArray first = certificateJpeg({351, 248}, QColor(30, 80, 160));
    const QByteArray second = certificateJpeg({351, 248}, QColor(160, 40, 40));
    const QString firstFile = m_dir->filePath(QStringLiteral("uno.jpg"));
    const QString secondFile = m_dir->filePath(QStringLiteral("dos.jpg"));
    QVERIFY(writeFile(firstFile, first));
    QVERIFY(writeFile(secondFile, second));
    QBuffer onePdf;
    onePdf.open(QIODevice::WriteOnly);
    PdfWriter single(QStringLiteral("José Núñez"));
    QVERIFY(single.addPage(second));
    QVERIFY2(single.write(&onePdf), qPrintable(single.errorString()));
    QBuffer combinedPdf;
    combinedPdf.open(QIODevice::WriteOnly);
    PdfWriter combined(QStringLiteral("Certificados"));
    QVERIFY(combined.addPage(first));
    QVERIFY(combined.addPage(second));
    QVERIFY2(combined.write(&combinedPdf), qPrintable(combined.errorString()));

    const QList<std::pair<QString, QByteArray>> expected{
        {QStringLiteral("Certificado_Zoe_Ørsted.jpg"), first},
        {QStringLiteral("Certificado_José_Núñez.jpg"), second},
        {QStringLiteral("Certificado_José_Núñez.pdf"), onePdf.data()},
        {QStringLiteral("Certificados.pdf"), combinedPdf.data()},
    };
    const QString output = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(output));
    const QString zipName = QDir(output).filePath(QStringLiteral("Certificados.zip"));
    ZipWriter zip(zipName);
    QVERIFY2(zip.open(), qPrintable(zip.errorString()));
    QVERIFY2(zip.addFile(expected.at(0).first, firstFile), qPrintable(zip.errorString()));
    QVERIFY2(zip.addFile(expected.at(1).first, secondFile), qPrintable(zip.errorString()));
    QVERIFY2(zip.addData(expected.at(2).first, expected.at(2).second),
             qPrintable(zip.errorString()));
    QVERIFY2(zip.addData(expected.at(3).first, expected.at(3).second),
             qPrintable(zip.errorString()));
    // Nothing under the final name before the archive is complete.
    QVERIFY(!QFile::exists(zipName));
    QVERIFY2(zip.commit(), qPrintable(zip.errorString()));
    QCOMPARE(everythingIn(output), QStringList{QStringLiteral("Certificados.zip")});

    // What other tools see: every name, and sound data.
    QStringList names;
    for (const auto &entry : expected)
        names.append(entry.first);
    const ToolRun listing = runTool(m_zipinfo, {QStringLiteral("-1"), zipName});
    QCOMPARE(listing.exitCode, 0);
    QCOMPARE(listing.output.split(u'\n', Qt::SkipEmptyParts), names);
    QCOMPARE(runTool(m_unzip, {QStringLiteral("-tq"), zipName}).exitCode, 0);

    // Each entry: flagged UTF-8, stored, and the bytes it came from.
    QuaZip reader(zipName);
    QVERIFY(reader.open(QuaZip::mdUnzip));
    QCOMPARE(reader.getEntriesCount(), int(expected.size()));
    for (const auto &[name, bytes] : expected) {
        QVERIFY2(reader.setCurrentFile(name), qPrintable(name));
        QuaZipFileInfo64 info;
        QVERIFY(reader.getCurrentFileInfo(&info));
        QVERIFY2(info.flags & 0x0800, qPrintable(name));
        QCOMPARE(info.method, quint16(0));
        QCOMPARE(qint64(info.compressedSize), qint64(bytes.size()));
        QuaZipFile entry(&reader);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY2(entry.readAll() == bytes, qPrintable(name));
    }
}

void TestExportFormats::zipSkipsASourceItCannotRead()
{
    const QString present = m_dir->filePath(QStringLiteral("luis.jpg"));
    const QByteArray jpeg = certificateJpeg({351, 248}, Qt::darkGreen);
    QVERIFY(writeFile(present, jpeg));
    const QString zipName = m_dir->filePath(QStringLiteral("Certificados.zip"));

    ZipWriter zip(zipName);
    QVERIFY(zip.open());
    QVERIFY(!zip.addFile(QStringLiteral("Certificado_Ana.jpg"),
                         m_dir->filePath(QStringLiteral("ana.jpg"))));
    QCOMPARE(zip.error(), ZipWriter::Error::SourceUnreadable);
    QVERIFY2(zip.errorString().contains(QStringLiteral("ana.jpg")), qPrintable(zip.errorString()));
    QVERIFY2(zip.addFile(QStringLiteral("Certificado_Luis.jpg"), present),
             qPrintable(zip.errorString()));
    QVERIFY2(zip.commit(), qPrintable(zip.errorString()));

    const ToolRun listing = runTool(m_zipinfo, {QStringLiteral("-1"), zipName});
    QCOMPARE(listing.output.split(u'\n', Qt::SkipEmptyParts),
             QStringList{QStringLiteral("Certificado_Luis.jpg")});
    QCOMPARE(runTool(m_unzip, {QStringLiteral("-tq"), zipName}).exitCode, 0);
    const ToolRun extracted =
        runTool(m_unzip, {QStringLiteral("-p"), zipName, QStringLiteral("Certificado_Luis.jpg")});
    QCOMPARE(extracted.exitCode, 0);
    QVERIFY(extracted.bytes == jpeg);
}

void TestExportFormats::zipReplacesALinkInItsWay()
{
#ifndef Q_OS_UNIX
    QSKIP("Symbolic links are made here the Unix way.");
#endif
    const QString outside = m_dir->filePath(QStringLiteral("importante.txt"));
    QVERIFY(writeFile(outside, "intacto"));
    const QString output = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(output));
    const QString zipName = QDir(output).filePath(QStringLiteral("Certificados.zip"));
    QVERIFY(QFile::link(outside, zipName));

    ZipWriter zip(zipName);
    QVERIFY2(zip.open(), qPrintable(zip.errorString()));
    QVERIFY2(
        zip.addData(QStringLiteral("Certificado_Ana.jpg"), certificateJpeg({351, 248}, Qt::red)),
        qPrintable(zip.errorString()));
    QVERIFY2(zip.commit(), qPrintable(zip.errorString()));

    QCOMPARE(readFile(outside), QByteArray("intacto"));
    QVERIFY(!QFileInfo(zipName).isSymLink());
    QCOMPARE(runTool(m_unzip, {QStringLiteral("-tq"), zipName}).exitCode, 0);
}

void TestExportFormats::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("diskFull");

    QTest::newRow("PDF, folder is a file") << "pdf" << false;
    QTest::newRow("PDF, disk full") << "pdf" << true;
    QTest::newRow("ZIP, folder is a file") << "zip" << false;
    QTest::newRow("ZIP, disk full") << "zip" << true;
}

void TestExportFormats::failedWriteLeavesNothing()
{
    QFETCH(QString, format);
    QFETCH(bool, diskFull);

    QStringList sources;
    for (quint32 i = 0; i < 3; ++i) {
        sources.append(m_dir->filePath(QStringLiteral("ruido%1.jpg").arg(i)));
        QVERIFY(writeFile(sources.last(), noiseJpeg(i + 1)));
    }
    const QString output = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(output));
    QString target = QDir(output).filePath(QStringLiteral("Certificados.") + format);
    if (!diskFull) {
        const QString notAFolder = QDir(output).filePath(QStringLiteral("no_es_carpeta"));
        QVERIFY(writeFile(notAFolder, "x"));
        target = QDir(notAFolder).filePath(QStringLiteral("Certificados.") + format);
    }
    const QStringList before = everythingIn(output);

    bool written = false;
    QString error;
    // Not made at all, where the folder is a file.
    bool notCreated = false;
    {
#ifdef Q_OS_UNIX
        std::optional<FileSizeLimit> limit;
        if (diskFull) {
            limit.emplace(64 * 1024);
            QVERIFY(limit->isActive());
        }
#else
        if (diskFull)
            QSKIP("A full disk is simulated with a file size limit.");
#endif
        if (format == QLatin1String("pdf")) {
            PdfWriter pdf(QStringLiteral("Certificados"));
            for (const QString &source : sources)
                QVERIFY2(pdf.addPageFromFile(source), qPrintable(pdf.errorString()));
            written = pdf.save(target);
            error = pdf.errorString();
            notCreated = pdf.error() == PdfWriter::Error::CreateFailed;
        } else {
            ZipWriter zip(target);
            written = zip.open();
            for (const QString &source : sources)
                written = written && zip.addFile(QFileInfo(source).fileName(), source);
            written = written && zip.commit();
            error = zip.errorString();
            notCreated = zip.error() == ZipWriter::Error::CreateFailed;
        }
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(notCreated, !diskFull);
    QCOMPARE(everythingIn(output), before);
}

QString TestExportFormats::pdfTitle(const QByteArray &pdf)
{
    const QString file = m_dir->filePath(QStringLiteral("probe.pdf"));
    if (!writeFile(file, pdf))
        return QString();
    const ToolRun info =
        runTool(m_pdfinfo, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file});
    return info.exitCode == 0 ? infoField(info.output, QStringLiteral("Title")) : QString();
}

QList<QByteArray> TestExportFormats::pdfImages(const QByteArray &pdf)
{
    const QString file = m_dir->filePath(QStringLiteral("probe.pdf"));
    const QString folder = m_dir->filePath(QStringLiteral("probe-images"));
    QDir(folder).removeRecursively();
    QList<QByteArray> images;
    if (!writeFile(file, pdf) || !QDir().mkpath(folder) ||
        runTool(m_pdfimages, {QStringLiteral("-all"), file, QDir(folder).filePath("img")})
                .exitCode != 0)
        return images;
    for (const QString &image : everythingIn(folder))
        images.append(readFile(QDir(folder).filePath(image)));
    return images;
}

void TestExportFormats::exportMakesTheFormatsAskedFor_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("zip");

    QTest::newRow("JPEG copies only") << false << false;
    QTest::newRow("PDF") << true << false;
    QTest::newRow("ZIP") << false << true;
    QTest::newRow("PDF and ZIP") << true << true;
}

void TestExportFormats::exportMakesTheFormatsAskedFor()
{
    QFETCH(bool, pdf);
    QFETCH(bool, zip);

    const QString work = m_dir->filePath(QStringLiteral("trabajo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(out));
    const Certificates certificates = makeCertificates(work);
    QCOMPARE(certificates.files.size(), 3);

    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = certificates.set;
    options.pdf = pdf;
    options.zip = zip;
    const ExportRun run = runExport(options);
    QVERIFY(run.finished);
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);
    QCOMPARE(run.report.written, 3);
    QCOMPARE(run.extras.combinedPdfWritten, pdf);
    QCOMPARE(run.extras.archiveWritten, zip);
    QCOMPARE(run.extras.combinedPdfReason, CertificateResult::Reason::None);
    QCOMPARE(run.extras.archiveReason, CertificateResult::Reason::None);
    QVERIFY(run.extras.combinedPdfDetail.isEmpty());
    QVERIFY(run.extras.archiveDetail.isEmpty());

    // Each certificate, then its PDF; Certificados.pdf last.
    QStringList names;
    for (const QString &file : certificates.files) {
        names << CertificateExporter::exportFileName(file);
        if (pdf)
            names << CertificateExporter::pdfFileName(file);
    }
    if (pdf)
        names << QStringLiteral("Certificados.pdf");
    if (zip) {
        QCOMPARE(everythingIn(out), QStringList{QStringLiteral("Certificados.zip")});
        QCOMPARE(run.extras.archiveSize,
                 QFileInfo(QDir(out).filePath(QStringLiteral("Certificados.zip"))).size());
        QCOMPARE(archiveEntries(out), names);
    } else {
        names.sort();
        QCOMPARE(everythingIn(out), names);
    }

    for (qsizetype i = 0; i < certificates.files.size(); ++i) {
        const QString file = certificates.files.at(i);
        // Unchanged since the batch: copied byte for byte, and carried so.
        QVERIFY(exported(out, zip, CertificateExporter::exportFileName(file)) ==
                certificates.bytes.at(i));
        if (!pdf)
            continue;
        const QByteArray single = exported(out, zip, CertificateExporter::pdfFileName(file));
        QCOMPARE(pdfTitle(single), certificates.recipients.value(file));
        QVERIFY(pdfImages(single) == QList<QByteArray>{certificates.bytes.at(i)});
    }
    if (pdf) {
        const QByteArray combined = exported(out, zip, QStringLiteral("Certificados.pdf"));
        QCOMPARE(pdfTitle(combined), QStringLiteral("Certificados"));
        QVERIFY(pdfImages(combined) == certificates.bytes);
    }
}

void TestExportFormats::exportReportsWhatItCouldNotWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("zip");

    QTest::newRow("archive name taken by a folder") << "archive blocked" << true;
    QTest::newRow("archive on a full disk") << "disk full" << true;
    QTest::newRow("combined PDF name taken by a folder") << "combined blocked" << false;
    QTest::newRow("a certificate gone, loose files") << "certificate gone" << false;
    QTest::newRow("a certificate gone, in the archive") << "certificate gone" << true;
}

void TestExportFormats::exportReportsWhatItCouldNotWrite()
{
    QFETCH(QString, fault);
    QFETCH(bool, zip);

    const QString work = m_dir->filePath(QStringLiteral("trabajo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(out));
    const Certificates certificates = makeCertificates(work, fault == QLatin1String("disk full"));
    QCOMPARE(certificates.files.size(), 3);
    if (fault == QLatin1String("archive blocked"))
        QVERIFY(QDir(out).mkdir(QStringLiteral("Certificados.zip")));
    if (fault == QLatin1String("combined blocked"))
        QVERIFY(QDir(out).mkdir(QStringLiteral("Certificados.pdf")));
    if (fault == QLatin1String("certificate gone"))
        QVERIFY(QFile::remove(certificates.files.at(1)));
    const QStringList before = everythingIn(out);

    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = certificates.set;
    options.pdf = true;
    options.zip = zip;
    ExportRun run;
    {
#ifdef Q_OS_UNIX
        std::optional<FileSizeLimit> limit;
        if (fault == QLatin1String("disk full")) {
            limit.emplace(64 * 1024);
            QVERIFY(limit->isActive());
        }
#else
        if (fault == QLatin1String("disk full"))
            QSKIP("A full disk is simulated with a file size limit.");
#endif
        run = runExport(options);
    }
    QVERIFY(run.finished);
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);

    if (fault == QLatin1String("certificate gone")) {
        QCOMPARE(run.report.written, 2);
        QCOMPARE(run.report.failed, (QMap<CertificateResult::Reason, int>{
                                        {CertificateResult::Reason::SourceUnreadable, 1}}));
        // The others, in order; Certificados.pdf has a page for each of them.
        QVERIFY(run.extras.combinedPdfWritten);
        QCOMPARE(run.extras.archiveWritten, zip);
        const QStringList names{"Certificado_Zoe_Ørsted.jpg", "Certificado_Zoe_Ørsted.pdf",
                                "Certificado_Jose_Nunez.jpg", "Certificado_Jose_Nunez.pdf",
                                "Certificados.pdf"};
        if (zip) {
            QCOMPARE(archiveEntries(out), names);
        } else {
            QStringList sortedNames = names;
            sortedNames.sort();
            QCOMPARE(everythingIn(out), sortedNames);
        }
        QVERIFY(pdfImages(exported(out, zip, QStringLiteral("Certificados.pdf"))) ==
                (QList<QByteArray>{certificates.bytes.at(0), certificates.bytes.at(2)}));
        return;
    }

    if (fault == QLatin1String("combined blocked")) {
        // The certificates and their own PDFs are there; the box says what is not.
        QCOMPARE(run.report.written, 3);
        QVERIFY(!run.extras.combinedPdfWritten);
        QVERIFY(run.extras.combinedPdfReason != CertificateResult::Reason::None);
        QVERIFY(!run.extras.combinedPdfDetail.isEmpty());
        QCOMPARE(everythingIn(out).size(), 7);
        QVERIFY(QFileInfo(QDir(out).filePath(QStringLiteral("Certificados.pdf"))).isDir());
        return;
    }

    // Everything was meant for the archive: no archive, and nothing half-made.
    QVERIFY(!run.extras.archiveWritten);
    QVERIFY(run.extras.archiveReason != CertificateResult::Reason::None);
    QVERIFY(!run.extras.archiveDetail.isEmpty());
    QCOMPARE(everythingIn(out), before);
}

void TestExportFormats::cancelledExportLeavesNoArchive()
{
    const QString work = m_dir->filePath(QStringLiteral("trabajo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(out));
    const Certificates certificates = makeCertificates(work);
    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = certificates.set;
    options.pdf = true;
    options.zip = true;
    const ExportRun run = runExport(options, true);
    QVERIFY(run.finished);
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Cancelled);
    QVERIFY(!run.extras.archiveWritten);
    QCOMPARE(everythingIn(out), QStringList());
}

BREVANTO_TEST_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
