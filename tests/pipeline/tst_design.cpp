/*
 * Draws certificate templates in memory, runs them through paper detection, name placement,
 * rendering, the batch and the PDF export, and measures the pixels, page sizes and files that come
 * back. The helpers in the unnamed namespace make the pages and find ink by comparing a drawn page
 * with a reference of the same size. Jobs run asynchronously, so `runToEnd` waits in the event
 * loop and a test checks `finished` before it uses the report. Where a test writes files, they go
 * into its own temporary folder under the test environment's root, so the tests share no state and
 * can run singly. Tolerances are loose wherever JPEG has touched the pixels and zero where it has
 * not.
 */
#include "certificatebatch.h"
#include "certificatedesign.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "designstore.h"
#include "inkmap.h"
#include "jpegquality.h"
#include "listfile.h"
#include "paperformat.h"
#include "qrcode.h"
#include "rulelinefinder.h"
#include "templateimage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Page colours shared by the tests, two light or mid tones and a dark one; gold also serves as an
// ink colour and as the rule in `flatColoursKept`.
const QColor cream(250, 246, 236);
const QColor navy(19, 33, 60);
const QColor gold(180, 135, 8);

// A template as design tools make them: a plain page, a title and a line of
// text above where the name goes, a border; a rule line for the name when
// `ruleAt` (a share of the height) is above 0.
QImage makeTemplate(const QSize &size, const QColor &page, double ruleAt = 0,
                    const QColor &ink = QColor(60, 50, 40))
{
    // RGB32 has no alpha, so what is painted is blended into opaque page pixels and later
    // comparisons only need to look at three channels.
    QImage image(size, QImage::Format_RGB32);
    image.fill(page);
    QPainter painter(&image);
    const int w = size.width(), h = size.height();
    // The sizes follow the page. At 3508 x 2481 the pen is 2481 / 150 = 16 pixels wide, while on a
    // small page the floor of 4 keeps the border visible. The pen is centred on the rectangle's
    // edge, so half of it lies outside.
    painter.setPen(QPen(ink, std::max(4, h / 150)));
    painter.drawRect(QRect(w / 40, h / 40, w - w / 20, h - h / 20));
    QFont title(QStringLiteral("Noto Serif"));
    title.setPixelSize(h / 12);
    painter.setFont(title);
    painter.drawText(QRect(0, h / 8, w, h / 8), Qt::AlignCenter, QStringLiteral("CONSTANCIA"));
    if (ruleAt > 0) {
        QFont small(QStringLiteral("Noto Sans"));
        small.setPixelSize(h / 45);
        painter.setFont(small);
        // `ruleLine` repeats this rounding to know the expected row, so the two must change
        // together. For a height of 2481 and a share of 0.55 the row is 1364.55, rounded to 1365.
        const int row = int(std::lround(h * ruleAt));
        painter.drawText(QRect(0, row - h / 7, w, h / 30), Qt::AlignCenter,
                         QStringLiteral("Se otorga el presente certificado a:"));
        // The rule covers the middle three fifths of the width: at 3508 pixels it starts at 701
        // and is 2104 long. `ruleLine` checks the found rule against these same fractions.
        painter.fillRect(QRect(w / 5, row, w * 3 / 5, std::max(2, h / 600)), ink);
        // A short ornament and a line past the lower limit are no name lines.
        painter.fillRect(QRect(w * 2 / 5, row - h / 20, w / 10, 3), ink);
        // Long and thin like the name rule but at 80 % of the height, so it tempts a finder that
        // only looks at the shape of a line.
        painter.fillRect(QRect(w / 8, h * 80 / 100, w * 3 / 4, 3), ink);
    }
    // Painting ends before the image is returned, so no painter is still attached to the pixels
    // the caller gets.
    painter.end();
    return image;
}

// The bounds of the pixels that differ from `reference` by more than
// `tolerance` in some channel.
QRect changedBounds(const QImage &image, const QImage &reference, int tolerance)
{
    // Both images become RGB32 so that a scan line can be read as an array of `QRgb`, whatever
    // format they came in. The loops run over the size of `image`, so `reference` must be at least
    // as large.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        int left = -1, right = -1;
        for (int x = 0; x < a.width(); ++x) {
            // The comparison is strict: a tolerance of 0 reports the smallest difference, and a
            // tolerance of 40 lets a channel be off by exactly 40. One channel over the limit is
            // enough.
            if (qAbs(qRed(p[x]) - qRed(q[x])) > tolerance ||
                qAbs(qGreen(p[x]) - qGreen(q[x])) > tolerance ||
                qAbs(qBlue(p[x]) - qBlue(q[x])) > tolerance) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // A null rectangle united with another gives the other, so the first changed row starts
        // the bounds, and images without a change return an empty rectangle.
        if (left >= 0)
            bounds |= QRect(left, y, right - left + 1, 1);
    }
    return bounds;
}

// Rows of `area` that hold ink, as runs: two lines of capitals give two.
int inkLineCount(const QImage &image, const QImage &reference, const QRect &area, int tolerance)
{
    // Every row is cut out of both images as a strip one pixel high, and a run is counted where an
    // inked row follows a blank one. An accent with blank rows between it and its letter would
    // count as a line, so the names given to this helper have no accents.
    int runs = 0;
    bool inRun = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const bool inked =
            !changedBounds(image.copy(area.left(), y, area.width(), 1),
                           reference.copy(area.left(), y, area.width(), 1), tolerance)
                 .isEmpty();
        if (inked && !inRun)
            ++runs;
        inRun = inked;
    }
    return runs;
}

// A diploma as the painter of a design tool leaves it: a frame, a title, a
// line of text, a rule for the name when `ruled`, a paragraph below and two
// signatures.
QImage makeDiploma(const QSize &size, bool ruled)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(cream);
    QPainter painter(&image);
    const int w = size.width(), h = size.height();
    const QColor ink(60, 50, 40);
    painter.setPen(QPen(ink, std::max(4, h / 150)));
    painter.drawRect(QRect(w / 40, h / 40, w - w / 20, h - h / 20));
    QFont title(QStringLiteral("Noto Serif"));
    // The shorter side sets the text size, so that the words still fit across a portrait page: at
    // 2481 x 3508 the title is 2481 / 12 = 206 pixels high, where the height would give 292.
    title.setPixelSize(std::min(w, h) / 12);
    painter.setFont(title);
    painter.drawText(QRect(0, h / 8, w, h / 8), Qt::AlignCenter, QStringLiteral("DIPLOMA"));
    QFont small(QStringLiteral("Noto Sans"));
    small.setPixelSize(std::min(w, h) / 45);
    painter.setFont(small);
    painter.drawText(QRect(0, h * 30 / 100, w, h / 30), Qt::AlignCenter,
                     QStringLiteral("Se otorga el presente a:"));
    // The rule lies at half the height, while the line of text above ends near 33 % and the
    // paragraph below starts at 58 %. The gap above the rule is the free space a name of two lines
    // can grow into.
    if (ruled)
        painter.fillRect(QRect(w / 5, h / 2, w * 3 / 5, std::max(2, h / 600)), ink);
    painter.drawText(QRect(w / 6, h * 58 / 100, w * 2 / 3, h / 8),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("por haber concluido el curso de Diseño Digital, con una "
                                    "duración de cuarenta horas, impartido en la ciudad de "
                                    "Guadalajara durante el mes de noviembre."));
    // Two signatures, each a fifth of the width: one from 20 % to 40 %, the other from 60 % to 80
    // %.
    for (const int x : {w / 5, w * 3 / 5}) {
        painter.fillRect(QRect(x, h * 84 / 100, w / 5, 3), ink);
        painter.drawText(QRect(x, h * 85 / 100, w / 5, h / 30), Qt::AlignCenter,
                         QStringLiteral("Dirección"));
    }
    painter.end();
    return image;
}

