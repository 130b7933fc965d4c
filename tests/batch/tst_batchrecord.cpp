/*
 * Checks the record that a batch leaves in its folder, and that certificates can be drawn again
 * from it. Most tests follow one path: writeInputs() puts a template and a list on disk,
 * loadInputs() decodes them into options, runBatch() draws the certificates, and
 * CertificateBatch::record() turns the results into a record that is written and read back. What
 * comes back is compared with what the batch did, or serves as the source for a redraw or an
 * export whose bytes must match. Each run of a test has a temporary folder of its own.
 */
#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificatedesign.h"
#include "certificateexporter.h"
#include "certificatejob.h"
#include "certificateresult.h"
#include "institutionkey.h"
#include "jpegquality.h"
#include "listfile.h"
#include "qrcode.h"
#include "recipientlist.h"
#include "sha256.h"
#include "templateimage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// recordOfABatch() has a column of this type, and Qt Test stores its table cells by meta-type.
Q_DECLARE_METATYPE(RecipientList::Choices)

namespace {

const QSize templateSize(1200, 850);
// Not today: a batch drawn again must print the recorded day, not the current one.
const QDate printDay(2025, 11, 3);

// A spreadsheet export with a report block above its header, an empty row,
// a second person of the same name with her own address, and a repeat.
const QString reportList = QStringLiteral("Reporte de asistencia\n"
                                          "\n"
                                          "Nombre,Correo,Curso\n"
                                          "Ana Ruiz,ana@x.org,Química\n"
                                          ",,\n"
                                          "Luis Paz,luis@x.org,Física\n"
                                          "Ana Ruiz,ana2@x.org,Química\n"
                                          "Luis Paz,luis@x.org,Física\n");

// Detail everywhere, so a text drawn anywhere, or drawn differently, changes
// the bytes.
QImage paintedTemplate(const QColor &stripes = QColor(90, 60, 20))
{
    // The pixels of a new QImage are undefined, so the gradient has to cover the whole image
    // before the lines are drawn; otherwise the bytes could differ from run to run.
    QImage image(templateSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, templateSize.width(), templateSize.height());
    gradient.setColorAt(0, QColor(250, 240, 200));
    gradient.setColorAt(1, QColor(180, 200, 250));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(stripes, 3));
    // Gives 42 lines, at x = 0, 29 and so on up to 1189. Each runs to 1200 - x at the bottom, so
    // they all cross in the centre.
    for (int x = 0; x < templateSize.width(); x += 29)
        painter.drawLine(x, 0, templateSize.width() - x, templateSize.height());
    return image;
}

// The name, a column by its label and a folio; with the date as a fourth field.
CertificateDesign designOf(bool withDate)
{
    CertificateDesign design;
    DesignField name;
    name.source = DesignField::Source::Name;
    name.box = QRectF(0.1, 0.35, 0.8, 0.12);
    name.color = QColor(0x1b, 0x2a, 0x4a);
    DesignField course;
    course.source = DesignField::Source::Column;
    course.columnLabel = QStringLiteral("Curso");
    course.box = QRectF(0.2, 0.55, 0.6, 0.07);
    course.align = DesignField::Align::Left;
    course.bold = false;
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    folio.box = QRectF(0.05, 0.88, 0.3, 0.05);
    folio.pointSize = 14;
    // The name stays first, because refused_data() breaks a value in design.fields[0]. The date is
    // added at the end, so both designs begin with the same three fields.
    design.fields = {name, course, folio};
    if (withDate) {
        DesignField date;
        date.source = DesignField::Source::Date;
        date.box = QRectF(0.6, 0.88, 0.35, 0.05);
        date.pointSize = 14;
        design.fields << date;
    }
    // A redraw that counted from another start would print other folios and so change the bytes.
    design.folioPattern = QStringLiteral("CERT-2026-{0001}");
    design.folioStart = 7;
    return design;
}

// The batch's inputs as the window takes them in: the template decoded and
// the list read once, from their files.
bool loadInputs(const QString &templatePath, const QString &listPath,
                CertificateBatch::Options &options)
{
    // `options` is touched only after both files have been accepted, so a false result leaves it
    // as it was. It receives the contents but not the paths, which is why
    // CertificateBatch::record() is given those separately.
    ListFile list;
    const TemplateImage image = TemplateImage::load(templatePath);
    if (!ListFile::load(listPath, list) || !image.isAccepted())
        return false;
    options.templateImage = image.image();
    options.list = list.table;
    return true;
}

// What a job told through its signals, kept so that a test can look at it after the job has ended.
struct JobRun
{
    // In the order in which the signals arrived.
    QList<CertificateResult> results;
    CertificateReport report;
    // False when the job did not end in time; `report` then still has its default values.
    bool finished = false;

    // The list rows of the certificates that were written, in order of arrival; results with
    // another status are left out.
    QList<int> writtenRows() const
    {
        QList<int> rows;
        for (const CertificateResult &result : results) {
            if (result.status == CertificateResult::Status::Written)
                rows << result.row;
        }
        return rows;
    }
};

