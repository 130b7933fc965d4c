/*
 * Drives the certificate pipeline from the bytes of a recipient list to the JPEGs on disk, their
 * export and the sentences that report the outcome. Helpers at the top build templates, load
 * inputs and run a job, collecting its signals in a JobRun that the tests then compare with what
 * is on disk. Jobs work asynchronously, so signals are connected before start() and the event loop
 * turns until the job has finished. Around every data row a temporary folder is made and becomes
 * the current directory, which is why most tests use bare file names. Expected values are written
 * out as literals or derived by a second route, such as a fresh renderer or one worker against
 * four.
 */
#include "certificatebatch.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "filestamp.h"
#include "fontcoverage.h"
#include "glyphpainter.h"
#include "jpegprobe.h"
#include "jpegquality.h"
#include "listfile.h"
#include "namenormalizer.h"
#include "pdfwriter.h"
#include "qualitypreference.h"
#include "recipientlist.h"
#include "recipienttablemodel.h"
#include "reporttext.h"
#include "safesave.h"
#include "templateimage.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "zipwriter.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

// Several tests spell out the name band for this size as 554,1050 and 2400 x 100. The left edge
// follows from the width, (3508 - 2400) / 2 = 554, and the band's centre is 1754,1100, so a change
// here means working those literals out again.
const QSize templateSize(3508, 2481);
// A4 at about 100 dpi, for the batches whose files, names, order and
// outcomes are the point, not the drawing: an eighth of the pixels to write,
// decode, draw and encode.
const QSize batchSize(1200, 849);

// The colour's alpha picks the pixel format: below 255 the image needs an alpha channel, since
// Format_RGB32 would keep the colour and lose the transparency.
QImage plainTemplate(const QColor &color, const QSize &size = templateSize)
{
    QImage image(size, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A small JPEG whose header claims 60000 x 60000 pixels: decoding it would take
// gigabytes, far beyond the image reader's allocation limit.
QByteArray decompressionBomb()
{
    // The encoder writes a valid 16 x 16 file first and only the two size fields are altered, so
    // the rest of the header stays one that a JPEG reader accepts.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    QByteArray data = buffer.data();
    // 0xFFC0 marks the frame header of a baseline JPEG. When it is not found the result is an
    // empty array, since there would be no known place for the size.
    const qsizetype sof = data.indexOf("\xFF\xC0");
    if (sof < 0)
        return QByteArray();
    // Marker, length, precision, then height and width, big-endian.
    for (qsizetype at : {sof + 5, sof + 7}) {
        // The pair 0xEA 0x60 is 234 * 256 + 96 = 60000. Relative to the marker, two bytes of
        // marker, two of length and one of precision put the height at +5 and the width at +7.
        data[at] = char(0xEA);
        data[at + 1] = char(0x60);
    }
    return data;
}

// A gradient everywhere, so a stale or shifted pixel anywhere shows; see-through
// in part when `transparent`.
QImage gradientTemplate(bool transparent)
{
    // A new QImage holds uninitialised memory. The gradient is blended over what is there when it
    // is see-through, so without the fill the result would differ from run to run.
    QImage image(templateSize, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3508, 2481);
    gradient.setColorAt(0, QColor(250, 240, 200, transparent ? 90 : 255));
    gradient.setColorAt(1, QColor(180, 200, 250, transparent ? 160 : 255));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Bounding box of the pixels within `tolerance` of `color` on each channel.
QRect inkBounds(const QImage &image, const QColor &color, int tolerance = 40)
{
    // Rows are read as QRgb, so the image must have a 32-bit format. The box starts inside out,
    // left at the width and right at -1, and each matching pixel widens it; the tolerance is
    // inclusive, so black with 40 takes channels from 0 to 40.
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
    // `right` still at -1 means that no pixel matched, which gives a null rectangle. QRect takes
    // both corners as inside, so a single matching pixel at 5,7 gives a box 1 x 1 there.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QList<QStringList> linesOf(const RecipientList::Table &table)
{
    QList<QStringList> lines;
    for (qsizetype line = 0; line < table.lineCount(); ++line)
        lines << table.fields(line);
    return lines;
}

// A whole JPEG of the certificate size: its end marker is there and it decodes.
bool isCompleteCertificate(const QString &fileName, const QSize &size = templateSize)
{
    // The markers at both ends catch a file that was cut short, which a tolerant decoder may still
    // turn into a picture; decoding then covers what lies between. Batches on the smaller template
    // must pass their own size, or the last comparison is false.
    const QByteArray bytes = readFile(fileName);
    if (!bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
        return false;
    QImage image;
    return image.loadFromData(bytes, "JPG") && image.size() == size;
}

// Detail everywhere, so the JPEGs are of a realistic size and a wrong pixel
// anywhere changes the bytes.
QImage detailedTemplate(const QSize &size = templateSize)
{
    // The opaque gradient covers every pixel, so the image needs no fill first. The lines run from
    // x at the top to width - x at the bottom and so cross in the centre; at a width of 1200 with
    // steps of 37 there are 33 of them.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 240, 200));
    gradient.setColorAt(1, QColor(180, 200, 250));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(90, 60, 20), 9));
    for (int x = 0; x < size.width(); x += 37)
        painter.drawLine(x, 0, size.width() - x, size.height());
    painter.end();
    return image;
}

// The batch's inputs as the window takes them in: the list read and the
// template decoded once. Empty options when either is refused.
CertificateBatch::Options batchOptions(const QString &listFile, const QString &templateFile)
{
    // A refused input records no test failure here. The options come back without list and image,
    // so the trouble shows in the checks of the calling test.
    CertificateBatch::Options options;
    ListFile list;
    const TemplateImage image = TemplateImage::load(templateFile);
    if (!ListFile::load(listFile, list) || !image.isAccepted())
        return options;
    options.list = list.table;
    options.templateImage = image.image();
    return options;
}

// What a batch hands the export: the files it wrote, as the report's set has
// them, without what would let the export copy them as they are.
CertificateSet plainSet(const QStringList &files)
{
    // Status and file name are the only fields filled in. Size, modification time and quality keep
    // their defaults, and these are what batch() checks as the export's ground for copying a file
    // unchanged.
    CertificateSet set;
    for (const QString &file : files) {
        CertificateResult certificate;
        certificate.status = CertificateResult::Status::Written;
        certificate.fileName = file;
        set.certificates.append(certificate);
    }
    return set;
}

// Keeps the order of the set, so a comparison with an expected list checks the order of the
// certificates as well as their names.
QStringList fileNamesOf(const CertificateSet &set)
{
    QStringList files;
    for (const CertificateResult &certificate : set.certificates)
        files << certificate.fileName;
    return files;
}

// Everything a job told, in the order it told it.
struct JobRun
{
    // Holds skipped and failed lines as well as written ones. `progress` and `totals` grow
    // together, one entry each per progress signal, so equal positions belong to the same signal.
    QList<CertificateResult> results;
    QList<int> progress;
    QList<int> totals;
    CertificateReport report;
    // Counted rather than flagged, so that a job which announced its end twice would be noticed by
    // the comparison with 1 in runJob().
    int finished = 0;

    // Filters by status and keeps the order of arrival. The file names are as the job reported
    // them, with the output folder in front when one was set, so tests that compare with a folder
    // listing strip the path first.
    QStringList filesWritten() const
    {
        QStringList files;
        for (const CertificateResult &result : results) {
            if (result.status == CertificateResult::Status::Written)
                files << result.fileName;
        }
        return files;
    }
    QStringList namesWritten() const
    {
        QStringList names;
        for (const CertificateResult &result : results) {
            if (result.status == CertificateResult::Status::Written)
                names << result.name;
        }
        return names;
    }
};

// Starts `job` and returns when it has ended; `onResult` sees each result as
// it arrives.
void runJob(CertificateJob &job, JobRun &run,
            const std::function<void(const CertificateResult &)> &onResult = {})
{
    // All three connections are made before start(), so an early signal is not lost. They stay on
    // the job after this function returns and refer to `run`, which means one job goes with one
    // JobRun and is not started again once that JobRun is gone.
    QObject::connect(&job, &CertificateJob::result, &job, [&run, onResult](const auto &result) {
        run.results << result;
        // The result is stored before the callback sees it, so a callback that cancels the job, as
        // cancelMidBatch() does, leaves the triggering result in the record.
        if (onResult)
            onResult(result);
    });
    QObject::connect(&job, &CertificateJob::progress, &job, [&run](int done, int total) {
        run.progress << done;
        run.totals << total;
    });
    QObject::connect(&job, &CertificateJob::finished, &job, [&run](const auto &report) {
        run.report = report;
        ++run.finished;
    });
    job.start();
    // The job must count as running from the moment start() returns, before a first event has been
    // handled, and no longer once its end has been received.
    QVERIFY(job.isRunning());
    // The wait turns the event loop, which is what delivers signals queued by worker threads. A
    // failed check in this function returns from this function alone, so a caller that would go on
    // to use the results asks QTest::currentTestFailed() first.
    QTRY_VERIFY_WITH_TIMEOUT(run.finished > 0, 120000);
    QVERIFY(!job.isRunning());
    QCOMPARE(run.finished, 1);
}

// Progress counts up by one per certificate and reaches the total exactly
// once, unless the job was cancelled.
void checkProgress(const JobRun &run)
{
    // Three certificates must give 1, 2, 3, each with the report's total beside it. Skipped,
    // failed and written lines count alike, because the job's total covers them too.
    for (qsizetype i = 0; i < run.progress.size(); ++i) {
        QCOMPARE(run.progress.at(i), int(i + 1));
        QCOMPARE(run.totals.at(i), run.report.total);
    }
    // A finished run with a total of 5 has the value 5 once in `progress`. A cancelled run must
    // not contain its total, and an empty list has a total of 0 and no progress at all, so both
    // expect a count of 0.
    const bool whole = run.report.outcome == CertificateReport::Outcome::Done;
    QCOMPARE(run.progress.count(run.report.total), whole && run.report.total > 0 ? 1 : 0);
    if (whole)
        QCOMPARE(run.progress.size(), run.report.total);
}

} // namespace

// Qt Test calls the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name, which then runs once per row and reads the row with QFETCH, so column names and
// types must agree between the two.
class TestPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recipientListFormat_data();
    void recipientListFormat();
    void recipientListMissingFile();
    void listToCertificates_data();
    void listToCertificates();
    void recipientName_data();
    void recipientName();
    void listSummary_data();
    void listSummary();
    void tableModel();
    void tableModelMarksNameColumns_data();
    void tableModelMarksNameColumns();

    void normalizeNameTable_data();
    void normalizeNameTable();
    void fileNameRules_data();
    void fileNameRules();

    void textColour_data();
    void textColour();
    void nameInBand();
    void inkBeyondBand_data();
    void inkBeyondBand();
    void acceptedSizeDrawnAsIs_data();
    void acceptedSizeDrawnAsIs();
    void uncoveredCharacter_data();
    void uncoveredCharacter();
    void cachedGlyphsDrawAsQt_data();
    void cachedGlyphsDrawAsQt();
    void reusedCanvasMatchesFresh_data();
    void reusedCanvasMatchesFresh();
    void reusedCanvasStartsWhite_data();
    void reusedCanvasStartsWhite();
    void keptRowsMatchTheWholePage_data();
    void keptRowsMatchTheWholePage();
    void fittedPointSize_data();
    void fittedPointSize();

    void batch_data();
    void batch();
    void batchNameColumn();
    void batchRerunOverwrites();
    void batchReloadsReplacedTemplate();
    void batchQualityAndResolution_data();
    void batchQualityAndResolution();
    void qualityPreference();
    void templateIntake_data();
    void templateIntake();
    void listIntake();
    void batchIntoRemovedFolder();
    void parallelMatchesSerial();
    void cancelMidBatch();
    void cancelWhilePlanning();
    void longRunOfDecidedLines_data();
    void longRunOfDecidedLines();
    void destroyRunningJob();
    void slowStepsReportOneByOne();
    void reportedFilesAreInPlace();
    void fullDisk();
    void symbolicLinksReplaced();
    void exportCopiesUnchanged();

    void exportFileName_data();
    void exportFileName();
    void exporter();

    void reportText_data();
    void reportText();
    void batchReportLines_data();
    void batchReportLines();
    void writerErrorsInWords();

private:
    // Owned between init() and cleanup(), and null outside a test. Deleting it removes the folder
    // together with whatever the test wrote there.
    QTemporaryDir *m_work = nullptr;
    QString m_previousDir;
};

// A new folder for each row keeps files of one case from being found by the next, which matters
// for tests that list the whole directory. The earlier directory is noted before the change, since
// afterwards it could no longer be asked for.
void TestPipeline::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void TestPipeline::cleanup()
{
    // The process leaves the folder before it is deleted, so the next test does not start in a
    // directory that is gone. Some systems also refuse to remove a directory that is in use as the
    // current one.
    QDir::setCurrent(m_previousDir);
    delete m_work;
    m_work = nullptr;
}

void TestPipeline::recipientListFormat_data()
{
    // Each row gives raw file bytes and what they must parse to. `unclosedQuoteLine` is 0 when all
    // quotes close, otherwise the file line, counted from 1, on which the open quote stands.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("lines");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<int>("unclosedQuoteLine");

    const QChar comma(u','), semicolon(u';'), tab(u'\t');
    // No bytes give no lines at all, not one blank line, and the separator falls back to the
    // comma.
    QTest::newRow("empty file") << QByteArray() << QList<QStringList>{} << comma << 0;
    QTest::newRow("header only") << QByteArray("Nombre,Apellido\n")
                                 << QList<QStringList>{{"Nombre", "Apellido"}} << comma << 0;
    // The last line counts with or without a line end. A final line end closes its line and does
    // not begin another, as the header-only row above shows.
    QTest::newRow("no final line end")
        << QByteArray("a,b\nc") << QList<QStringList>{{"a", "b"}, {"c"}} << comma << 0;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFNombre,x\n")
                                     << QList<QStringList>{{"Nombre", "x"}} << comma << 0;
    QTest::newRow("CR LF") << QByteArray("h1,h2\r\nJuan,P\xC3\xA9rez\r\n")
                           << QList<QStringList>{{"h1", "h2"}, {"Juan", "Pérez"}} << comma << 0;
    QTest::newRow("lone CR")
        << QByteArray("h1,h2\rAna,Ruiz\r\rLuis,Paz\r")
        << QList<QStringList>{{"h1", "h2"}, {"Ana", "Ruiz"}, {""}, {"Luis", "Paz"}} << comma << 0;
    // A blank line is kept as a line with one empty field. Dropping it would shift the numbers of
    // the lines after it, which the table shows to the user. CR LF counts as one break, so the
    // input has two blank lines and not three.
    QTest::newRow("blank lines") << QByteArray("h\nx\n\r\n\ny\n")
                                 << QList<QStringList>{{"h"}, {"x"}, {""}, {""}, {"y"}} << comma
                                 << 0;
    QTest::newRow("trailing comma and empty fields")
        << QByteArray("a,,b,\n") << QList<QStringList>{{"a", "", "b", ""}} << comma << 0;
    QTest::newRow("trailing comma at the end of the file")
        << QByteArray("a,") << QList<QStringList>{{"a", ""}} << comma << 0;

    QTest::newRow("quoted comma") << QByteArray("\"P\xC3\xA9rez, Juan\",x\n")
                                  << QList<QStringList>{{"Pérez, Juan", "x"}} << comma << 0;
    // Inside quotes a doubled quote stands for one. The second field is four quotes: the opening
    // one, a pair that yields a single quote, and the closing one. The third is an opening and a
    // closing quote, so it is empty.
    QTest::newRow("doubled quotes")
        << QByteArray("\"Juan \"\"el Tigre\"\" Paz\",\"\"\"\",\"\"\n")
        << QList<QStringList>{{"Juan \"el Tigre\" Paz", "\"", ""}} << comma << 0;
    QTest::newRow("quoted line ends")
        << QByteArray("a,\"uno\r\ndos\nTres\rcuatro\",b\r\nc\n")
        << QList<QStringList>{{"a", "uno\r\ndos\nTres\rcuatro", "b"}, {"c"}} << comma << 0;
    // A quote opens a quoted field only as its first character. Later in a field it is text like
    // any other, so inches and nicknames survive in lists written by hand.
    QTest::newRow("quote inside an unquoted field stays")
        << QByteArray("5\" pulgadas,a\"b\"\n") << QList<QStringList>{{"5\" pulgadas", "a\"b\""}}
        << comma << 0;
    QTest::newRow("text after a closing quote")
        << QByteArray("\"Ana\" Ruiz,x\n") << QList<QStringList>{{"Ana Ruiz", "x"}} << comma << 0;
    // The blank is the field's first character, so the quote after it does not open anything. The
    // comma therefore splits the text, and both halves keep their quotes.
    QTest::newRow("blank before a quote")
        << QByteArray("a, \"b,c\"\n") << QList<QStringList>{{"a", " \"b", "c\""}} << comma << 0;
    // With no closing quote the rest of the file belongs to the one open field, line ends
    // included. The reported 3 is the line where that quote stands, which tells the user where to
    // look.
    QTest::newRow("quote that never closes")
        << QByteArray("h\nAna,Ruiz\n\"Luis,\nPaz\nEva,Sol\n")
        << QList<QStringList>{{"h"}, {"Ana", "Ruiz"}, {"Luis,\nPaz\nEva,Sol\n"}} << comma << 3;
    QTest::newRow("quote that never closes, line counted past quoted breaks")
        << QByteArray("\"a\r\nb\",c\r\n\"x") << QList<QStringList>{{"a\r\nb", "c"}, {"x"}} << comma
        << 3;

    QTest::newRow("semicolons") << QByteArray("Nombre;Apellido;Nota\r\nAna;Ruiz;8,5\r\n")
                                << QList<QStringList>{{"Nombre", "Apellido", "Nota"},
                                                      {"Ana", "Ruiz", "8,5"}}
                                << semicolon << 0;
    // Separators inside quotes do not count when the separator is chosen. The header's one comma
    // is quoted, so the semicolon wins, and in the next line a quoted semicolon stays text.
    QTest::newRow("semicolons, quoted comma in the header")
        << QByteArray("\"Nombre, apellido\";Curso\nAna Ruiz;\"Excel; nivel 1\"\n")
        << QList<QStringList>{{"Nombre, apellido", "Curso"}, {"Ana Ruiz", "Excel; nivel 1"}}
        << semicolon << 0;
    QTest::newRow("tabs") << QByteArray("Nombre\tApellido\nAna\tRuiz, hija\n")
                          << QList<QStringList>{{"Nombre", "Apellido"}, {"Ana", "Ruiz, hija"}}
                          << tab << 0;
    QTest::newRow("tabs outnumber a semicolon")
        << QByteArray("Nombre; apellido\tCurso\tFecha\nAna\tx\ty\n")
        << QList<QStringList>{{"Nombre; apellido", "Curso", "Fecha"}, {"Ana", "x", "y"}} << tab
        << 0;
    QTest::newRow("a comma in line 1 keeps commas")
        << QByteArray("a,b;c\tz\n1;2,3\n") << QList<QStringList>{{"a", "b;c\tz"}, {"1;2", "3"}}
        << comma << 0;

    // Letters that are also hexadecimal digits are written as \x65 or \x61 when they follow an
    // escape. A plain e after \xB1 would be read as part of the escape and change the byte.
    QTest::newRow("UTF-8 accents")
        << QByteArray("Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,\xE2\x82\xAC\n")
        << QList<QStringList>{{"José", "Núñez", "€"}} << comma << 0;
    // One bad byte does not turn the whole file into another encoding. The accents around it are
    // valid UTF-8, so the text is read as such and that byte becomes U+FFFD.
    QTest::newRow("UTF-8 with one stray byte")
        << QByteArray("Jos\xC3\xA9,Pe\xF1\x61,N\xC3\xBA\xC3\xB1\x65z\n")
        << QList<QStringList>{{"José", QString::fromUtf16(u"Pe\uFFFDa"), "Núñez"}} << comma << 0;
    // Here no accented letter forms a valid UTF-8 sequence, so the bytes are read as Windows-1252,
    // where 0xE9 is é and 0xF1 is ñ.
    QTest::newRow("Windows-1252 accents")
        << QByteArray("Jos\xE9,N\xFA\xF1\x65z,\xD1\n") << QList<QStringList>{{"José", "Núñez", "Ñ"}}
        << comma << 0;
    // Five of the codes, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, have no character in Windows-1252. They
    // come out as the control characters of the same number instead of being dropped or replaced.
    QTest::newRow("Windows-1252 0x80-0x9F")
        << QByteArray("\x80\x81\x8A\x8D\x8F\x90\x93\x94\x96\x9D\x9F")
        << QList<QStringList>{{QString::fromUtf16(u"€\u0081Š\u008D\u008F\u0090“”–\u009DŸ")}}
        << comma << 0;
    // The same stray byte that alone would point to Windows-1252 gives U+FFFD after a UTF-8 mark,
    // because the mark is taken at its word.
    QTest::newRow("byte-order mark decides for UTF-8")
        << QByteArray("\xEF\xBB\xBFJos\xE9\n")
        << QList<QStringList>{{QString::fromUtf16(u"Jos\uFFFD")}} << comma << 0;
    QTest::newRow("UTF-16 LE") << utf16le(QStringLiteral("Nombre\tApellido\r\nÍñigo\tMuñoz\r\n"))
                               << QList<QStringList>{{"Nombre", "Apellido"}, {"Íñigo", "Muñoz"}}
                               << tab << 0;
    // The length is given because the text contains zero bytes, at the first of which a plain
    // literal would end. Two bytes of mark and four characters of two bytes make 10.
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\x00\x41\x00,\x00\xD1\x00\n", 10)
                               << QList<QStringList>{{"A", "Ñ"}} << comma << 0;
    // Zero and control bytes neither end the text nor stop the parse. 0xFF cannot occur in UTF-8,
    // so the bytes are read one by one and the comma still separates two fields.
    QTest::newRow("binary") << QByteArray("\x00\xFF,\x01\n", 5)
                            << QList<QStringList>{{QString(QChar(0)) + QChar(0xFF),
                                                   QString(QChar(1))}}
                            << comma << 0;

    // Each of the 20000 numbers is followed by a comma, so the line has 20001 fields and the last
    // is empty.
    QByteArray longLine = "Nombre\n";
    QStringList longFields;
    for (int i = 0; i < 20000; ++i) {
        longLine += QByteArray::number(i) + ',';
        longFields << QString::number(i);
    }
    longFields << QString();
    QTest::newRow("long line") << longLine << QList<QStringList>{{"Nombre"}, longFields} << comma
                               << 0;
}

void TestPipeline::recipientListFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, lines);
    QFETCH(QChar, separator);
    QFETCH(int, unclosedQuoteLine);

    // Decoding and parsing are separate steps, and the test joins them by hand before it checks
    // that reading the same bytes from a file agrees.
    const RecipientList::Table parsed = RecipientList::parse(RecipientList::decode(bytes));
    QCOMPARE(linesOf(parsed), lines);
    QCOMPARE(parsed.separator(), separator);
    QCOMPARE(parsed.unclosedQuoteLine(), unclosedQuoteLine);
    // The widest line is worked out from the expected lines, not from the parse, and is 0 for a
    // file without lines.
    qsizetype widest = 0;
    for (const QStringList &line : lines)
        widest = qMax(widest, line.size());
    QCOMPARE(parsed.widestLine(), widest);

    // Both ways of reading the file give the same lines.
    QVERIFY(writeFile(QStringLiteral("lista.csv"), bytes));
    // The list starts with an entry of its own, so a read that appended instead of replacing would
    // fail the comparison.
    QList<QStringList> read{{"stale"}};
    QVERIFY(RecipientList::read(QStringLiteral("lista.csv"), read));
    QCOMPARE(read, lines);
    RecipientList::Table table;
    QVERIFY(RecipientList::read(QStringLiteral("lista.csv"), table));
    QCOMPARE(linesOf(table), lines);
}