// The height of the first glyph of each line of ink that `image` adds to
// `reference`: for a line that starts with a plain capital, its cap height.
// Accents over capitals make short runs of rows of their own: not lines.
QList<int> firstGlyphHeights(const QImage &image, const QImage &reference)
{
    // The search stays inside the bounds of what changed. A page without added ink has no lines,
    // and the empty list makes the callers' checks of the line count fail.
    const QRect bounds = changedBounds(image, reference, 60);
    QList<int> heights;
    if (bounds.isEmpty())
        return heights;
    // Gray levels are compared here, with the same limit of 60. The gray value is a weighted mean
    // of the channels, so ink by this test also lies within the bounds found by channel.
    const auto inked = [&](int x, int y) {
        return qAbs(qGray(image.pixel(x, y)) - qGray(reference.pixel(x, y))) > 60;
    };
    const auto rowInked = [&](int row) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            if (inked(x, row))
                return true;
        }
        return false;
    };
    // First and last row of each unbroken run of inked rows, from top to bottom. Lines of text,
    // and accents standing clear of their letters, come out as separate runs.
    QList<std::pair<int, int>> runs;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        if (!rowInked(y))
            continue;
        int end = y;
        while (end + 1 <= bounds.bottom() && rowInked(end + 1))
            ++end;
        runs.append({y, end});
        // Jumps to the end of the run just stored; the loop's own step then moves on to the blank
        // row after it.
        y = end;
    }
    // The tallest run is the measure for telling lines from accents. With a tallest run of 60
    // rows, a tilde of 14 rows is below 30 and is skipped, while a second line of capitals of
    // about 60 is kept.
    int tallest = 0;
    for (const auto &[top, end] : std::as_const(runs))
        tallest = std::max(tallest, end - top + 1);
    // The bounds of the run are captured by the lambda below under their own names, because
    // structured bindings cannot be captured implicitly before C++20.
    for (const auto &[first, last] : std::as_const(runs)) {
        if (last - first + 1 < tallest / 2)
            continue;
        // The first run of inked columns in these rows is the first glyph.
        const auto columnInked = [&, first = first, last = last](int x) {
            for (int row = first; row <= last; ++row) {
                if (inked(x, row))
                    return true;
            }
            return false;
        };
        // The search needs no right limit: the run holds at least one inked pixel within the
        // bounds, so an inked column is bound to turn up.
        int left = bounds.left();
        while (!columnInked(left))
            ++left;
        // The glyph ends at the first blank column. Letters that touch would be measured as one,
        // which is why the names measured should start with a capital that stands free.
        int right = left;
        while (right + 1 <= bounds.right() && columnInked(right + 1))
            ++right;
        // The limits start crossed over, so the first inked pixel sets both. Only the columns of
        // the first glyph are searched, so an accent or a descender further along the line does
        // not add to the height.
        int top = last, bottom = first;
        for (int row = first; row <= last; ++row) {
            for (int x = left; x <= right; ++x) {
                if (inked(x, row)) {
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
            }
        }
        heights.append(bottom - top + 1);
    }
    return heights;
}

// What a job left behind. `report` means something only when `finished` is true; after a timeout
// it is still the default one.
struct JobOutcome
{
    CertificateReport report;
    bool finished = false;
};

// Takes the job over and keeps it alive while the event loop runs, so the caller gets only the
// result. The wait gives up after 120000 ms, two minutes, and then returns an outcome that is not
// finished.
JobOutcome runToEnd(std::unique_ptr<CertificateJob> job)
{
    JobOutcome outcome;
    // Connected before the job starts, so that an early result is not missed. The job is also the
    // context object, which ties the connection's life to the job's.
    QObject::connect(job.get(), &CertificateJob::finished, job.get(),
                     [&outcome](const CertificateReport &report) {
                         outcome.report = report;
                         outcome.finished = true;
                     });
    job->start();
    // The caller checks `finished`.
    (void)QTest::qWaitFor([&outcome] { return outcome.finished; }, 120000);
    return outcome;
}

// Parses the text into a table that nobody can change afterwards, held by the shared pointer that
// `CertificateBatch::Options::list` takes. The first line of the text is the header, so recipients
// start at index 1.
std::shared_ptr<const RecipientList::Table> tableOf(const QString &csv)
{
    return std::make_shared<const RecipientList::Table>(RecipientList::parse(csv));
}

// The page size libharu wrote into a one-page PDF.
QSizeF mediaBox(const QByteArray &pdf)
{
    // Compiled once and kept for later calls. The box must start at `0 0`, and the two numbers
    // that follow may have decimals: `/MediaBox [ 0 0 842 595 ]` gives 842 x 595.
    static const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)\\s*\\]"));
    // Latin-1 turns every byte into one character, so the binary streams of the PDF cannot upset
    // the conversion. The first match counts, and without one the returned size is invalid and
    // equals no expected page.
    const QRegularExpressionMatch match = box.match(QString::fromLatin1(pdf));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

// Sets only the source and the box, given as shares of the page from 0 to 1; font, size, colour
// and alignment keep the defaults of `DesignField` until the test changes them.
DesignField fieldAt(DesignField::Source source, const QRectF &box)
{
    DesignField field;
    field.source = source;
    field.box = box;
    return field;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// that the slot with the same name plus `_data` adds. That link is by name alone, so both must be
// renamed together.
class TestDesign : public QObject
{
    Q_OBJECT

private slots:
    void paper_data();
    void paper();
    void templateSizes_data();
    void templateSizes();
    void ruleLine_data();
    void ruleLine();
    void noRuleKeepsTheBand();
    void bandKeepsItsPlaceAtAnySize_data();
    void bandKeepsItsPlaceAtAnySize();
    void exampleKeepsItsBand();
    void longNamesStayLarge_data();
    void longNamesStayLarge();
    void designFile();
    void designFileRefusals_data();
    void designFileRefusals();
    void folioAndDate_data();
    void folioAndDate();
    void fieldsInTheirBoxes_data();
    void fieldsInTheirBoxes();
    void qrField_data();
    void qrField();
    void flatColoursKept_data();
    void flatColoursKept();
};

// Each row gives a pixel size and the dpi the file claims, 0 for none, and the paper, direction,
// dpi and page in points to expect. The points are pixels / dpi x 72: for Carta, 3300 / 300 is 11
// inches, or 792 points.
void TestDesign::paper_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("ownDpi");
    QTest::addColumn<int>("paper");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSizeF>("page");

    using P = PaperFormat::Paper;
    QTest::newRow("A4 landscape, 300 dpi")
        << QSize(3508, 2481) << 0 << int(P::A4) << true << 300 << QSizeF(842, 595);
    // One pixel off in both directions, and a claimed 72 dpi: the match with A4 has to tolerate
    // the rounding and set the dpi to 300 in place of the file's.
    QTest::newRow("A4 as tools round it")
        << QSize(3509, 2480) << 72 << int(P::A4) << true << 300 << QSizeF(842, 595);
    QTest::newRow("A4 portrait") << QSize(2481, 3508) << 0 << int(P::A4) << false << 300
                                 << QSizeF(595, 842);
    QTest::newRow("A4 at 150 dpi")
        << QSize(1754, 1240) << 0 << int(P::A4) << true << 150 << QSizeF(842, 595);
    QTest::newRow("Carta landscape")
        << QSize(3300, 2550) << 0 << int(P::Carta) << true << 300 << QSizeF(792, 612);
    QTest::newRow("Carta portrait at 200 dpi")
        << QSize(1700, 2200) << 0 << int(P::Carta) << false << 200 << QSizeF(612, 792);
    QTest::newRow("Oficio portrait")
        << QSize(2550, 3900) << 0 << int(P::Oficio) << false << 300 << QSizeF(612, 936);
    QTest::newRow("Legal landscape")
        << QSize(4200, 2550) << 0 << int(P::Legal) << true << 300 << QSizeF(1008, 612);
    // A shape that matches no paper takes its scale from the dpi: with none it falls back to 300,
    // so 1200 pixels are 4 inches or 288 points. The row after it claims 200 dpi, which makes 6
    // inches or 432 points. A square counts as landscape.
    QTest::newRow("square, no dpi")
        << QSize(1200, 1200) << 0 << int(P::Other) << true << 300 << QSizeF(288, 288);
    QTest::newRow("square at 200 dpi")
        << QSize(1200, 1200) << 200 << int(P::Other) << true << 200 << QSizeF(432, 432);
    // Slides: the page their tools mean, the dpi from the width.
    QTest::newRow("16:9 slide") << QSize(1920, 1080) << 0 << int(P::Slide16x9) << true << 144
                                << QSizeF(960, 540);
    // The page is 720 points or 10 inches wide, so 1024 pixels give 102.4 dpi, rounded to 102. A
    // 16:9 slide is 960 points wide, which makes 1920 pixels 144 dpi and 3840 pixels 288.
    QTest::newRow("4:3 slide") << QSize(1024, 768) << 0 << int(P::Slide4x3) << true << 102
                               << QSizeF(720, 540);
    QTest::newRow("16:9 slide at 4K, its own dpi ignored")
        << QSize(3840, 2160) << 96 << int(P::Slide16x9) << true << 288 << QSizeF(960, 540);
}