// Starts `job` and returns once it has finished.
JobRun runJob(CertificateJob &job)
{
    JobRun run;
    // The connections end with this call, whatever the job does later.
    QObject context;
    // Connected before start(), so that results sent from within it are caught too.
    QObject::connect(&job, &CertificateJob::result, &context,
                     [&run](const CertificateResult &result) { run.results << result; });
    QObject::connect(&job, &CertificateJob::finished, &context,
                     [&run](const CertificateReport &report) { run.report = report; });
    // Connected after the lambda above, and slots run in the order of connection, so `run.report`
    // is filled in by the time the spy counts the signal.
    QSignalSpy finished(&job, &CertificateJob::finished);
    job.start();
    // The job may finish inside start(). Waiting for a further signal would then use up the whole
    // timeout, so the count is looked at first. Either way the signal must have come exactly once;
    // after 120 seconds without it the result is false.
    run.finished = finished.count() == 1 || (finished.wait(120000) && finished.count() == 1);
    return run;
}

// The job itself is not handed back. A test that still needs it afterwards makes its own and calls
// runJob(), as exportAtAnotherQuality() does.
JobRun runBatch(const CertificateBatch::Options &options)
{
    const auto job = CertificateBatch::job(options);
    return runJob(*job);
}

QString canonical(const QString &path)
{
    // The temporary folder may be reached through a symbolic link, so two spellings of one path
    // become equal only once links are resolved. A path that does not exist gives an empty string.
    return QFileInfo(path).canonicalFilePath();
}

// One line per certificate, for comparing a record with what is expected.
QStringList certificateLines(const BatchRecord &record)
{
    QStringList lines;
    for (const BatchRecord::Certificate &c : record.certificates)
        lines << QStringLiteral("%1 %2 <%3> %4 [%5]")
                     .arg(c.row)
                     .arg(c.name, c.address, c.file, c.values.join(u'|'));
    return lines;
}

QStringList skippedLines(const BatchRecord &record)
{
    QStringList lines;
    // An empty list row has no name; trimmed() then drops the space left at the end, which gives
    // "5 línea vacía".
    for (const BatchRecord::Line &line : record.skipped)
        lines << QStringLiteral("%1 %2 %3").arg(line.row).arg(line.reason, line.name).trimmed();
    return lines;
}

