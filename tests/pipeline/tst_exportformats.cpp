/*
 * Checks the PDF and ZIP writers, and the exporter that turns a batch of certificates into files,
 * by reading their output back with separate programs such as pdfinfo, qpdf and unzip. Fixtures
 * are JPEGs drawn in memory, written to a temporary folder and then compared byte for byte with
 * what comes out of a PDF or an archive. The first tests drive the writers directly; the later
 * ones run whole jobs through runExport(), which waits in the event loop for the finished signal.
 * Failure and cancel tests look at the output folder as well as the error, since a broken run must
 * leave nothing half-made. init() gives each test row an empty folder, so rows share only the tool
 * paths and one full-size JPEG.
 */
#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "jpegprobe.h"
#include "jpegquality.h"
#include "pdfstreamwriter.h"
#include "pdfwriter.h"
#include "recipientlist.h"
#include "safesave.h"
#include "savefile.h"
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
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <quazip.h>
#include <quazipfile.h>

namespace {

// The sides are in the ratio 1.414, the same shape as the 842 x 595 point page the tests expect,
// so a certificate fills its page without being stretched.
const QSize certificateSize(3508, 2481);
// The allowance is 10,240 bytes a page, so a three-page PDF may exceed the sum of its JPEGs by
// 30,720 bytes. Raw pixels of one full-size page would take about 26 MB (3508 x 2481 x 3), so a
// PDF that unpacked its images could not pass.
constexpr qint64 pdfOverheadPerPage = 10 * 1024;

// A certificate-like JPEG: a gradient, a frame and a word, so every fixture
// has its own bytes.
QByteArray certificateJpeg(const QSize &size, const QColor &color, int quality = 5)
{
    // A QImage made from a size has uninitialised pixels. The gradient fill below covers the whole
    // rectangle, which is what makes the bytes depend on the arguments alone.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, size.width(), size.height());
    background.setColorAt(0, color.lighter(150));
    background.setColorAt(1, color);
    painter.fillRect(image.rect(), background);
    // The pen scales with the picture: 3 pixels at a width of 351 and 35 at 3508. The minimum of 1
    // keeps the width from rounding down to 0 on pictures narrower than 100 pixels.
    painter.setPen(QPen(color.darker(200), qMax(1, size.width() / 100)));
    // The inset comes from the width on all four sides, so the margin is even: 351 / 40 gives 8
    // pixels and 3508 / 40 gives 87.
    painter.drawRect(image.rect().adjusted(size.width() / 40, size.width() / 40, -size.width() / 40,
                                           -size.width() / 40));
    QFont font(QStringLiteral("Serif"));
    // QFont needs a pixel size above zero. A height of 248 gives 24 and 2481 gives 248, while the
    // floor of 8 covers pictures less than 80 pixels high.
    font.setPixelSize(qMax(8, size.height() / 10));
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("CONSTANCIA"));
    // Painting has to end before the image is encoded, because the painter still holds the image
    // as its device until then.
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a memory buffer has no file suffix from which the writer could
    // work it out.
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(quality);
    writer.write(image);
    // A failed encode is not reported here: the caller simply gets whatever reached the buffer,
    // possibly nothing. initTestCase() checks the start of the full-size picture for that reason.
    return buffer.data();
}

// Random pixels do not compress: a small image that still makes a large file.
QByteArray noiseJpeg(quint32 seed)
{
    QImage image(400, 300, QImage::Format_RGB32);
    // The generator is seeded, so one seed gives the same picture in each run, and the tests that
    // use seeds 1, 2 and 3 get three different files.
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        // A 32-bit format has no padding between pixels, so a scan line can be written as a plain
        // array of QRgb values.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The OR sets the top byte to 0xff, the value Format_RGB32 expects there; the random bits
        // end up in red, green and blue.
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A high quality keeps the noise instead of smoothing it away. The disk-full rows depend on
    // it: three of these pictures together must outgrow a 64 KiB file limit.
    image.save(&buffer, "JPG", 95);
    return buffer.data();
}