void TestDesign::paper()
{
    QFETCH(QSize, size);
    QFETCH(int, ownDpi);
    QFETCH(int, paper);
    QFETCH(bool, landscape);
    QFETCH(int, dpi);
    QFETCH(QSizeF, page);

    const PaperFormat format = PaperFormat::of(size, ownDpi);
    QCOMPARE(int(format.paper), paper);
    QCOMPARE(format.landscape, landscape);
    QCOMPARE(format.dpi, dpi);
    // Page sizes are floating-point numbers, so they are compared within a hundredth of a point,
    // and a failure prints the size that was found.
    QVERIFY2(qAbs(format.pagePoints.width() - page.width()) < 0.01 &&
                 qAbs(format.pagePoints.height() - page.height()) < 0.01,
             qPrintable(QStringLiteral("%1 x %2")
                            .arg(format.pagePoints.width())
                            .arg(format.pagePoints.height())));
    // The limit is exclusive: 150 dpi still prints sharp, while the slides at 144 and 102 dpi
    // count as blurred.
    QCOMPARE(format.printsBlurred(), dpi < 150);
}

// A choice of the sizes from `paper_data` with the same dpi and page, here to be met by the
// written files and not just by the calculation.
void TestDesign::templateSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSizeF>("page");

    QTest::newRow("Carta landscape") << QSize(3300, 2550) << 300 << QSizeF(792, 612);
    QTest::newRow("A4 portrait") << QSize(2481, 3508) << 300 << QSizeF(595, 842);
    QTest::newRow("A4 landscape at 150 dpi") << QSize(1754, 1240) << 150 << QSizeF(842, 595);
    QTest::newRow("16:9 slide") << QSize(1920, 1080) << 144 << QSizeF(960, 540);
    QTest::newRow("4:3 slide") << QSize(1024, 768) << 102 << QSizeF(720, 540);
}

// Follows a template the whole way: saved as PNG, loaded, printed by the batch, and the
// certificate exported to PDF. The dpi and the page size must survive each step.
void TestDesign::templateSizes()
{
    QFETCH(QSize, size);
    QFETCH(int, dpi);
    QFETCH(QSizeF, page);

    QTemporaryDir folder(QDir(TestEnvironment::root()).filePath(QStringLiteral("sizesXXXXXX")));
    QVERIFY(folder.isValid());
    const QString templateFile = folder.filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(makeTemplate(size, cream, 0.55), templateFile));
    const TemplateImage loaded = TemplateImage::load(templateFile);
    QVERIFY(loaded.isAccepted());
    QCOMPARE(loaded.paper().dpi, dpi);

    CertificateBatch::Options options;
    options.templateImage = loaded.image();
    // One recipient under a header of two columns. `nameColumns` counts from 0, so the name comes
    // from `Nombre`.
    options.list = tableOf(QStringLiteral("Nombre,Curso\nANA RUIZ,Redes\n"));
    options.choices.nameColumns = {0};
    options.folder = folder.filePath(QStringLiteral("out"));
    // The output folder is made before the job runs, as the export folder is further down.
    QVERIFY(QDir().mkpath(options.folder));
    const JobOutcome batch = runToEnd(CertificateBatch::job(options));
    QVERIFY(batch.finished);
    QCOMPARE(batch.report.written, 1);

    const QString certificateFile =
        QDir(options.folder).filePath(batch.report.set.certificates.first().fileName);
    const QImage certificate(certificateFile);
    QCOMPARE(certificate.size(), size);
    // The resolution stored in the certificate has to round back to the expected dpi: 11811 dots
    // per metre x 0.0254 is 299.9994, so 300. Where `ownDpiOf` gives 0, 96 takes its place, a
    // value no row expects, so the comparison fails.
    QCOMPARE(PaperFormat::ownDpiOf(certificate.dotsPerMeterX()) == 0
                 ? 96
                 : int(std::lround(certificate.dotsPerMeterX() * 0.0254)),
             dpi);
    // The wide tolerance of 80 leaves compression noise out, so what remains is the printed name.
    QVERIFY(!changedBounds(certificate, loaded.image(), 80).isEmpty());

    CertificateExporter::Options exportOptions;
    exportOptions.folder = folder.filePath(QStringLiteral("export"));
    QVERIFY(QDir().mkpath(exportOptions.folder));
    // The export works from the set of files the batch reported, so the batch must have finished
    // first.
    exportOptions.certificates = batch.report.set;
    exportOptions.pdf = true;
    // Without the combined file the export folder should hold one PDF for the single certificate,
    // which the count below relies on.
    exportOptions.combinedPdf = false;
    const JobOutcome exported = runToEnd(CertificateExporter::job(exportOptions));
    QVERIFY(exported.finished);
    QCOMPARE(exported.report.written, 1);
    const QStringList pdfs =
        QDir(exportOptions.folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QCOMPARE(pdfs.size(), 1);
    const QSizeF written = mediaBox(readFile(QDir(exportOptions.folder).filePath(pdfs.first())));
    QCOMPARE(written, page);
}

// Three page sizes, each with the rule at three heights, and one page without a rule, for which
// the finder must return nothing.
void TestDesign::ruleLine_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("ruleAt");

    for (const QSize &size : {QSize(3508, 2481), QSize(3300, 2550), QSize(2481, 3508)}) {
        for (const double at : {0.45, 0.55, 0.65}) {
            QTest::addRow("%dx%d, line at %d %%", size.width(), size.height(), int(at * 100))
                << size << at;
        }
    }
    QTest::newRow("no line") << QSize(3508, 2481) << 0.0;
}

void TestDesign::ruleLine()
{
    QFETCH(QSize, size);
    QFETCH(double, ruleAt);

    const QImage image = makeTemplate(size, cream, ruleAt);
    const QRect rule = findNameRule(image);
    // The exact comparison with 0 works because the value comes straight from the literal in the
    // data row, with no arithmetic in between.
    if (ruleAt == 0) {
        QVERIFY2(rule.isNull(), qPrintable(QStringLiteral("found a line at row %1").arg(rule.y())));
        return;
    }
    const int row = int(std::lround(size.height() * ruleAt));
    // The finder may be one row off, two pixels off at the left end and four in length, and the
    // height must stay under a hundredth of the page, so a thick band or the border would not pass
    // as the rule.
    QVERIFY2(qAbs(rule.top() - row) <= 1, qPrintable(QString::number(rule.top())));
    QVERIFY(rule.height() <= size.height() / 100);
    QVERIFY(qAbs(rule.left() - size.width() / 5) <= 2);
    QVERIFY(qAbs(rule.width() - size.width() * 3 / 5) <= 4);

    // The name sits on the line, across it, with nothing moved by hand.
    CertificateRenderer renderer;
    // A render with an empty name is the page without ink to compare with. It is copied so that
    // the next render by the same object cannot change it.
    const QImage blank = renderer.render(image, QString()).copy();
    const QImage &certificate = renderer.render(image, QStringLiteral("MARIA FERNANDA LOPEZ"));
    const QRect ink = changedBounds(certificate, blank, 60);
    QVERIFY(!ink.isEmpty());
    const QString where =
        QStringLiteral("ink %1..%2, line %3").arg(ink.top()).arg(ink.bottom()).arg(row);
    // The name must end above the rule and no more than 3 % of the height away from it. On a page
    // 2481 pixels high with the rule at row 1365, the last inked row has to lie from 1291 to 1364.
    QVERIFY2(ink.bottom() < row, qPrintable(where));
    QVERIFY2(ink.bottom() > row - size.height() * 0.03, qPrintable(where));
    // Centred on the rule that was found, not on the page, with 4 pixels of play because the outer
    // letters have side bearings of different width.
    QVERIFY2(qAbs(ink.center().x() - (rule.left() + rule.width() / 2)) <= 4, qPrintable(where));
    // A lower limit on the size: the ink must be taller than half the default band at this page's
    // scale, so a name shrunk to a tiny size on the line fails.
    QVERIFY(ink.height() >
            CertificateRenderer::bandHeight * CertificateRenderer::scaleOf(size) / 2);
}