void TestPipeline::recipientListMissingFile()
{
    // A failed read returns false and leaves the caller's list or table as it was, so a user who
    // picks an unreadable file keeps the list already loaded.
    QList<QStringList> lines{{"earlier"}};
    QVERIFY(!RecipientList::read(QStringLiteral("no-existe.csv"), lines));
    QCOMPARE(lines, QList<QStringList>{{"earlier"}});
    RecipientList::Table table = RecipientList::parse(QStringLiteral("a\nb"));
    QVERIFY(!RecipientList::read(QStringLiteral("no-existe.csv"), table));
    QCOMPARE(table.lineCount(), 2);
}

void TestPipeline::listToCertificates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("nameColumn");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("fileNames");

    // In automatic mode the sixth field is the name when it is not blank, otherwise the first two
    // fields are joined. A line with fewer than six fields gives no certificate.
    const int automatic = RecipientList::automaticColumn;
    // Both branches in one list: the first line ends in an empty sixth field, so first name and
    // surname are joined; the second has a sixth field, which wins over the first two.
    QTest::newRow("Excel UTF-8 with byte-order mark and CR LF")
        << QByteArray("\xEF\xBB\xBFNombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n"
                      "Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,a@b.mx,Excel,2025-03-01,\r\n"
                      "Ana,Ruiz,c@d.mx,Excel,2025-03-01,Dra. Ana Ruiz\r\n")
        << automatic << QStringList{"José Núñez", "Dra. Ana Ruiz"}
        << QStringList{"Certificado_Jose_Nunez.jpg", "Certificado_Dra._Ana_Ruiz.jpg"};
    QTest::newRow("quoted comma in an unused column")
        << QByteArray("Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n"
                      "Ana,Ruiz,a@b.mx,\"Excel, nivel 1\",2025-03-01,\n")
        << automatic << QStringList{"Ana Ruiz"} << QStringList{"Certificado_Ana_Ruiz.jpg"};
    QTest::newRow("quoted comma in the name")
        << QByteArray("a,b,c,d,e,Nombre\n,,,,,\"L\xC3\xB3pez Ruiz, Ana\"\n") << automatic
        << QStringList{"López Ruiz, Ana"} << QStringList{"Certificado_Lopez_Ruiz,_Ana.jpg"};
    QTest::newRow("doubled quotes in the name")
        << QByteArray("a,b,c,d,e,Nombre\n,,,,,\"Juan \"\"Pepe\"\" Paz\"\n") << automatic
        << QStringList{"Juan \"Pepe\" Paz"} << QStringList{"Certificado_Juan__Pepe__Paz.jpg"};
    // Quoted breaks cross the field but not the line: the list has a header and two people,
    // although it spans more lines of the file. In the name the break becomes one blank, as it has
    // to print on a single line.
    QTest::newRow("quoted line break in the name and elsewhere")
        << QByteArray("a,b,c,d,e,Nombre\r\n,,\"muy\r\nbien\",,,\"Ana\r\nRuiz\"\r\n"
                      "Luis,Paz,,,,\r\n")
        << automatic << QStringList{"Ana Ruiz", "Luis Paz"}
        << QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg"};
    QTest::newRow("line and paragraph separators in the name")
        << QByteArray("a,b,c,d,e,Nombre\n,,,,,"
                      "Ana\xE2\x80\xA8Mar\xC3\xAD\x61\xE2\x80\xA9\xE2\x80\xA8Ruiz\n")
        << automatic << QStringList{"Ana María Ruiz"}
        << QStringList{"Certificado_Ana_Maria_Ruiz.jpg"};
    QTest::newRow("semicolons, as Excel writes them in Spanish")
        << QByteArray("Nombre;Apellido;Correo;Curso;Nota;Nombre completo\r\n"
                      "Ana;Ruiz;a@b.mx;Excel;8,5;\r\n"
                      "Luis;Paz;c@d.mx;\"Word; nivel 2\";9,0;Lic. Luis Paz\r\n")
        << automatic << QStringList{"Ana Ruiz", "Lic. Luis Paz"}
        << QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Lic._Luis_Paz.jpg"};
    QTest::newRow("tabs, UTF-16 LE with byte-order mark")
        << utf16le(QStringLiteral("Nombre\tApellido\tCorreo\tCurso\tFecha\tCompleto\r\n"
                                  "Íñigo\tMuñoz, hijo\ta@b\tx\ty\t\r\n"))
        << automatic << QStringList{"Íñigo Muñoz, hijo"}
        << QStringList{"Certificado_Inigo_Munoz,_hijo.jpg"};
    QTest::newRow("UTF-8 with one stray byte")
        << QByteArray("a,b,c,d,e,Nombre\n,,,,,Jos\xC3\xA9 Pe\xF1\x61\n") << automatic
        << QStringList{QString::fromUtf16(u"José Pe\uFFFDa")}
        << QStringList{QString::fromUtf16(u"Certificado_Jose_Pe\uFFFDa.jpg")};
    QTest::newRow("plain Windows-1252")
        << QByteArray("Nombre,Apellido,c,d,e,f\r\nJos\xE9,Pe\xF1\x61,,,,\r\n") << automatic
        << QStringList{"José Peña"} << QStringList{"Certificado_Jose_Pena.jpg"};
    QTest::newRow("lone CR, as old Mac Excel writes")
        << QByteArray("a,b,c,d,e,f\rAna,Ruiz,,,,\rLuis,Paz,,,,\r") << automatic
        << QStringList{"Ana Ruiz", "Luis Paz"}
        << QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg"};
    // Each refused character turns into one underscore, as does each blank. After the first word
    // come a colon, a blank and an opening bracket, hence three underscores in a row. The printed
    // name keeps these characters; only the file name changes. In the second line the tab becomes
    // a blank in the name already.
    QTest::newRow("characters Windows refuses")
        << QByteArray(
               "a,b,c,d,e,f\n,,,,,\"Ana: <la \"\"jefa\"\"> | Ruiz? *\"\n,,,,,a/b\\c\tO\x7F\n")
        << automatic << QStringList{"Ana: <la \"jefa\"> | Ruiz? *", "a/b\\c O\x7F"}
        << QStringList{"Certificado_Ana___la__jefa_____Ruiz___.jpg", "Certificado_a_b_c_O_.jpg"};
    // With a column chosen, the number of fields no longer matters beyond that column. The line
    // with a blank second field and the line with one field give nothing, while the sixth field of
    // the last line is ignored.
    QTest::newRow("a chosen column")
        << QByteArray("Correo,Participante,Curso\n"
                      "a@b.mx,Ana Ruiz,Excel\n"
                      "c@d.mx,,Word\n"
                      "e@f.mx\n"
                      "g@h.mx,\"Paz, Luis\",\"Excel, nivel 2\",x,y,Nombre en la sexta\n")
        << 1 << QStringList{"Ana Ruiz", "Paz, Luis"}
        << QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Paz,_Luis.jpg"};
    QTest::newRow("the same list, automatic")
        << QByteArray("Correo,Participante,Curso\n"
                      "a@b.mx,Ana Ruiz,Excel\n"
                      "g@h.mx,\"Paz, Luis\",\"Excel, nivel 2\",x,y,Nombre en la sexta\n")
        << automatic << QStringList{"Nombre en la sexta"}
        << QStringList{"Certificado_Nombre_en_la_sexta.jpg"};
}

void TestPipeline::listToCertificates()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, nameColumn);
    QFETCH(QStringList, names);
    QFETCH(QStringList, fileNames);

    QVERIFY(writeFile(QStringLiteral("lista.csv"), bytes));
    QList<QStringList> lines;
    QVERIFY(RecipientList::read(QStringLiteral("lista.csv"), lines));
    RecipientList::Table table;
    QVERIFY(RecipientList::read(QStringLiteral("lista.csv"), table));
    QStringList gotNames, gotFiles;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString name = RecipientList::recipientName(lines.at(i), nameColumn);
        QCOMPARE(RecipientList::recipientName(table, i, nameColumn), name);
        if (name.isEmpty())
            continue;
        gotNames << name;
        // The name passes through the same two functions as in a batch, but without a copy number,
        // so clashes between names are not settled here.
        gotFiles << certificateFileName(certificateFilePart(name));
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotFiles, fileNames);
    // The summary reaches its count without these names being passed to it, so the number
    // announced before a batch agrees with what the lines give.
    QCOMPARE(RecipientList::summarize(table, nameColumn).certificates, names.size());
    // Every one of them is a name any file system takes.
    for (const QString &file : fileNames) {
        // The expected names are checked, which the comparison above has shown equal to the
        // computed ones. Control characters, the characters Windows reserves and DEL must not
        // occur.
        for (const QChar c : file)
            QVERIFY2(c >= QChar(0x20) && !QStringLiteral("<>:\"/\\|?*\x7F").contains(c),
                     qPrintable(file));
    }
}