// Every entry of a folder, hidden and temporary files included.
QStringList everythingIn(const QString &folder)
{
    // QDir::Name sorts by character code, as QStringList::sort() does, so tests can compare this
    // list with a sorted list of names. A folder that does not exist gives an empty list, just as
    // an empty one does.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds one tool's result. The standard output is kept twice: raw for binary data, such as an
// entry printed by unzip -p, and decoded as UTF-8 for reports that are read as text.
struct ToolRun
{
    // Stays at -1 when the tool did not start, crashed or ran out of time, so a comparison with 0
    // fails in those cases too.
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
    // LC_ALL outranks the other locale variables, so the settings of the machine that runs the
    // tests cannot change how the tools print accented names.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    // waitForFinished() also returns false when the program could not be started. The run is then
    // returned untouched, with exit code -1 and no output; a tool still busy after 60 seconds is
    // killed when the QProcess is destroyed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Standard error is a separate channel and is not read, so messages printed there do not mix
    // with the bytes that are compared.
    run.bytes = process.readAllStandardOutput();
    run.output = QString::fromUtf8(run.bytes);
    return run;
}

// The value of "Key:" in pdfinfo's output.
QString infoField(const QString &info, const QString &key)
{
    // The multiline option lets ^ and $ match at each line, not just at the ends of the whole
    // text. With the key "Pages", the line "Pages:           3" gives "3"; a key that is not there
    // gives an empty string. Escaping the key makes its characters match literally.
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
    // Runs parallel to files: bytes.at(i) is the content written to files.at(i). Tests still have
    // it after the file on disk has been removed.
    QList<QByteArray> bytes;
    // Maps the full path of a certificate to its recipient's name, which is the title expected in
    // that certificate's own PDF.
    QHash<QString, QString> recipients;
    CertificateSet set;
};

// Writes three certificates into an existing folder and describes them as a finished batch would.
// If a write fails the result is empty, so a caller that checks for three files stops there and
// not at some later comparison.
Certificates makeCertificates(const QString &folder, bool large = false)
{
    // The people are not in name order: sorting would give Ana, Jose, Zoe. A page or archive order
    // taken from sorted file names would therefore fail the tests that compare order.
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
        // The usual pictures are a tenth of the full size, which keeps the tests quick. The large
        // variant takes seeds 1 to 3 and is meant for the test that has to run into a file size
        // limit.
        const QByteArray bytes =
            large ? noiseJpeg(quint32(i + 1)) : certificateJpeg({351, 248}, colours.at(i));
        if (!writeFile(file, bytes))
            return {};
        made.files.append(file);
        made.bytes.append(bytes);
        // Size and time are read back after the write, so the set describes the file exactly as it
        // lies on disk. Filling them in before the write would describe some other state.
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

// The result of one export, as runExport() returns it. If finished is false, the report and the
// extras still have their default values and say nothing about the export.
struct ExportRun
{
    bool finished = false;
    CertificateReport report;
    CertificateExporter::Extras extras;
};

// Runs one export to its end, or cancels it right after the start. The finished handler fills the
// result while this function waits, and the extras are copied out before the job goes out of
// scope, so the caller needs no job object.
ExportRun runExport(const CertificateExporter::Options &options, bool cancelAtOnce = false)
{
    const auto exporter = CertificateExporter::job(options);
    ExportRun run;
    QObject::connect(exporter.get(), &CertificateJob::finished,
                     [&run](const CertificateReport &done) {
                         // The report is copied before the flag is set, because the wait below
                         // ends as soon as it sees the flag.
                         run.report = done;
                         run.finished = true;
                     });
    // The handler is connected before the start, so a job that ended very quickly would still be
    // heard. With cancelAtOnce the cancel comes before this function enters the event loop.
    exporter->start();
    if (cancelAtOnce)
        exporter->cancel();
    // qWaitFor() keeps processing events while it waits, which lets signals from the job arrive,
    // and it returns as soon as the flag is set. The cast is unchecked and holds because the job
    // was made by CertificateExporter::job() above.
    if (QTest::qWaitFor([&run] { return run.finished; }, 60000))
        run.extras = static_cast<const CertificateExporter *>(exporter->work())->extras();
    return run;
}

// What an export left under `name`: a file in `folder`, or an entry of its
// archive.
QByteArray exported(const QString &folder, bool zip, const QString &name)
{
    // Both branches give plain bytes, so a test can make the same comparison for loose files and
    // for an archive. An archive that does not open or a missing entry gives an empty array, which
    // does not match a real JPEG.
    if (!zip)
        return readFile(QDir(folder).filePath(name));
    QuaZip archive(QDir(folder).filePath(CertificateExporter::archiveName));
    if (!archive.open(QuaZip::mdUnzip) || !archive.setCurrentFile(name))
        return QByteArray();
    QuaZipFile entry(&archive);
    return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
}

// The names come in the order of the archive's directory and are left unsorted, so tests can check
// the order as well. An archive that does not open gives an empty list.
QStringList archiveEntries(const QString &folder)
{
    QuaZip archive(QDir(folder).filePath(CertificateExporter::archiveName));
    return archive.open(QuaZip::mdUnzip) ? archive.getFileNameList() : QStringList();
}

// What Python's zipfile makes of an archive: one line per entry, "name size
// offset", after it has read and checked every entry's data.
const char pythonZipCheck[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    if bad is not None:
        print("bad entry", bad)
        sys.exit(1)
    for info in archive.infolist():
        print(info.filename, info.file_size, info.header_offset)
)";

// A JPEG of a few hundred bytes, different for each seed.
QByteArray tinyJpeg(int seed)
{
    QImage image(16, 12, QImage::Format_RGB32);
    // The factor 37 shares no divisor with 360, so seeds 0 to 359 give 360 different hues. Seed
    // 10, for example, gives 370 % 360 = 10.
    image.fill(QColor::fromHsv(seed * 37 % 360, 200, 200));
    // The black pixel moves along the rows as the seed grows: seed 3 puts it at (3, 0) and seed 17
    // at (1, 1). The remainders keep it inside the 16 x 12 picture for seeds from zero up.
    image.setPixel(seed % 16, seed / 16 % 12, qRgb(0, 0, 0));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 50);
    return buffer.data();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the test of the same name, and init() runs before each row. A new test has to be a
// private slot here, or it is not run.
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
    void zip64ArchivesOpenEverywhere_data();
    void zip64ArchivesOpenEverywhere();
    void zipEntryPastFourGiB();
    void streamedPdfCarriesTheJpegsUnchanged_data();
    void streamedPdfCarriesTheJpegsUnchanged();
    void streamedPdfOfTwentyThousandPages();
    void writersStopWhenCancelled_data();
    void writersStopWhenCancelled();
    void leftoversOfAKilledRunGo();

    void exportMakesTheFormatsAskedFor_data();
    void exportMakesTheFormatsAskedFor();
    void exportReportsWhatItCouldNotWrite_data();
    void exportReportsWhatItCouldNotWrite();
    void cancelledExportLeavesNoArchive();
    void cancelAfterTheLastCertificateStopsTheArchive_data();
    void cancelAfterTheLastCertificateStopsTheArchive();
    void otherQualityIsDrawnAgain_data();
    void otherQualityIsDrawnAgain();
    void pdfPagesCarryTheirTextWherePrinted_data();
    void pdfPagesCarryTheirTextWherePrinted();

private:
    // pdfinfo's Title and the images pdfimages takes out of `pdf`, in order.
    QString pdfTitle(const QByteArray &pdf);
    QList<QByteArray> pdfImages(const QByteArray &pdf);

    // The tool paths are looked up once by initTestCase() and only read after that.
    QString m_pdfinfo;
    QString m_pdfimages;
    QString m_zipinfo;
    QString m_unzip;
    QString m_qpdf;
    QString m_pdftotext;
    QString m_pdffonts;
    QString m_python;
    // Drawn once for the whole run, because encoding 8.7 million pixels again for each row would
    // be slow. Tests must leave it unchanged, since several of them compare output with it.
    QByteArray m_fullSizeJpeg;
    // Owns the current row's folder, and the paths built from it are valid until init() replaces
    // it for the next row.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// findExecutable() gives an empty string for a tool that is not on the path. The checks turn that
// into a message naming the missing packages; when one of them fails, Qt Test runs none of the
// test functions.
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
    m_qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!m_qpdf.isEmpty() && !m_python.isEmpty(),
             "qpdf and python3 are needed: run scripts/setup.sh");
    m_pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    m_pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    QVERIFY2(!m_pdftotext.isEmpty() && !m_pdffonts.isEmpty(),
             "pdftotext and pdffonts (poppler-utils) are needed: run scripts/setup.sh");
    m_fullSizeJpeg = certificateJpeg(certificateSize, QColor(196, 170, 120), JpegQuality::reduced);
    // A JPEG starts with the bytes FF D8. An empty or failed encode is caught here, before it can
    // make later comparisons meaningless.
    QVERIFY(m_fullSizeJpeg.startsWith("\xFF\xD8"));
}