// `node` with the value at `path` (keys and array positions) replaced; an
// undefined value removes the key.
QJsonValue replaced(const QJsonValue &node, QVariantList path, const QJsonValue &value)
{
    // The end of the path is reached, so the new value takes the place of the whole node. Qt's
    // JSON types are values: each level changes a copy and hands it up, and the caller's document
    // stays as it was.
    if (path.isEmpty())
        return value;
    const QVariant step = path.takeFirst();
    // A number in the path is a position in an array and must exist there; anything else is a key.
    // {"certificates", 0, "row"} goes through an object, an array and an object.
    if (step.typeId() == QMetaType::Int) {
        QJsonArray array = node.toArray();
        array[step.toInt()] = replaced(array.at(step.toInt()), path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    const QString key = step.toString();
    // The key is removed only where the path ends. A key that is absent further up is created,
    // since toObject() of an undefined value gives an empty object.
    if (path.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object.insert(key, replaced(object.value(key), path, value));
    return object;
}

// refused() expects this text back unchanged from the valid record.
const QString signedPayload = QStringLiteral("BRV1:NC1-E0X65G:ACZ0%2J0");

// A record as a batch of one certificate, with one export, leaves it.
QJsonObject validRecord()
{
    // Built with BatchRecord and its own toJson(), so the broken variants start from the format
    // the program writes. refused_data() also has it read unchanged, which shows that each variant
    // fails because of its one altered value.
    BatchRecord record;
    // A fixed offset of three hours west (-10800 seconds) keeps the recorded time independent of
    // the time zone of the machine.
    record.made = QDateTime(printDay, QTime(10, 0), Qt::OffsetFromUTC, -3 * 3600);
    record.updated = record.made;
    record.printDate = printDay;
    record.templateInfo.path = QStringLiteral("/datos/plantilla.png");
    record.templateInfo.sha256 = sha256Hex(QByteArray("plantilla"));
    record.templateInfo.pixels = templateSize;
    record.templateInfo.paper = QStringLiteral("A4");
    record.templateInfo.dpi = 102;
    record.templateInfo.pagePoints = QSizeF(842, 595);
    record.list.path = QStringLiteral("/datos/lista.csv");
    record.list.sha256 = sha256Hex(QByteArray("lista"));
    record.list.encoding = QStringLiteral("UTF-8");
    record.list.headerRow = 3;
    record.list.labels = QStringList{"Nombre", "Correo", "Curso"};
    record.nameColumns = {0};
    record.emailColumn = 1;
    record.design = designOf(false);
    record.quality = JpegQuality::reduced;
    record.planned = 1;
    // Row 4 fits the header in row 3: it is the first row below it.
    record.certificates << BatchRecord::Certificate{4,
                                                    QStringLiteral("Ana Ruiz"),
                                                    QStringLiteral("ana@x.org"),
                                                    QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                                    sha256Hex(QByteArray("jpeg")),
                                                    QStringList{"Ana Ruiz", "ana@x.org", "Química"},
                                                    signedPayload,
                                                    QStringLiteral("JR3D-6MY1-KM4N")};
    BatchRecord::Export exported;
    exported.folder = QStringLiteral("/datos/copias");
    exported.time = record.made;
    exported.quality = JpegQuality::high;
    exported.copies = true;
    exported.pdfs = true;
    // The export refers to the certificate by its row, 4, and not by its position in the list of
    // certificates.
    exported.files << BatchRecord::ExportFile{4, QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                              QStringLiteral("Certificado_Ana_Ruiz.pdf")};
    record.exports << exported;
    return QJsonDocument::fromJson(record.toJson()).object();
}

QByteArray withValue(const QVariantList &path, const QJsonValue &value)
{
    // Starts from a new valid record at each call, so no row of the table carries the fault of
    // another.
    return QJsonDocument(replaced(validRecord(), path, value).toObject()).toJson();
}

} // namespace

class TestBatchRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordOfABatch_data();
    void recordOfABatch();
    void refused_data();
    void refused();
    void drawnAgainByteForByte();
    void sourcesOfARecord_data();
    void sourcesOfARecord();
    void exportAtAnotherQuality();
    void signedCopiesWithoutTheKey();
    void sha256OfFiles_data();
    void sha256OfFiles();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Writes the template and the list; false when either cannot be written.
    bool writeInputs(const QByteArray &list);

    // Held by pointer, so that init() can make a new folder for each run and cleanup() can delete
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // This and the path of the list are only names until writeInputs() has created the files.
    QString m_template;
    QString m_list;
};

void TestBatchRecord::init()
{
    // Qt Test calls init() before each row of a data table as well, so no row finds the files of
    // the one before.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_template = path(QStringLiteral("plantilla.png"));
    m_list = path(QStringLiteral("lista.csv"));
}

void TestBatchRecord::cleanup()
{
    m_dir.reset();
}

bool TestBatchRecord::writeInputs(const QByteArray &list)
{
    return saveTemplate(paintedTemplate(), m_template) && writeFile(m_list, list);
}

void TestBatchRecord::recordOfABatch_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("headerRow");
    QTest::addColumn<RecipientList::Choices>("choices");
    QTest::addColumn<QStringList>("certificates");
    QTest::addColumn<QStringList>("skipped");

    const QStringList certificates{
        "4 Ana Ruiz <ana@x.org> Certificado_Ana_Ruiz.jpg [Ana Ruiz|ana@x.org|Química]",
        "6 Luis Paz <luis@x.org> Certificado_Luis_Paz.jpg [Luis Paz|luis@x.org|Física]",
        "7 Ana Ruiz <ana2@x.org> Certificado_Ana_Ruiz_2.jpg [Ana Ruiz|ana2@x.org|Química]"};
    const QStringList skipped{"5 línea vacía", "8 repetida Luis Paz"};
    const RecipientList::Choices automatic;

    QTest::newRow("UTF-8, report block above the header")
        << reportList.toUtf8() << "UTF-8" << 3 << automatic << certificates << skipped;
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + reportList.toUtf8() << "UTF-8 BOM" << 3 << automatic
        << certificates << skipped;
    // For the accented letters in this list Latin-1 and Windows-1252 have the same bytes.
    QTest::newRow("Windows-1252") << reportList.toLatin1() << "Windows-1252" << 3 << automatic
                                  << certificates << skipped;
    QTest::newRow("UTF-16LE") << utf16le(reportList) << "UTF-16LE" << 3 << automatic << certificates
                              << skipped;

    // Rows move up by the two lines of the report block.
    QString headerFirst = reportList.section(u'\n', 2);
    // Changes the bytes and the recorded sum, but must not change the rows or the values.
    headerFirst.replace(u'\n', QLatin1String("\r\n"));
    // Only the number at the front of each line changes: "4 Ana Ruiz" becomes "2 Ana Ruiz", with
    // the rest kept as it is.
    QStringList movedUp;
    for (const QString &line : certificates)
        movedUp << QString::number(line.section(u' ', 0, 0).toInt() - 2) + u' ' +
                       line.section(u' ', 1);
    QTest::newRow("header on the first line, CR LF")
        << headerFirst.toUtf8() << "UTF-8" << 1 << automatic << movedUp
        << QStringList{"3 línea vacía", "6 repetida Luis Paz"};

    // Every choice away from its default, so each must survive the round trip;
    // with the first Ana left out, the second one's file takes the plain name.
    RecipientList::Choices chosen;
    chosen.header = RecipientList::Choices::Header::Line;
    chosen.headerLine = 2;
    chosen.nameColumns = {0};
    chosen.emailColumn = 1;
    chosen.leftOutLines = {3};
    // Column 2 is "Curso", as name and address are 0 and 1. The rule drops both rows of Luis, 6
    // and 8.
    chosen.leftOutValues = {RecipientList::ValueRule{2, QStringLiteral("Física")}};
    // Row 8 is thus expected as a row left out and no longer as a repeat.
    chosen.includeRepeats = true;
    chosen.fixCase = true;
    QTest::newRow("chosen header, columns and rows left out")
        << reportList.toUtf8() << "UTF-8" << 3 << chosen
        << QStringList{"7 Ana Ruiz <ana2@x.org> Certificado_Ana_Ruiz.jpg [Ana "
                       "Ruiz|ana2@x.org|Química]"}
        << QStringList{"4 fila omitida Ana Ruiz", "5 línea vacía", "6 fila omitida Luis Paz",
                       "8 fila omitida Luis Paz"};
}