void TestPipeline::recipientName_data()
{
    // `nameColumn` counts from 0, or is the automatic value. `reason` says why a line gives no
    // name and is None exactly when `name` is not empty.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("nameColumn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reason");

    using Reason = RecipientList::LineReason;
    const int named = int(Reason::None);
    const int automatic = RecipientList::automaticColumn;
    QTest::newRow("field 5") << QStringList{"Juan", "Perez", "", "", "", "  Dr. Juan Pérez \t"}
                             << automatic << "Dr. Juan Pérez" << named;
    QTest::newRow("field 5 blank")
        << QStringList{" Juan ", "Pérez\t", "", "", "", "  "} << automatic << "Juan Pérez" << named;
    QTest::newRow("field 0 empty")
        << QStringList{"", "Pérez", "", "", "", ""} << automatic << "Pérez" << named;
    QTest::newRow("seven fields") << QStringList{"a", "b", "c", "d", "e", "Ana", "g"} << automatic
                                  << "Ana" << named;
    QTest::newRow("five fields") << QStringList{"Ana", "Ruiz", "c", "d", "e"} << automatic
                                 << QString() << int(Reason::TooFewFields);
    // Whether the whole line is blank is asked before anything else. Six blank fields are an empty
    // line and not a line without a name.
    QTest::newRow("blank name") << QStringList{" ", "\t", "", "", "", " "} << automatic << QString()
                                << int(Reason::EmptyLine);
    // The same order of questions decides here: a single blank field is too few fields as well,
    // but the line is reported as empty.
    QTest::newRow("empty line") << QStringList{""} << automatic << QString()
                                << int(Reason::EmptyLine);
    // Each run of breaks and blanks shrinks to one blank, and those at either end go. CR LF, the
    // two Unicode separators side by side and the double blank thus leave one blank apiece.
    QTest::newRow("line breaks print as one blank")
        << QStringList{"", "",
                       "", "",
                       "", QString::fromUtf16(u"\nAna\r\nMaría\u2028\u2029Luz  Ruiz\u0085Paz\v\f")}
        << automatic << "Ana María Luz Ruiz Paz" << named;
    QTest::newRow("line breaks in the first two fields")
        << QStringList{QString::fromUtf16(u"Ana\u2028María"), "Ruiz\nPaz", "", "", "", ""}
        << automatic << "Ana María Ruiz Paz" << named;
    // The third field holds something, so the line is not empty, and it has six fields, so it is
    // not short. What remains is that the name is blank.
    QTest::newRow("name fields blank, others not")
        << QStringList{" ", "", "x", "", "", "\t"} << automatic << QString() << int(Reason::NoName);
    QTest::newRow("chosen column")
        << QStringList{"a@b.mx", "  Ana Ruiz "} << 1 << "Ana Ruiz" << named;
    QTest::newRow("chosen column, first") << QStringList{"Ana"} << 0 << "Ana" << named;
    // Index 2 asks for a third field on a line of two. This is told apart from a chosen field that
    // exists and is blank, as in the next row.
    QTest::newRow("chosen column past the line")
        << QStringList{"a@b.mx", "Ana"} << 2 << QString() << int(Reason::MissingColumn);
    QTest::newRow("chosen column blank")
        << QStringList{"Ana", "Ruiz", " \t"} << 2 << QString() << int(Reason::NoName);
    QTest::newRow("chosen column ignores field 5")
        << QStringList{"Ana", "", "", "", "", "Luis"} << 1 << QString() << int(Reason::NoName);
    // Choosing index 5 is not the same as automatic mode, although both look at the sixth field
    // first. A chosen column stands alone, so the first two fields are not used.
    QTest::newRow("chosen sixth column has no fallback")
        << QStringList{"Ana", "Ruiz", "", "", "", ""} << 5 << QString() << int(Reason::NoName);
}

void TestPipeline::recipientName()
{
    QFETCH(QStringList, fields);
    QFETCH(int, nameColumn);
    QFETCH(QString, name);
    QFETCH(int, reason);
    QCOMPARE(RecipientList::recipientName(fields, nameColumn), name);
    // classify() returns the name and the reason together; its name must match what
    // recipientName() gives, since one is shown as the verdict and the other printed.
    const RecipientList::LineVerdict verdict = RecipientList::classify(fields, nameColumn);
    QCOMPARE(verdict.name, name);
    QCOMPARE(int(verdict.reason), reason);

    // The same line read from a list: quoted, so breaks and separators stay in their field.
    QStringList quoted;
    // Each field is quoted and its own quotes doubled, so parsing must give back exactly these
    // fields. Without this, a break or comma in the data would split the line and the two verdicts
    // would be about different input.
    for (const QString &field : std::as_const(fields))
        quoted << u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
    const RecipientList::Table table =
        RecipientList::parse(QStringLiteral("h\n") + quoted.join(u',') + u'\n');
    QCOMPARE(table.fields(1), fields);
    const RecipientList::LineVerdict fromTable = RecipientList::classify(table, 1, nameColumn);
    QCOMPARE(fromTable.name, name);
    QCOMPARE(int(fromTable.reason), reason);
}

void TestPipeline::listSummary_data()
{
    QTest::addColumn<int>("nameColumn");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<int>("emptyLines");
    QTest::addColumn<int>("shortLines");
    QTest::addColumn<int>("blankNames");
    QTest::addColumn<QString>("firstName");

    // The list has nine lines after the header, and each falls into one of the four counts: 3 + 3
    // + 2 + 1 = 9. Lines with a name are the first, the fifth and the sixth; in the sixth a single
    // x is name enough.
    QTest::newRow("automatic") << RecipientList::automaticColumn << 3 << 3 << 2 << 1 << "Ana Ruiz";
    // The same nine lines split differently: two names, three empty, one line that lacks a second
    // field and three whose second field is blank.
    QTest::newRow("second column") << 1 << 2 << 3 << 1 << 3 << "Ruiz";
    // Five lines that are not empty stop before a seventh field, so they count as short. The last
    // line reaches it and holds the name.
    QTest::newRow("seventh column") << 6 << 1 << 3 << 5 << 0 << "z";
}

void TestPipeline::listSummary()
{
    QFETCH(int, nameColumn);
    QFETCH(int, certificates);
    QFETCH(int, emptyLines);
    QFETCH(int, shortLines);
    QFETCH(int, blankNames);
    QFETCH(QString, firstName);

    const RecipientList::Table table =
        RecipientList::parse(QStringLiteral("Nombre,Apellido,c,d,e,Completo\n"
                                            "Ana,Ruiz,,,,\n"
                                            "\n"
                                            "Luis,Paz,,,\n"
                                            " , ,,,,\n"
                                            ",,,,,Eva Sol\n"
                                            "x, ,,,,\n"
                                            "Solo\n"
                                            "  , \t ,,,\n"
                                            ", ,,,, ,z\n"));
    const RecipientList::Summary summary = RecipientList::summarize(table, nameColumn);
    QCOMPARE(summary.certificates, certificates);
    QCOMPARE(summary.emptyLines, emptyLines);
    QCOMPARE(summary.shortLines, shortLines);
    QCOMPARE(summary.blankNames, blankNames);
    QCOMPARE(summary.firstName, firstName);
    // The count agrees with the names generation prints.
    int named = 0;
    // Counts the names again line by line through the overload that takes fields, a route that
    // does not depend on the summary.
    for (qsizetype line = 1; line < table.lineCount(); ++line)
        named += RecipientList::recipientName(table.fields(line), nameColumn).isEmpty() ? 0 : 1;
    QCOMPARE(named, certificates);
}

void TestPipeline::tableModel()
{
    // Four lines go in: a header of two fields, a line of three with a quoted break, a blank one
    // and a single field of 700 characters. The header is not a row, so three rows remain, and the
    // widest line sets three columns.
    QString text = QStringLiteral("Nombre,Apellido\nAna,\"Ruiz\r\nPaz\",extra\n\n");
    text += QString(700, u'x') + u'\n';
    RecipientTableModel model(RecipientList::parse(text));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.hiddenColumns(), 0);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Apellido"));
    // A column only longer lines reach takes its number, as rows do.
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("3"));
    // Rows are numbered as a spreadsheet numbers the lines: the header is 1.
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("2"));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Ana"));
    // A cell of two lines shows on one, its full text on hover.
    QCOMPARE(model.index(0, 1).data().toString(), QString::fromUtf16(u"Ruiz\u21B5Paz"));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Ruiz\r\nPaz"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("extra"));
    // A blank line has one field that is empty, so its first cell holds an empty string. Its
    // second cell has no field behind it and gives no value at all.
    QCOMPARE(model.index(1, 0).data().toString(), QString());
    QVERIFY(!model.index(1, 1).data().isValid());
    const QString longCell = model.index(2, 0).data().toString();
    // The cell is cut at the limit with an ellipsis added, so its text is one character longer
    // than the limit. The tooltip carries all 700 characters, while a short single-line cell has
    // no tooltip.
    QCOMPARE(longCell, QString(RecipientTableModel::maxCellLength, u'x') + QChar(0x2026));
    QCOMPARE(model.index(2, 0).data(Qt::ToolTipRole).toString().size(), 700);
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());

    // A line of very many fields: the columns stop at the cap, and say so.
    RecipientTableModel wide(
        RecipientList::parse(QStringLiteral("a,b\n") + QString(1000000, u',') + u'\n'));
    QCOMPARE(wide.columnCount(), RecipientTableModel::maxColumns);
    QCOMPARE(wide.hiddenColumns(), 1000001 - RecipientTableModel::maxColumns);
    QCOMPARE(wide.rowCount(), 1);
    QVERIFY(!wide.index(0, RecipientTableModel::maxColumns).isValid());

    // Braces are needed here: with round brackets the line would declare a function named `empty`
    // and not a model.
    RecipientTableModel empty{RecipientList::Table()};
    QCOMPARE(empty.rowCount(), 0);
    QCOMPARE(empty.columnCount(), 0);
    RecipientTableModel headerOnly(RecipientList::parse(QStringLiteral("Nombre,Apellido\n")));
    QCOMPARE(headerOnly.rowCount(), 0);
    QCOMPARE(headerOnly.columnCount(), 2);
}

void TestPipeline::tableModelMarksNameColumns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nameColumn");
    QTest::addColumn<QList<int>>("marked");

    // Despite its name the text has seven columns. Automatic mode marks the three it may take a
    // name from, 0, 1 and 5, and leaves the seventh alone.
    const QString six = QStringLiteral("a,b,c,d,e,f,g\n1,2,3,4,5,6,7\n");
    QTest::newRow("automatic") << six << RecipientList::automaticColumn << QList<int>{0, 1, 5};
    QTest::newRow("chosen") << six << 3 << QList<int>{3};
    // With three columns no line can give a name in automatic mode, so nothing is marked, not even
    // the first two.
    QTest::newRow("automatic, no sixth column")
        << QStringLiteral("a,b,c\n1,2,3\n") << RecipientList::automaticColumn << QList<int>{};
}

void TestPipeline::tableModelMarksNameColumns()
{
    QFETCH(QString, text);
    QFETCH(int, nameColumn);
    QFETCH(QList<int>, marked);

    RecipientTableModel model(RecipientList::parse(text));
    // The spies are attached before the column is set. A new model is already in automatic mode,
    // so setting that again must stay silent, whereas a real change sends one signal for the
    // headers and one for the cells.
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
    model.setNameColumn(nameColumn);
    QCOMPARE(headers.size(), nameColumn == RecipientList::automaticColumn ? 0 : 1);
    QCOMPARE(cells.size(), headers.size());
    QCOMPARE(model.nameColumn(), nameColumn);
    for (int column = 0; column < model.columnCount(); ++column) {
        const bool expected = marked.contains(column);
        // An unmarked header may return no font at all, so validity is asked before boldness. The
        // marking must agree between header and cells.
        const QVariant font = model.headerData(column, Qt::Horizontal, Qt::FontRole);
        QCOMPARE(font.isValid() && font.value<QFont>().bold(), expected);
        QCOMPARE(model.index(0, column).data(Qt::BackgroundRole).isValid(), expected);
    }
}

void TestPipeline::normalizeNameTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");

    // Accented letters map to one plain letter each and the blank to an underscore, so the result
    // is as long as the input.
    QTest::newRow("whole table") << QString::fromUtf16(u"áÁéÉíÍóÓúÚàèìòùäëïöüñÑ ")
                                 << "aAeEiIoOuUaeiouaeiounN_";
    QTest::newRow("accents and eñe") << "José Ñúñez"
                                     << "Jose_Nunez";
    QTest::newRow("blanks") << "  Ana  María "
                            << "__Ana__Maria_";
    // The table covers the acute capitals and Ñ, but not capitals with a grave accent or
    // diaeresis, although their small forms are in it. These letters stay as they are.
    QTest::newRow("capitals outside the table") << "ÀLVARO ÄËÏÖÜ"
                                                << "ÀLVARO_ÄËÏÖÜ";
    QTest::newRow("other letters") << "çãâÇ"
                                   << "çãâÇ";
    // The accent is a separate combining character here. No composed letter is formed first, so
    // nothing in the table matches and both characters stay.
    QTest::newRow("decomposed accent")
        << QString::fromUtf16(u"Jose\u0301") << QString::fromUtf16(u"Jose\u0301");
    QTest::newRow("other white space")
        << QString::fromUtf16(u"a\tb\u00A0c") << QString::fromUtf16(u"a\tb\u00A0c");
    // Characters that file systems refuse pass through untouched. Replacing them is the part of
    // certificateFilePart(), tested under fileNameRules().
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

    // Copy 1 takes no suffix, so a name that occurs once gets the plain file name; from 2 on the
    // number is added before the extension.
    QTest::newRow("plain") << "José Núñez" << 1 << "Certificado_Jose_Nunez.jpg";
    QTest::newRow("second copy") << "José Núñez" << 2 << "Certificado_Jose_Nunez_2.jpg";
    QTest::newRow("slashes") << "Ana/Luz R\\M" << 1 << "Certificado_Ana_Luz_R_M.jpg";
    QTest::newRow("characters Windows refuses")
        << "Ana: <Luz> \"Ruiz\" | ¿Paz? *" << 1 << "Certificado_Ana___Luz___Ruiz____¿Paz___.jpg";
    // The controls below U+0020 and DEL become underscores, while U+0080 is kept.
    QTest::newRow("controls") << QString::fromUtf16(u"a\tb\u0001c\u001Fd\u007Fe\u0080f") << 1
                              << QString::fromUtf16(u"Certificado_a_b_c_d_e\u0080f.jpg");
    // Direction controls are removed and not replaced, so no underscore marks their place. Left
    // in, the override would make the end of the file name read backwards on screen.
    QTest::newRow("right-to-left override")
        << QString::fromUtf16(u"Ana \u202Efdp.exe") << 1 << "Certificado_Ana_fdp.exe.jpg";
    QTest::newRow("every direction control")
        << QString::fromUtf16(
               u"\u200Ea\u200Fb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069")
        << 1 << "Certificado_abcdefghi.jpg";
    QTest::newRow("leading blank") << " Pérez" << 1 << "Certificado__Perez.jpg";
    QTest::newRow("point kept") << "Dr. Juan" << 1 << "Certificado_Dr._Juan.jpg";

    // A file name may take 255 bytes. The prefix is 12 and the extension 4, which leaves 239 for
    // the name.
    QTest::newRow("long ASCII") << QString(300, u'a') << 1
                                << "Certificado_" + QString(239, u'a') + ".jpg";
    // The suffix _12 takes three more bytes, so the name is cut to 236. The number must survive
    // the cut, otherwise two copies would share a file name.
    QTest::newRow("long ASCII, copy 12")
        << QString(300, u'a') << 12 << "Certificado_" + QString(236, u'a') + "_12.jpg";
    // The limit is in UTF-8 bytes: at two bytes a letter, 119 letters take 238 of the 239, and
    // half a letter more is not possible.
    QTest::newRow("long two-byte")
        << QString(200, u'ß') << 1 << "Certificado_" + QString(119, u'ß') + ".jpg";
    // The leading letter puts the four-byte characters out of step with the limit. After one byte
    // 238 remain, room for 59 of them with two bytes unused. Each is two QChars, hence left(1 + 59
    // * 2).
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
    // Length is measured in bytes, as the file system counts. The round trip through UTF-8 in the
    // next check would fail if the cut had left half of a surrogate pair.
    QVERIFY(result.toUtf8().size() <= 255);
    QCOMPARE(QString::fromUtf8(result.toUtf8()), result);
    // The file system must take it.
    QFile file(result);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QVERIFY(QFileInfo::exists(result));
}

void TestPipeline::textColour_data()
{
    // `mark` names a shape that the test paints on the background, and an empty one paints
    // nothing. `text` is the colour the name must take.
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QColor>("markColour");
    QTest::addColumn<QColor>("text");

    const QColor none;
    QTest::newRow("white") << QColor(Qt::white) << "" << none << QColor(Qt::black);
    QTest::newRow("light") << QColor(200, 190, 170) << "" << none << QColor(Qt::black);
    // The turn from white to black text lies between grey 127 and grey 128. In the next row the
    // largest and smallest channel average 127.5, half of 255, and the tie goes to white.
    QTest::newRow("just above half") << QColor(128, 128, 128) << "" << none << QColor(Qt::black);
    QTest::newRow("exactly half") << QColor(127, 127, 128) << "" << none << QColor(Qt::white);
    QTest::newRow("just below half") << QColor(127, 127, 127) << "" << none << QColor(Qt::white);
    QTest::newRow("dark") << QColor(20, 30, 90) << "" << none << QColor(Qt::white);
    // A thin rule or a seal where the band's middle is says nothing of the band.
    QTest::newRow("light, dark rule through the centre")
        << QColor(245, 238, 215) << "rule" << QColor(40, 30, 20) << QColor(Qt::black);
    QTest::newRow("dark, light seal in the centre")
        << QColor(20, 30, 70) << "seal" << QColor(250, 235, 180) << QColor(Qt::white);
    // The mark covers 33 of the band's 100 rows, and the dark remainder decides. In the next row
    // it covers 67, and the text turns black.
    QTest::newRow("light lower half outweighed")
        << QColor(30, 30, 30) << "lower third" << QColor(Qt::white) << QColor(Qt::white);
    QTest::newRow("light lower two thirds")
        << QColor(30, 30, 30) << "lower two thirds" << QColor(Qt::white) << QColor(Qt::black);
    // The white canvas shows through a see-through template.
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << "" << none << QColor(Qt::black);
    // Black at alpha 60 over the white canvas gives 255 - 60 = 195, a light grey that needs black
    // text. At alpha 200, in the next row, it gives 55, which needs white.
    QTest::newRow("mostly transparent dark")
        << QColor(0, 0, 0, 60) << "" << none << QColor(Qt::black);
    QTest::newRow("mostly opaque dark") << QColor(0, 0, 0, 200) << "" << none << QColor(Qt::white);
}