void TestExportFormats::init()
{
    // Assigning the new folder destroys the old QTemporaryDir, which deletes its folder with the
    // contents. Tests may therefore leave files behind and use the same names in each row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestExportFormats::pdfCarriesTheJpegsUnchanged_data()
{
    QTest::addColumn<QList<QSize>>("pageImages");
    QTest::addColumn<QString>("title");

    // At this size the PDF holds a realistic certificate, and the test uses the shared full-size
    // JPEG instead of drawing one.
    QTest::newRow("one full-size certificate") << QList<QSize>{certificateSize} << "José Núñez";
    // The middle picture has twice the width and height of the others. Pages in the wrong order,
    // or one size used for them all, would show up in the image list.
    QTest::newRow("combined, three pages")
        << QList<QSize>{{351, 248}, {702, 496}, {351, 248}} << "Certificados";
    // The title mixes accented Latin letters with Chinese ones, which no single-byte encoding
    // holds together, so it comes back whole only if the writer stores it as Unicode.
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
        // Small pages take their colour by position, i % 3, so the first and third page of the
        // combined row differ in bytes although they have the same size.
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
    // Saving is the last step: the pages are added first, and errorString() then explains
    // whichever call failed.
    QVERIFY2(pdf.save(fileName), qPrintable(pdf.errorString()));

    // A PDF costs its JPEGs and a little for each page.
    const qint64 pdfBytes = QFileInfo(fileName).size();
    QVERIFY2(
        pdfBytes <= jpegBytes + pdfOverheadPerPage * pageImages.size(),
        qPrintable(QStringLiteral("%1 bytes for %2 bytes of JPEG").arg(pdfBytes).arg(jpegBytes)));

    const int pages = int(pageImages.size());
    // The page range makes pdfinfo print a size line for each page from 1 to the last, instead of
    // one size for the document. The encoding option is needed to read the title back as UTF-8.
    const ToolRun info = runTool(
        m_pdfinfo, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                    QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages), fileName});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoField(info.output, QStringLiteral("Pages")), QString::number(pages));
    QCOMPARE(infoField(info.output, QStringLiteral("Title")), title);
    QCOMPARE(infoField(info.output, QStringLiteral("Producer")), QStringLiteral("ORVI BREVANTO"));
    for (int page = 1; page <= pages; ++page) {
        // pdfinfo pads the page number to four places, so the key for page 1 is "Page    1 size",
        // with four spaces before the digit.
        const QString size = infoField(
            info.output, QStringLiteral("Page %1 size").arg(page, 4, 10, QLatin1Char(' ')));
        // Only the start is compared, since pdfinfo may add the name of the paper after the size.
        // Small and full-size pictures alike must give an A4 landscape page.
        QVERIFY2(size.startsWith(QStringLiteral("842 x 595 pts")), qPrintable(size));
    }

    // One image per page, at the certificate's own size, carried as JPEG.
    const ToolRun list = runTool(m_pdfimages, {QStringLiteral("-list"), fileName});
    QCOMPARE(list.exitCode, 0);
    QStringList rows = list.output.split(u'\n', Qt::SkipEmptyParts);
    // mid(2) below drops the two heading lines. Checking for them first tells a tool that printed
    // nothing from a PDF without images.
    QVERIFY(rows.size() >= 2);
    rows = rows.mid(2); // the heading and its rule
    QCOMPARE(rows.size(), pages);
    for (int i = 0; i < pages; ++i) {
        // The columns of pdfimages -list are separated by runs of spaces, which simplified()
        // reduces to one. Column 0 is the page, 2 the type, 3 and 4 the width and height, and 8
        // the encoding.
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
    // With -all, pdfimages writes an embedded JPEG stream out as it is and does not decode it.
    // That is what makes a byte comparison with the source possible.
    QCOMPARE(runTool(m_pdfimages, {QStringLiteral("-all"), fileName,
                                   QDir(extracted).filePath(QStringLiteral("img"))})
                 .exitCode,
             0);
    // pdfimages numbers its files with leading zeros, so sorting by name is also page order and
    // images.at(i) belongs to jpegs.at(i).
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
    // A valid picture in another format: the refusal has to come from the data not being JPEG, not
    // from the data being damaged.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");

    PdfWriter pdf(QStringLiteral("Certificados"));
    QBuffer nothing;
    nothing.open(QIODevice::WriteOnly);
    // A document without pages must be refused before anything is written, so the buffer is
    // checked for stray bytes as well.
    QVERIFY(!pdf.write(&nothing));
    QCOMPARE(pdf.error(), PdfWriter::Error::NoPages);
    QVERIFY(nothing.data().isEmpty());

    // What libharu refuses comes with its codes.
    const QList<std::pair<QByteArray, PdfWriter::Error>> notJpegs{
        {png.data(), PdfWriter::Error::NotAJpeg},
        {QByteArray("no es una imagen"), PdfWriter::Error::NotAJpeg},
        {QByteArray(), PdfWriter::Error::EmptyImage}};
    // The same PdfWriter takes all the refusals in turn, so each error() also has to replace the
    // one before it.
    for (const auto &[data, error] : notJpegs) {
        QVERIFY(!pdf.addPage(data));
        QCOMPARE(pdf.error(), error);
        // One comparison covers both cases: the text must be empty for EmptyImage and must not be
        // empty for NotAJpeg.
        QCOMPARE(pdf.errorString().isEmpty(), error == PdfWriter::Error::EmptyImage);
    }
    // A missing file has its own error, and the message has to name the file so the user can tell
    // which certificate is meant.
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
    // Three lines are the heading, its rule and one image row. More rows would mean that a refused
    // picture had found its way into the document.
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
    // The PDFs are made in memory because addData() takes bytes; addFile() is used for the two
    // JPEGs, so one archive goes through both ways of adding.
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
    // The archive gets a folder of its own, apart from the source files. The listing after the
    // commit can then be compared with the archive's name alone.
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
    // The exact listing shows two things at once: the archive has arrived under its final name,
    // and no working file is left beside it.
    QCOMPARE(everythingIn(output), QStringList{QStringLiteral("Certificados.zip")});

    // What other tools see: every name, and sound data.
    QStringList names;
    for (const auto &entry : expected)
        names.append(entry.first);
    // zipinfo -1 prints one name per line and nothing else, in archive order, so its output can be
    // compared directly with the names in the order they were added.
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
        // Bit 11 of an entry's flags (0x0800) tells readers that the name is UTF-8. Without it, a
        // reader may take the name for an older code page and garble the accents.
        QVERIFY2(info.flags & 0x0800, qPrintable(name));
        // Method 0 means stored without compression, so the compressed size checked next must
        // equal the length of the source.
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
    // The unreadable source comes before the good one, so the test shows that a failed addFile()
    // leaves the archive open for more entries and adds no empty entry of its own.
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
    // unzip -p sends the entry's content to standard output with nothing around it, which is why
    // the raw bytes are compared and not the decoded text.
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
    // QFile::link() makes a symbolic link at the archive's final name that points to a file
    // elsewhere. Opening that name for writing would follow the link and overwrite the other file.
    QVERIFY(QFile::link(outside, zipName));

    ZipWriter zip(zipName);
    QVERIFY2(zip.open(), qPrintable(zip.errorString()));
    QVERIFY2(
        zip.addData(QStringLiteral("Certificado_Ana.jpg"), certificateJpeg({351, 248}, Qt::red)),
        qPrintable(zip.errorString()));
    QVERIFY2(zip.commit(), qPrintable(zip.errorString()));

    // The linked file must keep its text, and the archive's name must now be a regular file: the
    // link itself is replaced and not followed.
    QCOMPARE(readFile(outside), QByteArray("intacto"));
    QVERIFY(!QFileInfo(zipName).isSymLink());
    QCOMPARE(runTool(m_unzip, {QStringLiteral("-tq"), zipName}).exitCode, 0);
}

void TestExportFormats::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("diskFull");

    // The rows pair each format with two failures at different moments. A folder that is really a
    // file stops the output from being created, while a full disk lets the writing begin and then
    // breaks it off.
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
    // The sources are written before the size limit exists, because the limit would apply to them
    // too. Seeds 1 to 3 make them differ.
    for (quint32 i = 0; i < 3; ++i) {
        sources.append(m_dir->filePath(QStringLiteral("ruido%1.jpg").arg(i)));
        QVERIFY(writeFile(sources.last(), noiseJpeg(i + 1)));
    }
    const QString output = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(output));
    QString target = QDir(output).filePath(QStringLiteral("Certificados.") + format);
    if (!diskFull) {
        // The target becomes a path below an ordinary file, as in
        // salida/no_es_carpeta/Certificados.pdf, which no file system call can create.
        const QString notAFolder = QDir(output).filePath(QStringLiteral("no_es_carpeta"));
        QVERIFY(writeFile(notAFolder, "x"));
        target = QDir(notAFolder).filePath(QStringLiteral("Certificados.") + format);
    }
    // The snapshot is taken after the blocking file is made, so that file counts as expected and
    // any other new entry counts as a leftover.
    const QStringList before = everythingIn(output);

    bool written = false;
    QString error;
    // Not made at all, where the folder is a file.
    bool notCreated = false;
    {
#ifdef Q_OS_UNIX
        // The optional lets a row without a full disk make no limit at all. The enclosing block
        // destroys the limit before the checks, so they do not run under it.
        std::optional<FileSizeLimit> limit;
        if (diskFull) {
            // The limit is 65,536 bytes for a file, standing in for a disk that fills up during
            // the write. isActive() is checked so that the row cannot pass without the limit.
            limit.emplace(64 * 1024);
            QVERIFY(limit->isActive());
        }
#else
        if (diskFull)
            QSKIP("A full disk is simulated with a file size limit.");
#endif
        if (format == QLatin1String("pdf")) {
            PdfWriter pdf(QStringLiteral("Certificados"));
            // Adding pages must succeed even under the limit; the failure this test is about has
            // to come from save().
            for (const QString &source : sources)
                QVERIFY2(pdf.addPageFromFile(source), qPrintable(pdf.errorString()));
            written = pdf.save(target);
            error = pdf.errorString();
            notCreated = pdf.error() == PdfWriter::Error::CreateFailed;
        } else {
            ZipWriter zip(target);
            // Each step runs only if the ones before it succeeded. After the first failure nothing
            // more is added or committed, so error() and the text still describe that first
            // failure.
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
    // CreateFailed must be reported exactly when the folder is a file. On a full disk the output
    // could be created, so the error has to be another one.
    QCOMPARE(notCreated, !diskFull);
    QCOMPARE(everythingIn(output), before);
}

void TestExportFormats::zip64ArchivesOpenEverywhere_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("byteLimit");
    QTest::addColumn<qint64>("entryLimit");
    QTest::addColumn<bool>("zip64");

    // A default Limits object holds the writer's real thresholds. The rows change one or both of
    // them to reach the ZIP64 records with four small entries, without the huge files or counts
    // these otherwise need.
    const ZipWriter::Limits classic;
    const auto bytes = qint64(classic.bytes);
    const auto count = qint64(classic.entries);
    QTest::newRow("small, classic records") << 4 << bytes << count << false;
    // With a byte limit of 1, sizes and offsets of ordinary entries already count as too large for
    // the classic fields, while the entry count stays classic.
    QTest::newRow("sizes and offsets as ZIP64") << 4 << qint64(1) << count << true;
    // Here the sizes stay classic and four entries exceed a limit of two, so ZIP64 is needed for
    // the count alone.
    QTest::newRow("the count as ZIP64") << 4 << bytes << qint64(2) << true;
    QTest::newRow("everything as ZIP64") << 4 << qint64(1) << qint64(1) << true;
    // The classic count field's top value marks a ZIP64 count: reaching the
    // limit is ZIP64 already, one under it is not.
    QTest::newRow("count one under the limit") << 2 << bytes << qint64(3) << false;
    QTest::newRow("count at the limit") << 3 << bytes << qint64(3) << true;
    // The same at the real limit (checks at size, ctest -L scale).
    QTest::newRow("65,534 entries") << 65534 << bytes << count << false;
    QTest::newRow("65,535 entries") << 65535 << bytes << count << true;
    QTest::newRow("65,536 entries") << 65536 << bytes << count << true;
    QTest::newRow("more than 65,535 entries") << 70000 << bytes << count << true;
}