// A batch's record, written and read back, says what the batch wrote in the
// rows a spreadsheet shows, from what, and how.
void TestBatchRecord::recordOfABatch()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, encoding);
    QFETCH(int, headerRow);
    QFETCH(RecipientList::Choices, choices);
    QFETCH(QStringList, certificates);
    QFETCH(QStringList, skipped);

    QVERIFY(writeInputs(list));
    const QString folder = path(QStringLiteral("lote"));
    QVERIFY(QDir().mkpath(folder));
    CertificateBatch::Options options;
    QVERIFY(loadInputs(m_template, m_list, options));
    options.choices = choices;
    options.design = designOf(false);
    options.date = printDay;
    options.folder = folder;
    const JobRun run = runBatch(options);
    QVERIFY(run.finished);
    QCOMPARE(run.report.written, certificates.size());

    BatchRecord made = CertificateBatch::record(options, m_template, m_list, run.results, false);
    QString error;
    // write() takes no path: the record goes into the folder of the batch, where read() looks for
    // it.
    QVERIFY2(made.write(&error), qPrintable(error));
    BatchRecord::ReadError readError;
    const BatchRecord record = BatchRecord::read(folder, &readError);
    QVERIFY2(!readError.isError(), qPrintable(readError.key + readError.detail));
    // Everything the file holds comes back as it was written.
    QCOMPARE(record.toJson(), made.toJson());
    QCOMPARE(canonical(record.folder), canonical(folder));

    QCOMPARE(certificateLines(record), certificates);
    QCOMPARE(skippedLines(record), skipped);
    QVERIFY(record.failed.isEmpty());
    // Counts the certificates to be drawn and not the lines of the list: 3 for reportList, whose
    // two skipped lines are left out.
    QCOMPARE(record.planned, certificates.size());
    QVERIFY(!record.cancelled);
    // Each certificate is the file the batch wrote, and nothing else is there.
    QStringList files;
    for (const BatchRecord::Certificate &certificate : record.certificates) {
        const QString file = record.certificatePath(certificate);
        QCOMPARE(certificate.sha256.size(), 64);
        QCOMPARE(certificate.sha256, sha256Hex(readFile(file)));
        QCOMPARE(record.state(certificate), BatchRecord::FileState::Same);
        files << certificate.file;
    }
    QCOMPARE(allFilesIn(folder), sorted(files << QString::fromLatin1(BatchRecord::fileName)));
    // A row leads back to the line the batch reported.
    for (const CertificateResult &result : run.results) {
        QCOMPARE(record.dataLine(result.row), result.index);
        // The pointer must be null exactly for the rows that were not written, so it is tested
        // before its file name is used.
        const BatchRecord::Certificate *certificate = record.certificateAt(result.row);
        QCOMPARE(certificate != nullptr, result.status == CertificateResult::Status::Written);
        if (certificate)
            QCOMPARE(certificate->file, QFileInfo(result.fileName).fileName());
    }

    // The recorded path has to be absolute, so that it still leads to the list when the program
    // runs from another folder.
    QCOMPARE(record.list.path, QFileInfo(m_list).absoluteFilePath());
    // The sum covers the bytes as they lie in the file, before decoding, so a byte-order mark and
    // the CR LF line ends are part of it.
    QCOMPARE(record.list.sha256, sha256Hex(list));
    QCOMPARE(record.list.encoding, encoding);
    QCOMPARE(record.list.headerRow, headerRow);
    QCOMPARE(record.list.labels, (QStringList{"Nombre", "Correo", "Curso"}));
    QCOMPARE(record.templateInfo.path, QFileInfo(m_template).absoluteFilePath());
    QCOMPARE(record.templateInfo.sha256, sha256Hex(readFile(m_template)));
    QCOMPARE(record.templateInfo.pixels, templateSize);
    QVERIFY(record.choices == choices);
    QCOMPARE(record.nameColumns, QList<int>{0});
    QCOMPARE(record.emailColumn, 1);
    QVERIFY(record.design == designOf(false));
    // The options above set no quality, so this is the one a batch uses by default.
    QCOMPARE(record.quality, int(JpegQuality::reduced));
    QCOMPARE(record.printDate, printDay);
    QVERIFY(record.made.isValid() && record.updated.isValid());
}