void TestPipeline::textColour()
{
    QFETCH(QColor, background);
    QFETCH(QString, mark);
    QFETCH(QColor, markColour);
    QFETCH(QColor, text);

    // The marks are placed relative to this band, so it must be the one the renderer uses; the
    // comparison with nameBand() below makes sure of that.
    const QRect band(554, 1050, 2400, 100);
    QImage image(templateSize, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // The rule is six pixels high and the seal 90 across, both over the band's centre. A colour
    // judged from the middle pixel alone would come out wrong for them.
    if (mark == QLatin1String("rule"))
        painter.fillRect(QRect(1300, 1097, 800, 6), markColour);
    else if (mark == QLatin1String("seal")) {
        painter.setBrush(markColour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(1754, 1100), 45, 45);
    } else if (mark == QLatin1String("lower third"))
        painter.fillRect(band.adjusted(0, 67, 0, 0), markColour);
    else if (mark == QLatin1String("lower two thirds"))
        painter.fillRect(band.adjusted(0, 33, 0, 0), markColour);
    painter.end();

    // The renderer has judged another template before: the colour follows
    // the template it is given now.
    CertificateRenderer renderer;
    // The first template is chosen to need the opposite text colour, and the check after it proves
    // that it did. A colour carried over to the second render would therefore be seen.
    QImage other(templateSize, QImage::Format_RGB32);
    other.fill(text == QColor(Qt::black) ? QColor(10, 10, 10) : QColor(Qt::white));
    renderer.render(other, QStringLiteral("MARIA LOPEZ"));
    QVERIFY(renderer.textColor() != text);

    const QImage &certificate = renderer.render(image, QStringLiteral("MARIA LOPEZ"));
    QCOMPARE(renderer.nameBand(), band);
    QCOMPARE(renderer.textColor(), text);
    QCOMPARE(CertificateRenderer::textColorFor(image, band), text);

    // The name is drawn in that colour, around the band.
    const QRect ink = inkBounds(certificate.copy(band.adjusted(0, -30, 0, 30)), text, 10);
    QVERIFY(!ink.isEmpty());
    QVERIFY(ink.width() > 600);
}

void TestPipeline::nameInBand()
{
    CertificateRenderer renderer;
    // The letters M and H have flat tops and feet and nothing below the line, so their ink can be
    // measured against the band without allowing for accents or tails.
    const QImage &certificate =
        renderer.render(plainTemplate(Qt::white), QStringLiteral("MMMM HHHH"));

    QCOMPARE(certificate.size(), templateSize);
    QCOMPARE(certificate.format(), QImage::Format_RGB32);
    QCOMPARE(renderer.nameBand(), QRect(554, 1050, 2400, 100));
    // At 96 dpi, 75 points are 75 * 96 / 72 = 100 pixels, the height of the band.
    QCOMPARE(renderer.pointSize(), 75);

    const QRect ink = inkBounds(certificate, Qt::black, 100);
    QVERIFY(!ink.isEmpty());
    QVERIFY(renderer.nameBand().contains(ink));
    // Centred both ways, and as tall as capitals of 100 pixels are.
    QVERIFY(qAbs(ink.center().x() - 1754) <= 4);
    QVERIFY(qAbs(ink.center().y() - 1100) <= 12);
    QVERIFY(ink.height() > 60);
}

void TestPipeline::inkBeyondBand_data()
{
    // The two flags demand ink beyond the band on that side. False demands nothing, so the row
    // still passes if some ink does cross the edge.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("below");

    QTest::newRow("accented capitals") << "ÁNGEL ÑÚÑEZ" << true << false;
    QTest::newRow("descenders") << "Gregory Yépez" << false << true;
    QTest::newRow("cedilla and ring") << "ÇÅ ÉGQ" << true << true;
    QTest::newRow("Chinese") << "王小明" << false << false;
    QTest::newRow("Devanagari") << "अनुराग शर्मा" << false << false;
    QTest::newRow("Arabic") << "محمد عبد الله" << false << false;
    QTest::newRow("Thai") << "สมชาย ใจดี" << false << false;
    QTest::newRow("stacked marks") << "ฟ้้้้ Z̴̡̢a̷l̵g̸o̶" << true << true;
    QTest::newRow("emoji") << "Ana 😀" << false << false;
    QTest::newRow("overflowing at 11 points") << QString(400, u'W') << false << false;
}

void TestPipeline::inkBeyondBand()
{
    QFETCH(QString, name);
    QFETCH(bool, above);
    QFETCH(bool, below);

    // Every pixel the name changed, against the template drawn alone.
    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(QColor(240, 235, 220));
    CertificateRenderer renderer;
    // The page with an empty name is the reference. render() returns a reference to the renderer's
    // own canvas, so the page is copied before the next call draws on it.
    const QImage blank = renderer.render(image, QString()).copy();
    const QImage &certificate = renderer.render(image, name);
    // Grows from a null rectangle by a union with each changed pixel. It compares pixels and not a
    // colour, so emoji are found as well as plain ink.
    QRect changed;
    for (int y = 0; y < blank.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(blank.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(certificate.constScanLine(y));
        for (int x = 0; x < blank.width(); ++x) {
            if (a[x] != b[x])
                changed |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(!changed.isEmpty());
    const QRect band = renderer.nameBand();
    const QString where = QStringLiteral("changed %1,%2 %3x%4, ink %5,%6 %7x%8")
                              .arg(changed.x())
                              .arg(changed.y())
                              .arg(changed.width())
                              .arg(changed.height())
                              .arg(renderer.inkRect().x())
                              .arg(renderer.inkRect().y())
                              .arg(renderer.inkRect().width())
                              .arg(renderer.inkRect().height());
    // The reported ink may be larger than what changed but must not be smaller, since other code
    // can take the rows outside it as untouched template.
    QVERIFY2(renderer.inkRect().contains(changed), qPrintable(where));
    // Centred on the band, whole: nothing cut at the band's edges.
    QVERIFY2(qAbs(changed.center().x() - band.center().x()) <= 20, qPrintable(where));
    // A limit of 120 pixels above and below leaves room for stacked marks and still catches a name
    // drawn on the wrong line.
    QVERIFY2(changed.top() > band.top() - 120 && changed.bottom() < band.bottom() + 120,
             qPrintable(where));
    if (above)
        QVERIFY2(changed.top() < band.top(), qPrintable(where));
    if (below)
        QVERIFY2(changed.bottom() > band.bottom(), qPrintable(where));
}

void TestPipeline::acceptedSizeDrawnAsIs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");

    // A template is accepted when both sides are from 600 to 12000 pixels and the area is at most
    // 60 million. Shape does not matter, so portrait and square pass too.
    QTest::newRow("3508 x 2481") << templateSize << true;
    QTest::newRow("3508 x 2480") << QSize(3508, 2480) << true;
    QTest::newRow("3509 x 2482") << QSize(3509, 2482) << true;
    QTest::newRow("3300 x 2550") << QSize(3300, 2550) << true;
    QTest::newRow("portrait") << QSize(2481, 3508) << true;
    QTest::newRow("600 x 600") << QSize(600, 600) << true;
    QTest::newRow("12000 x 5000") << QSize(12000, 5000) << true;
    // The rule's edges: judged here, drawn only by the rows above.
    QTest::newRow("edge: 12000 x 600") << QSize(12000, 600) << true;
    QTest::newRow("edge: 600 x 12000") << QSize(600, 12000) << true;
    // 8000 x 7500 is exactly 60,000,000 and accepted. One row more makes 60,008,000 and is
    // refused, although both sides are well within their own limits.
    QTest::newRow("edge: 60 megapixels") << QSize(8000, 7500) << true;
    QTest::newRow("599 high") << QSize(1000, 599) << false;
    QTest::newRow("599 wide") << QSize(599, 1000) << false;
    QTest::newRow("12001 wide") << QSize(12001, 600) << false;
    QTest::newRow("12001 high") << QSize(600, 12001) << false;
    QTest::newRow("over 60 megapixels") << QSize(8000, 7501) << false;
    QTest::newRow("over 60 megapixels, each side allowed") << QSize(12000, 5001) << false;
    // Sides whose product overflows 32 bits.
    QTest::newRow("60000 x 60000") << QSize(60000, 60000) << false;
    QTest::newRow("empty") << QSize(0, 0) << false;
    QTest::newRow("invalid") << QSize() << false;
}

void TestPipeline::acceptedSizeDrawnAsIs()
{
    QFETCH(QSize, size);
    QFETCH(bool, accepted);

    QCOMPARE(CertificateRenderer::acceptsTemplateSize(size), accepted);
    // The largest ones are only judged: drawing them is a matter for the bench.
    if (!accepted || qint64(size.width()) * size.height() > 20000000 ||
        QByteArray(QTest::currentDataTag()).startsWith("edge: "))
        return;

    // Stripes one pixel wide show any scaling at once.
    QImage image(size, QImage::Format_RGB32);
    // Neighbouring pixels differ in both directions, so a shift by one pixel or the slightest
    // blending changes the picture.
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x + y) % 2 ? qRgb(200, 180, 150) : qRgb(230, 225, 210);
    }
    CertificateRenderer renderer;
    const QImage &certificate = renderer.render(image, QStringLiteral("Ana"));
    QCOMPARE(certificate.size(), size);
    // Above and below the name, the template as it is.
    const QRect ink = renderer.inkRect();
    QVERIFY(!ink.isEmpty());
    // The reported ink splits the page into the rows above it and those below. bottom() is the
    // last row inside, hence the + 1 and - 1. The template is converted first, because images of
    // different formats do not compare equal.
    for (const QRect &part :
         {QRect(0, 0, size.width(), ink.top()),
          QRect(0, ink.bottom() + 1, size.width(), size.height() - ink.bottom() - 1)})
        QVERIFY(certificate.copy(part) == image.copy(part).convertToFormat(certificate.format()));
}

void TestPipeline::cachedGlyphsDrawAsQt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("page");

    // The colours include white on dark, where wrongly blended glyph edges stand out in another
    // way than with black on white.
    const QColor black(Qt::black), white(Qt::white), navy(19, 33, 60), gold(180, 135, 8);
    QTest::newRow("Spanish, full size") << "María José Núñez Peña" << 75 << black << white;
    QTest::newRow("white on navy") << "ÁNGEL ÑÚÑEZ" << 75 << white << navy;
    QTest::newRow("gold, shrunk") << "Guadalupe Fernández de Córdoba" << 56 << gold << white;
    QTest::newRow("Arabic") << "محمد عبد الله" << 75 << black << white;
    QTest::newRow("Devanagari") << "अनुराग शर्मा" << 75 << black << white;
    QTest::newRow("Chinese") << "王小明" << 75 << white << navy;
    // Qt caches these itself: drawn as before.
    QTest::newRow("small") << "Ana Ruiz" << 30 << black << white;
    QTest::newRow("emoji") << "Ana ❤️" << 75 << black << white;
}

// The glyph cache draws what Qt draws, but for anti-aliased edges.
void TestPipeline::cachedGlyphsDrawAsQt()
{
    QFETCH(QString, name);
    QFETCH(int, pointSize);
    QFETCH(QColor, color);
    QFETCH(QColor, page);

    QImage qtDrawn(2400, 260, QImage::Format_RGB32);
    // 3780 dots per metre are 96 dpi, at which 75 points make 100 pixels. The resolution is set
    // before the layout is built, since the layout takes its metrics from this image.
    qtDrawn.setDotsPerMeterX(3780);
    qtDrawn.setDotsPerMeterY(3780);
    qtDrawn.fill(page);
    // Copied after the page is filled and before anything is drawn, so both ways of drawing start
    // from the same clean page.
    QImage cached = qtDrawn.copy();
    QTextLayout layout(name, CertificateRenderer::nameFont(pointSize), &qtDrawn);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // The fractions put the glyphs between whole pixels, so an error in rounding the position
    // shows at the edges.
    const QPointF origin(40.3, 60.6);
    {
        QPainter painter(&qtDrawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        layout.draw(&painter, origin);
    }
    GlyphPainter glyphs;
    // Twice: the second draw comes from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass draws on a fresh page; a second draw over the first would darken the softened
        // edges and differ for that reason alone.
        QImage canvas = cached.copy();
        glyphs.draw(canvas, layout.glyphRuns(), origin, color);
        qsizetype ink = 0, differing = 0;
        int largest = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(qtDrawn.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                // Ink is counted in Qt's drawing, as any pixel that is not the page colour. The
                // mask drops the top byte, which carries no colour in this format.
                if ((a[x] & 0xffffff) != (page.rgb() & 0xffffff))
                    ++ink;
                const int d =
                    std::max({qAbs(qRed(a[x]) - qRed(b[x])), qAbs(qGreen(a[x]) - qGreen(b[x])),
                              qAbs(qBlue(a[x]) - qBlue(b[x]))});
                largest = std::max(largest, d);
                if (d > 24)
                    ++differing;
            }
        }
        // Shows that there was something to compare: on a blank page nothing would differ and the
        // next check could not hold for a good reason.
        QVERIFY(ink > 1000);
        // Fewer than one ink pixel in 200, half a percent, may differ by more than 24 on a
        // channel. With 20,000 ink pixels that allows 99.
        QVERIFY2(differing * 200 < ink, qPrintable(QStringLiteral("%1 of %2 ink pixels differ, "
                                                                  "by up to %3")
                                                       .arg(differing)
                                                       .arg(ink)
                                                       .arg(largest)));
    }
}

void TestPipeline::uncoveredCharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("uncovered");

    // The rows that expect false need fonts for these scripts on the machine that runs the test.
    // With one of them absent, the character really is uncovered and the row fails.
    QTest::newRow("Spanish") << "ÁNGEL ÑÚÑEZ" << false;
    QTest::newRow("Greek and Cyrillic") << "Ελένη Дмитрий" << false;
    QTest::newRow("Chinese") << "王小明" << false;
    QTest::newRow("Japanese") << "山田 はなこ" << false;
    QTest::newRow("Korean") << "김민준" << false;
    QTest::newRow("Devanagari") << "अनुराग शर्मा" << false;
    QTest::newRow("Tamil") << "அருண் குமார்" << false;
    QTest::newRow("Thai") << "สมชาย ใจดี" << false;
    QTest::newRow("Arabic") << "محمد عبد الله" << false;
    QTest::newRow("Hebrew") << "שלום כהן" << false;
    QTest::newRow("emoji sequence") << "Ana 👩‍👩‍👧 ❤️" << false;
    // U+0378 has no character assigned, and U+E000 in the next row belongs to the private use
    // area, so ordinary fonts have no glyph for them.
    QTest::newRow("unassigned code point") << "Ana \u0378" << true;
    QTest::newRow("private use character") << "\uE000 Ruiz" << true;
}

void TestPipeline::uncoveredCharacter()
{
    QFETCH(QString, name);
    QFETCH(bool, uncovered);
    // The question can be asked of the name alone, without drawing, or of a renderer after
    // drawing. Both must answer alike, so a warning given beforehand matches the certificate.
    QCOMPARE(nameHasUncoveredCharacter(name), uncovered);
    QImage page(3508, 2481, QImage::Format_RGB32);
    page.fill(Qt::white);
    CertificateRenderer renderer;
    renderer.render(page, name);
    QCOMPARE(renderer.hasUncoveredCharacter(), uncovered);

    // Glyphs from fallback fonts come out bold where the font has a bold face.
    const QFont font = CertificateRenderer::nameFont(CertificateRenderer::largestPointSize);
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // The layout is split into one run per font in use, so this looks at each fallback font by
    // itself. The colour emoji font is passed over because it has no bold face.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (raw.familyName() == QLatin1String("Noto Color Emoji"))
            continue;
        QVERIFY2(raw.styleName().contains(QLatin1String("Bold")),
                 qPrintable(raw.familyName() + u' ' + raw.styleName()));
    }
}

void TestPipeline::reusedCanvasMatchesFresh_data()
{
    // `earlier` is the name drawn before the one under test. The rows vary how far its ink
    // reaches, since that is the area the renderer must restore.
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<bool>("transparent");

    QTest::newRow("short") << "Ana" << false;
    QTest::newRow("wide") << QString(28, u'W') << false;
    QTest::newRow("overflowing at 11 points") << QString(400, u'W') << false;
    QTest::newRow("accents and descenders") << "ÁÉÍÓÚ Ñjgpqy ÅÇ" << false;
    QTest::newRow("Chinese") << "王小明" << false;
    QTest::newRow("Devanagari") << "अनुराग शर्मा" << false;
    QTest::newRow("emoji") << "😀 Ana" << false;
    QTest::newRow("empty") << QString() << false;
    // On a see-through template the earlier name would shine through if the template were drawn
    // again without clearing what lies beneath.
    QTest::newRow("transparent template") << "MMMM WWWW" << true;
}