void TestExportFormats::zip64ArchivesOpenEverywhere()
{
    QFETCH(int, entries);
    QFETCH(qint64, byteLimit);
    QFETCH(qint64, entryLimit);
    QFETCH(bool, zip64);
    if (entries > 1000)
        BREVANTO_SCALE_ONLY();

    const QString source = m_dir->filePath(QStringLiteral("fuente.jpg"));
    const QByteArray sourceBytes = certificateJpeg({351, 248}, Qt::darkCyan);
    QVERIFY(writeFile(source, sourceBytes));
    const QString zipName = m_dir->filePath(QStringLiteral("Certificados.zip"));
    ZipWriter::Limits limits;
    limits.bytes = quint64(byteLimit);
    limits.entries = quint64(entryLimit);
    ZipWriter zip(zipName, limits);
    QVERIFY2(zip.open(), qPrintable(zip.errorString()));
    QStringList expected;
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("Certificado_Núñez_%1.jpg").arg(i);
        // Files and data both, as the export adds them.
        if (i % 2 == 0) {
            QVERIFY2(zip.addFile(name, source), qPrintable(zip.errorString()));
            // The expected lines have the form "name size", the first two columns of what the
            // Python check prints, and they are collected in the order the entries are added.
            expected << QStringLiteral("%1 %2").arg(name).arg(sourceBytes.size());
        } else {
            // Odd entries hold their own number as text, so entry 3 has one byte and entry 65533
            // has five. The sizes vary and each content belongs to one entry.
            const QByteArray data = QByteArray::number(i);
            QVERIFY2(zip.addData(name, data), qPrintable(zip.errorString()));
            expected << QStringLiteral("%1 %2").arg(name).arg(data.size());
        }
    }
    QVERIFY2(zip.commit(), qPrintable(zip.errorString()));

    QFile archive(zipName);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // The closing records of an archive stand at its very end, and without comments or extra data
    // they take 98 bytes in ZIP64 form (56 + 20 + 22), so the last 200 bytes are enough. qMax()
    // keeps the position from going negative for a shorter archive.
    QVERIFY(archive.seek(qMax<qint64>(0, archive.size() - 200)));
    // PK 06 06 is the signature of the ZIP64 end record. It must be there when a limit is reached
    // and absent otherwise, since a small archive should stay readable for tools that know only
    // the classic format.
    QCOMPARE(archive.readAll().contains("PK\x06\x06"), zip64);

    const ToolRun test = runTool(m_unzip, {QStringLiteral("-tq"), zipName});
    QVERIFY2(test.exitCode == 0, qPrintable(test.output));
    // Python's zipfile is a second reader, independent of unzip. It reads the data of each entry
    // and checks its checksum before it lists the names.
    const ToolRun python =
        runTool(m_python, {QStringLiteral("-c"), QString::fromUtf8(pythonZipCheck), zipName});
    QVERIFY2(python.exitCode == 0, qPrintable(python.output.left(500)));
    QStringList seen;
    // Fields 0 and 1 are the name and the size; the offset is dropped because it depends on the
    // archive's layout. Splitting at spaces works because these names contain none.
    for (const QString &line : python.output.split(u'\n', Qt::SkipEmptyParts))
        seen << line.section(u' ', 0, 1);
    QCOMPARE(seen.size(), expected.size());
    QVERIFY(seen == expected);
    // Entry 0 is one of the even entries, so it came through addFile() and must give back the
    // source JPEG. The extraction is done for the small archives only.
    if (entries < 10) {
        const ToolRun extracted = runTool(
            m_unzip, {QStringLiteral("-p"), zipName, QStringLiteral("Certificado_Núñez_0.jpg")});
        QVERIFY(extracted.bytes == sourceBytes);
    }
}

void TestExportFormats::zipEntryPastFourGiB()
{
    BREVANTO_SCALE_ONLY();
    // The size is 4,294,971,296 bytes, 4096 more than 2^32, so it no longer fits a 32-bit size
    // field.
    const qint64 large = (qint64(1) << 32) + 4096;
    // Entries are stored uncompressed, so the archive alone takes the full length. Asking for
    // three times that, about 12.9 GB, leaves room for a file system that does not keep the source
    // sparse.
    if (QStorageInfo(m_dir->path()).bytesAvailable() < 3 * large)
        QSKIP("Not enough free disk for an archive past 4 GiB.");
    // A sparse source: it costs no disk, only reading.
    const QString source = m_dir->filePath(QStringLiteral("grande.bin"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize() extends the file without writing data, and reading the extended part gives
        // zeros.
        QVERIFY(file.resize(large));
    }
    const QString zipName = m_dir->filePath(QStringLiteral("Certificados.zip"));
    {
        ZipWriter zip(zipName);
        QVERIFY(zip.open());
        // One small entry goes before the large one and one after it. The later entry starts past
        // 4 GiB, so its offset needs the wide field although its own size is tiny.
        QVERIFY2(zip.addData(QStringLiteral("antes.txt"), "antes"), qPrintable(zip.errorString()));
        QVERIFY2(zip.addFile(QStringLiteral("grande.bin"), source), qPrintable(zip.errorString()));
        QVERIFY2(zip.addData(QStringLiteral("después.txt"), "después"),
                 qPrintable(zip.errorString()));
        QVERIFY2(zip.commit(), qPrintable(zip.errorString()));
    }
    // The source can go once the archive is committed. The checks that follow then read the
    // archive alone, with less disk in use.
    QVERIFY(QFile::remove(source));

    const ToolRun test = runTool(m_unzip, {QStringLiteral("-tq"), zipName});
    QVERIFY2(test.exitCode == 0, qPrintable(test.output));
    const ToolRun python =
        runTool(m_python, {QStringLiteral("-c"), QString::fromUtf8(pythonZipCheck), zipName});
    QVERIFY2(python.exitCode == 0, qPrintable(python.output));
    const QStringList lines = python.output.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Field 1 is the size of the large entry. Field 2 of the next line is the header offset of the
    // last entry, which must lie beyond the large entry's data.
    QCOMPARE(lines.at(1).section(u' ', 1, 1).toLongLong(), large);
    QCOMPARE(lines.at(2).section(u' ', 0, 0), QStringLiteral("después.txt"));
    QVERIFY(lines.at(2).section(u' ', 2, 2).toLongLong() > large);
    // The entry is extracted through its wide offset, which shows that a reader can reach it and
    // not merely list it.
    const ToolRun after =
        runTool(m_unzip, {QStringLiteral("-p"), zipName, QStringLiteral("después.txt")});
    QCOMPARE(after.output, QStringLiteral("después"));
    // Removed at once instead of waiting for the temporary folder to go, because it holds more
    // than 4 GiB.
    QVERIFY(QFile::remove(zipName));
}

void TestExportFormats::streamedPdfCarriesTheJpegsUnchanged_data()
{
    QTest::addColumn<QSizeF>("documentSize");
    QTest::addColumn<QList<QSizeF>>("pageSizes");
    QTest::addColumn<bool>("crossReferenceStream");

    const QSizeF a4(842, 595);
    const QSizeF letter(612, 792);
    // An empty size means that none was chosen: for the document it leaves the writer's default in
    // place, and for a page it falls back to the document's size.
    QTest::newRow("A4 landscape") << QSizeF() << QList<QSizeF>{{}, {}, {}} << false;
    QTest::newRow("letter for the document") << letter << QList<QSizeF>{{}, {}} << false;
    // The last size has fractions of a point, so a writer that rounded to whole points would be
    // noticed. The three pages differ, so a size carried over from the page before would be too.
    QTest::newRow("a size per page")
        << QSizeF() << QList<QSizeF>{letter, a4, QSizeF(1190.55, 841.89)} << false;
    QTest::newRow("cross-reference stream") << QSizeF() << QList<QSizeF>{{}, {}, {}} << true;
}

void TestExportFormats::streamedPdfCarriesTheJpegsUnchanged()
{
    QFETCH(QSizeF, documentSize);
    QFETCH(QList<QSizeF>, pageSizes);
    QFETCH(bool, crossReferenceStream);

    PdfStreamWriter::Options options;
    if (!documentSize.isEmpty())
        options.pageSize = documentSize;
    // A threshold of 0 makes even a three-page document use a cross-reference stream, which would
    // otherwise take a much larger one.
    if (crossReferenceStream)
        options.crossReferenceStreamFrom = 0;
    const QString title = QStringLiteral("Certificados Zoë 李华");
    PdfStreamWriter pdf(title, options);
    const QString fileName = m_dir->filePath(QStringLiteral("Certificados.pdf"));
    // The PDF goes through a SaveFile, and the order matters: open the file, start the PDF, add
    // the pages, finish the PDF, then commit the file. The final name must not exist until that
    // commit.
    SaveFile file(fileName);
    QVERIFY(file.open());
    QVERIFY2(pdf.start(file.device()), qPrintable(pdf.errorString()));
    // The refusals leave the document fit for real pages.
    QVERIFY(!pdf.addPage(QByteArray("no es una imagen")));
    QCOMPARE(pdf.error(), PdfWriter::Error::NotAJpeg);
    QVERIFY(!pdf.addPage(QByteArray()));
    QCOMPARE(pdf.error(), PdfWriter::Error::EmptyImage);
    QVERIFY(!pdf.addPageFromFile(m_dir->filePath(QStringLiteral("falta.jpg"))));
    QCOMPARE(pdf.error(), PdfWriter::Error::SourceUnreadable);

    QList<QByteArray> jpegs;
    for (qsizetype i = 0; i < pageSizes.size(); ++i) {
        // The second page is the shared full-size JPEG; the others are 351 and 353 pixels wide. No
        // two pages of a row have the same picture, so the image comparison at the end also checks
        // the order.
        jpegs << (i == 1 ? m_fullSizeJpeg : certificateJpeg({351 + int(i), 248}, Qt::darkRed));
        const QString source = m_dir->filePath(QStringLiteral("page%1.jpg").arg(i));
        QVERIFY(writeFile(source, jpegs.last()));
        QVERIFY2(pdf.addPageFromFile(source, pageSizes.at(i)), qPrintable(pdf.errorString()));
    }
    QVERIFY2(pdf.finish(), qPrintable(pdf.errorString()));
    QVERIFY(!QFile::exists(fileName));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    const QByteArray written = readFile(fileName);
    // A cross-reference stream is marked by /Type /XRef and a classic table by a line reading
    // xref. Checking for one and against the other shows that exactly the requested form was
    // written.
    QCOMPARE(written.contains("/Type /XRef"), crossReferenceStream);
    QCOMPARE(written.contains("\nxref\n"), !crossReferenceStream);
    // qpdf --check reads the whole structure and gives a nonzero exit code for errors and
    // warnings, so it is stricter than a viewer that quietly repairs a file.
    const ToolRun check = runTool(m_qpdf, {QStringLiteral("--check"), fileName});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));

    const int pages = int(pageSizes.size());
    const ToolRun info = runTool(
        m_pdfinfo, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                    QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages), fileName});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoField(info.output, QStringLiteral("Pages")), QString::number(pages));
    QCOMPARE(infoField(info.output, QStringLiteral("Title")), title);
    QCOMPARE(infoField(info.output, QStringLiteral("Producer")), QStringLiteral("ORVI BREVANTO"));
    for (int page = 1; page <= pages; ++page) {
        // The expected size follows the same order of choice the writer must use: the page's own
        // size, then the document's, then A4 landscape.
        QSizeF expected = pageSizes.at(page - 1);
        if (expected.isEmpty())
            expected = documentSize.isEmpty() ? QSizeF(842, 595) : documentSize;
        const QString size = infoField(
            info.output, QStringLiteral("Page %1 size").arg(page, 4, 10, QLatin1Char(' ')));
        // Six significant digits match the way pdfinfo prints sizes: 842 stays "842", and 1190.55
        // stays "1190.55".
        QVERIFY2(size.startsWith(QStringLiteral("%1 x %2 pts")
                                     .arg(expected.width(), 0, 'g', 6)
                                     .arg(expected.height(), 0, 'g', 6)),
                 qPrintable(size));
    }
    QVERIFY(pdfImages(written) == jpegs);
}