void TestDesign::noRuleKeepsTheBand()
{
    // Without a rule line the name is where, and as, it always was: the band
    // below the title, 75 points at 96 dpi, the same pixels whichever path
    // draws it, and the same bytes whichever encoder writes them.
    const QImage image = makeTemplate(QSize(3508, 2481), cream);
    // The fixed numbers below belong to this size, 3508 x 2481, on which the box is centred: 554 +
    // 2400 / 2 is 1754, half the width.
    const CertificateRenderer::Placement placement = CertificateRenderer::defaultPlacement(image);
    QVERIFY(placement.rule.isNull());
    QCOMPARE(placement.fields.size(), 1);
    QCOMPARE(placement.fields.first().box, QRect(554, 1050, 2400, 100));
    // Layout and output have different resolutions: 3780 dots per metre are 96 dpi, 11811 are 300
    // dpi. At 96 dpi the 75 points make 75 x 96 / 72 = 100 pixels, the height of the band.
    QCOMPARE(placement.layoutDotsPerMeter, 3780);
    QCOMPARE(placement.dotsPerMeter, 11811);

    // One name that fits at full size and one, of 60 wide letters, that has to shrink, so both
    // paths are compared with and without fitting.
    for (const QString &name : {QStringLiteral("Ana Lucía Núñez"), QString(60, u'W')}) {
        // Two renderers, so that the image and the measures of one path are still there while the
        // other draws.
        CertificateRenderer byRule, byTitle;
        const QImage found = byRule.render(image, name).copy();
        const int size = byRule.pointSize();
        // The other path is given a point, whose x of 1754 is the middle of the page, where the
        // first call finds the place from the image alone.
        const QImage &band = byTitle.render(image, name, QPoint(1754, 620));
        QVERIFY(found == band);
        QCOMPARE(byTitle.pointSize(), size);
        // Ties the size to the name in both directions: the name of 15 characters must print at 75
        // points, and the one of 60 must not.
        QCOMPARE(size == 75, name.size() < 20);
        // Equal pixels alone are not enough for equal files, because the encoder is also given the
        // ink rectangle; equal bytes show that this agrees too.
        QCOMPARE(encodeJpeg(found, byRule.inkRect(), JpegQuality::reduced),
                 encodeJpeg(band, byTitle.inkRect(), JpegQuality::reduced));
    }
}

void TestDesign::bandKeepsItsPlaceAtAnySize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("A4 at 300 dpi") << QSize(3508, 2481);
    QTest::newRow("A4 at 600 dpi") << QSize(7016, 4961);
    QTest::newRow("A4 at 150 dpi") << QSize(1754, 1240);
    QTest::newRow("small") << QSize(1200, 849);
    QTest::newRow("slide") << QSize(1920, 1080);
}

// Without a rule line, the band sits where it does on the reference
// template, as a share of the page, whatever the template's pixel size.
void TestDesign::bandKeepsItsPlaceAtAnySize()
{
    QFETCH(QSize, size);
    const QImage image = makeTemplate(size, cream);
    const CertificateRenderer::Placement placement = CertificateRenderer::defaultPlacement(image);
    QVERIFY(placement.rule.isNull());
    const QRect box = placement.fields.first().box;
    const QRect reference(554, 1050, 2400, 100);
    // The band's height follows the smaller of the two scales, so it does not outgrow a page of
    // another shape. For the slide of 1920 x 1080 they are 0.547 and 0.435, and the band becomes
    // about 43.5 pixels high.
    const double scale = std::min(size.width() / 3508.0, size.height() / 2481.0);
    // The vertical place follows the height alone. The reference centre is row 1099, so on a page
    // 1080 high the band's centre belongs at 1099 x 1080 / 2481 = 478.4, give or take 1.5 for
    // rounding to whole pixels.
    QVERIFY2(
        std::abs(box.center().y() - reference.center().y() * size.height() / 2481.0) <= 1.5,
        qPrintable(QStringLiteral("band at %1 of %2").arg(box.center().y()).arg(size.height())));
    QVERIFY(std::abs(box.center().x() - size.width() / 2.0) <= 1.5);
    QVERIFY(std::abs(box.height() - reference.height() * scale) <= 1.0);
}

void TestDesign::exampleKeepsItsBand()
{
    const QImage example(QStringLiteral(":/Imageres/template.jpg"));
    QVERIFY(!example.isNull());
    // The light band: the rows under the page's middle that differ from the
    // page above the title line.
    const QRgb page = example.pixel(1754, 1000);
    // -1 stands for not found yet; the check after the loop needs both ends, so a band that runs
    // on past row 1299 fails as well.
    int top = -1, bottom = -1;
    for (int y = 1000; y < 1300; ++y) {
        const QRgb p = example.pixel(1754, y);
        // The three channel differences are added up, and a sum above 12 counts as band, which
        // keeps slight noise in the JPEG from passing for its edge.
        const bool band = qAbs(qRed(p) - qRed(page)) + qAbs(qGreen(p) - qGreen(page)) +
                              qAbs(qBlue(p) - qBlue(page)) >
                          12;
        if (band && top < 0)
            top = y;
        // Only the first gap after the start closes the band; later rows, such as the rule below
        // it, no longer move `bottom`.
        if (!band && top >= 0 && bottom < 0)
            bottom = y - 1;
    }
    QVERIFY(top > 0 && bottom > top);

    CertificateRenderer renderer;
    const QImage blank = renderer.render(example, QString()).copy();
    const QImage &certificate = renderer.render(example, QStringLiteral("MARIA FERNANDA LOPEZ"));
    const QRect ink = changedBounds(certificate, blank, 60);
    // It sits on the gold rule below the band, and stays on the band.
    const QRect rule = findNameRule(example);
    QVERIFY(rule.top() > bottom);
    // The ink may not start above the band, and its centre must lie on it, but its lower edge is
    // held only by the rule: letters may reach past the band towards the line they sit on.
    QVERIFY2(ink.top() >= top && ink.center().y() <= bottom && ink.bottom() < rule.top(),
             qPrintable(QStringLiteral("band %1..%2, ink %3..%4")
                            .arg(top)
                            .arg(bottom)
                            .arg(ink.top())
                            .arg(ink.bottom())));
}

// `ruled` draws the line for the name, and `designed` puts the name in a field of a design in
// place of the default placement.
void TestDesign::longNamesStayLarge_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("ruled");
    QTest::addColumn<bool>("designed");

    QTest::newRow("A4 landscape, rule line") << QSize(3508, 2481) << true << false;
    QTest::newRow("A4 portrait, rule line") << QSize(2481, 3508) << true << false;
    QTest::newRow("A4 landscape, band") << QSize(3508, 2481) << false << false;
    QTest::newRow("A4 portrait, band") << QSize(2481, 3508) << false << false;
    QTest::newRow("A4 landscape, design on the rule") << QSize(3508, 2481) << true << true;
    QTest::newRow("A4 portrait, design") << QSize(2481, 3508) << false << true;
}