void TestPipeline::reusedCanvasMatchesFresh()
{
    QFETCH(QString, earlier);
    QFETCH(bool, transparent);

    const QImage templatePixmap = gradientTemplate(transparent);

    CertificateRenderer reused;
    reused.render(templatePixmap, earlier);
    // `second` refers to the canvas inside `reused`. The comparison uses a renderer of its own for
    // the same reason: drawing again with `reused` would change both sides.
    const QImage &second = reused.render(templatePixmap, QStringLiteral("Luz Ibáñez"));
    CertificateRenderer fresh;
    QVERIFY(second == fresh.render(templatePixmap, QStringLiteral("Luz Ibáñez")));
}

void TestPipeline::reusedCanvasStartsWhite_data()
{
    QTest::addColumn<QImage>("next");
    QTest::addColumn<QRect>("uncovered");

    // A certificate has its own template's size, none of the last one's pixels.
    QTest::newRow("smaller template")
        << plainTemplate(Qt::white, QSize(1000, 2481)) << QRect(0, 0, 1000, 1000);
    QTest::newRow("transparent template")
        << plainTemplate(Qt::transparent) << QRect(0, 0, 3508, 1000);
}

void TestPipeline::reusedCanvasStartsWhite()
{
    QFETCH(QImage, next);
    QFETCH(QRect, uncovered);

    CertificateRenderer renderer;
    // The first template is dark red, a colour that neither of the next ones contains, so a pixel
    // left over from it can be told from the white expected.
    renderer.render(plainTemplate(QColor(90, 20, 20)), QStringLiteral("Ana"));
    const QImage &certificate = renderer.render(next, QStringLiteral("Luis"));
    const QImage area = certificate.copy(uncovered);
    // With a tolerance of 0 the box of pure white must reach all four edges of the area. The check
    // after it rules out the earlier red in between, which a bounding box alone would not show.
    QCOMPARE(inkBounds(area, Qt::white, 0), area.rect());
    QVERIFY(inkBounds(area, QColor(90, 20, 20), 10).isEmpty());
}

void TestPipeline::keptRowsMatchTheWholePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("transparent");
    // 0: the rows the placement's texts print in; 1: rows that cut the
    // name; 2: a second field at the page's foot, too far for rows to pay.
    QTest::addColumn<int>("rows");

    QTest::newRow("accents and descenders") << "ÁÉÍÓÚ Ñjgpqy ÅÇ" << false << 0;
    QTest::newRow("Chinese") << "王小明" << false << 0;
    QTest::newRow("Devanagari") << "अनुराग शर्मा" << false << 0;
    QTest::newRow("emoji") << "😀 Ana" << false << 0;
    QTest::newRow("transparent template") << "MMMM WWWW" << true << 0;
    QTest::newRow("rows that cut the name") << "Íñigo Quijpy" << false << 1;
    QTest::newRow("fields far apart") << "Luz Ibáñez" << false << 2;
}

// A canvas that holds only the rows the texts print in gives those rows of
// the whole page, pixel for pixel, after an earlier name too; where the
// rows would not hold the texts, the whole page is drawn.
void TestPipeline::keptRowsMatchTheWholePage()
{
    QFETCH(QString, name);
    QFETCH(bool, transparent);
    QFETCH(int, rows);

    const QImage image = gradientTemplate(transparent);
    CertificateRenderer::Placement placement = CertificateRenderer::defaultPlacement(image);
    QStringList texts{name};
    if (rows == 2) {
        // The second field copies the first and moves down to row 2300, near the foot of the page.
        // The rows between the two would make a band of about half the page or more.
        CertificateRenderer::Field foot = placement.fields.first();
        foot.box.moveTop(2300);
        placement.fields.append(foot);
        texts << QStringLiteral("Folio 12");
    }
    // A null result means that keeping rows is not worth it and the whole page is to be drawn.
    // Otherwise the band starts at a multiple of the 16 passed in, is less than half as high as
    // the page and contains the field's box.
    QRect kept = CertificateRenderer::textRows(placement, image.size(), 16);
    if (rows == 2) {
        QVERIFY(kept.isNull());
    } else {
        QVERIFY(!kept.isNull());
        QCOMPARE(kept.top() % 16, 0);
        QVERIFY(kept.height() < image.height() / 2);
        QVERIFY(kept.contains(placement.fields.first().box));
    }
    // Replaces the computed band with 32 rows that start 20 below the top of the box. The name
    // does not fit in them, which forces the renderer to fall back to the whole page.
    if (rows == 1)
        kept = QRect(0, placement.fields.first().box.top() + 20, image.width(), 32);

    CertificateRenderer part;
    part.keepRows(kept);
    // Another name goes first, so the canvas compared below is a reused one and what the earlier
    // name left would show.
    part.render(image, placement, {QStringLiteral("Ana")});
    const QImage &drawn = part.render(image, placement, texts);
    CertificateRenderer whole;
    const QImage &page = whole.render(image, placement, texts);
    // Ink is reported in page coordinates whichever canvas was used, so the two renderers can be
    // compared directly.
    QCOMPARE(part.inkRects(), whole.inkRects());
    if (rows == 0) {
        // Row 0 of the partial canvas is row canvasTop() of the page. The matching rows are cut
        // from the full page before the pixels are compared.
        QCOMPARE(part.canvasTop(), kept.top());
        QCOMPARE(drawn.size(), kept.size());
        QVERIFY(drawn == page.copy(kept));
    } else {
        // In the fallback the canvas starts at row 0 and equals the full page, so a caller can go
        // by canvasTop() and the size without knowing which way was taken.
        QCOMPARE(part.canvasTop(), 0);
        QVERIFY(drawn == page);
    }
}

void TestPipeline::fittedPointSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pointSize");

    // Sizes go down from 75 in steps of 2 as far as 11. 75 - 11 = 64, so the smallest size is
    // itself a member of the series.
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
    renderer.render(plainTemplate(Qt::white), name);
    // Measured as the renderer lays the name out, at 96 dpi.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(CertificateRenderer::layoutDotsPerMeter);
    device.setDotsPerMeterY(CertificateRenderer::layoutDotsPerMeter);
    const QImage &certificate = device;
    QFont font(QStringLiteral("Arial"), renderer.pointSize(), QFont::Bold);
    const int advance = QFontMetrics(font, &certificate).horizontalAdvance(name);
    if (pointSize > 0) {
        QCOMPARE(renderer.pointSize(), pointSize);
    } else {
        // The size is not fixed in the test, since it depends on the font's widths. It must be an
        // odd number between the ends, fit into 2400 pixels and be the largest to do so: two
        // points more must be too wide.
        QVERIFY(renderer.pointSize() < 75);
        QVERIFY(renderer.pointSize() > 11);
        QCOMPARE((75 - renderer.pointSize()) % 2, 0);
        QVERIFY(advance <= 2400);
        font.setPointSize(renderer.pointSize() + 2);
        QVERIFY(QFontMetrics(font, &certificate).horizontalAdvance(name) > 2400);
    }
    // At the smallest size the name is still wider than the band. It is drawn all the same, so a
    // very long name overflows and is neither shortened nor refused.
    if (pointSize == 11)
        QVERIFY(advance > 2400);
}

void TestPipeline::batch_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("skipped");

    using Reason = CertificateResult::Reason;
    // The names clash as file names after accents are dropped: the second and third holder of one
    // name take _2 and _3. A later name that itself ends in 2 would give the file already taken by
    // the second, so it becomes _2_2. The line with five fields and the two blank ones are
    // skipped, in that order.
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
                       "Certificado_Jose_Nunez_2_2.jpg", "Certificado_Ruiz.jpg"}
        << QStringList{"José Núñez", "Jose Nunez", "José Núñez", "a/b c\\d", "Jose Nunez 2", "Ruiz"}
        << QList<int>{int(Reason::TooFewFields), int(Reason::EmptyLine), int(Reason::EmptyLine)};
    // File names that differ in case alone count as a clash, because on some file systems they are
    // the same file. The second keeps its own spelling and takes the suffix.
    QTest::newRow("case only") << QByteArray("h\nJOSE,NUNEZ,,,,\nJose,Nunez,,,,\n")
                               << QStringList{"Certificado_JOSE_NUNEZ.jpg",
                                              "Certificado_Jose_Nunez_2.jpg"}
                               << QStringList{"JOSE NUNEZ", "Jose Nunez"} << QList<int>{};
    QTest::newRow("Windows-1252") << QByteArray("Nombre\r\n,,,,,Jos\xE9 N\xFA\xF1\x65z\r\n")
                                  << QStringList{"Certificado_Jose_Nunez.jpg"}
                                  << QStringList{"José Núñez"} << QList<int>{};
    // The names differ in their last letter only, which is cut off at 239 bytes. The second one
    // gives up two more letters to make room for _2.
    QTest::newRow("long names cut apart")
        << QByteArray("h\n,,,,," + QByteArray(300, 'a') + "X\n,,,,," + QByteArray(300, 'a') + "Y\n")
        << QStringList{"Certificado_" + QString(239, u'a') + ".jpg",
                       "Certificado_" + QString(237, u'a') + "_2.jpg"}
        << QStringList{QString(300, u'a') + "X", QString(300, u'a') + "Y"} << QList<int>{};
    // A list with no people is a finished batch with nothing written, not an error.
    QTest::newRow("header only") << QByteArray("Nombre,Apellido\n") << QStringList{}
                                 << QStringList{} << QList<int>{};
    QTest::newRow("five fields only")
        << QByteArray("h\nAna,Ruiz,,,\nLuis,Paz,,,\n") << QStringList{} << QStringList{}
        << QList<int>{int(Reason::TooFewFields), int(Reason::TooFewFields)};
}

void TestPipeline::batch()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, skipped);

    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(plainTemplate(QColor(240, 235, 220)), templateFile));
    const QString listFile = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(listFile, list));

    const auto batch = CertificateBatch::job(batchOptions(listFile, templateFile));
    JobRun run;
    runJob(*batch, run);
    // A failed check inside runJob() returns from there but not from this test, and the results
    // below would then be incomplete.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);
    QCOMPARE(run.filesWritten(), files);
    QCOMPARE(run.namesWritten(), names);
    QList<int> skippedSeen;
    for (const CertificateResult &result : std::as_const(run.results)) {
        if (result.status == CertificateResult::Status::Skipped)
            skippedSeen << int(result.reason);
    }
    // Reasons are compared in the order they were reported, which is the order of the lines in the
    // list.
    QCOMPARE(skippedSeen, skipped);
    QCOMPARE(run.report.written, int(files.size()));
    QCOMPARE(run.report.skippedCount(), int(skipped.size()));
    QCOMPARE(run.report.failedCount(), 0);
    // A plain template has no rule line: the name went on the band.
    const auto *work = static_cast<const CertificateBatch *>(batch->work());
    QVERIFY(work->placement().rule.isNull());
    QCOMPARE(work->placement().fields.size(), 1);
    QCOMPARE(work->placement().fields.first().box, QRect(554, 1050, 2400, 100));
    checkProgress(run);
    // The set holds what was written, in list order, where it was written.
    QCOMPARE(fileNamesOf(run.report.set), files);
    // Both paths are resolved first, since a temporary folder may be reached through a symbolic
    // link and then has two spellings.
    QCOMPARE(QFileInfo(run.report.set.folder).canonicalFilePath(),
             QFileInfo(m_work->path()).canonicalFilePath());
    for (const CertificateResult &certificate : std::as_const(run.report.set.certificates)) {
        QCOMPARE(certificate.status, CertificateResult::Status::Written);
        QCOMPARE(certificate.quality, JpegQuality::reduced);
        // The extra brackets are for the macro: without them the comma inside the braces would be
        // read as one between macro arguments.
        QVERIFY((FileStamp{certificate.size, certificate.modified}.holds(certificate.fileName)));
    }

    // Certificates, list and template must be all there is. A temporary file left by the writing
    // would show up as an extra entry.
    QStringList expectedOnDisk = files;
    expectedOnDisk << QStringLiteral("lista.csv") << QStringLiteral("plantilla.png");
    QCOMPARE(allFilesIn(m_work->path()), sorted(expectedOnDisk));

    // The quantisation tables in a JPEG follow from the quality it was written with, so equal
    // tables show that the requested quality reached the encoder.
    const QList<QList<int>> reduced = JpegProbe::referenceTables(JpegQuality::reduced);
    for (const CertificateResult &result : std::as_const(run.results)) {
        if (result.status != CertificateResult::Status::Written)
            continue;
        QVERIFY(isCompleteCertificate(result.fileName));
        QCOMPARE(JpegProbe::quantisationTablesOfFile(result.fileName), reduced);
        // What export relies on to copy it unchanged.
        QCOMPARE(result.size, QFileInfo(result.fileName).size());
        QCOMPARE(result.modified, QFileInfo(result.fileName).lastModified());
    }
}

void TestPipeline::batchNameColumn()
{
    QVERIFY(saveTemplate(plainTemplate(Qt::white, batchSize), QStringLiteral("plantilla.png")));
    QVERIFY(writeFile(QStringLiteral("lista.csv"),
                      "Correo;Persona;c;d;e;Sexta\na@b;\"Ruiz, Ana\";;;;Eva\nc@d;;;;;Luis\n"));
    CertificateBatch::Options options =
        batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png"));
    // Column 1 is the second field. It holds a comma, which is plain text in a list separated by
    // semicolons, and is blank in the second line, so that line is skipped although its sixth
    // field has a name.
    options.choices.nameColumns = {1};
    const auto chosen = CertificateBatch::job(options);
    JobRun run;
    runJob(*chosen, run);
    QCOMPARE(run.filesWritten(), QStringList{"Certificado_Ruiz,_Ana.jpg"});
    QCOMPARE(run.report.skipped,
             (QMap<CertificateResult::Reason, int>{{CertificateResult::Reason::NoName, 1}}));

    // Without a chosen column the same list is read by the automatic rule, and both lines now take
    // their name from the sixth field.
    options.choices.nameColumns.clear();
    const auto automatic = CertificateBatch::job(options);
    JobRun again;
    runJob(*automatic, again);
    QCOMPARE(again.filesWritten(), (QStringList{"Certificado_Eva.jpg", "Certificado_Luis.jpg"}));
}

void TestPipeline::batchRerunOverwrites()
{
    QVERIFY(saveTemplate(plainTemplate(Qt::white, batchSize), QStringLiteral("plantilla.png")));
    // Two people of one name (not one person twice: another field differs).
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,1,,,\nAna,Ruiz,2,,,\n"));
    const QStringList expected{"Certificado_Ana_Ruiz.jpg", "Certificado_Ana_Ruiz_2.jpg"};
    const CertificateBatch::Options options =
        batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png"));

    const auto first = CertificateBatch::job(options);
    JobRun run;
    runJob(*first, run);
    QCOMPARE(run.filesWritten(), expected);
    // The first certificate is dated back a minute, so a rewrite shows as a later time without
    // waiting for the clock, even where a file system keeps times coarsely.
    QFile earlier(expected.first());
    QVERIFY(earlier.open(QIODevice::ReadWrite));
    QVERIFY(earlier.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                QFileDevice::FileModificationTime));
    earlier.close();
    const QDateTime firstWrite = QFileInfo(expected.first()).lastModified();

    const auto second = CertificateBatch::job(options);
    JobRun again;
    runJob(*second, again);
    QCOMPARE(again.filesWritten(), expected);
    // The second run writes to the same names. Four files in the folder, list, template and two
    // certificates, show that it did not take the earlier ones for clashes and go on to _3.
    QVERIFY(QFileInfo(expected.first()).lastModified() > firstWrite);
    QCOMPARE(allFilesIn(QStringLiteral(".")).size(), 4);
}