void TestExportFormats::streamedPdfOfTwentyThousandPages()
{
    BREVANTO_SCALE_ONLY();
    const int pages = 20000;
    // Twenty-five different pictures are reused in turn, page i taking picture i % 25. The file
    // stays small while neighbouring pages still differ.
    QList<QByteArray> jpegs;
    for (int i = 0; i < 25; ++i)
        jpegs << tinyJpeg(i);
    const QString fileName = m_dir->filePath(QStringLiteral("Certificados.pdf"));
    SaveFile file(fileName);
    QVERIFY(file.open());
    PdfStreamWriter pdf(CertificateExporter::combinedPdfTitle);
    QVERIFY(pdf.start(file.device()));
    for (int i = 0; i < pages; ++i)
        QVERIFY2(pdf.addPage(jpegs.at(i % jpegs.size())), qPrintable(pdf.errorString()));
    QVERIFY2(pdf.finish(), qPrintable(pdf.errorString()));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    const ToolRun check = runTool(m_qpdf, {QStringLiteral("--check"), fileName});
    // The end of the output is shown on failure, since the report on so many pages can be long.
    QVERIFY2(check.exitCode == 0, qPrintable(check.output.right(500)));
    const ToolRun info = runTool(m_pdfinfo, {fileName});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoField(info.output, QStringLiteral("Pages")), QString::number(pages));
    // The last page shows its own image.
    const QString folder = m_dir->filePath(QStringLiteral("last"));
    QVERIFY(QDir().mkpath(folder));
    // With -f and no -l, pdfimages starts at page 20,000 and goes to the end, so exactly one image
    // must come out.
    QCOMPARE(
        runTool(m_pdfimages, {QStringLiteral("-all"), QStringLiteral("-f"), QString::number(pages),
                              fileName, QDir(folder).filePath(QStringLiteral("img"))})
            .exitCode,
        0);
    const QStringList images = everythingIn(folder);
    QCOMPARE(images.size(), 1);
    // The last page has index 19,999, and 19,999 % 25 = 24, so it must show the last of the 25
    // pictures.
    QVERIFY(readFile(QDir(folder).filePath(images.first())) ==
            jpegs.at((pages - 1) % jpegs.size()));
}

void TestExportFormats::writersStopWhenCancelled_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("checksBeforeCancel");

    // The number is how many times the cancel check says no before it says yes. 0 stops at the
    // first question; 2 lets two go by, so the stop comes while an entry or page is being copied.
    QTest::newRow("ZIP, first block") << "zip" << 0;
    QTest::newRow("ZIP, in the middle of an entry") << "zip" << 2;
    QTest::newRow("PDF, first block") << "pdf" << 0;
    QTest::newRow("PDF, in the middle of a page") << "pdf" << 2;
}

void TestExportFormats::writersStopWhenCancelled()
{
    QFETCH(QString, format);
    QFETCH(int, checksBeforeCancel);

    // Comments of 4 MB in front of the picture: a JPEG copied in several
    // blocks.
    const QByteArray picture = noiseJpeg(7);
    // The first two bytes are the JPEG's start marker. They must stay in front, so the comments
    // are inserted between them and the rest of the picture.
    QByteArray jpeg = picture.left(2);
    // Each turn adds one comment segment: the marker FF FE, the length FF F0 and the filler. The
    // length, 65,520, counts its own two bytes, so 65,518 bytes of filler follow. Seventy segments
    // of 65,522 bytes make 4,586,540 bytes.
    for (int i = 0; i < 70; ++i)
        jpeg += QByteArray("\xFF\xFE\xFF\xF0", 4) + QByteArray(0xFFF0 - 2, 'x');
    jpeg += picture.mid(2);
    const QString source = m_dir->filePath(QStringLiteral("fuente.jpg"));
    QVERIFY(writeFile(source, jpeg));
    const QString output = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(output));
    int checks = 0;
    // The counter goes up with each question, whatever the answer. With checksBeforeCancel at 2
    // the answers are no, no, yes.
    const auto cancelled = [&checks, checksBeforeCancel] { return checks++ >= checksBeforeCancel; };
    if (format == QLatin1String("zip")) {
        ZipWriter zip(QDir(output).filePath(CertificateExporter::archiveName));
        zip.setCancelCheck(cancelled);
        QVERIFY(zip.open());
        QVERIFY(!zip.addFile(QStringLiteral("Certificado_Ana.jpg"), source));
        QCOMPARE(zip.error(), ZipWriter::Error::Cancelled);
        // A cancelled archive must also refuse to be committed; otherwise an incomplete file could
        // end up under the final name.
        QVERIFY(!zip.commit());
    } else {
        SaveFile file(QDir(output).filePath(CertificateExporter::combinedPdfName));
        QVERIFY(file.open());
        PdfStreamWriter pdf(CertificateExporter::combinedPdfTitle);
        pdf.setCancelCheck(cancelled);
        QVERIFY(pdf.start(file.device()));
        QVERIFY(!pdf.addPageFromFile(source));
        QCOMPARE(pdf.error(), PdfWriter::Error::Cancelled);
        // The same rule for the PDF: after a cancel, finish() must fail, so the caller has no
        // reason to commit the file.
        QVERIFY(!pdf.finish());
    }
    // The writer must stop at the first yes, so with 2 it has asked exactly three times. A higher
    // count would mean that it kept asking, and perhaps copying, after the cancel.
    QCOMPARE(checks, checksBeforeCancel + 1);
    // By now the writer and the save file have gone out of scope, so their working files must have
    // gone with them.
    QCOMPARE(everythingIn(output), QStringList());
}