// A long name breaks in two at 70 % or more of the median name's size, in
// free space, while names that fit print exactly as they did.
void TestDesign::longNamesStayLarge()
{
    QFETCH(QSize, size);
    QFETCH(bool, ruled);
    QFETCH(bool, designed);

    const QImage image = makeDiploma(size, ruled);
    const QString longName =
        QStringLiteral("MAXIMILIANO BARTOLOMÉ HERNÁNDEZ DE LA TORRE VILLANUEVA Y MONTENEGRO");
    // Pins the length, so that the name of 67 letters without a blank below is just as long. The
    // two then differ in whether they can be broken.
    QCOMPARE(longName.size(), 67);
    const QString noBlank(67, u'M');
    const QStringList shortNames{QStringLiteral("ANA RUIZ"), QStringLiteral("LUIS PEÑA SOTO"),
                                 QStringLiteral("CARMEN ORTEGA"), QStringLiteral("ELENA VIDAL"),
                                 QStringLiteral("MARTA LÓPEZ")};

    CertificateDesign design;
    if (designed) {
        // As the window makes it: the name where it prints by default,
        // "Dos líneas si no cabe" on.
        CertificateRenderer::Placement plain = CertificateRenderer::defaultPlacement(image);
        // The placement is in pixels and a design holds shares of the page, so the box is divided
        // by the page size to put the field where the name prints by default.
        const QRect box = plain.fields.first().box;
        DesignField name = fieldAt(
            DesignField::Source::Name,
            QRectF(double(box.x()) / size.width(), double(box.y()) / size.height(),
                   double(box.width()) / size.width(), double(box.height()) / size.height()));
        // A size the box holds, so that only the width makes a name shrink.
        name.pointSize = 18;
        // Allows a second line, as the default placement gets from the batch.
        name.lines = 2;
        design.fields = {name};
    }
    CertificateBatch::Options options;
    options.templateImage = image;
    options.list =
        tableOf(QStringLiteral("Nombre\n") + shortNames.mid(0, 3).join(u'\n') + u'\n' + longName +
                u'\n' + noBlank + u'\n' + shortNames.mid(3).join(u'\n') + u'\n');
    options.choices.nameColumns = {0};
    options.design = design;
    // The batch is prepared but not run. What is wanted is its placement after it has measured the
    // whole list, so `prepare` comes before `placement`.
    CertificateBatch batch(options);
    batch.prepare();
    const CertificateRenderer::Placement placement = batch.placement();
    QCOMPARE(placement.fields.size(), 1);
    if (!designed)
        QCOMPARE(placement.fields.first().lines, 2);

    CertificateRenderer renderer;
    const QImage blank = renderer.render(image, placement, QStringList()).copy();
    // Renders one name and returns the cap height of each of its lines. A name that would cover
    // something printed on the template gives an empty list, so the callers' checks of the line
    // count fail for that too.
    const auto capsOf = [&](const QString &name) {
        const QImage certificate = renderer.render(image, placement, {name}).copy();
        // Where it added ink, the template has none, with a pixel around it.
        const QRect ink = changedBounds(certificate, blank, 40).adjusted(-2, -2, 2, 2);
        // Looks at the template itself, in the rows and columns the name takes up: one row that
        // already has ink there is enough to refuse it.
        const QList<bool> rows = InkMap::inkRows(image, ink);
        if (rows.contains(true))
            qWarning() << name << "inks" << ink << "over the template";
        return rows.contains(true) ? QList<int>() : firstGlyphHeights(certificate, blank);
    };

    QList<int> heights;
    for (const QString &name : shortNames) {
        const QList<int> caps = capsOf(name);
        // Short names must stay on one line even though two are allowed. The tilde and the accents
        // in the list do not count, as `firstGlyphHeights` drops them.
        QVERIFY2(caps.size() == 1,
                 qPrintable(name + QStringLiteral(": %1 lines").arg(caps.size())));
        heights.append(caps.first());
        // Byte for byte as without the list's measure.
        const CertificateRenderer::Placement alone =
            designed ? CertificateRenderer::designPlacement(design, image)
                     : CertificateRenderer::defaultPlacement(image);
        // A renderer of its own, so that the two images compared below do not share one buffer.
        CertificateRenderer today;
        QVERIFY(today.render(image, alone, {name}) == renderer.render(image, placement, {name}));
    }
    const QList<int> longCaps = capsOf(longName);
    QCOMPARE(longCaps.size(), 2);
    // The first line of the long name joins the five short ones, which makes six heights; index 6
    // / 2 = 3 of the sorted list is the upper of the two in the middle.
    heights.append(longCaps.first());
    std::sort(heights.begin(), heights.end());
    const int median = heights.at(heights.size() / 2);
    const QString measured = QStringLiteral("long %1 and %2 px, median %3 px")
                                 .arg(longCaps.first())
                                 .arg(longCaps.last())
                                 .arg(median);
    // Both lines must reach 70 % of the median: with a median of 60 pixels that means 42 or more.
    QVERIFY2(longCaps.first() >= 0.7 * median && longCaps.last() >= 0.7 * median,
             qPrintable(measured));
    // The two lines share one type size; a pixel of difference is left for antialiasing at the
    // edges of the capitals.
    QVERIFY2(std::abs(longCaps.first() - longCaps.last()) <= 1, qPrintable(measured));
    if (ruled && !designed) {
        // Its last line stays on the rule, where one line prints.
        const QImage one = renderer.render(image, placement, {shortNames.first()}).copy();
        const QImage two = renderer.render(image, placement, {longName}).copy();
        // The last inked row of a short name marks where a single line stands; a name on two lines
        // has to grow upwards from there and not down across the rule.
        const int lastRow = changedBounds(one, blank, 60).bottom();
        QVERIFY(std::abs(changedBounds(two, blank, 60).bottom() - lastRow) <= 2);
    }

    // What cannot break stays on one line, small, and is named.
    QList<qsizetype> poorFits;
    // A fresh placement, since `keepLarge` changes the one it is given. Calling it directly also
    // yields the list of names that stay small, which the batch's placement above does not show.
    CertificateRenderer::Placement again = designed
                                               ? CertificateRenderer::designPlacement(design, image)
                                               : CertificateRenderer::defaultPlacement(image);
    const std::shared_ptr<const RecipientList::Roster> roster = CertificateBatch::rosterOf(options);
    // A design carries no rule of its own, so the one in the image is looked up for it; otherwise
    // a null rectangle is passed.
    CertificateBatch::keepLarge(again, image, designed ? findNameRule(image) : QRect(), design,
                                *options.list, *roster, QDate(2026, 1, 1), &poorFits);
    QCOMPARE(poorFits, QList<qsizetype>{5});
    QVERIFY(!CertificateRenderer::fitsWell(again, 0, noBlank));
    QVERIFY(CertificateRenderer::fitsWell(again, 0, longName));
}

void TestDesign::designFile()
{
    // Fills a design with many kinds of source and with settings away from the defaults, so that a
    // value lost in writing or reading shows up in the comparison.
    CertificateDesign design;
    DesignField name = fieldAt(DesignField::Source::Name, QRectF(0.1, 0.4, 0.8, 0.1));
    name.font = QStringLiteral("Noto Serif");
    name.pointSize = 40;
    name.color = QColor(QStringLiteral("#1b2a4a"));
    name.lines = 2;
    // One column is named by its label and the next by its number, the two ways a field can point
    // at the list.
    DesignField course = fieldAt(DesignField::Source::Column, QRectF(0.2, 0.55, 0.6, 0.06));
    course.columnLabel = QStringLiteral("Curso");
    course.italic = true;
    course.bold = false;
    course.align = DesignField::Align::Left;
    DesignField third = fieldAt(DesignField::Source::Column, QRectF(0.7, 0.9, 0.25, 0.05));
    third.columnNumber = 3;
    third.align = DesignField::Align::Right;
    // A share such as 1.0 / 3 has no finite decimal form, so the comparison after reading also
    // tests how precisely numbers are written.
    design.fields = {name,
                     course,
                     third,
                     fieldAt(DesignField::Source::Folio, QRectF(0.05, 0.9, 0.2, 0.04)),
                     fieldAt(DesignField::Source::Date, QRectF(1.0 / 3, 0.8, 1.0 / 3, 0.04)),
                     fieldAt(DesignField::Source::Qr, QRectF(0.8, 0.7, 0.15, 0.2)),
                     fieldAt(DesignField::Source::Code, QRectF(0.05, 0.95, 0.3, 0.04))};
    design.course.columnNumber = 2;
    design.folioPattern = QStringLiteral("CERT-2026-{0001}");
    design.folioStart = 7;

    QTemporaryDir folder(QDir(TestEnvironment::root()).filePath(QStringLiteral("designXXXXXX")));
    const QString file = folder.filePath(QStringLiteral("diseño.json"));
    QVERIFY(design.write(file));
    CertificateDesign::ReadError error;
    // Writing and reading must give an equal design, and the error must stay unset; the file's
    // name has an `ñ`, so names outside ASCII are covered as well.
    QCOMPARE(CertificateDesign::read(file, &error), design);
    QVERIFY(!error.isError());

    // The documented shape, and keys a later version may add, are read.
    const QByteArray handWritten = R"({"version": 1, "comment": "de otra versión",
        "fields": [{"source": {"column": 3}, "box": [0, 0.5, 1, 0.1], "font": "Noto Serif",
                    "bold": true, "italic": false, "pointSize": 40, "color": "#1b2a4a",
                    "align": "center", "lines": 1, "shadow": true}],
        "folio": {"pattern": "CERT-2026-{0001}", "start": 1}})";
    const CertificateDesign read = CertificateDesign::fromJson(handWritten, &error);
    QVERIFY(!error.isError());
    QCOMPARE(read.fields.size(), 1);
    QCOMPARE(read.fields.first().columnNumber, 3);
    // The colour is read from hexadecimal pairs: 1b is 27, 2a is 42 and 4a is 74.
    QCOMPARE(read.fields.first().color, QColor(27, 42, 74));
    QCOMPARE(read.fields.first().box, QRectF(0, 0.5, 1, 0.1));
    QVERIFY(!read.isSigned());
    // What was not set is not written: a design without a course leaves the key out of its JSON.
    QVERIFY(!QString::fromUtf8(read.toJson()).contains(QStringLiteral("course")));

    const CertificateDesign signedDesign = CertificateDesign::fromJson(
        R"({"version": 1, "course": {"text": "Química orgánica"},
            "fields": [{"source": "qr", "box": [0.8, 0.7, 0.15, 0.2]}]})",
        &error);
    QVERIFY(!error.isError());
    // This design has a QR field and a course and counts as signed; the one before, with only a
    // column, does not.
    QVERIFY(signedDesign.isSigned());
    QCOMPARE(signedDesign.fields.first().source, DesignField::Source::Qr);
    QCOMPARE(signedDesign.course.text, QStringLiteral("Química orgánica"));
    // The course text, with its accented letters, has to survive a second trip through JSON
    // unchanged.
    QCOMPARE(CertificateDesign::fromJson(signedDesign.toJson(), &error), signedDesign);

    // Kept by the template's bytes: another name for the same picture finds
    // it, another picture does not.
    const QString templateFile = folder.filePath(QStringLiteral("a.png"));
    const QString copy = folder.filePath(QStringLiteral("copia.png"));
    const QString other = folder.filePath(QStringLiteral("b.png"));
    QVERIFY(saveTemplate(makeTemplate(QSize(700, 600), cream), templateFile));
    QVERIFY(QFile::copy(templateFile, copy));
    QVERIFY(saveTemplate(makeTemplate(QSize(700, 600), navy), other));
    // Nothing has made this nested folder yet, so `save` must create it.
    const DesignStore store(folder.filePath(QStringLiteral("settings/designs")));
    QVERIFY(store.save(DesignStore::keyOf(templateFile), design));
    QCOMPARE(store.load(DesignStore::keyOf(copy)), design);
    QVERIFY(store.load(DesignStore::keyOf(other)).isEmpty());
    // Saving an empty design clears the entry. It is done through the copy's key and read through
    // the original's, which shows again that both files share one entry.
    QVERIFY(store.save(DesignStore::keyOf(copy), CertificateDesign()));
    QVERIFY(store.load(DesignStore::keyOf(templateFile)).isEmpty());
    // A template that could not be read has no key, and nothing is kept for it.
    QVERIFY(!store.save(QString(), design));
    QVERIFY(store.load(QString()).isEmpty());
}