void TestPipeline::batchReloadsReplacedTemplate()
{
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
    QVERIFY(saveTemplate(plainTemplate(QColor(235, 235, 235), batchSize),
                         QStringLiteral("plantilla.jpg")));
    // Kept across both batches as the window would keep its template. It remembers the file as it
    // was when loaded, which lets isCurrent() notice the replacement.
    const TemplateImage chosen = TemplateImage::load(QStringLiteral("plantilla.jpg"));
    QVERIFY(chosen.isCurrent());
    {
        const auto batch = CertificateBatch::job(
            batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.jpg")));
        JobRun run;
        runJob(*batch, run);
    }
    QImage first(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    // The pixel is in a corner, far from the name, so it shows the template itself. The limits 200
    // and 60 leave room around the greys 235 and 20 for what JPEG compression changes.
    QVERIFY(qGray(first.pixel(100, 100)) > 200);

    QImage dark(batchSize, QImage::Format_RGB32);
    dark.fill(QColor(20, 20, 20));
    QVERIFY(dark.save(QStringLiteral("plantilla.jpg")));
    // The window sees the file changed and takes it in again.
    QVERIFY(!chosen.isCurrent());
    {
        const auto batch = CertificateBatch::job(
            batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.jpg")));
        JobRun run;
        runJob(*batch, run);
    }
    QImage second(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(qGray(second.pixel(100, 100)) < 60);
}

void TestPipeline::templateIntake_data()
{
    QTest::addColumn<QString>("fileName");
    // Empty: a plain template of `templateSize`; "<format> cut": such a
    // template cut short; "png", "transparent": a template saved so; "cream":
    // one in colour (a grey one is read as one channel), in the name's format;
    // anything else: the file's bytes.
    QTest::addColumn<QByteArray>("templateBytes");
    QTest::addColumn<QSize>("templateSize");
    QTest::addColumn<int>("status");
    // The size expected to be reported even for a refusal: a file whose header can be read gives
    // its size though it is too large or damaged, whereas an invalid size means there was no
    // header to go by.
    QTest::addColumn<QSize>("sizeSeen");

    using Status = TemplateImage::Status;
    const int accepted = int(Status::Accepted);
    const int wrongSize = int(Status::WrongSize);
    const int notAnImage = int(Status::NotAnImage);
    const int damaged = int(Status::Damaged);
    const QString png = QStringLiteral("plantilla.png");
    QTest::newRow("accepted") << png << QByteArray() << templateSize << accepted << templateSize;
    QTest::newRow("a pixel off, within tolerance")
        << png << QByteArray() << QSize(3509, 2482) << accepted << QSize(3509, 2482);
    QTest::newRow("another shape")
        << png << QByteArray() << QSize(3508, 2400) << accepted << QSize(3508, 2400);
    QTest::newRow("portrait") << png << QByteArray() << QSize(2481, 3508) << accepted
                              << QSize(2481, 3508);
    QTest::newRow("the smallest, 600 x 600")
        << png << QByteArray() << QSize(600, 600) << accepted << QSize(600, 600);
    // Past Qt's own limit on what it decodes (128 MiB, 34 megapixels of RGB).
    QTest::newRow("A4 at 600 dpi, JPEG") << "a4-600.jpg" << QByteArray("cream") << QSize(7016, 4961)
                                         << accepted << QSize(7016, 4961);
    // How a file is read does not depend on its size: A4 at 150 dpi for those.
    const QSize a4(1754, 1240);
    QTest::newRow("PNG data under a .jpeg name")
        << "plantilla.jpeg" << QByteArray("png") << a4 << accepted << a4;
    QTest::newRow("transparent PNG") << png << QByteArray("transparent") << a4 << accepted << a4;
    QTest::newRow("too small") << png << QByteArray() << QSize(800, 599) << wrongSize
                               << QSize(800, 599);
    QTest::newRow("too narrow") << png << QByteArray() << QSize(599, 800) << wrongSize
                                << QSize(599, 800);
    QTest::newRow("too wide") << png << QByteArray() << QSize(12001, 600) << wrongSize
                              << QSize(12001, 600);
    // Too large to decode, but its header tells its size.
    QTest::newRow("decompression bomb")
        << "bomba.jpg" << decompressionBomb() << QSize() << wrongSize << QSize(60000, 60000);
    QTest::newRow("broken") << png << QByteArray("\x89PNG\r\n\x1a\n truncated") << QSize()
                            << notAnImage << QSize();
    // Empty but not null, and the test tells these apart: this writes a file of no bytes, while
    // QByteArray() stands for no bytes given and leads to a drawn template.
    QTest::newRow("empty file") << png << QByteArray("", 0) << QSize() << notAnImage << QSize();
    QTest::newRow("text renamed .jpg") << "texto.jpg" << QByteArray("Nombre,Apellido\nAna,Ruiz\n")
                                       << QSize() << notAnImage << QSize();
    QTest::newRow("random bytes") << png << QByteArray::fromHex("8f3a00c1d2e3f40517293b4d5f61")
                                  << QSize() << notAnImage << QSize();
    // Null bytes and an invalid size together match none of the branches that write a file, so the
    // name leads nowhere.
    QTest::newRow("gone") << png << QByteArray() << QSize() << int(Status::Missing) << QSize();
    // Whole headers, data cut short: Qt's reader would return a grey image.
    QTest::newRow("JPEG cut short") << png << QByteArray("jpeg cut") << a4 << damaged << a4;
    QTest::newRow("PNG cut short") << png << QByteArray("png cut") << a4 << damaged << a4;
    QTest::newRow("JPEG with corrupt data")
        << "danada.jpg" << QByteArray("jpeg corrupt") << a4 << damaged << a4;
}

// The size rule and the reading of the template, as page 1 and the command
// line take it in; the window shows each kind of refusal once
// (tst_pipelinewindow's templateSizeGate).
void TestPipeline::templateIntake()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, templateBytes);
    QFETCH(QSize, templateSize);
    QFETCH(int, status);
    QFETCH(QSize, sizeSeen);

    if (templateBytes.endsWith(" cut") || templateBytes.endsWith(" corrupt")) {
        // A real template, then only its first 60 %, or with noise in its data.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const bool cut = templateBytes.endsWith(" cut");
        // The damaged JPEG starts from a coloured page so that it has three channels, as
        // photographs do. The quality of -1 leaves the choice to the encoder.
        QVERIFY(
            plainTemplate(cut ? QColor(Qt::white) : QColor(230, 220, 200), templateSize)
                .save(&buffer, templateBytes.startsWith("jpeg") ? "JPG" : "PNG", cut ? -1 : 90));
        QByteArray bytes = buffer.data();
        if (cut) {
            bytes = bytes.left(bytes.size() * 6 / 10);
        } else {
            // The second size() is that of the shortened data. Of 40,000 bytes the first 20,000
            // stay, 64 bytes from 10,000 on are overwritten, and an end marker follows, so a look
            // at the last two bytes alone would find the file whole.
            bytes = bytes.left(bytes.size() / 2);
            bytes.replace(bytes.size() / 2, 64, QByteArray(64, '\x5A'));
            bytes += QByteArray("\xFF\xD9");
        }
        QVERIFY(writeFile(fileName, bytes));
    } else if (templateBytes == "png" || templateBytes == "transparent") {
        const QColor colour = templateBytes == "png" ? QColor(Qt::gray) : QColor(0, 0, 0, 0);
        // The format is given explicitly because the file name may end in .jpeg; the content must
        // decide how the file is read.
        QVERIFY(saveTemplate(plainTemplate(colour, templateSize), fileName, "PNG"));
    } else if (templateBytes == "cream") {
        QVERIFY(saveTemplate(plainTemplate(QColor(245, 240, 225), templateSize), fileName));
    } else if (!templateBytes.isNull())
        QVERIFY(writeFile(fileName, templateBytes));
    else if (templateSize.isValid())
        QVERIFY(saveTemplate(plainTemplate(Qt::white, templateSize), fileName));

    const TemplateImage loaded = TemplateImage::load(fileName);
    QCOMPARE(int(loaded.status()), status);
    QCOMPARE(loaded.isAccepted(), status == int(TemplateImage::Status::Accepted));
    QCOMPARE(loaded.path(), fileName);
    QCOMPARE(loaded.size(), sizeSeen);
    // An image is handed out for an accepted template and for no other, so a caller cannot draw on
    // one that was refused by overlooking the status.
    QCOMPARE(loaded.image().isNull(), !loaded.isAccepted());
    if (loaded.isAccepted())
        QCOMPARE(loaded.image().size(), sizeSeen);
    const bool exists = QFileInfo::exists(fileName);
    // The stamp is taken for refused files too. A rejected template that is later replaced can
    // then be noticed in the same way as an accepted one.
    QCOMPARE(loaded.stamp().isValid(), exists);
    QCOMPARE(loaded.isCurrent(), exists);
    if (exists) {
        // Replaced by a file of another length: no longer the one loaded.
        QVERIFY(writeFile(fileName, "otra"));
        QVERIFY(!loaded.isCurrent());
    }
}

void TestPipeline::listIntake()
{
    ListFile list;
    list.path = QStringLiteral("anterior.csv");
    // A failed load changes nothing in the structure: the earlier path stays, and the table, which
    // was not set, is still null.
    QVERIFY(!ListFile::load(QStringLiteral("no-existe.csv"), list));
    QCOMPARE(list.path, QStringLiteral("anterior.csv"));
    QVERIFY(!list.table);

    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    QVERIFY(ListFile::load(QStringLiteral("lista.csv"), list));
    QCOMPARE(list.path, QStringLiteral("lista.csv"));
    QVERIFY(list.table);
    QCOMPARE(list.table->lineCount(), 3);
    QCOMPARE(RecipientList::recipientName(*list.table, 2), QStringLiteral("Luis Paz"));
    QCOMPARE(list.stamp.size, QFileInfo(QStringLiteral("lista.csv")).size());
    QVERIFY(list.isCurrent());

    // Only the time changes here, while size and content stay the same, and that is enough for the
    // list to count as outdated. A file that is gone is not current either.
    QFile edited(QStringLiteral("lista.csv"));
    QVERIFY(edited.open(QIODevice::ReadWrite));
    QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                               QFileDevice::FileModificationTime));
    edited.close();
    QVERIFY(!list.isCurrent());
    QVERIFY(QFile::remove(QStringLiteral("lista.csv")));
    QVERIFY(!list.isCurrent());
}

void TestPipeline::batchIntoRemovedFolder()
{
    // Running as root, permissions would not stop the writes; a working
    // directory that no longer exists does.
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    const QString listFile = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(saveTemplate(plainTemplate(Qt::white, batchSize), templateFile));
    QVERIFY(writeFile(listFile, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    {
        // The folder is deleted when this block ends, while it is still the current directory.
        // List and template are given by absolute paths, as relative ones could no longer be
        // resolved.
        QTemporaryDir gone;
        QVERIFY(QDir::setCurrent(gone.path()));
    }
    const auto batch = CertificateBatch::job(batchOptions(listFile, templateFile));
    JobRun run;
    runJob(*batch, run);
    // The batch ends as done even though each write failed. A failure belongs to the certificate,
    // so both people are tried and reported by name, and the reasons are counted in the report.
    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);
    QCOMPARE(run.report.written, 0);
    QVERIFY(run.report.set.isEmpty());
    QCOMPARE(run.report.failed,
             (QMap<CertificateResult::Reason, int>{{CertificateResult::Reason::FolderMissing, 2}}));
    QCOMPARE(run.results.size(), 2);
    QCOMPARE(run.results.at(0).name, QStringLiteral("Ana Ruiz"));
    QCOMPARE(run.results.at(1).name, QStringLiteral("Luis Paz"));
    checkProgress(run);
}

void TestPipeline::parallelMatchesSerial()
{
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(detailedTemplate(batchSize), templateFile));
    // Names that clash as file names only by case, so they take suffixes,
    // with skipped lines and long names among them.
    QByteArray list = "Nombre,Apellido,a,b,c,Completo\n";
    for (int i = 0; i < 14; ++i) {
        QString name = QStringLiteral("ana maria ruiz");
        // The bits of i choose which of the letters at 0, 4, 8 and 12 become capitals. For i = 5,
        // bits 0 and 2 are set, so the letters at 0 and 8 change. Each i gives a different
        // spelling of what is one name without regard to case.
        for (int bit = 0; bit < 4; ++bit) {
            if (i & (1 << bit))
                name[bit * 4] = name.at(bit * 4).toUpper();
        }
        // Two of the fourteen lines, i = 4 and 9, are too short and skipped, which leaves the 12
        // certificates expected below. For i = 0, 8 and 12 thirty more letters make the name long.
        if (i % 5 == 4)
            list += "x,y\n";
        else
            list += (",,,,," + (i % 4 == 0 ? name + QString(30, u'W') : name) + u'\n').toUtf8();
    }
    const QString listFile = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(listFile, list));

    QList<JobRun> runs;
    for (int workers : {1, 4}) {
        // Each run gets a folder of its own, since both produce the same file names and the second
        // would overwrite what the first is compared by.
        const QString folder = m_work->filePath(QStringLiteral("w%1").arg(workers));
        QVERIFY(QDir().mkpath(folder));
        CertificateBatch::Options options = batchOptions(listFile, templateFile);
        options.folder = folder;
        options.workers = workers;
        const auto batch = CertificateBatch::job(options);
        QCOMPARE(batch->workerCount(), workers);
        // The job is destroyed at the end of the loop body, before the next append can move the
        // earlier JobRun. This matters because the job's connections refer to it.
        runs.append(JobRun());
        runJob(*batch, runs.last());
        checkProgress(runs.last());
    }
    const JobRun &serial = runs.at(0);
    const JobRun &parallel = runs.at(1);
    QCOMPARE(serial.report.written, 12);
    QCOMPARE(parallel.results.size(), serial.results.size());
    for (qsizetype i = 0; i < serial.results.size(); ++i) {
        const CertificateResult &a = serial.results.at(i);
        const CertificateResult &b = parallel.results.at(i);
        QCOMPARE(b.index, a.index);
        QCOMPARE(b.status, a.status);
        QCOMPARE(b.reason, a.reason);
        QCOMPARE(b.name, a.name);
        // The folders differ between the runs, so only the last part of the path is compared.
        // Suffixes must fall to the same lines whichever worker was faster.
        QCOMPARE(QFileInfo(b.fileName).fileName(), QFileInfo(a.fileName).fileName());
        if (a.status == CertificateResult::Status::Written)
            QCOMPARE(readFile(b.fileName), readFile(a.fileName));
    }
    QCOMPARE(allFilesIn(m_work->filePath(QStringLiteral("w4"))),
             allFilesIn(m_work->filePath(QStringLiteral("w1"))));
}

void TestPipeline::cancelMidBatch()
{
    // Groups of one file: the first result comes while the rest still draw.
    JobLimits oneFileGroups;
    oneFileGroups.groupFiles = 1;
    oneFileGroups.groupMs = 0;
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(detailedTemplate(), templateFile));
    // Workers go on drawing while a group is synced: the list must outlast
    // the first sync by far, even on a loaded disk.
    const int lines = 1000;
    QByteArray list = "h\n";
    for (int i = 0; i < lines; ++i)
        list += QStringLiteral("Ana,Ruiz %1,,,,\n").arg(i).toUtf8();
    QVERIFY(writeFile(QStringLiteral("lista.csv"), list));

    // Two workers keep drawing after the first result has been sent, so the cancel meets
    // certificates that are waiting, being drawn and already finished.
    CertificateBatch::Options options = batchOptions(QStringLiteral("lista.csv"), templateFile);
    options.workers = 2;
    const auto batch = CertificateBatch::job(options, nullptr, oneFileGroups);
    JobRun run;
    // The callback cancels at each result and not just at the first, so it also shows that
    // cancelling again while the job is stopping does no harm.
    runJob(*batch, run, [&batch](const CertificateResult &) { batch->cancel(); });

    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Cancelled);
    // At least one certificate was written, as the cancel came from a result, and the total stays
    // at the number planned, so the report can say how many of the thousand were made.
    QVERIFY(run.report.written >= 1);
    QVERIFY(run.report.written < lines);
    QCOMPARE(run.report.total, lines);
    // What was reported written is what is on disk, whole; nothing else is.
    const QStringList written = run.filesWritten();
    QCOMPARE(written.size(), run.report.written);
    // Workers take the lines in order, but one that had not started when the
    // cancel came is left out even if a later one was already drawing.
    int previous = -1;
    for (const QString &file : written) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Certificado_Ana_Ruiz_(\\d+)\\.jpg$")).match(file);
        QVERIFY2(match.hasMatch(), qPrintable(file));
        QVERIFY(match.captured(1).toInt() > previous);
        previous = match.captured(1).toInt();
    }
    QStringList expected = written;
    expected << QStringLiteral("lista.csv") << QStringLiteral("plantilla.png");
    QCOMPARE(allFilesIn(QStringLiteral(".")), sorted(expected));
    for (const QString &file : written)
        QVERIFY2(isCompleteCertificate(file), qPrintable(file));
    QVERIFY(!run.progress.contains(lines));
    // The set of a cancelled batch is exactly the certificates on disk.
    QCOMPARE(fileNamesOf(run.report.set), written);
    QCOMPARE(sorted(fileNamesOf(run.report.set)), jpegsIn(QStringLiteral(".")));
}