void TestExportFormats::leftoversOfAKilledRunGo()
{
    const QString work = m_dir->filePath(QStringLiteral("trabajo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(out));
    const Certificates certificates = makeCertificates(work);

    // A process that has ended, to own a leftover.
    QProcess ended;
    // The child prints its own process number and ends. That gives a number that belonged to a
    // real process which is no longer running.
    ended.start(m_python, {QStringLiteral("-c"), QStringLiteral("import os; print(os.getpid())")});
    QVERIFY(ended.waitForFinished(30000));
    const QString deadPid = QString::fromLatin1(ended.readAllStandardOutput()).trimmed();
    QVERIFY(!deadPid.isEmpty());

    // The template is the name SafeSave would use in this folder from this process. The test
    // derives its leftovers from it, so they keep the real pattern if that pattern changes
    // elsewhere.
    const QString ours = QFileInfo(SafeSave::temporaryTemplate(out)).fileName();
    QVERIFY(ours.startsWith(SafeSave::temporaryPrefix()));
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    // Swapping the process number between the dashes turns the name into one left by the ended
    // process. The six X characters are replaced the way a temporary file's would be.
    const QString killed = QString(ours)
                               .replace(u'-' + ownPid + u'-', u'-' + deadPid + u'-')
                               .replace(QStringLiteral("XXXXXX"), QStringLiteral("a1b2c3"));
    // The same name with this process's own number. Its owner is alive, so the export must leave
    // it alone.
    const QString running =
        QString(ours).replace(QStringLiteral("XXXXXX"), QStringLiteral("d4e5f6"));
    // These two carry zzzz in the middle where the template has something else, so their process
    // numbers cannot be judged here. They differ in age: one stays new and the other is dated back
    // below.
    const QString elsewhereNew = SafeSave::temporaryPrefix() + QStringLiteral("zzzz-12-g7h8i9");
    const QString elsewhereOld = SafeSave::temporaryPrefix() + QStringLiteral("zzzz-13-j1k2l3");
    const QString unrelated = QStringLiteral("notas.txt");
    for (const QString &name : {killed, running, elsewhereNew, elsewhereOld, unrelated})
        QVERIFY(writeFile(QDir(out).filePath(name), "resto"));
    // The folders an archive was being built in, with what was in them.
    const QString killedFolder =
        QString(killed).replace(QStringLiteral("a1b2c3"), QStringLiteral("m4n5o6"));
    const QString runningFolder =
        QString(running).replace(QStringLiteral("d4e5f6"), QStringLiteral("p7q8r9"));
    // The folders contain a subfolder with a file in it, so removing the ended process's folder
    // works only if the removal goes all the way down.
    for (const QString &name : {killedFolder, runningFolder}) {
        QVERIFY(QDir(out).mkpath(name + QStringLiteral("/dentro")));
        QVERIFY(writeFile(QDir(out).filePath(name + QStringLiteral("/dentro/a.jpg")), "resto"));
    }
    {
        // setFileTime() needs an open file, and ReadWrite opens it without cutting off its
        // content. Two days back makes this leftover old, while its twin keeps the present time.
        QFile old(QDir(out).filePath(elsewhereOld));
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
    }

    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = certificates.set;
    options.zip = true;
    const ExportRun run = runExport(options);
    QVERIFY(run.finished);
    QVERIFY(run.extras.archiveWritten);
    // What must remain: the archive, the file and folder of the running process, the recent
    // leftover from elsewhere and the unrelated file. The ended process's file and folder and the
    // two-day-old leftover must be gone.
    QStringList expected{QStringLiteral("Certificados.zip"), running, runningFolder, elsewhereNew,
                         unrelated};
    QCOMPARE(everythingIn(out), sorted(expected));
}

// Writes the bytes to a probe file because pdfinfo reads from disk. A failure gives an empty
// title, which does not match the names the tests expect.
QString TestExportFormats::pdfTitle(const QByteArray &pdf)
{
    const QString file = m_dir->filePath(QStringLiteral("probe.pdf"));
    if (!writeFile(file, pdf))
        return QString();
    const ToolRun info =
        runTool(m_pdfinfo, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file});
    return info.exitCode == 0 ? infoField(info.output, QStringLiteral("Title")) : QString();
}

// Returns the images of a PDF in page order, or an empty list if any step fails. It uses the same
// probe file and folder each time, so an earlier call's files are gone once the next call has run;
// the returned bytes are copies.
QList<QByteArray> TestExportFormats::pdfImages(const QByteArray &pdf)
{
    const QString file = m_dir->filePath(QStringLiteral("probe.pdf"));
    const QString folder = m_dir->filePath(QStringLiteral("probe-images"));
    // Cleared first because pdfimages overwrites only the files it needs: after a PDF with three
    // images, one with a single image would otherwise seem to have three.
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

    // With both switches off the export still copies the JPEGs; the other rows cover each format
    // alone and the two together, where the PDFs have to go into the archive.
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
    // The flags must match the request in both directions: a format that was not asked for must
    // not be reported as written.
    QCOMPARE(run.extras.combinedPdfWritten, pdf);
    QCOMPARE(run.extras.archiveWritten, zip);
    QCOMPARE(run.extras.combinedPdfReason, CertificateResult::Reason::None);
    QCOMPARE(run.extras.archiveReason, CertificateResult::Reason::None);
    QVERIFY(run.extras.combinedPdfDetail.isEmpty());
    QVERIFY(run.extras.archiveDetail.isEmpty());

    // Each certificate, then its PDF; Certificados.pdf last.
    QStringList names;
    // The names are built in the order of the batch. For two of the rows that gives Zoe's JPEG and
    // PDF, then Ana's, then José's, and the combined PDF at the end.
    for (const QString &file : certificates.files) {
        names << CertificateExporter::exportFileName(file);
        if (pdf)
            names << CertificateExporter::pdfFileName(file);
    }
    if (pdf)
        names << QStringLiteral("Certificados.pdf");
    if (zip) {
        // With an archive, the folder must hold nothing else: the JPEGs and PDFs are inside it and
        // not beside it.
        QCOMPARE(everythingIn(out), QStringList{QStringLiteral("Certificados.zip")});
        QCOMPARE(run.extras.archiveSize,
                 QFileInfo(QDir(out).filePath(QStringLiteral("Certificados.zip"))).size());
        QCOMPARE(archiveEntries(out), names);
    } else {
        // A folder has no order of its own, so loose files are compared as sorted names. For the
        // archive above, the order itself is part of the check.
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
        // A certificate's own PDF has the recipient's name as title, accents included, and one
        // page with exactly that certificate's JPEG.
        const QByteArray single = exported(out, zip, CertificateExporter::pdfFileName(file));
        QCOMPARE(pdfTitle(single), certificates.recipients.value(file));
        QVERIFY(pdfImages(single) == QList<QByteArray>{certificates.bytes.at(i)});
    }
    if (pdf) {
        const QByteArray combined = exported(out, zip, QStringLiteral("Certificados.pdf"));
        QCOMPARE(pdfTitle(combined), QStringLiteral("Certificados"));
        // Comparing the whole lists checks the number of pages, their order and their bytes
        // together.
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
    // The disk-full row needs pictures that do not compress, or the archive might stay under the
    // limit and the export would succeed.
    const Certificates certificates = makeCertificates(work, fault == QLatin1String("disk full"));
    QCOMPARE(certificates.files.size(), 3);
    // A folder under the output's name blocks it, since a file cannot take the place of a folder.
    // The same trick serves for the combined PDF below.
    if (fault == QLatin1String("archive blocked"))
        QVERIFY(QDir(out).mkdir(QStringLiteral("Certificados.zip")));
    if (fault == QLatin1String("combined blocked"))
        QVERIFY(QDir(out).mkdir(QStringLiteral("Certificados.pdf")));
    // The middle certificate is removed after the set was made, so the set still lists a file that
    // is gone. Its bytes stay in memory, and the ones on either side show that order is kept.
    if (fault == QLatin1String("certificate gone"))
        QVERIFY(QFile::remove(certificates.files.at(1)));
    // The snapshot includes a blocking folder if there is one, so the last check can ask for an
    // unchanged listing in both archive rows.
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
        // The export runs inside the block and the limit ends with it, so the tools and probe
        // files used by the checks are not affected.
        run = runExport(options);
    }
    QVERIFY(run.finished);
    // A fault while writing does not turn the outcome into something else: the job still ends as
    // Done, and the report and the extras say what is missing.
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);

    if (fault == QLatin1String("certificate gone")) {
        QCOMPARE(run.report.written, 2);
        // The failure is counted once under its reason, even though the missing certificate is
        // wanted for its copy, its own PDF and the combined one. The extra parentheses keep the
        // commas in the braces from splitting the macro's arguments.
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
        // Pages 1 and 2 must be the first and third certificate: the gap closes and no blank page
        // stands in for the missing one.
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
        // Seven entries are three JPEGs, three single PDFs and the folder that blocks the combined
        // one.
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
    // The second argument cancels right after the start. The job must still send finished, or the
    // wait would run into its time limit.
    const ExportRun run = runExport(options, true);
    QVERIFY(run.finished);
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Cancelled);
    QVERIFY(!run.extras.archiveWritten);
    QCOMPARE(everythingIn(out), QStringList());
}