// Each row breaks one rule of the format and names the kind of error and the path of the key to
// blame, with list positions counted from 0, as in `fields[0].source.column`.
void TestDesign::designFileRefusals_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");

    using K = CertificateDesign::ReadError::Kind;
    const QByteArray field = R"("box": [0.1, 0.1, 0.5, 0.1])";
    // Wraps a valid name field around `extra`, so that the added key is the only thing wrong. `,
    // "lines": 3` gives `{"source": "name", "box": [0.1, 0.1, 0.5, 0.1], "lines": 3}` inside a
    // version 1 design.
    auto one = [&](const QByteArray &extra) {
        return QByteArray(R"({"version": 1, "fields": [{"source": "name", )") + field + extra +
               "}]}";
    };
    // The object is never closed. As nothing could be parsed, there is no key to name and the
    // expected one is empty.
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << int(K::NotJson) << QString();
    QTest::newRow("version 2") << QByteArray(R"({"version": 2, "fields": []})") << int(K::BadValue)
                               << "version";
    QTest::newRow("no fields") << QByteArray(R"({"version": 1})") << int(K::BadValue) << "fields";
    QTest::newRow("unknown source")
        << QByteArray(R"({"version": 1, "fields": [{"source": "grade", "box": [0,0,1,1]}]})")
        << int(K::BadValue) << "fields[0].source";
    QTest::newRow("column 0")
        << QByteArray(R"({"version": 1, "fields": [{"source": {"column": 0}, "box": [0,0,1,1]}]})")
        << int(K::BadValue) << "fields[0].source.column";
    // Each number alone is within 0 to 1, but 0.6 + 0.5 = 1.1 puts the right edge off the page, so
    // position and width have to be checked together.
    QTest::newRow("box past the edge")
        << QByteArray(R"({"version": 1, "fields": [{"source": "name", "box": [0.6,0,0.5,1]}]})")
        << int(K::BadValue) << "fields[0].box";
    QTest::newRow("box of three")
        << QByteArray(R"({"version": 1, "fields": [{"source": "name", "box": [0,0,1]}]})")
        << int(K::BadValue) << "fields[0].box";
    QTest::newRow("colour name") << one(R"(, "color": "navy")") << int(K::BadValue)
                                 << "fields[0].color";
    QTest::newRow("alignment") << one(R"(, "align": "justify")") << int(K::BadValue)
                               << "fields[0].align";
    QTest::newRow("three lines") << one(R"(, "lines": 3)") << int(K::BadValue) << "fields[0].lines";
    QTest::newRow("size as text") << one(R"(, "pointSize": "40")") << int(K::BadValue)
                                  << "fields[0].pointSize";
    QTest::newRow("bold as text") << one(R"(, "bold": "yes")") << int(K::BadValue)
                                  << "fields[0].bold";
    // A course comes from a text or from a column. With both, the fault lies in the pair, so the
    // error names `course` and neither key inside it.
    QTest::newRow("course both text and column")
        << QByteArray(R"({"version": 1, "fields": [], "course": {"text": "A", "column": 2}})")
        << int(K::BadValue) << "course";
    QTest::newRow("course as text")
        << QByteArray(R"({"version": 1, "fields": [], "course": "Química"})") << int(K::BadValue)
        << "course";
    QTest::newRow("course of blanks")
        << QByteArray(R"({"version": 1, "fields": [], "course": {"text": "  "}})")
        << int(K::BadValue) << "course.text";
    QTest::newRow("course column 0")
        << QByteArray(R"({"version": 1, "fields": [], "course": {"column": 0}})")
        << int(K::BadValue) << "course.column";
    QTest::newRow("negative folio start")
        << QByteArray(R"({"version": 1, "fields": [], "folio": {"start": -1}})") << int(K::BadValue)
        << "folio.start";
}

void TestDesign::designFileRefusals()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(QString, key);

    CertificateDesign::ReadError error;
    const CertificateDesign design = CertificateDesign::fromJson(json, &error);
    // A refusal leaves nothing half read: one bad value makes the entire design empty.
    QVERIFY(design.isEmpty());
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.key, key);
}

void TestDesign::folioAndDate_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("certificate");
    QTest::addColumn<QString>("folio");

    // The number is the start plus the certificate's index, which counts from 0: 1 + 0 gives 1,
    // and the four digits in the braces pad it to 0001.
    QTest::newRow("first") << "CERT-2026-{0001}" << 1 << 0 << "CERT-2026-0001";
    QTest::newRow("twelfth") << "CERT-2026-{0001}" << 1 << 11 << "CERT-2026-0012";
    // 95 + 10 = 105 has more digits than the braces ask for, and it is printed in full, not cut to
    // two.
    QTest::newRow("past the padding") << "N.{00}" << 95 << 10 << "N.105";
    // Without braces the number goes at the end of the pattern, unpadded: 1 + 2 = 3.
    QTest::newRow("no braces") << "Folio " << 1 << 2 << "Folio 3";
}

void TestDesign::folioAndDate()
{
    QFETCH(QString, pattern);
    QFETCH(int, start);
    QFETCH(int, certificate);
    QFETCH(QString, folio);

    CertificateDesign design;
    design.folioPattern = pattern;
    design.folioStart = start;
    QCOMPARE(design.folio(certificate), folio);
    // The date is written out in Spanish with the month in small letters, whatever the pattern in
    // the row.
    QCOMPARE(CertificateDesign::dateText(QDate(2026, 12, 15)),
             QStringLiteral("15 de diciembre de 2026"));
}

// An invalid `QColor()` means that no colour was chosen, which skips the colour check at the end.
// `nameLines` is how many lines the name should take, while the field allows two.
void TestDesign::fieldsInTheirBoxes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("align");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("nameLines");

    using A = DesignField::Align;
    QTest::newRow("cream A4, short name centred")
        << QSize(3508, 2481) << cream << "ANA RUIZ" << int(A::Center) << QColor() << 1;
    QTest::newRow("cream A4, long name on two lines")
        << QSize(3508, 2481) << cream << "MARIA DE LOS ANGELES FERNANDEZ DEL CASTILLO"
        << int(A::Center) << QColor() << 2;
    QTest::newRow("navy Carta, left, gold")
        << QSize(3300, 2550) << navy << "LUIS PAZ" << int(A::Left) << gold << 1;
    QTest::newRow("navy Carta, long, right")
        << QSize(3300, 2550) << navy << "JOSE MARIA HERNANDEZ GUTIERREZ DE LA TORRE"
        << int(A::Right) << QColor() << 2;
    QTest::newRow("portrait A4 at 150 dpi, right, chosen colour")
        << QSize(1240, 1754) << cream << "SOFIA VEGA" << int(A::Right) << QColor(120, 20, 30) << 1;
}