void TestBatchRecord::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    // False: no Lote.json at all.
    QTest::addColumn<bool>("present");
    // The enum value is passed as an int, which needs no meta-type of its own and which QCOMPARE
    // prints as a number when it fails.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");

    using Kind = BatchRecord::ReadError::Kind;
    const QByteArray valid = QJsonDocument(validRecord()).toJson();
    // Adds a row whose one fault is the value at `path`. `key` is how read() must name that place:
    // {"certificates", 0, "row"} is reported as certificates[0].row.
    const auto badValue = [](const char *row, const QVariantList &path, const QJsonValue &value,
                             const char *key) {
        QTest::newRow(row) << withValue(path, value) << true << int(Kind::BadValue) << key;
    };

    QTest::newRow("a valid record") << valid << true << int(Kind::None) << "";
    QTest::newRow("no Lote.json") << QByteArray() << false << int(Kind::Missing) << "";
    // Half of the text ends with its outer object still open, so it cannot be parsed.
    QTest::newRow("cut short") << valid.left(valid.size() / 2) << true << int(Kind::NotJson) << "";
    QTest::newRow("empty file") << QByteArray() << true << int(Kind::NotJson) << "";
    QTest::newRow("an array") << QByteArray("[1, 2]") << true << int(Kind::NotJson) << "";
    QTest::newRow("a later version")
        << withValue({"version"}, 2) << true << int(Kind::NewerVersion) << "";
    // The type counts as well as the value: "1" as text is a bad value, whereas the number 2 in
    // the row before is a newer version.
    badValue("version as text", {"version"}, "1", "version");
    badValue("no template", {"template"}, QJsonValue::Undefined, "template");
    badValue("row as text", {"certificates", 0, "row"}, "cuatro", "certificates[0].row");
    // Rows are counted from 1, so 0 is refused although it is a whole number.
    badValue("row 0", {"certificates", 0, "row"}, 0, "certificates[0].row");
    badValue("row with a fraction", {"certificates", 0, "row"}, 4.5, "certificates[0].row");
    badValue("no file", {"certificates", 0, "file"}, QJsonValue::Undefined, "certificates[0].file");
    badValue("payload as a number", {"certificates", 0, "payload"}, 5, "certificates[0].payload");
    // A certificate's file must be a bare name, because it is joined to the batch folder and must
    // not lead out of it or into a folder below. The backslash is refused too, since Windows reads
    // it as a separator.
    badValue("file up a folder", {"certificates", 0, "file"}, "../Certificado_Ana_Ruiz.jpg",
             "certificates[0].file");
    badValue("file in a folder", {"certificates", 0, "file"}, "otra/Certificado_Ana_Ruiz.jpg",
             "certificates[0].file");
    badValue("file with a backslash", {"certificates", 0, "file"}, "..\\Certificado_Ana_Ruiz.jpg",
             "certificates[0].file");
    badValue("file is the parent folder", {"certificates", 0, "file"}, "..",
             "certificates[0].file");
    // Position 1 holds the address in the valid record. The error has to name the single value and
    // not only the list it is in.
    badValue("values not texts", {"certificates", 0, "values", 1}, 5, "certificates[0].values[1]");
    // The names of exported copies follow the same rule as those of certificates.
    badValue("export copy up a folder", {"exports", 0, "files", 0, "copy"}, "../x.jpg",
             "exports[0].files[0].copy");
    badValue("design with a bad value", {"design", "fields", 0, "align"}, "middle",
             "design.fields[0].align");
    badValue("print date not a date", {"date"}, "3 de noviembre", "date");
}

// A record that cannot be trusted is refused whole, naming the key at fault.
void TestBatchRecord::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, present);
    QFETCH(int, kind);
    QFETCH(QString, key);

    const QString folder = path(QStringLiteral("lote"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QString::fromLatin1(BatchRecord::fileName));
    // Otherwise the folder exists but holds no record, which must give Missing for both ways of
    // asking below.
    if (present)
        QVERIFY(writeFile(file, json));

    // The folder or the file itself.
    for (const QString &where : {folder, file}) {
        BatchRecord::ReadError error;
        const BatchRecord record = BatchRecord::read(where, &error);
        // Compared for the valid record too, where the kind is None and the key is empty.
        QCOMPARE(int(error.kind), kind);
        QCOMPARE(error.key, key);
        // Nothing half read.
        QCOMPARE(record.certificates.size(),
                 qsizetype(kind == int(BatchRecord::ReadError::Kind::None) ? 1 : 0));
        if (kind == int(BatchRecord::ReadError::Kind::None)) {
            QCOMPARE(record.certificates.first().payload, signedPayload);
            QCOMPARE(record.certificates.first().code, QStringLiteral("JR3D-6MY1-KM4N"));
        }
        // The detail holds the version that was found, the 2 set in refused_data().
        if (kind == int(BatchRecord::ReadError::Kind::NewerVersion))
            QCOMPARE(error.detail, QStringLiteral("2"));
        // Only the presence of an explanation is checked, not its wording.
        if (kind == int(BatchRecord::ReadError::Kind::NotJson))
            QVERIFY(!error.detail.isEmpty());
    }
}