void TestExportFormats::cancelAfterTheLastCertificateStopsTheArchive_data()
{
    QTest::addColumn<bool>("zip");

    QTest::newRow("loose files and Certificados.pdf") << false;
    QTest::newRow("Certificados.zip") << true;
}

void TestExportFormats::cancelAfterTheLastCertificateStopsTheArchive()
{
    QFETCH(bool, zip);

    const QString work = m_dir->filePath(QStringLiteral("trabajo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(out));
    const Certificates certificates = makeCertificates(work);
    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = certificates.set;
    options.pdf = true;
    options.zip = zip;
    // These live outside the block because the handler writes to them and they are read after the
    // job has been destroyed.
    bool finished = false;
    CertificateReport report;
    {
        const auto exporter = CertificateExporter::job(options);
        // The cancel comes when every certificate is in and only the files
        // made once at the end are left.
        QObject::connect(exporter.get(), &CertificateJob::progress,
                         [&exporter](int done, int total) {
                             // done equals total when the last certificate has been dealt with.
                             // The cancel comes from inside the progress signal, so the handler
                             // holds the job by reference, which is valid while the block lasts.
                             if (done == total)
                                 exporter->cancel();
                         });
        QObject::connect(exporter.get(), &CertificateJob::finished,
                         [&](const CertificateReport &done) {
                             report = done;
                             finished = true;
                         });
        exporter->start();
        QVERIFY(QTest::qWaitFor([&finished] { return finished; }, 60000));
    }
    QCOMPARE(report.outcome, CertificateReport::Outcome::Cancelled);
    const QStringList left = everythingIn(out);
    // By this point the job is gone, so its clean-up has run. Neither the archive nor the combined
    // PDF may be there, whichever of them was being made.
    QVERIFY2(!left.contains(CertificateExporter::archiveName), qPrintable(left.join(u' ')));
    QVERIFY2(!left.contains(CertificateExporter::combinedPdfName), qPrintable(left.join(u' ')));
    for (const QString &name : left)
        QVERIFY2(!name.startsWith(SafeSave::temporaryPrefix()), qPrintable(name));
    // Loose files written before the cancel stay: three JPEGs and three PDFs make six. In the
    // archive row they were only meant for the archive, so nothing is left.
    QCOMPARE(left.size(), zip ? 0 : 6);
}

void TestExportFormats::otherQualityIsDrawnAgain_data()
{
    QTest::addColumn<int>("batchQuality");
    QTest::addColumn<int>("exportQuality");

    // Both directions are tested, so an export cannot pass by always drawing at one fixed quality.
    QTest::newRow("reduced to high") << int(JpegQuality::reduced) << int(JpegQuality::high);
    QTest::newRow("high to reduced") << int(JpegQuality::high) << int(JpegQuality::reduced);
}

void TestExportFormats::otherQualityIsDrawnAgain()
{
    QFETCH(int, batchQuality);
    QFETCH(int, exportQuality);

    QImage templateImage(certificateSize, QImage::Format_RGB32);
    templateImage.fill(QColor(240, 232, 214));
    {
        QPainter painter(&templateImage);
        painter.fillRect(QRect(200, 200, 3108, 300), QColor(120, 40, 40));
    }
    CertificateBatch::Options recipe;
    recipe.templateImage = templateImage;
    // The table is shared and constant, so the batches and the export read the same list without
    // copying or changing it. Both rows of the list leave the last four columns empty.
    recipe.list = std::make_shared<const RecipientList::Table>(
        RecipientList::parse(QStringLiteral("a,b,c,d,e,f\nAna,Ruiz,,,,\nJosé,Núñez,,,,\n")));
    // Each call copies the recipe and sets only the folder and the quality, so two batches can
    // differ in nothing but the quality they were given.
    auto runBatch = [&recipe](const QString &folder, int quality) {
        CertificateBatch::Options options = recipe;
        options.folder = folder;
        options.jpegQuality = quality;
        const auto batch = CertificateBatch::job(options);
        CertificateReport report;
        bool finished = false;
        QObject::connect(batch.get(), &CertificateJob::finished,
                         [&](const CertificateReport &done) {
                             report = done;
                             finished = true;
                         });
        batch->start();
        // A batch that does not end in time is marked with -1, a count no real batch has, so the
        // caller's comparison with 2 fails.
        if (!QTest::qWaitFor([&finished] { return finished; }, 60000))
            report.written = -1;
        return report;
    };
    const QString made = m_dir->filePath(QStringLiteral("lote"));
    const QString direct = m_dir->filePath(QStringLiteral("directo"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(made) && QDir().mkpath(direct) && QDir().mkpath(out));
    // The first batch is the one exported. The second is written straight at the export's quality
    // and serves as the expected result.
    const CertificateReport batch = runBatch(made, batchQuality);
    QCOMPARE(batch.written, 2);
    // What a batch at the export's quality writes: the copies must be it.
    QCOMPARE(runBatch(direct, exportQuality).written, 2);

    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = batch.set;
    options.jpegQuality = exportQuality;
    // The recipe is what the certificates can be drawn from again. Encoding the existing JPEG a
    // second time would add its losses and could not match the direct batch.
    options.recipe = recipe;
    const ExportRun run = runExport(options);
    QVERIFY(run.finished);
    QCOMPARE(run.report.written, 2);
    for (const QString &file : {QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                QStringLiteral("Certificado_Jose_Nunez.jpg")}) {
        const QByteArray copy = readFile(QDir(out).filePath(file));
        // Equal bytes with the direct batch show that the copy was drawn afresh from the recipe
        // and encoded once.
        QVERIFY2(copy == readFile(QDir(direct).filePath(file)), qPrintable(file));
        // The quantisation tables hold the quality a JPEG was saved at. They must differ from the
        // batch's own file, or both batches might have used the same quality and the comparison
        // above would prove nothing.
        QVERIFY(JpegProbe::quantisationTables(copy) !=
                JpegProbe::quantisationTablesOfFile(QDir(made).filePath(file)));
    }
}

void TestExportFormats::pdfPagesCarryTheirTextWherePrinted_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("designJson");
    // What each certificate's page must give back, in list order.
    QTest::addColumn<QStringList>("texts");

    // This row has no design, so the default placement applies. Its letters come from several
    // Latin alphabets, and each must be found as text and not only seen in the picture.
    QTest::newRow("name alone, accented")
        << QStringLiteral("a,b,c,d,e,f\nBegoña,Núñez,,,,\nŁukasz,Żółć,,,,\nZoë,Ørsted,,,,\n")
        << QString()
        << QStringList{QStringLiteral("Begoña Núñez"), QStringLiteral("Łukasz Żółć"),
                       QStringLiteral("Zoë Ørsted")};
    // A name on two lines, a column and a name in another script's font.
    QTest::newRow("design of several fields")
        << QStringLiteral("Nombre,Curso\nMaría de los Ángeles Fernández Quiñones,Química\n"
                          "王小明,Física\n")
        << QStringLiteral(R"({"version": 1, "fields": [
               {"source": "name", "box": [0.3, 0.35, 0.4, 0.2], "pointSize": 60, "lines": 2},
               {"source": {"column": "Curso"}, "box": [0.3, 0.65, 0.4, 0.08],
                "pointSize": 30, "bold": false}]})")
        << QStringList{QStringLiteral("María de los Ángeles Fernández Quiñones Química"),
                       QStringLiteral("王小明 Física")};
}