void TestDesign::fieldsInTheirBoxes()
{
    QFETCH(QSize, size);
    QFETCH(QColor, page);
    QFETCH(QString, name);
    QFETCH(int, align);
    QFETCH(QColor, color);
    QFETCH(int, nameLines);

    QTemporaryDir folder(QDir(TestEnvironment::root()).filePath(QStringLiteral("fieldsXXXXXX")));
    const QString templateFile = folder.filePath(QStringLiteral("plantilla.png"));
    const QImage image = makeTemplate(size, page);
    QVERIFY(saveTemplate(image, templateFile));

    CertificateDesign design;
    // The boxes of the three fields do not overlap, so the ink found in one can be put down to
    // that field alone.
    DesignField nameField = fieldAt(DesignField::Source::Name, QRectF(0.15, 0.36, 0.7, 0.16));
    nameField.align = DesignField::Align(align);
    nameField.color = color;
    nameField.lines = 2;
    nameField.pointSize = 60;
    DesignField course = fieldAt(DesignField::Source::Column, QRectF(0.25, 0.6, 0.5, 0.06));
    course.columnLabel = QStringLiteral("Curso");
    course.font = QStringLiteral("Noto Serif");
    course.italic = true;
    DesignField folio = fieldAt(DesignField::Source::Folio, QRectF(0.06, 0.82, 0.3, 0.05));
    folio.align = DesignField::Align::Left;
    folio.bold = false;
    design.fields = {nameField, course, folio};
    design.folioPattern = QStringLiteral("CERT-2026-{0001}");

    // Saved, reopened, kept with the template and loaded by it.
    const QString designFile = folder.filePath(QStringLiteral("diseño.json"));
    QVERIFY(design.write(designFile));
    CertificateDesign::ReadError error;
    const CertificateDesign reopened = CertificateDesign::read(designFile, &error);
    QVERIFY(!error.isError());
    const DesignStore store(folder.filePath(QStringLiteral("designs")));
    const QString key = DesignStore::keyOf(templateFile);
    QVERIFY(store.save(key, reopened));
    const CertificateDesign kept = store.load(key);
    QCOMPARE(kept, design);

    CertificateBatch::Options options;
    options.templateImage = TemplateImage::load(templateFile).image();
    // Three lines follow the header: the row's name with a course, a line with neither, and a name
    // without a course. The blank one makes no certificate, so two are expected.
    options.list =
        tableOf(QStringLiteral("Nombre,Curso\n%1,Diseño Digital\n,\nPEDRO LARA,\n").arg(name));
    options.choices.nameColumns = {0};
    options.design = kept;
    options.folder = folder.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(options.folder));
    const JobOutcome batch = runToEnd(CertificateBatch::job(options));
    QVERIFY(batch.finished);
    QCOMPARE(batch.report.written, 2);
    // `fileNames` is indexed by line of the table, so the first recipient is at 1, after the
    // header.
    QCOMPARE(QFileInfo(batch.report.set.certificates.first().fileName).fileName(),
             CertificateBatch::fileNames(*options.list, options.choices).at(1));

    // Drawn, every inked pixel lies inside its field's box.
    {
        CertificateRenderer renderer;
        const CertificateRenderer::Placement placement =
            CertificateRenderer::designPlacement(kept, image);
        QImage drawn = renderer
                           .render(image, placement,
                                   CertificateBatch::fieldTexts(kept, *options.list, 0, 1, name, 0,
                                                                QDate(2026, 12, 15)))
                           .copy();
        // One ink rectangle comes back for each field of the design.
        QCOMPARE(renderer.inkRects().size(), 3);
        // Paints the template back over each box. Whatever still differs afterwards was drawn
        // outside a box, and as no JPEG is involved yet, the tolerance is 0.
        QPainter mask(&drawn);
        for (const CertificateRenderer::Field &field : placement.fields)
            mask.drawImage(field.box.topLeft(), image, field.box);
        mask.end();
        QVERIFY(changedBounds(drawn, image, 0).isEmpty());
    }

    // Against the template written alone, the same JPEG blocks come out the
    // same: any change lies in the 16-pixel blocks the ink touches.
    const QImage plain = QImage::fromData(encodeJpeg(image, QRect(), JpegQuality::reduced))
                             .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!plain.isNull());
    // The blocks named above are 16 pixels wide and high, so a change inside a box can spread at
    // most that far past its edge.
    const int slack = 16;
    for (int i = 0; i < 2; ++i) {
        const QImage certificate(
            QDir(options.folder).filePath(batch.report.set.certificates.at(i).fileName));
        QCOMPARE(certificate.size(), size);
        const QRect all = changedBounds(certificate, plain, 40);
        QVERIFY(!all.isEmpty());
        QRegion boxes;
        QList<QRect> pixelBoxes;
        for (const DesignField &field : design.fields) {
            // Shares become pixels and the rectangle is rounded outwards, so an edge pixel that
            // the box covers only in part still belongs to it.
            const QRect box =
                QRectF(field.box.x() * size.width(), field.box.y() * size.height(),
                       field.box.width() * size.width(), field.box.height() * size.height())
                    .toAlignedRect();
            pixelBoxes.append(box);
            // The widened boxes are only for finding stray ink; `pixelBoxes` keeps the exact ones,
            // in which the fields themselves are measured.
            boxes += box.adjusted(-slack, -slack, slack, slack);
        }
        // Outside every box the certificate is the template.
        QImage outside = certificate.convertToFormat(QImage::Format_RGB32);
        QPainter mask(&outside);
        // Walks the rectangles that make up the region and restores the template there, as in the
        // check above but with the tolerance JPEG needs.
        for (const QRect &box : boxes)
            mask.drawImage(box.topLeft(), plain, box);
        mask.end();
        const QRect stray = changedBounds(outside, plain, 40);
        QVERIFY2(stray.isEmpty(), qPrintable(QStringLiteral("certificate %1: %2,%3 %4x%5")
                                                 .arg(i)
                                                 .arg(stray.x())
                                                 .arg(stray.y())
                                                 .arg(stray.width())
                                                 .arg(stray.height())));

        // Each field in its own box, as its settings say.
        for (int f = 0; f < pixelBoxes.size(); ++f) {
            const QRect box = pixelBoxes.at(f);
            // The two cut-outs start at 0, 0, so the result is moved back by the box's corner to
            // compare it with page positions.
            const QRect ink =
                changedBounds(certificate.copy(box), plain.copy(box), 40).translated(box.topLeft());
            // The second line leaves the course empty: nothing printed.
            if (f == 1 && i == 1) {
                QVERIFY(ink.isEmpty());
                continue;
            }
            QVERIFY2(!ink.isEmpty(), qPrintable(QStringLiteral("field %1").arg(f)));
            // Lines, alignment and colour are checked for the name on the first certificate alone,
            // since the data row describes only that one.
            if (f != 0 || i != 0)
                continue;
            const int lines = inkLineCount(certificate, plain, box, 40);
            QCOMPARE(lines, nameLines);
            // 4 % of the box: on the A4 page of 3508 pixels the box is 2456 wide and the name may
            // stand 98 pixels off its edge or centre.
            const int margin = box.width() / 25;
            if (align == int(DesignField::Align::Left))
                QVERIFY(ink.left() - box.left() < margin);
            else if (align == int(DesignField::Align::Right))
                QVERIFY(box.right() - ink.right() < margin);
            else
                QVERIFY(qAbs(ink.center().x() - box.center().x()) < margin);
            if (color.isValid()) {
                // The darkest ink pixel is the chosen colour, give or take JPEG.
                int best = 1000;
                // Looks for the pixel closest to the chosen colour by the sum of its three channel
                // differences. The start value of 1000 is above the largest possible sum, 765, and
                // one pixel with a sum under 40 is enough: edges blend into the page, so most
                // others may be further off.
                for (int y = ink.top(); y <= ink.bottom(); ++y) {
                    for (int x = ink.left(); x <= ink.right(); ++x) {
                        const QRgb p = certificate.pixel(x, y);
                        best = std::min(best, qAbs(qRed(p) - color.red()) +
                                                  qAbs(qGreen(p) - color.green()) +
                                                  qAbs(qBlue(p) - color.blue()));
                    }
                }
                QVERIFY2(best < 40, qPrintable(QString::number(best)));
            }
        }
    }
}