// Planning 300,000 namesakes takes a second or more, well after the plan's
// first step (removing what a killed run left): a cancel then ends the job
// without a certificate counted to draw.
void TestPipeline::cancelWhilePlanning()
{
#ifdef __SANITIZE_THREAD__
    // Planning 300,000 lines takes minutes under ThreadSanitizer, past this
    // case's wait; and the roster's buffers, freed inside Qt where the
    // sanitizer does not look, come back with stale history it reports as
    // races. The hand-over this case checks runs in every other build.
    QSKIP("too slow under ThreadSanitizer");
#endif
    QVERIFY(saveTemplate(plainTemplate(Qt::white, QSize(600, 600)), QStringLiteral("p.png")));
    const int lines = 300000;
    QByteArray list = "h\n";
    // A line takes 9 bytes for the names, up to 6 for the number and 4 for the rest, so 20 per
    // line is enough to avoid growing the array on the way.
    list.reserve(lines * 20);
    for (int i = 0; i < lines; ++i)
        list += "Ana,Ruiz," + QByteArray::number(i) + ",,,\n";
    QVERIFY(writeFile(QStringLiteral("lista.csv"), list));
    // Dated two days back, this file looks like one left by a run that was killed. Its
    // disappearance is the sign, visible from outside, that planning has begun.
    const QString leftover = SafeSave::temporaryPrefix() + QStringLiteral("zz-1-aaaaaa");
    {
        QFile stale(leftover);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                  QFileDevice::FileModificationTime));
    }

    const auto batch =
        CertificateBatch::job(batchOptions(QStringLiteral("lista.csv"), QStringLiteral("p.png")));
    JobRun run;
    // runJob() is not used because it waits for the end, and this test has to act between the
    // start and the end.
    QObject::connect(batch.get(), &CertificateJob::result, batch.get(),
                     [&run](const auto &result) { run.results << result; });
    QObject::connect(batch.get(), &CertificateJob::finished, batch.get(),
                     [&run](const auto &report) {
                         run.report = report;
                         ++run.finished;
                     });
    batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(leftover), 60000);
    // Planning must still be going on when the cancel is sent, otherwise the test would only show
    // a cancel after the end.
    QCOMPARE(run.finished, 0);
    batch->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(run.finished, 1, 60000);

    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Cancelled);
    // The total is set once the plan is there. It stays at 0, so the report does not speak of
    // certificates that nobody had counted.
    QCOMPARE(run.report.total, 0);
    QVERIFY(run.results.isEmpty());
    QCOMPARE(jpegsIn(QStringLiteral(".")), QStringList());
}

void TestPipeline::longRunOfDecidedLines_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancelled at the first") << true;
}

// A list of mostly lines that give no certificate (skipped, repeats) is
// reported in runs, the event loop turning between them: a cancel, a signal
// or a repaint never waits for the whole list.
void TestPipeline::longRunOfDecidedLines()
{
    QFETCH(bool, cancel);
    const int lines = 200000;
    // These steps have their result in `ready` and no `work` to run, which is how a plan marks a
    // line decided in advance. No worker is needed for them, so the job could send all of them in
    // one go.
    struct DecidedWork : JobWork
    {
        JobPlan plan() override
        {
            JobPlan plan;
            plan.steps.resize(lines);
            for (int i = 0; i < lines; ++i) {
                plan.steps[i].ready.index = i + 1;
                plan.steps[i].ready.status = CertificateResult::Status::Skipped;
                plan.steps[i].ready.reason = CertificateResult::Reason::EmptyLine;
            }
            return plan;
        }
    };
    CertificateJob job(std::make_unique<DecidedWork>(), 1);
    int results = 0;
    int resultsWhenLoopTurned = -1;
    connect(&job, &CertificateJob::result, this, [&](const CertificateResult &result) {
        QCOMPARE(result.index, results + 1);
        if (++results > 1)
            return;
        // Everything from here on happens at the first result only. The queued call runs when the
        // event loop turns next and notes how many results had been sent by then; with no turn in
        // between it would note all 200,000.
        if (cancel)
            job.cancel();
        QMetaObject::invokeMethod(
            this, [&] { resultsWhenLoopTurned = results; }, Qt::QueuedConnection);
    });
    CertificateReport report;
    bool finished = false;
    connect(&job, &CertificateJob::finished, this, [&](const CertificateReport &ended) {
        report = ended;
        finished = true;
    });
    job.start();
    // The note of when the loop turned is queued after the cancel's own
    // call, so it may land just after the end.
    QTRY_VERIFY_WITH_TIMEOUT(finished && resultsWhenLoopTurned >= 0, 60000);

    // Some results before the loop turned are fine, the whole list is not. The bound for a
    // cancelled job is looser than one result, since those of the current run may still arrive:
    // fewer than 20,000.
    QVERIFY2(resultsWhenLoopTurned > 0 && resultsWhenLoopTurned < lines,
             qPrintable(QString::number(resultsWhenLoopTurned)));
    if (cancel) {
        QCOMPARE(report.outcome, CertificateReport::Outcome::Cancelled);
        QVERIFY2(results < lines / 10, qPrintable(QString::number(results)));
    } else {
        QCOMPARE(report.outcome, CertificateReport::Outcome::Done);
        QCOMPARE(results, lines);
        QCOMPARE(report.skippedCount(), lines);
    }
}

// Steps that take their time (a paced send) are each reported as they end,
// not held back until a run of them is in.
void TestPipeline::slowStepsReportOneByOne()
{
    struct SlowWork : JobWork
    {
        // Both counters are shared between the worker, which runs the steps, and the main thread,
        // which receives the results, so they have to be atomic.
        std::atomic_int ended{0};
        std::atomic_int reported{0};
        JobPlan plan() override
        {
            JobPlan plan;
            for (int i = 0; i < 4; ++i) {
                JobStep step;
                step.ready.index = i;
                step.work = [this, i] {
                    // Slow: more than the job waits to send results in a run.
                    QThread::msleep(150);
                    // Then not over until the step before it has been reported,
                    // if that ever comes on its own: held back, it comes after
                    // this one has ended.
                    const QDeadlineTimer patience(5000);
                    // Step i waits until i results have been reported. Step 1 cannot end before
                    // the result of step 0 has arrived, unless that result is being held back;
                    // then the wait runs out after 5 seconds and the counts below come out wrong
                    // instead of the test hanging.
                    while (reported < i && !patience.hasExpired())
                        QThread::msleep(1);
                    CertificateResult result;
                    result.index = i;
                    result.status = CertificateResult::Status::Written;
                    // Raised before the result is returned, so by the time a result is received
                    // its own step is included in the count.
                    ++ended;
                    return result;
                };
                plan.steps.append(step);
            }
            return plan;
        }
    };
    auto owned = std::make_unique<SlowWork>();
    // The job takes over ownership, and this pointer stays valid for as long as the job exists.
    // The lambdas below read the counters through it.
    SlowWork *work = owned.get();
    CertificateJob job(std::move(owned), 1);
    QList<int> endedWhenReported;
    bool finished = false;
    connect(&job, &CertificateJob::result, this, [&](const CertificateResult &) {
        // The count is read first and `reported` raised afterwards. The other way round would
        // release the next step, which could end before the count is taken.
        endedWhenReported.append(work->ended);
        ++work->reported;
    });
    connect(&job, &CertificateJob::finished, this, [&finished] { finished = true; });
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    // The k-th report comes before the step after it has ended.
    QCOMPARE(endedWhenReported, (QList<int>{1, 2, 3, 4}));
}

void TestPipeline::destroyRunningJob()
{
    // Groups of one file: the first result comes while the rest still draw.
    JobLimits oneFileGroups;
    oneFileGroups.groupFiles = 1;
    oneFileGroups.groupMs = 0;
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(detailedTemplate(batchSize), templateFile));
    QByteArray list = "h\n";
    for (int i = 0; i < 40; ++i)
        list += QStringLiteral("Ana,Ruiz %1,,,,\n").arg(i).toUtf8();
    QVERIFY(writeFile(QStringLiteral("lista.csv"), list));

    CertificateBatch::Options options = batchOptions(QStringLiteral("lista.csv"), templateFile);
    options.workers = 2;
    // Once two results are in, every certificate waits in its encoder until
    // the job is being destroyed: the job is surely mid-batch then, with work
    // in the workers' hands.
    std::atomic_int results{0};
    std::atomic_int waiting{0};
    std::atomic_bool destroying{false};
    // Runs on the worker threads in place of the usual encoder and ends by calling it, so the
    // files written are ordinary certificates. The time limit keeps a failed test from waiting
    // forever.
    options.encode = [&](const QImage &canvas, const QRect &area, int quality) {
        if (results >= 2) {
            ++waiting;
            QDeadlineTimer patience(60000);
            while (!destroying && !patience.hasExpired())
                QThread::msleep(1);
        }
        return encodeJpeg(canvas, area, quality);
    };
    auto batch = CertificateBatch::job(options, nullptr, oneFileGroups);
    int finished = 0;
    connect(batch.get(), &CertificateJob::result, this, [&results] { ++results; });
    connect(batch.get(), &CertificateJob::finished, this, [&finished] { ++finished; });
    batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(results >= 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(waiting > 0, 60000);
    QVERIFY(batch->isRunning());
    // From here to the end of the reset no event is handled, so the count cannot rise by a result
    // that was already queued. Setting `destroying` lets the held encoders go on, otherwise the
    // job would wait for them.
    const int seen = results;
    destroying = true;
    batch.reset();
    // What the workers sent back after that reaches nobody.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(int(results), seen);
    QCOMPARE(finished, 0);

    const QStringList onDisk = jpegsIn(QStringLiteral("."));
    // The two reported certificates must be there. More may be, as a worker can have finished a
    // file whose result was not delivered, but not all 40.
    QVERIFY(onDisk.size() >= 2);
    QVERIFY(onDisk.size() < 40);
    for (const QString &file : onDisk)
        QVERIFY2(isCompleteCertificate(file, batchSize), qPrintable(file));
    // No temporary file left behind.
    QCOMPARE(allFilesIn(QStringLiteral(".")).size(), onDisk.size() + 2);
}

// Files are written under temporary names and put in place a group at a
// time: a result reports a file only once it is there under its own name.
void TestPipeline::reportedFilesAreInPlace()
{
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(detailedTemplate(batchSize), templateFile));
    QByteArray list = "h\n";
    for (int i = 0; i < 30; ++i)
        list += QStringLiteral("Ana,Ruiz %1,,,,\n").arg(i).toUtf8();
    QVERIFY(writeFile(QStringLiteral("lista.csv"), list));

    CertificateBatch::Options options = batchOptions(QStringLiteral("lista.csv"), templateFile);
    options.workers = 2;
    const auto batch = CertificateBatch::job(options);
    QStringList notInPlace;
    QList<int> order;
    // The file is examined while the signal is being handled. A check after the end of the job
    // would not notice a file reported too early, since by then it would be in place anyway.
    connect(batch.get(), &CertificateJob::result, this, [&](const CertificateResult &result) {
        order << result.index;
        const QFileInfo file(result.fileName);
        // Size and time must be those of the file under its own name, because the export compares
        // them later. `staged` is empty once no temporary name is left.
        if (result.status != CertificateResult::Status::Written || !file.isFile() ||
            file.size() != result.size || file.lastModified() != result.modified ||
            !result.staged.isEmpty())
            notInPlace << result.fileName;
    });
    JobRun run;
    runJob(*batch, run);
    QCOMPARE(run.report.written, 30);
    QCOMPARE(notInPlace, QStringList());
    QList<int> sortedOrder = order;
    // Two workers may finish out of order, but results are passed on by line, so sorting the order
    // received must change nothing.
    std::sort(sortedOrder.begin(), sortedOrder.end());
    QCOMPARE(order, sortedOrder);
    QStringList expected = jpegsIn(QStringLiteral("."));
    QCOMPARE(expected.size(), 30);
    expected << QStringLiteral("lista.csv") << QStringLiteral("plantilla.png");
    QCOMPARE(allFilesIn(QStringLiteral(".")), sorted(expected));
}

void TestPipeline::fullDisk()
{
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(detailedTemplate(), templateFile));
    QByteArray list = "h\n";
    for (int i = 0; i < 40; ++i)
        list += QStringLiteral("Ana,Ruiz %1,,,,\n").arg(i).toUtf8();
    QVERIFY(writeFile(QStringLiteral("lista.csv"), list));

    // A small file system of its own where the test may mount one; else every
    // file is limited to a few bytes, so each write stops short as on a full disk.
    const QString folder = m_work->filePath(QStringLiteral("lleno"));
    QVERIFY(QDir().mkpath(folder));
    // Mounting needs privileges that a test run may not have. A non-zero result, which includes
    // the command not being found, selects the other way of stopping the writes.
    const bool mounted =
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=8m"), QStringLiteral("tmpfs"), folder}) == 0;
    // Also runs when a check ends the test early. The file system has to be released before
    // cleanup() deletes the temporary folder around it.
    auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {folder});
    });
    // The value -1 leaves files unlimited, as the small file system is then what stops the writes.
    // Otherwise a file may not grow past 4096 bytes, less than one certificate of this template.
    FileSizeLimit limit(mounted ? -1 : 4096);

    CertificateBatch::Options options =
        batchOptions(m_work->filePath(QStringLiteral("lista.csv")), templateFile);
    options.folder = folder;
    // Several writers: one's partial file, removed after its failed write, must
    // not make another's full disk look like a system error.
    options.workers = 4;
    const auto batch = CertificateBatch::job(options);
    JobRun run;
    runJob(*batch, run);
    limit.lift();

    QCOMPARE(run.report.outcome, CertificateReport::Outcome::Done);
    QVERIFY(run.report.failedCount() > 0);
    QCOMPARE(run.report.written + run.report.failedCount(), 40);
    // These checks hold for the mounted case alone. It has room for some certificates before it
    // fills, and the failure is reported as a full disk; with limited files there may be no
    // certificate written at all.
    if (mounted) {
        QVERIFY(run.report.written > 0);
        QCOMPARE(run.report.failed.keys(), QList{CertificateResult::Reason::DiskFull});
    }
    // Only whole certificates, each reported written; no empty or cut file.
    QStringList written;
    for (const QString &file : run.filesWritten())
        written << QFileInfo(file).fileName();
    // The folder must contain exactly the reported certificates. A partial file from a failed
    // write would be an extra entry, and one that took a final name would fail the completeness
    // check.
    QCOMPARE(allFilesIn(folder), sorted(written));
    for (const QString &file : written)
        QVERIFY2(isCompleteCertificate(folder + u'/' + file), qPrintable(file));
    checkProgress(run);
    QCOMPARE(fileNamesOf(run.report.set), run.filesWritten());
}

void TestPipeline::symbolicLinksReplaced()
{
    const QString outside = m_work->filePath(QStringLiteral("fuera"));
    const QString certificates = m_work->filePath(QStringLiteral("certificados"));
    const QString copies = m_work->filePath(QStringLiteral("copias"));
    for (const QString &folder : {outside, certificates, copies})
        QVERIFY(QDir().mkpath(folder));
    const QString victim = outside + QStringLiteral("/importante.txt");
    QVERIFY(writeFile(victim, "intacto"));
    const QString dangling = outside + QStringLiteral("/nuevo.txt");

    // One link to a file outside, one to a file that does not exist yet.
    for (const QString &folder : {certificates, copies}) {
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/Certificado_Ana_Ruiz.jpg")));
        QVERIFY(QFile::link(dangling, folder + QStringLiteral("/Certificado_Luis_Paz.jpg")));
    }
    QVERIFY(saveTemplate(plainTemplate(Qt::white, batchSize), QStringLiteral("plantilla.png")));
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));

    CertificateBatch::Options options =
        batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png"));
    options.folder = certificates;
    const auto batch = CertificateBatch::job(options);
    JobRun run;
    runJob(*batch, run);
    QCOMPARE(run.report.written, 2);

    // The export works from the set of the batch, so its files qualify for plain copying. This
    // covers a second way of writing into a folder that contains links.
    CertificateExporter::Options exportOptions;
    exportOptions.folder = copies;
    exportOptions.certificates = run.report.set;
    const auto exporter = CertificateExporter::job(exportOptions);
    JobRun exported;
    runJob(*exporter, exported);
    QCOMPARE(exported.report.written, 2);

    QCOMPARE(readFile(victim), QByteArray("intacto"));
    QVERIFY(!QFileInfo::exists(dangling));
    QCOMPARE(allFilesIn(outside), QStringList{QStringLiteral("importante.txt")});
    for (const QString &folder : {certificates, copies}) {
        for (const char *name : {"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg"}) {
            const QString path = folder + u'/' + QLatin1String(name);
            // The name must now be a file of its own. An untouched link would mean that nothing
            // was written there, even if what it points to is intact.
            QVERIFY2(!QFileInfo(path).isSymLink(), qPrintable(path));
            QVERIFY2(isCompleteCertificate(path, batchSize), qPrintable(path));
        }
    }
}