void TestExportFormats::pdfPagesCarryTheirTextWherePrinted()
{
    QFETCH(QString, list);
    QFETCH(QString, designJson);
    QFETCH(QStringList, texts);

    // A4 landscape at 150 dpi, with a rule line for the name.
    QImage templateImage(QSize(1754, 1240), QImage::Format_RGB32);
    // The resolution is given in dots per metre: 5906 x 0.0254 is 150 dots per inch. At that
    // resolution, 1754 x 1240 pixels are 11.69 x 8.27 inches.
    templateImage.setDotsPerMeterX(5906);
    templateImage.setDotsPerMeterY(5906);
    templateImage.fill(QColor(250, 246, 236));
    {
        QPainter painter(&templateImage);
        painter.fillRect(QRect(100, 100, 1554, 150), QColor(30, 60, 120));
        // The black line is centred: (1754 - 1000) / 2 = 377 pixels remain on either side. It
        // gives the default placement something to find on the template.
        painter.fillRect(QRect(377, 700, 1000, 4), Qt::black);
    }
    CertificateBatch::Options recipe;
    recipe.templateImage = templateImage;
    recipe.list = std::make_shared<const RecipientList::Table>(RecipientList::parse(list));
    // An empty text leaves the design empty, which also selects the default placement further
    // down. With a design, the first line of the list is declared to be the header, since a field
    // refers to the column Curso by name.
    if (!designJson.isEmpty()) {
        CertificateDesign::ReadError error;
        recipe.design = CertificateDesign::fromJson(designJson.toUtf8(), &error);
        QVERIFY2(!error.isError(), qPrintable(error.key));
        recipe.choices.header = RecipientList::Choices::Header::Line;
    }
    const QString made = m_dir->filePath(QStringLiteral("lote"));
    const QString out = m_dir->filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(made) && QDir().mkpath(out));
    CertificateBatch::Options batchOptions = recipe;
    batchOptions.folder = made;
    const auto batch = CertificateBatch::job(batchOptions);
    CertificateReport report;
    bool finished = false;
    QObject::connect(batch.get(), &CertificateJob::finished, [&](const CertificateReport &done) {
        report = done;
        finished = true;
    });
    batch->start();
    QVERIFY(QTest::qWaitFor([&finished] { return finished; }, 60000));
    QCOMPARE(report.written, texts.size());

    CertificateExporter::Options options;
    options.folder = out;
    options.certificates = report.set;
    options.pdf = true;
    // The export needs the recipe to know the texts and their places; the batch's files hold the
    // finished picture only.
    options.recipe = recipe;
    const ExportRun run = runExport(options);
    QVERIFY(run.finished);
    QCOMPARE(run.report.written, texts.size());
    QVERIFY(run.extras.combinedPdfWritten);

    // Where the texts print, in points of the page (A4 landscape).
    const CertificateRenderer::Placement placement =
        recipe.design.isEmpty()
            ? CertificateRenderer::defaultPlacement(templateImage)
            : CertificateRenderer::designPlacement(recipe.design, templateImage);
    // Converts template pixels to points: 841.89 / 1754 is about 0.48, so the line at pixel 700
    // lies about 336 points from the top. One factor does for both axes because the template has
    // the shape of the page.
    const double toPoints = 841.89 / templateImage.width();

    // Line breaks and runs of spaces become single spaces, so a name printed on two lines compares
    // equal to the same name written on one.
    auto simplified = [](const QString &text) { return text.simplified(); };
    // Checks one page's text, its position and the picture. It returns a bool and logs the details
    // itself because QVERIFY leaves the function with a plain return, which a lambda that gives
    // back a value does not allow.
    auto pageMatches = [&](const QString &pdf, int page, const QString &text,
                           const QByteArray &jpeg) -> bool {
        const QStringList pages{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                QString::number(page)};
        const ToolRun words = runTool(m_pdftotext, pages + QStringList{pdf, QStringLiteral("-")});
        if (words.exitCode != 0 || simplified(words.output) != text) {
            qWarning() << pdf << page << words.output;
            return false;
        }
        // The words found where their fields print.
        const ToolRun boxes = runTool(
            m_pdftotext, pages + QStringList{QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        const QRegularExpression word(QStringLiteral(
            "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\""));
        // Starts empty, and joining a box to an empty rectangle gives that box. After the loop it
        // encloses the words of the page together.
        QRectF found;
        for (auto it = word.globalMatch(boxes.output); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found |= QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        }
        QRectF printed;
        // The fields are joined in the same way, so the test asks whether the text as a whole lies
        // within the area of the fields, not which word belongs to which field.
        for (const CertificateRenderer::Field &field : placement.fields)
            printed |= QRectF(field.box);
        // The default name band lets its text out above and below.
        printed = QRectF(printed.topLeft() * toPoints, printed.size() * toPoints)
                      .adjusted(-5, -40, 5, 40);
        // A page without any word boxes fails by itself, since an empty rectangle says nothing
        // about a position.
        if (found.isEmpty() || !printed.contains(found)) {
            qWarning() << "text at" << found << "printed in" << printed;
            return false;
        }
        // The invisible part must not touch the visible one: the page still holds a single image,
        // and it is the batch's JPEG byte for byte.
        return pdfImages(readFile(pdf)) == QList<QByteArray>{jpeg};
    };

    const QString combined = QDir(out).filePath(CertificateExporter::combinedPdfName);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString file = QDir(made).filePath(report.set.certificates.at(i).fileName);
        const QString pdf = QDir(out).filePath(CertificateExporter::pdfFileName(file));
        const QByteArray jpeg = readFile(file);
        QVERIFY2(pageMatches(pdf, 1, texts.at(i), jpeg), qPrintable(pdf));
        // PDF pages count from 1 and the list from 0, so certificate i must be on page i + 1 of
        // the combined file.
        const ToolRun page = runTool(m_pdftotext, {QStringLiteral("-f"), QString::number(i + 1),
                                                   QStringLiteral("-l"), QString::number(i + 1),
                                                   combined, QStringLiteral("-")});
        QCOMPARE(simplified(page.output), texts.at(i));
    }
    // The lambda is called on the spot and gathers the batch's files in the order of its set,
    // which must also be the order of the pages.
    QVERIFY(pdfImages(readFile(combined)) == [&] {
        QList<QByteArray> all;
        for (const CertificateResult &c : report.set.certificates)
            all << readFile(QDir(made).filePath(c.fileName));
        return all;
    }());
    // Structure and fonts are checked on the combined PDF and on one single PDF, as the two kinds
    // of file the export makes.
    for (const QString &pdf :
         QStringList{combined, QDir(out).filePath(CertificateExporter::pdfFileName(
                                   report.set.certificates.first().fileName))}) {
        const ToolRun check = runTool(m_qpdf, {QStringLiteral("--check"), pdf});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        // Every font in the file, and each one embedded as a subset.
        const ToolRun fonts = runTool(m_pdffonts, {pdf});
        // pdffonts prints a heading and a rule before its rows, and mid(2) drops them. An empty
        // rest is refused, because the loop below would then check nothing and still pass.
        const QStringList rows = fonts.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY2(!rows.isEmpty(), qPrintable(fonts.output));
        // A subset font's name starts with six capitals and a plus sign, as in ABCDEF+Name. The
        // three yes columns say that it is embedded, that it is a subset and that it has a map to
        // Unicode, which is what lets text be copied out correctly.
        for (const QString &row : rows)
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+\\S+ .* yes yes yes "))
                         .match(row)
                         .hasMatch(),
                     qPrintable(row));
    }
}

BREVANTO_TEST_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