// Deleted or changed certificates are written again from the record alone,
// byte for byte, while the rest are left as they are.
void TestBatchRecord::drawnAgainByteForByte()
{
    QVERIFY(writeInputs("Nombre,Correo,Curso\n"
                        "Ana Ruiz,ana@x.org,Química\n"
                        "Luis Paz,luis@x.org,Física\n"
                        "Eva Gil,eva@x.org,Historia\n"
                        "Ana Ruiz,ana2@x.org,Arte\n"
                        "José Núñez,jose@x.org,Música\n"
                        "Sol Díaz,sol@x.org,Teatro\n"));
    const QString folder = path(QStringLiteral("lote"));
    QVERIFY(QDir().mkpath(folder));
    CertificateBatch::Options options;
    QVERIFY(loadInputs(m_template, m_list, options));
    options.design = designOf(true);
    options.date = printDay;
    // The redraw below has to find this number in the record, since another quality would change
    // the bytes of the redrawn files.
    options.jpegQuality = 75;
    options.folder = folder;
    const JobRun first = runBatch(options);
    QVERIFY(first.finished);
    QCOMPARE(first.report.written, 6);
    BatchRecord made = CertificateBatch::record(options, m_template, m_list, first.results, false);
    QVERIFY(made.write());
    // A QMap keeps its keys sorted, which the comparison with the folder's list of files at the
    // end relies on.
    QMap<QString, QByteArray> originals;
    for (const QString &file : jpegsIn(folder))
        originals.insert(file, readFile(QDir(folder).filePath(file)));
    QCOMPARE(originals.size(), 6);

    // Line 2 deleted; line 4 (the second Ana, with "_2" and the fourth
    // folio) changed by hand.
    const QString deleted = QStringLiteral("Certificado_Luis_Paz.jpg");
    const QString changed = QStringLiteral("Certificado_Ana_Ruiz_2.jpg");
    QVERIFY(QFile::remove(QDir(folder).filePath(deleted)));
    // Bytes after the end of a JPEG leave the picture as it was. The file still has to count as
    // changed, because its sum no longer matches.
    QVERIFY(writeFile(QDir(folder).filePath(changed), originals.value(changed) + "retocado"));

    BatchRecord::ReadError readError;
    const BatchRecord record = BatchRecord::read(folder, &readError);
    QVERIFY(!readError.isError());
    // The four files that were not touched must be reported as Same, next to one Missing and one
    // Changed.
    for (const BatchRecord::Certificate &certificate : record.certificates) {
        const BatchRecord::FileState expected =
            certificate.file == deleted   ? BatchRecord::FileState::Missing
            : certificate.file == changed ? BatchRecord::FileState::Changed
                                          : BatchRecord::FileState::Same;
        QCOMPARE(record.state(certificate), expected);
    }

    CertificateBatch::Options again;
    // The template and the list are read again from the recorded paths, so both files must still
    // be there unchanged; sourcesOfARecord() covers the other outcomes.
    QCOMPARE(CertificateBatch::optionsFrom(record, again), CertificateBatch::Sources::Ready);
    QCOMPARE(again.jpegQuality, 75);
    QCOMPARE(again.date, printDay);
    QVERIFY(again.design == designOf(true));
    QVERIFY(again.choices == options.choices);
    QCOMPARE(canonical(again.folder), canonical(folder));
    // Only the even lines are drawn: folios and "_2" still count the others.
    again.doneLines = {1, 3, 5};
    const JobRun second = runBatch(again);
    QVERIFY(second.finished);
    QCOMPARE(second.writtenRows(), (QList<int>{3, 5, 7}));
    for (const CertificateResult &result : second.results) {
        const BatchRecord::Certificate *certificate = record.certificateAt(result.row);
        QVERIFY(certificate);
        // The sum of the new drawing must equal the one recorded by the first batch, before any
        // file is read.
        QCOMPARE(result.sha256, certificate->sha256);
    }

    // Goes through all six files, so it also covers the three that the second run had to leave
    // alone.
    for (const BatchRecord::Certificate &certificate : record.certificates) {
        const QByteArray bytes = readFile(record.certificatePath(certificate));
        QCOMPARE(sha256Hex(bytes), certificate.sha256);
        QVERIFY2(bytes == originals.value(certificate.file), qPrintable(certificate.file));
    }
    // No file is absent and none has been added under another name.
    QCOMPARE(jpegsIn(folder), originals.keys());
}

void TestBatchRecord::sourcesOfARecord_data()
{
    // The texts are matched word for word in sourcesOfARecord(). One that matches nothing changes
    // nothing, as the empty text of the first row does.
    QTest::addColumn<QString>("change");
    QTest::addColumn<CertificateBatch::Sources>("sources");

    QTest::newRow("as they were") << "" << CertificateBatch::Sources::Ready;
    QTest::newRow("template moved away")
        << "move template" << CertificateBatch::Sources::TemplateMissing;
    QTest::newRow("template painted over")
        << "repaint template" << CertificateBatch::Sources::TemplateChanged;
    QTest::newRow("list moved away") << "move list" << CertificateBatch::Sources::ListMissing;
    QTest::newRow("list edited") << "edit list" << CertificateBatch::Sources::ListChanged;
}

// A record draws again only from the very template and list it was made of.
void TestBatchRecord::sourcesOfARecord()
{
    QFETCH(QString, change);
    QFETCH(CertificateBatch::Sources, sources);

    QVERIFY(writeInputs(reportList.toUtf8()));
    const QString folder = path(QStringLiteral("lote"));
    QVERIFY(QDir().mkpath(folder));
    CertificateBatch::Options options;
    QVERIFY(loadInputs(m_template, m_list, options));
    options.folder = folder;
    // No batch is run: a record with an empty list of results still names its template and list,
    // and that is all this test needs.
    BatchRecord made = CertificateBatch::record(options, m_template, m_list, {}, false);
    QVERIFY(made.write());
    BatchRecord::ReadError readError;
    const BatchRecord record = BatchRecord::read(folder, &readError);
    QVERIFY(!readError.isError());

    // The changes come after the record has been written, because it holds the sums of the files
    // as they were before.
    if (change == u"move template")
        QVERIFY(QFile::rename(m_template, path(QStringLiteral("otra.png"))));
    else if (change == u"repaint template")
        QVERIFY(saveTemplate(paintedTemplate(Qt::darkGreen), m_template));
    else if (change == u"move list")
        QVERIFY(QFile::rename(m_list, path(QStringLiteral("otra.csv"))));
    else if (change == u"edit list")
        QVERIFY(writeFile(m_list, reportList.toUtf8() + "Eva Gil,eva@x.org,Historia\n"));

    CertificateBatch::Options again;
    QCOMPARE(CertificateBatch::optionsFrom(record, again), sources);
    // What is left in `again` after any other outcome is not checked, so nothing here promises
    // usable contents in that case.
    if (sources == CertificateBatch::Sources::Ready) {
        QCOMPARE(again.templateImage, options.templateImage);
        QCOMPARE(again.list->lineCount(), options.list->lineCount());
    }
}