void TestPipeline::exportCopiesUnchanged()
{
    QVERIFY(saveTemplate(detailedTemplate(batchSize), QStringLiteral("plantilla.png")));
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\nEva,Sol,,,,\n"));
    const auto batch = CertificateBatch::job(
        batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png")));
    JobRun run;
    runJob(*batch, run);
    const QStringList files = run.filesWritten();
    QCOMPARE(files, (QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg",
                                 "Certificado_Eva_Sol.jpg"}));
    CertificateSet set = run.report.set;
    QCOMPARE(fileNamesOf(set), files);
    // Read before the export, as the bytes its copy must have. This is the one certificate that
    // stays as the batch wrote it.
    const QByteArray ana = readFile(files.at(0));

    // Luis's file is replaced by another picture; Eva's keeps its bytes but
    // not its time: neither is what the batch wrote.
    QImage other(400, 300, QImage::Format_RGB32);
    other.fill(Qt::darkGreen);
    QVERIFY(other.save(files.at(1), "JPG", 90));
    const QByteArray eva = readFile(files.at(2));
    QFile touched(files.at(2));
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // The new time lies a minute ahead, so it differs from the recorded one whatever precision the
    // file system has. The content is still the same, which shows that the time alone is enough to
    // rule out a plain copy.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                QFileDevice::FileModificationTime));
    touched.close();

    QVERIFY(QDir().mkdir(QStringLiteral("salida")));
    CertificateExporter::Options options;
    options.folder = QStringLiteral("salida");
    options.certificates = set;
    const auto exporter = CertificateExporter::job(options);
    JobRun exported;
    runJob(*exporter, exported);
    QCOMPARE(exported.report.written, 3);
    checkProgress(exported);

    const QList<QList<int>> reduced = JpegProbe::referenceTables(JpegQuality::reduced);
    QCOMPARE(readFile(QStringLiteral("salida/Certificado_Ana_Ruiz.jpg")), ana);
    // The export takes the picture that is in the file now, 400 x 300, and not the certificate the
    // batch once wrote there. It encodes it at its own quality in place of the 90 it was saved
    // with.
    QCOMPARE(QImageReader(QStringLiteral("salida/Certificado_Luis_Paz.jpg")).size(),
             QSize(400, 300));
    QCOMPARE(JpegProbe::quantisationTablesOfFile(QStringLiteral("salida/Certificado_Luis_Paz.jpg")),
             reduced);
    // Decoded and encoded again: same quality, other bytes.
    const QByteArray evaCopy = readFile(QStringLiteral("salida/Certificado_Eva_Sol.jpg"));
    QVERIFY(evaCopy != eva);
    QCOMPARE(JpegProbe::quantisationTables(evaCopy), reduced);

    // Asked for another quality than the batch wrote: nothing is copied as is.
    options.folder = QStringLiteral("alta");
    options.jpegQuality = 90;
    QVERIFY(QDir().mkdir(options.folder));
    const auto printQuality = CertificateExporter::job(options);
    JobRun high;
    runJob(*printQuality, high);
    QCOMPARE(high.report.written, 3);
    QCOMPARE(JpegProbe::quantisationTablesOfFile(QStringLiteral("alta/Certificado_Ana_Ruiz.jpg")),
             JpegProbe::referenceTables(90));
    // Put back so that the last part asks for the quality the batch used; at 90 the unchanged
    // certificate would be rewritten there too.
    options.jpegQuality = JpegQuality::reduced;

    // Into the working folder itself: the unchanged certificate is left alone.
    QFile anaFile(files.at(0));
    QVERIFY(anaFile.open(QIODevice::ReadWrite));
    // The file is dated back two minutes and the set is told the new time, so the certificate
    // still counts as unchanged. Had the export written it again, its time would be the present.
    const QDateTime anaTime = QDateTime::currentDateTime().addSecs(-120);
    QVERIFY(anaFile.setFileTime(anaTime, QFileDevice::FileModificationTime));
    anaFile.close();
    set.certificates[0].modified = QFileInfo(files.at(0)).lastModified();
    // An absolute path, whereas the set holds bare file names. The export has to see that source
    // and target are one file although they are spelled differently.
    options.folder = m_work->path();
    options.certificates = set;
    const auto inPlace = CertificateExporter::job(options);
    JobRun again;
    runJob(*inPlace, again);
    QCOMPARE(again.report.written, 3);
    QCOMPARE(QFileInfo(files.at(0)).lastModified(), set.certificates.at(0).modified);
    QCOMPARE(readFile(files.at(0)), ana);
    QCOMPARE(JpegProbe::quantisationTablesOfFile(files.at(1)), reduced);
}

void TestPipeline::batchQualityAndResolution_data()
{
    QTest::addColumn<bool>("maximizeCompression");
    QTest::addColumn<int>("quality");

    QTest::newRow("maximum compression") << true << 50;
    QTest::newRow("high quality") << false << 90;
}

void TestPipeline::batchQualityAndResolution()
{
    QFETCH(bool, maximizeCompression);
    QFETCH(int, quality);

    QVERIFY(saveTemplate(plainTemplate(QColor(240, 235, 220)), QStringLiteral("plantilla.png")));
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
    CertificateBatch::Options options =
        batchOptions(QStringLiteral("lista.csv"), QStringLiteral("plantilla.png"));
    // The preference is a yes or no for the user and a number for the encoder. The same conversion
    // serves the batch and the export, so both must reach the expected 50 or 90.
    options.jpegQuality = QualityPreference::jpegQuality(maximizeCompression);
    const auto batch = CertificateBatch::job(options);
    JobRun run;
    runJob(*batch, run);
    QCOMPARE(run.report.set.certificates.at(0).quality, quality);
    QCOMPARE(run.filesWritten(), QStringList{"Certificado_Ana_Ruiz.jpg"});

    // A copy of an older certificate, tagged at the screen's 96 dpi, as well;
    // of no paper's or slide's shape.
    QImage older(64, 56, QImage::Format_RGB32);
    older.fill(Qt::darkGreen);
    // 3780 dots per metre are 96 dpi. The export must not pass this on, or the copy would print at
    // another size than the new certificates.
    older.setDotsPerMeterX(3780);
    older.setDotsPerMeterY(3780);
    QVERIFY(older.save(QStringLiteral("Certificado_Antiguo.jpg"), "JPG", 95));
    QVERIFY(QDir().mkdir(QStringLiteral("salida")));
    CertificateExporter::Options exportOptions;
    exportOptions.folder = QStringLiteral("salida");
    // Both are handed over without size and time, so they are encoded again instead of copied, and
    // the resolution is written by the export itself.
    exportOptions.certificates = plainSet({"Certificado_Ana_Ruiz.jpg", "Certificado_Antiguo.jpg"});
    exportOptions.jpegQuality = QualityPreference::jpegQuality(maximizeCompression);
    const auto exporter = CertificateExporter::job(exportOptions);
    JobRun exported;
    runJob(*exporter, exported);
    QCOMPARE(exported.report.written, 2);

    const QList<QList<int>> tables = JpegProbe::referenceTables(quality);
    const QStringList written{"Certificado_Ana_Ruiz.jpg", "salida/Certificado_Ana_Ruiz.jpg",
                              "salida/Certificado_Antiguo.jpg"};
    for (const QString &file : written) {
        QCOMPARE(JpegProbe::quantisationTablesOfFile(file), tables);
        // 300 dpi in the header, so it prints as A4.
        const QImage image(file);
        // An inch is 0.0254 metres, and the header keeps whole dots per metre: 11811 * 0.0254 is
        // 299.9994, so the value is rounded before it is compared.
        QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 300);
        QCOMPARE(qRound(image.dotsPerMeterY() * 0.0254), 300);
    }
}

void TestPipeline::qualityPreference()
{
    // As the program's main() names itself; the settings folder is the test's own.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // The names belong to the whole process. They are put back even when a check fails, so later
    // tests do not run under the changed ones.
    auto restore = qScopeGuard([&] {
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
    });
    QCoreApplication::setOrganizationName(QStringLiteral("ORVI"));
    QCoreApplication::setApplicationName(QStringLiteral("BREVANTODemo"));
    // Opens the same store under explicit names, so the test can see what was saved without going
    // through the class it is testing.
    QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    // Without a stored value the preference is to compress, which is quality 50. The key is
    // removed first so that the default is what gets tested, and removed again at the end.
    settings.remove(QStringLiteral("maximizeCompression"));
    QVERIFY(QualityPreference::maximizeCompression());
    QCOMPARE(QualityPreference::jpegQuality(), 50);

    QualityPreference::setMaximizeCompression(false);
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("maximizeCompression")), QVariant(false));
    QVERIFY(!QualityPreference::maximizeCompression());
    QCOMPARE(QualityPreference::jpegQuality(), 90);

    QualityPreference::setMaximizeCompression(true);
    QCOMPARE(QualityPreference::jpegQuality(), 50);
    settings.remove(QStringLiteral("maximizeCompression"));
}

void TestPipeline::exportFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("exported");

    QTest::newRow("plain") << "Certificado_Jose_Nunez.jpg"
                           << "Certificado_Jose_Nunez.jpg";
    QTest::newRow("points") << "Certificado_Dr._Juan_Perez.jpg"
                            << "Certificado_Dr._Juan_Perez.jpg";
    // A point before the extension belongs to the name. Together with the row above, it shows that
    // a point inside a name is not taken for the start of an extension.
    QTest::newRow("point before the end") << "Certificado_Ana_R..jpg"
                                          << "Certificado_Ana_R..jpg";
    // Only the last part of the path is used, so an export lands in its own folder whatever folder
    // the source was in.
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
    // The second file is named in the set but not written to disk, so the export meets an
    // unreadable source between two good ones and must go on after it.
    const QStringList files{"Certificado_Dr._Juan_Perez.jpg", "Certificado_Perdido.jpg",
                            "Certificado_Dr._Ana_Lopez.jpg"};
    QVERIFY(image.save(files.at(0), "JPG", 95));
    QVERIFY(image.save(files.at(2), "JPG", 95));
    QVERIFY(QDir().mkdir(QStringLiteral("salida")));

    CertificateExporter::Options options;
    options.folder = QStringLiteral("salida");
    options.certificates = plainSet(files);
    const auto exporter = CertificateExporter::job(options);
    JobRun run;
    runJob(*exporter, run);
    QCOMPARE(run.report.written, 2);
    QCOMPARE(run.report.failed, (QMap<CertificateResult::Reason, int>{
                                    {CertificateResult::Reason::SourceUnreadable, 1}}));
    QCOMPARE(run.results.size(), 3);
    // An export reports under the file's name, as it has no list to take a person's name from. The
    // failed entry keeps its place in the results and is left out of the resulting set.
    QCOMPARE(run.results.at(1).name, QStringLiteral("Certificado_Perdido.jpg"));
    QCOMPARE(fileNamesOf(run.report.set), (QStringList{"salida/Certificado_Dr._Juan_Perez.jpg",
                                                       "salida/Certificado_Dr._Ana_Lopez.jpg"}));
    QCOMPARE(allFilesIn(QStringLiteral("salida")),
             (QStringList{"Certificado_Dr._Ana_Lopez.jpg", "Certificado_Dr._Juan_Perez.jpg"}));
    const QList<QList<int>> reduced = JpegProbe::referenceTables(JpegQuality::reduced);
    // Shows that the tables tell qualities apart. Without this, equality with the expected tables
    // further down would prove little.
    QVERIFY(reduced != JpegProbe::referenceTables(5));
    QVERIFY(reduced != JpegProbe::referenceTables(95));
    for (const QString &copy : allFilesIn(QStringLiteral("salida"))) {
        const QString path = QStringLiteral("salida/") + copy;
        QCOMPARE(QImageReader(path).size(), image.size());
        QCOMPARE(JpegProbe::quantisationTablesOfFile(path), reduced);
    }

    // A folder that is not there: nothing is tried.
    options.folder = QStringLiteral("no-existe");
    const auto nowhere = CertificateExporter::job(options);
    JobRun none;
    runJob(*nowhere, none);
    // A target folder that does not exist ends the export before the first file, with an outcome
    // of its own and no results. The folder is not created. A batch whose folder is gone reports
    // each certificate as failed instead.
    QCOMPARE(none.report.outcome, CertificateReport::Outcome::FolderMissing);
    QVERIFY(none.results.isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("no-existe")));
}

void TestPipeline::reportText_data()
{
    // `kind` selects which function turns the code into words, and `code` is the value of the
    // matching enumeration. `detail` is used for PDF errors and ignored for reasons.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");

    using Reason = CertificateResult::Reason;
    using Pdf = PdfWriter::Error;
    QTest::newRow("no reason") << "reason" << int(Reason::None) << QString() << QString();
    QTest::newRow("short lines") << "reason" << int(Reason::TooFewFields) << QString()
                                 << "líneas con menos de 6 columnas";
    QTest::newRow("disk full") << "reason" << int(Reason::DiskFull) << QString() << "disco lleno";
    QTest::newRow("nothing readable") << "reason" << int(Reason::NothingReadable) << QString()
                                      << "ningún certificado se pudo leer";
    QTest::newRow("libharu codes") << "pdf" << int(Pdf::PrepareFailed) << "0x1015/0"
                                   << "No se pudo preparar el documento PDF (error 0x1015/0 de "
                                      "libharu).";
    // The detail carries the path and the system's own words and is set into the sentence as it
    // is. For the short write in the next row the path is left out, since the cause is what helps
    // the user.
    QTest::newRow("PDF source") << "pdf" << int(Pdf::SourceUnreadable)
                                << "/x/falta.jpg: No such file or directory"
                                << "No se pudo leer /x/falta.jpg: No such file or directory";
    QTest::newRow("PDF short write") << "pdf" << int(Pdf::ShortWrite) << "/x/Certificados.pdf"
                                     << "No se pudo escribir el PDF: escritura incompleta, "
                                        "¿disco lleno?";
    QTest::newRow("PDF without pages")
        << "pdf" << int(Pdf::NoPages) << QString() << "El PDF no tiene páginas.";
}

void TestPipeline::reportText()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, detail);
    QFETCH(QString, text);

    if (kind == QLatin1String("reason"))
        QCOMPARE(ReportText::reason(CertificateResult::Reason(code)), text);
    else
        QCOMPARE(ReportText::pdfError(PdfWriter::Error(code), detail), text);
}

void TestPipeline::batchReportLines_data()
{
    QTest::addColumn<CertificateReport>("report");
    QTest::addColumn<QStringList>("lines");

    using Reason = CertificateResult::Reason;
    CertificateReport twoCauses;
    twoCauses.total = 5;
    twoCauses.written = 2;
    // The three system errors split into two texts, 2 + 1 = 3, and each text appears with its
    // count instead of one general entry.
    twoCauses.failed = {{Reason::SystemError, 3}};
    twoCauses.systemErrors = {{"Is a directory", 2}, {"Permission denied", 1}};
    QTest::newRow("each system error its own words")
        << twoCauses
        << QStringList{"Certificados escritos: 2 de 5.",
                       "Certificados que no se pudieron guardar: 3 (error del sistema (Is a "
                       "directory): 2, error del sistema (Permission denied): 1)."};

    CertificateReport unexplained;
    unexplained.outcome = CertificateReport::Outcome::Cancelled;
    unexplained.total = 10;
    unexplained.written = 4;
    unexplained.skipped = {{Reason::LeftOut, 2}};
    unexplained.failed = {{Reason::DiskFull, 1}, {Reason::SystemError, 3}};
    // Three system errors are counted but only two have a text, so the remaining 3 - 2 = 1 is
    // listed without words. The line's total of 4 adds the one full disk.
    unexplained.systemErrors = {{"Input/output error", 2}};
    QTest::newRow("a system error without words")
        << unexplained
        << QStringList{"Generación cancelada.", "Certificados escritos: 4 de 10.",
                       "Líneas sin certificado: 2 (filas omitidas: 2).",
                       "Certificados que no se pudieron guardar: 4 (disco lleno: 1, error del "
                       "sistema (Input/output error): 2, error del sistema: 1)."};
}

void TestPipeline::batchReportLines()
{
    QFETCH(CertificateReport, report);
    QFETCH(QStringList, lines);
    QCOMPARE(ReportText::batchLines(report), lines);
}

void TestPipeline::writerErrorsInWords()
{
    PdfWriter pdf(QStringLiteral("Certificados"));
    // Adding a page from a file that is not there returns false and leaves the kind of error and
    // its detail to be asked for. The detail begins with the file name, which the user's sentence
    // then contains.
    QVERIFY(!pdf.addPageFromFile(QStringLiteral("falta.jpg")));
    QCOMPARE(pdf.error(), PdfWriter::Error::SourceUnreadable);
    QVERIFY2(pdf.errorString().startsWith(QStringLiteral("falta.jpg: ")),
             qPrintable(pdf.errorString()));
    QCOMPARE(ReportText::pdfError(pdf.error(), pdf.errorString()),
             QStringLiteral("No se pudo leer ") + pdf.errorString());

    QVERIFY(!pdf.addPage("no es una imagen"));
    // The second failure replaces the first, so error() speaks of the latest call. The object is
    // still usable after the failed page.
    QCOMPARE(pdf.error(), PdfWriter::Error::NotAJpeg);
    // Nothing but libharu's codes.
    QVERIFY2(QRegularExpression(QStringLiteral("^0x[0-9a-f]{4}/\\d+$"))
                 .match(pdf.errorString())
                 .hasMatch(),
             qPrintable(pdf.errorString()));

    ZipWriter zip(QStringLiteral("Certificados.zip"));
    // Adding data before the archive is opened is refused and creates no file on disk.
    QVERIFY(!zip.addData(QStringLiteral("a.jpg"), "x"));
    QCOMPARE(zip.error(), ZipWriter::Error::NotOpen);
    QVERIFY(!QFileInfo::exists(QStringLiteral("Certificados.zip")));
}

// Supplies the program's entry point for this class. The generated moc code has to be included
// below because a class with Q_OBJECT is declared in this source file and not in a header.
BREVANTO_TEST_MAIN(TestPipeline)

#include "tst_pipeline.moc"