// `room` fixes how many pixels the box leaves for a module, whatever size the code turns out to
// have. The module is the whole number below the smaller of the two, and it must measure 0.4 mm or
// more.
void TestDesign::qrField_data()
{
    QTest::addColumn<QSize>("size");
    // The box, in pixels per module of the code.
    QTest::addColumn<QSizeF>("room");
    QTest::addColumn<bool>("fits");

    // 0.4 mm is 4.7 pixels at 300 dpi and 2.4 at 150: modules of 5 and 3.
    QTest::newRow("A4 300 dpi") << QSize(3508, 2480) << QSizeF(8.5, 8.5) << true;
    QTest::newRow("A4 150 dpi") << QSize(1754, 1240) << QSizeF(4.5, 4.5) << true;
    // 5.1 leaves 5 pixels a module: 5 x 25.4 / 300 = 0.42 mm, just over the limit.
    QTest::newRow("Carta 300 dpi, just room") << QSize(3300, 2550) << QSizeF(5.1, 5.1) << true;
    QTest::newRow("Carta 150 dpi, just room") << QSize(1650, 1275) << QSizeF(3.1, 3.1) << true;
    // A wide box: the code is the square its height allows.
    QTest::newRow("A4 300 dpi, wide box") << QSize(3508, 2480) << QSizeF(20, 6.5) << true;
    // 4.9 leaves only 4 whole pixels, 4 x 25.4 / 300 = 0.34 mm, so nothing may be drawn. At 150
    // dpi, 2.9 leaves 2 pixels and the same 0.34 mm.
    QTest::newRow("A4 300 dpi, modules of 0.34 mm")
        << QSize(3508, 2480) << QSizeF(4.9, 4.9) << false;
    QTest::newRow("Carta 150 dpi, modules of 0.34 mm")
        << QSize(1650, 1275) << QSizeF(2.9, 2.9) << false;
}

// The code in its box: whole pixels a module, 0.4 mm or more on the paper,
// with its quiet zone, readable; or nothing at all when that does not fit.
void TestDesign::qrField()
{
    QFETCH(QSize, size);
    QFETCH(QSizeF, room);
    QFETCH(bool, fits);

    // As long as a signed code with an address.
    const QString text = QStringLiteral("https://certificados.example.edu/verificar.html#BRV1:") +
                         QString(220, u'7');
    // Drawn at one pixel a module, so the width of this image is the number of modules, the quiet
    // zone of four on each side included.
    const QImage code = QrCode::image(text, 1);
    QVERIFY(!code.isNull());
    const QSizeF pixels = room * code.width();
    const QRectF box(0.05, 0.5, pixels.width() / size.width(), pixels.height() / size.height());
    CertificateDesign design;
    // The order of the fields matters: the texts, the images and the ink rectangles of the render
    // below are matched to them by index, so the code is number 1 in each.
    design.fields = {fieldAt(DesignField::Source::Name, QRectF(0.1, 0.3, 0.8, 0.1)),
                     fieldAt(DesignField::Source::Qr, box)};
    const QImage page = makeTemplate(size, navy);
    const CertificateRenderer::Placement placement =
        CertificateRenderer::designPlacement(design, page);

    CertificateRenderer renderer;
    const QImage &drawn =
        renderer.render(page, placement, {QStringLiteral("ANA RUIZ"), QString()}, {QImage(), code});
    const QRect area = placement.fields.at(1).box;
    QCOMPARE(renderer.codeTooSmall(), !fits);
    if (!fits) {
        QVERIFY(renderer.inkRects().at(1).isEmpty());
        // Brought to the same format first, so that the comparison is about the pixels in the box
        // and not about how they are stored.
        QCOMPARE(drawn.copy(area), page.copy(area).convertToFormat(drawn.format()));
        return;
    }
    const QRect square = renderer.inkRects().at(1);
    QVERIFY(area.contains(square));
    QCOMPARE(square.width(), square.height());

    // The finder's top row is seven modules of black after four of white.
    int left = square.left();
    // Steps over the four white modules at the top and one pixel into the finder. With modules of
    // 5 pixels that is row 4 x 5 + 1 = 21 of the square, inside the finder's first row of modules,
    // 20 to 24.
    const int row = square.top() + square.height() * 4 / code.height() + 1;
    while (left < square.right() && qGray(drawn.pixel(left, row)) > 128)
        ++left;
    int right = left;
    while (right < square.right() && qGray(drawn.pixel(right, row)) < 128)
        ++right;
    // The black run is seven modules long, so 35 pixels give a module of 5. The division drops a
    // remainder, and the comparison after it then fails if a module is not a whole number of
    // pixels.
    const int module = (right - left) / 7;
    QCOMPARE(right - left, 7 * module);
    QCOMPARE(left - square.left(), 4 * module);
    // The square has no other border: its width is the module count times the module, quiet zone
    // included.
    QCOMPARE(square.width(), code.width() * module);
    // The largest modules the box has room for.
    QVERIFY(code.width() * (module + 1) > std::min(area.width(), area.height()));
    const int dpi = PaperFormat::of(size).dpi;
    QVERIFY2(module * 25.4 / dpi >= 0.4, qPrintable(QString::number(module)));
    // The cut-out takes 20 pixels of the dark page with it, so the code must be readable in its
    // surroundings, and the text must come back whole.
    QCOMPARE(QrCode::read(drawn.copy(square.adjusted(-20, -20, 20, 20))), QStringList{text});
}

void TestDesign::flatColoursKept_data()
{
    QTest::addColumn<QColor>("page");
    QTest::newRow("navy") << navy;
    QTest::newRow("gold") << gold;
    QTest::newRow("cream") << cream;
}

// Checks that compression does not shift plain colours in areas that hold no ink, on a dark, a mid
// and a light page.
void TestDesign::flatColoursKept()
{
    QFETCH(QColor, page);

    // A flat page with a gold rule low on it, written by the default batch:
    // away from the name and the rule, every pixel stays within 3 levels.
    QImage image = makeTemplate(QSize(3508, 2481), page);
    QPainter painter(&image);
    // The rule starts at row 2000, which is 125 x 16, and is 48 rows high, so it fills exactly
    // three rows of 16-pixel blocks.
    painter.fillRect(QRect(800, 2000, 1904, 48), gold);
    painter.end();
    QTemporaryDir folder(QDir(TestEnvironment::root()).filePath(QStringLiteral("flatXXXXXX")));
    // No design is set, so the name goes where the default placement puts it.
    CertificateBatch::Options options;
    options.templateImage = image;
    options.list = tableOf(QStringLiteral("Nombre\nANA RUIZ\n"));
    options.choices.nameColumns = {0};
    options.folder = folder.path();
    const JobOutcome batch = runToEnd(CertificateBatch::job(options));
    QVERIFY(batch.finished);
    QCOMPARE(batch.report.written, 1);
    const QImage certificate =
        QImage(QDir(folder.path()).filePath(batch.report.set.certificates.first().fileName))
            .convertToFormat(QImage::Format_RGB32);

    // Flat areas: inside the border, clear of the title and the name, and the
    // MCU rows inside the rule.
    for (const QRect &area : {QRect(300, 700, 2900, 250), QRect(300, 1300, 2900, 650),
                              QRect(300, 2070, 2900, 250), QRect(900, 2016, 1700, 16)}) {
        // Only the area starting at row 2016 lies on the rule. It is the middle of the rule's
        // three block rows, so its neighbours above and below are gold too.
        const QColor expected = area.top() == 2016 ? gold : page;
        int worst = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(certificate.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = line[x];
                // Keeps the largest difference found in a channel of any pixel of the area, so a
                // single pixel off by more than 3 levels fails the test.
                worst = std::max({worst, qAbs(qRed(p) - expected.red()),
                                  qAbs(qGreen(p) - expected.green()),
                                  qAbs(qBlue(p) - expected.blue())});
            }
        }
        QVERIFY2(worst <= 3,
                 qPrintable(
                     QStringLiteral("%1 levels at %2,%3").arg(worst).arg(area.x()).arg(area.y())));
    }
}

// The class with `Q_OBJECT` is declared in this source and not in a header, so the code moc
// generates for it has to be included here, after the class.
BREVANTO_TEST_MAIN(TestDesign)

#include "tst_design.moc"