// A copy at another quality is drawn again with every field of the design,
// exactly as a batch at that quality draws it, and the export is recorded.
void TestBatchRecord::exportAtAnotherQuality()
{
    QVERIFY(writeInputs(reportList.toUtf8()));
    // The folders hold four drawings of the same people: the batch itself, a batch at high
    // quality, one at high quality with a default design, and the exported copies.
    const QString batchFolder = path(QStringLiteral("lote"));
    const QString direct = path(QStringLiteral("directo"));
    const QString nameOnly = path(QStringLiteral("solo_nombre"));
    const QString copies = path(QStringLiteral("copias"));
    for (const QString &folder : {batchFolder, direct, nameOnly, copies})
        QVERIFY(QDir().mkpath(folder));
    CertificateBatch::Options options;
    QVERIFY(loadInputs(m_template, m_list, options));
    options.design = designOf(true);
    options.date = printDay;
    options.folder = batchFolder;
    const JobRun batch = runBatch(options);
    QVERIFY(batch.finished);
    QCOMPARE(batch.report.written, 3);

    // A copy, so `options` goes on describing the first batch when it serves as the recipe and as
    // the source of the record below.
    CertificateBatch::Options high = options;
    high.jpegQuality = JpegQuality::high;
    high.folder = direct;
    QVERIFY(runBatch(high).finished);
    // The same quality with another design: if the copies equalled these files, the fields of the
    // batch's design would have been lost.
    high.design = CertificateDesign();
    high.folder = nameOnly;
    QVERIFY(runBatch(high).finished);

    CertificateExporter::Options exportOptions;
    exportOptions.folder = copies;
    exportOptions.certificates = batch.report.set;
    exportOptions.jpegQuality = JpegQuality::high;
    exportOptions.pdf = true;
    // The recipe says how to draw and still carries the quality of the batch. The quality of the
    // export has to win over it, because the copies must match the files in `direct`.
    exportOptions.recipe = options;
    const auto exporter = CertificateExporter::job(exportOptions);
    const JobRun exported = runJob(*exporter);
    QVERIFY(exported.finished);
    QCOMPARE(exported.report.written, 3);

    const QStringList files = jpegsIn(batchFolder);
    QCOMPARE(files.size(), 3);
    QCOMPARE(jpegsIn(copies), files);
    for (const QString &file : files) {
        // Equality with `direct` proves the right drawing at the right quality. The two
        // differences show that the copy was not made with the default design and is not the
        // batch's own file copied over.
        const QByteArray copy = readFile(QDir(copies).filePath(file));
        QVERIFY2(copy == readFile(QDir(direct).filePath(file)), qPrintable(file));
        QVERIFY(copy != readFile(QDir(nameOnly).filePath(file)));
        QVERIFY(copy != readFile(QDir(batchFolder).filePath(file)));
    }

    BatchRecord made = CertificateBatch::record(options, m_template, m_list, batch.results, false);
    // The extras are read straight from the job's work object and not from a signal, so the
    // workers are waited for first.
    exporter->waitForWorkers();
    // The cast holds because the job was made by CertificateExporter::job().
    const CertificateExporter::Extras extras =
        static_cast<const CertificateExporter *>(exporter->work())->extras();
    QVERIFY(extras.combinedPdfWritten);
    // Added before the record is written, so the batch and its export reach the disk in a single
    // write.
    made.exports << CertificateExporter::recordOf(exportOptions, exported.results, extras);
    QVERIFY(made.write());
    BatchRecord::ReadError readError;
    const BatchRecord record = BatchRecord::read(batchFolder, &readError);
    QVERIFY(!readError.isError());
    QCOMPARE(record.exports.size(), 1);
    const BatchRecord::Export &entry = record.exports.first();
    QCOMPARE(canonical(entry.folder), canonical(copies));
    QCOMPARE(entry.quality, int(JpegQuality::high));
    QVERIFY(entry.copies);
    QVERIFY(entry.pdfs);
    QCOMPARE(entry.combinedPdf, CertificateExporter::combinedPdfName);
    // The options asked for PDFs but for no zip, so its name stays empty.
    QVERIFY(entry.zip.isEmpty());
    QVERIFY(entry.time.isValid());
    QCOMPARE(entry.files.size(), record.certificates.size());
    // The export lists its files in the order of the certificates, so the same position in both
    // lists must give the same row.
    for (qsizetype i = 0; i < entry.files.size(); ++i) {
        const BatchRecord::ExportFile &file = entry.files.at(i);
        const BatchRecord::Certificate &certificate = record.certificates.at(i);
        QCOMPARE(file.row, certificate.row);
        QCOMPARE(file.copy, certificate.file);
        QVERIFY(QFileInfo(QDir(copies).filePath(file.copy)).isFile());
        // The record has a single export, so the latest PDF of a row must be the one made there.
        QCOMPARE(canonical(record.latestPdf(file.row)), canonical(QDir(copies).filePath(file.pdf)));
        // PDF files begin with this mark, so a JPEG or an empty file under a .pdf name would fail
        // here.
        QVERIFY(readFile(record.latestPdf(file.row)).startsWith("%PDF"));
    }
}

// A copy of a signed certificate at another quality, from its record alone
// (no key): the same code, the same bytes as a signed batch at that quality.
void TestBatchRecord::signedCopiesWithoutTheKey()
{
    QVERIFY(writeInputs(reportList.toUtf8()));
    const QString batchFolder = path(QStringLiteral("lote"));
    const QString direct = path(QStringLiteral("directo"));
    const QString copies = path(QStringLiteral("copias"));
    for (const QString &folder : {batchFolder, direct, copies})
        QVERIFY(QDir().mkpath(folder));
    CertificateBatch::Options options;
    QVERIFY(loadInputs(m_template, m_list, options));
    options.design = designOf(false);
    DesignField qr;
    qr.source = DesignField::Source::Qr;
    qr.box = QRectF(0.7, 0.6, 0.25, 0.35);
    DesignField code;
    code.source = DesignField::Source::Code;
    code.box = QRectF(0.05, 0.8, 0.4, 0.05);
    // Both fields depend on the signature, so their place in the picture is what a wrong payload
    // would alter.
    options.design.fields << qr << code;
    options.design.course.columnLabel = QStringLiteral("Curso");
    options.date = printDay;
    options.folder = batchFolder;
    // The key is new in each run, so no fixed payload can be expected; the payloads are compared
    // only with one another.
    options.signer.key = InstitutionKey::generate();
    options.signer.institution = QStringLiteral("Instituto del Valle");
    const JobRun batch = runBatch(options);
    QVERIFY(batch.finished);
    QCOMPARE(batch.report.written, 3);
    QVERIFY(CertificateBatch::record(options, m_template, m_list, batch.results, false).write());

    // The copy includes the signer, so the direct batch signs the same contents with the same key.
    // The comparison of bytes below works only if both signatures come out equal.
    CertificateBatch::Options high = options;
    high.jpegQuality = JpegQuality::high;
    high.folder = direct;
    QVERIFY(runBatch(high).finished);

    BatchRecord::ReadError readError;
    const BatchRecord record = BatchRecord::read(batchFolder, &readError);
    QVERIFY(!readError.isError());
    CertificateBatch::Options recipe;
    QCOMPARE(CertificateBatch::optionsFrom(record, recipe), CertificateBatch::Sources::Ready);
    // Without the key nothing can be signed anew, so the codes in the copies have to be drawn from
    // the payloads kept in the record.
    QVERIFY(recipe.signer.key.isNull());
    CertificateExporter::Options exportOptions;
    exportOptions.folder = copies;
    exportOptions.certificates = batch.report.set;
    exportOptions.jpegQuality = JpegQuality::high;
    exportOptions.recipe = recipe;
    // What job() returns lives until the end of this statement, and runJob() comes back only when
    // the job has finished or its time is up.
    const JobRun exported = runJob(*CertificateExporter::job(exportOptions));
    QVERIFY(exported.finished);
    QCOMPARE(exported.report.written, 3);

    QCOMPARE(record.certificates.size(), 3);
    for (const BatchRecord::Certificate &certificate : record.certificates) {
        QVERIFY(certificate.payload.startsWith(QStringLiteral("BRV1:")));
        const QByteArray copy = readFile(QDir(copies).filePath(certificate.file));
        QVERIFY2(copy == readFile(QDir(direct).filePath(certificate.file)),
                 qPrintable(certificate.file));
        // Reads the code back out of the finished picture: there must be exactly one, and it must
        // hold the recorded payload.
        QCOMPARE(QrCode::read(QImage::fromData(copy)), QStringList{certificate.payload});
    }
}

// The file is read in parts of 1 MiB: the sums either side of a part's end,
// against Qt's own code.
void TestBatchRecord::sha256OfFiles_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("a few bytes") << qsizetype(3);
    // 1 << 20 is 1048576, so these three rows have 1048575, 1048576 and 1048577 bytes: a last part
    // that is just short, one that is exactly full, and one byte that needs a part of its own.
    QTest::newRow("one part less one byte") << qsizetype((1 << 20) - 1);
    QTest::newRow("one part") << qsizetype(1 << 20);
    QTest::newRow("one part and one byte") << qsizetype((1 << 20) + 1);
    QTest::newRow("three parts and some") << qsizetype(3 * (1 << 20) + 4097);
}

void TestBatchRecord::sha256OfFiles()
{
    QFETCH(qsizetype, size);
    // The memory starts with undefined content, and the loop below sets each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 131 alone repeats every 256 bytes, which would make all full parts alike and hide a part
    // read twice or out of order. The second term breaks that: byte 977 is 127988 & 0xFF = 244,
    // where the first term alone gives 243.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xFF);
    QVERIFY(writeFile(path(QStringLiteral("datos.bin")), bytes));
    const QString expected = sha256Hex(bytes);
    QCOMPARE(Sha256::ofFile(path(QStringLiteral("datos.bin"))), expected);
    QCOMPARE(Sha256::of(bytes), expected);
    // A file that does not exist and a folder both give an empty text. An empty file gives a real
    // sum, as the first row shows, so the two cases cannot be mixed up.
    QCOMPARE(Sha256::ofFile(path(QStringLiteral("no-existe.bin"))), QString());
    QCOMPARE(Sha256::ofFile(m_dir->path()), QString());
}

BREVANTO_TEST_MAIN(TestBatchRecord)

#include "tst_batchrecord.moc"
