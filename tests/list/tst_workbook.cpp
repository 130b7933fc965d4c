/*
 * Checks that .xlsx and .ods workbooks give the same list as a CSV file of the same content, first
 * through ListFile::read and then through the command-line program. The helpers keep the XML parts
 * as text and zip them into real files. initTestCase writes four lists into one temporary folder
 * and the later tests open them by name, so they depend on it having run. Tests that need a
 * broken, oversized or different workbook write their own file beside those. The expected cells
 * are repeated in the CSV, .xlsx and .ods data, so a changed cell must change in all three.
 */
#include "batchrecord.h"
#include "listfile.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <quazip.h>
#include <quazipfile.h>

#include <zlib.h>

namespace {

using Parts = QList<QPair<QString, QByteArray>>;

// A workbook as spreadsheet programs save it: a ZIP of XML parts, written by
// a ZIP library that is not ours.
bool writeZip(const QString &path, const Parts &parts)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &[name, bytes] : parts) {
        // The ZIP library keeps one entry open at a time, so each is closed before the next is
        // opened. A write that takes fewer bytes than given counts as a failure.
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) ||
            entry.write(bytes) != bytes.size())
            return false;
        entry.close();
    }
    zip.close();
    // Closing writes the central directory, which readers need to find the entries, so the error
    // code is only conclusive after it.
    return zip.getZipError() == ZIP_OK;
}

// The two targets are written differently on purpose of coverage: the first is relative to xl/,
// the second is absolute from the root of the package. Both must lead to a part under
// xl/worksheets. The ids tie them to the sheets named in xlsxWorkbook.
const QByteArray xlsxRels =
    "<?xml version=\"1.0\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "</Relationships>";

// With `from1904` the workbook counts days from 1 January 1904 instead of 1900, so a given day has
// a serial number 1462 lower. The sheet has to be built with the matching serial, which xlsx()
// sees to.
QByteArray xlsxWorkbook(bool from1904)
{
    return QByteArray("<?xml version=\"1.0\"?><workbook "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships\"><workbookPr") +
           (from1904 ? " date1904=\"1\"" : "") +
           "/><sheets><sheet name=\"Portada\" sheetId=\"1\" r:id=\"rId1\"/>"
           "<sheet name=\"Asistentes\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
}

// Style 0 general, 1 the built-in d/m/yyyy (14), 2 a custom yyyy-mm-dd.
const QByteArray xlsxStyles =
    "<?xml version=\"1.0\"?><styleSheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd;@\"/></numFmts>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "</cellXfs></styleSheet>";

// Cells refer to these strings by position from 0, so a new one goes at the end or the numbers in
// xlsxSheet shift. String 5 is split into formatted runs that must be joined as "José Núñez",
// while the phonetic text in its <rPh> must stay out. String 6 has quotes, which the CSV has to
// double.
const QByteArray xlsxStrings =
    "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
    "main\" count=\"7\" uniqueCount=\"7\">"
    "<si><t>Nombre</t></si><si><t>Curso</t></si><si><t>Fecha</t></si><si><t>Nota</t></si>"
    "<si><t>Activo</t></si>"
    "<si><r><t>José </t></r><r><rPr><b/></rPr><t>Núñez</t></r><rPh><t>ホセ</t></rPh></si>"
    "<si><t xml:space=\"preserve\">Cocina \"Básica\"</t></si></sst>";

// Columns C and F hold the same serial under styles 1 and 2, so one day must come out as 3/12/2025
// and as 2025-12-03. Row 3 and cell C4 are absent from the XML: a reader that counted elements
// instead of using the `r` references would move Eva up a row and her 9.5 into the date column.
QByteArray xlsxSheet(int dateSerial)
{
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
           "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
           "<c r=\"E1\" t=\"s\"><v>4</v></c><c r=\"F1\" t=\"inlineStr\"><is><t>Alta</t></is></c>"
           "</row>"
           "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>5</v></c><c r=\"B2\" t=\"s\"><v>6</v></c>"
           "<c r=\"C2\" s=\"1\"><v>" +
           QByteArray::number(dateSerial) +
           "</v></c><c r=\"D2\"><v>10</v></c><c r=\"E2\" t=\"b\"><v>1</v></c>"
           "<c r=\"F2\" s=\"2\"><v>" +
           QByteArray::number(dateSerial) +
           "</v></c></row>"
           // A blank row, then a formula by its cached value, a decimal.
           "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>CONCAT(\"Eva \",\"Gil\")</f><v>Eva Gil</v></c>"
           "<c r=\"B4\" t=\"inlineStr\"><is><t>Repostería</t></is></c>"
           "<c r=\"D4\"><v>9.5</v></c><c r=\"E4\" t=\"b\"><v>0</v></c></row>"
           "</sheetData></worksheet>";
}

// A valid sheet without rows. As the first sheet of the workbook it shows whether the reader moves
// on to one that has content.
const QByteArray emptySheet =
    "<?xml version=\"1.0\"?><worksheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>";

// Both variants describe 3 December 2025: 45994 counted from 1900, and 45994 - 1462 = 44532
// counted from 1904. The flag and the serial must change together, or the dates would be four
// years off.
Parts xlsx(bool from1904)
{
    return {{QStringLiteral("[Content_Types].xml"), "<?xml version=\"1.0\"?><Types/>"},
            {QStringLiteral("xl/workbook.xml"), xlsxWorkbook(from1904)},
            {QStringLiteral("xl/_rels/workbook.xml.rels"), xlsxRels},
            {QStringLiteral("xl/styles.xml"), xlsxStyles},
            {QStringLiteral("xl/sharedStrings.xml"), xlsxStrings},
            {QStringLiteral("xl/worksheets/sheet1.xml"), emptySheet},
            {QStringLiteral("xl/worksheets/sheet2.xml"), xlsxSheet(from1904 ? 44532 : 45994)}};
}

// The root declares the three prefixes used by the table fragments, which would not parse as
// namespaced XML without it. Callers pass only <table:table> elements.
QByteArray odsContent(const QByteArray &tables)
{
    return "<?xml version=\"1.0\"?><office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
           "<office:body><office:spreadsheet>" +
           tables + "</office:spreadsheet></office:body></office:document-content>";
}

// The same list as LibreOffice saves it: the text each cell shows in its
// <text:p>, a merged title over the first row, repeats, spaces as <text:s>.
const QByteArray odsTables =
    "<table:table table:name=\"Portada\"><table:table-row><table:table-cell/></table:table-row>"
    "</table:table>"
    "<table:table table:name=\"Asistentes\">"
    "<table:table-row>"
    "<table:table-cell office:value-type=\"string\"><text:p>Nombre</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Curso</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Fecha</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Nota</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Activo</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Alta</text:p></table:table-cell>"
    "</table:table-row>"
    "<table:table-row>"
    "<table:table-cell office:value-type=\"string\"><text:p>José <text:span>Núñez</text:span>"
    "</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Cocina \"Básica\"</text:p>"
    "</table:table-cell>"
    "<table:table-cell office:value-type=\"date\" office:date-value=\"2025-12-03\">"
    "<text:p>3/12/2025</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"float\" office:value=\"10\"><text:p>10</text:p>"
    "</table:table-cell>"
    "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\">"
    "<text:p>VERDADERO</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"date\" office:date-value=\"2025-12-03\">"
    "<text:p>2025-12-03</text:p></table:table-cell>"
    "</table:table-row>"
    "<table:table-row table:number-rows-repeated=\"1\"><table:table-cell "
    "table:number-columns-repeated=\"6\"/></table:table-row>"
    "<table:table-row>"
    "<table:table-cell office:value-type=\"string\" table:formula=\"of:=CONCAT(&quot;Eva "
    "&quot;;&quot;Gil&quot;)\"><text:p>Eva<text:s/>Gil</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>Repostería</text:p>"
    "</table:table-cell><table:covered-table-cell/>"
    "<table:table-cell office:value-type=\"float\" office:value=\"9.5\"><text:p>9.5</text:p>"
    "</table:table-cell>"
    "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\">"
    "<text:p>FALSO</text:p></table:table-cell>"
    "<table:table-cell table:number-columns-repeated=\"1019\"/>"
    "</table:table-row>"
    "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
    "table:number-columns-repeated=\"1024\"/></table:table-row>"
    "</table:table>";

// The sheets come only from `tables`, so a test can supply its own cells and keep the rest of the
// package.
Parts ods(const QByteArray &tables)
{
    return {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
            {QStringLiteral("content.xml"), odsContent(tables)},
            {QStringLiteral("META-INF/manifest.xml"), "<manifest:manifest/>"}};
}

// What the CSV version of the same list says.
const QByteArray csv = "Nombre,Curso,Fecha,Nota,Activo,Alta\r\n"
                       "José Núñez,\"Cocina \"\"Básica\"\"\",3/12/2025,10,VERDADERO,2025-12-03\r\n"
                       "\r\n"
                       "Eva Gil,Repostería,,9.5,FALSO\r\n";

// Reduces a list to plain rows that can be compared across formats. It reads through `list.table`,
// so the list must have been read without error.
QList<QStringList> rowsOf(const ListFile &list)
{
    QList<QStringList> rows;
    for (qsizetype line = 0; line < list.table->lineCount(); ++line) {
        QStringList fields = list.table->fields(line);
        // Formats differ in how many empty cells they keep at the end of a row. Eva's row has five
        // fields in the CSV but is followed by 1019 repeated empty cells in the .ods; trimmed,
        // both end at FALSO. A blank row becomes an empty list and still counts as a row. Empty
        // fields in the middle, such as Eva's date, stay.
        while (!fields.isEmpty() && fields.constLast().isEmpty())
            fields.removeLast();
        rows << fields;
    }
    return rows;
}

} // namespace

// Lets the enum be stored in a QVariant, which is how refused_data hands its expected error to
// refused.
Q_DECLARE_METATYPE(ListFile::Error)

class TestWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the others, and runs none of them if it fails.
    void initTestCase();
    // Qt Test pairs a `_data` slot with the test of the same name by that suffix, then runs the
    // test once for each row, so the two must be renamed together.
    void readsAsTheCsvDoes_data();
    void readsAsTheCsvDoes();
    void sheetAskedFor_data();
    void sheetAskedFor();
    void refused_data();
    void refused();
    void bombs();
    void sameCertificatesFromEveryFormat();
    void recordKeepsTheSheet();

private:
    // Gives the path of the new workbook, or an empty string when it could not be written; callers
    // check for that before reading.
    QString write(const QString &name, const Parts &parts);
    // Shared by all the tests and removed with its contents when the object is destroyed. File
    // names must therefore differ between tests, or one would overwrite another's input.
    QTemporaryDir m_dir;
};

void TestWorkbook::initTestCase()
{
    // Without a valid folder the paths below would point nowhere useful, so this is checked before
    // anything is written.
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("lista.csv")), csv));
    QVERIFY(writeZip(m_dir.filePath(QStringLiteral("lista.xlsx")), xlsx(false)));
    QVERIFY(writeZip(m_dir.filePath(QStringLiteral("lista1904.xlsx")), xlsx(true)));
    QVERIFY(writeZip(m_dir.filePath(QStringLiteral("lista.ods")), ods(odsTables)));
}

QString TestWorkbook::write(const QString &name, const Parts &parts)
{
    const QString path = m_dir.filePath(name);
    return writeZip(path, parts) ? path : QString();
}

void TestWorkbook::readsAsTheCsvDoes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "lista.xlsx";
    QTest::newRow("xlsx, 1904 dates") << "lista1904.xlsx";
    QTest::newRow("ods") << "lista.ods";
}

// Every cell as the spreadsheet shows it: what its CSV would say. The empty
// first sheet is passed over; the repeats and the million empty rows of the
// .ods cost nothing.
void TestWorkbook::readsAsTheCsvDoes()
{
    QFETCH(QString, file);
    ListFile fromCsv;
    QCOMPARE(ListFile::read(m_dir.filePath(QStringLiteral("lista.csv")), fromCsv),
             ListFile::Error::None);
    ListFile book;
    QCOMPARE(ListFile::read(m_dir.filePath(file), book), ListFile::Error::None);
    // Both sheets are listed, the empty one included, in workbook order. The chosen one is an
    // index from 0 into that list, so 1 means "Asistentes".
    QCOMPARE(book.sheets, (QStringList{QStringLiteral("Portada"), QStringLiteral("Asistentes")}));
    QCOMPARE(book.sheet, 1);
    QCOMPARE(rowsOf(book), rowsOf(fromCsv));
}

// `chosen` counts from 0, but a sheet number given as text counts from 1: "1" gives index 0 and
// "2" gives index 1. The 4 lines are the header, José, the blank row and Eva.
void TestWorkbook::sheetAskedFor_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("lines");
    QTest::newRow("xlsx by name") << "lista.xlsx"
                                  << "Asistentes" << 1 << 4;
    // An empty sheet is passed over only when none is asked for. Asked for explicitly, it is read
    // without error and has 0 lines.
    QTest::newRow("xlsx by number") << "lista.xlsx"
                                    << "1" << 0 << 0;
    QTest::newRow("ods by name") << "lista.ods"
                                 << "Portada" << 0 << 0;
    QTest::newRow("ods by number") << "lista.ods"
                                   << "2" << 1 << 4;
}

void TestWorkbook::sheetAskedFor()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    QFETCH(int, chosen);
    QFETCH(int, lines);
    ListFile book;
    QCOMPARE(ListFile::read(m_dir.filePath(file), book, nullptr, nullptr, sheet),
             ListFile::Error::None);
    QCOMPARE(book.sheet, chosen);
    QCOMPARE(book.table->lineCount(), lines);
    // A name that matches no sheet is an error; the reader must not fall back to another sheet.
    // "Notas" is close to the column "Nota" but is neither of the two sheet names.
    QCOMPARE(ListFile::read(m_dir.filePath(file), book, nullptr, nullptr, QStringLiteral("Notas")),
             ListFile::Error::NoSuchSheet);
}

void TestWorkbook::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ListFile::Error>("error");

    // Qt Test calls this after initTestCase, so lista.xlsx already exists. Its first half keeps a
    // ZIP's opening bytes but loses the central directory at the end, so it looks like a workbook
    // and cannot be opened as one.
    QByteArray whole = readFile(m_dir.filePath(QStringLiteral("lista.xlsx")));
    QTest::newRow("cut short") << "corta.xlsx" << whole.left(whole.size() / 2)
                               << ListFile::Error::WorkbookDamaged;
    // Readable CSV text under an .xlsx name is still refused, not read as text.
    QTest::newRow("not a workbook") << "texto.xlsx" << QByteArray("Nombre,Curso\r\nAna,Cocina\r\n")
                                    << ListFile::Error::WorkbookDamaged;
    // Office wraps a workbook saved with a password in an OLE file.
    QByteArray ole("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    // The 8 signature bytes and 504 zeros make 512 bytes. The same block serves both rows below,
    // so what separates a protected workbook from an old one is only the text added next, together
    // with the file name.
    ole += QByteArray(504, '\0');
    // "EncryptedPackage" in UTF-16, 16 characters in 32 bytes. The length is given because the
    // text has zero bytes, at the first of which a QByteArray made from a plain C string would
    // stop.
    QByteArray encrypted = ole + QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    QTest::newRow("password") << "clave.xlsx" << encrypted << ListFile::Error::WorkbookProtected;
    QTest::newRow("old .xls") << "antigua.xls" << ole << ListFile::Error::WorkbookOld;
}

void TestWorkbook::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(ListFile::Error, error);
    const QString path = m_dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    ListFile book;
    QCOMPARE(ListFile::read(path, book), error);
    // A refused file leaves no table behind, so a caller cannot mistake part of a list for the
    // whole.
    QVERIFY(!book.table);
}

// A few kilobytes that claim gigabytes, or millions of cells: refused or
// read without making them.
void TestWorkbook::bombs()
{
    // Shared strings that inflate far past any list.
    QByteArray strings = "<?xml version=\"1.0\"?><sst>";
    // Each entry is 7 + 1000 + 9 = 1016 bytes, so 90000 of them come to about 91 MB of XML. Being
    // the same text over and over, it deflates to very little.
    const QByteArray one = "<si><t>" + QByteArray(1000, 'a') + "</t></si>";
    // The extra 32 bytes are exactly the 26 of the opening text and the 6 of "</sst>", so the
    // buffer never has to grow and be copied.
    strings.reserve(one.size() * 90000 + 32);
    for (int i = 0; i < 90000; ++i)
        strings += one;
    strings += "</sst>";
    Parts parts = xlsx(false);
    // The bindings are references, so the assignment changes the part inside `parts`, which is
    // this test's own copy.
    for (auto &[name, bytes] : parts) {
        if (name == QLatin1String("xl/sharedStrings.xml"))
            bytes = strings;
    }
    const QString big = write(QStringLiteral("cadenas.xlsx"), parts);
    QVERIFY(!big.isEmpty());
    // Proves the premise of the test: the file on disk is under 2 MiB, so a limit on file size
    // alone would not catch it.
    QVERIFY(QFileInfo(big).size() < 2 * 1024 * 1024);
    ListFile book;
    QCOMPARE(ListFile::read(big, book), ListFile::Error::WorkbookTooLarge);

    // Ten million empty cells to the right, ten million empty rows below and
    // a value past both: the list is what comes before.
    const QByteArray tables =
        "<table:table table:name=\"Lista\">"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Nombre</text:p>"
        "</table:table-cell><table:table-cell table:number-columns-repeated=\"10000000\"/>"
        "<table:table-cell office:value-type=\"string\"><text:p>lejos</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Ana Ruiz</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"10000000\"><table:table-cell "
        "table:number-columns-repeated=\"10000000\"/></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Abajo</text:p>"
        "</table:table-cell></table:table-row></table:table>";
    const QString wide = write(QStringLiteral("celdas.ods"), ods(tables));
    QVERIFY(!wide.isEmpty());
    // Both outcomes are accepted, since a reader may refuse the sheet or cut it. What it may not
    // do is build the cells, which would exhaust memory or time.
    const ListFile::Error error = ListFile::read(wide, book);
    QVERIFY(error == ListFile::Error::None || error == ListFile::Error::WorkbookTooLarge);
    if (error == ListFile::Error::None) {
        // "lejos" sits in column 10,000,002. If it were kept, the first row would not be just
        // "Nombre" after trimming, so this also checks that it was dropped. Only the first two
        // rows are compared.
        QCOMPARE(rowsOf(book).mid(0, 2),
                 (QList<QStringList>{{QStringLiteral("Nombre")}, {QStringLiteral("Ana Ruiz")}}));
        // rowsOf trims empty fields, so it would hide a row padded with them. The width of the
        // table itself is checked for that reason.
        QVERIFY(book.table->widestLine() <= 16384);
    }
}

// Follows each format through the whole program and compares the finished JPEGs byte for byte, so
// a cell read differently in a way that reaches the image or the file name shows up here.
void TestWorkbook::sameCertificatesFromEveryFormat()
{
    QImage image(1200, 849, QImage::Format_RGB32);
    image.fill(QColor(250, 246, 236));
    const QString templatePath = m_dir.filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(image, templatePath));
    QMap<QString, QByteArray> first;
    for (const QString &list :
         {QStringLiteral("lista.csv"), QStringLiteral("lista.xlsx"), QStringLiteral("lista.ods")}) {
        // A folder for each format, such as salida-lista.ods, so that files of an earlier run
        // cannot pass for those of a later one.
        const QString out = m_dir.filePath(QStringLiteral("salida-") + list);
        QProcess cli;
        cli.start(QStringLiteral(BREVANTO_CLI),
                  {QStringLiteral("generate"), QStringLiteral("--template"), templatePath,
                   QStringLiteral("--list"), m_dir.filePath(list), QStringLiteral("--out"), out,
                   QStringLiteral("--quiet")});
        QVERIFY(cli.waitForFinished(120000));
        // The program's own error text becomes the failure message.
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QMap<QString, QByteArray> written = jpegBytesIn(out);
        // Two certificates from four rows: the header and the blank row give none. QMap keeps its
        // keys sorted, so Eva comes before José whatever the order in the list, and the file names
        // have lost their accents and spaces.
        QCOMPARE(written.keys(), (QStringList{QStringLiteral("Certificado_Eva_Gil.jpg"),
                                              QStringLiteral("Certificado_Jose_Nunez.jpg")}));
        // The CSV comes first and becomes the reference for the two workbooks. The check above has
        // already ruled out an empty result, so this branch is taken only once.
        if (first.isEmpty())
            first = written;
        else
            QVERIFY2(written == first, qPrintable(list));
    }
}

// A batch of a workbook's second sheet records it, and its choices give the
// same sheet again on the command line.
void TestWorkbook::recordKeepsTheSheet()
{
    // The first sheet gets a list of its own, with Marta Sol. Had it stayed empty, the program
    // would reach "Asistentes" by default and the test could not tell whether the recorded sheet
    // was used.
    Parts parts = xlsx(false);
    for (auto &[name, bytes] : parts) {
        if (name == QLatin1String("xl/worksheets/sheet1.xml"))
            bytes = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                    "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" "
                    "t=\"inlineStr\"><is><t>Nombre</t></is></c></row><row r=\"2\"><c r=\"A2\" "
                    "t=\"inlineStr\"><is><t>Marta Sol</t></is></c></row></sheetData></worksheet>";
    }
    const QString book = write(QStringLiteral("dos-hojas.xlsx"), parts);
    QVERIFY(!book.isEmpty());
    QImage image(1200, 849, QImage::Format_RGB32);
    image.fill(QColor(250, 246, 236));
    const QString templatePath = m_dir.filePath(QStringLiteral("plantilla-hojas.png"));
    QVERIFY(saveTemplate(image, templatePath));
    // Runs the program on the same workbook and template with `extra` options added. False covers
    // both a run longer than two minutes and a nonzero exit code.
    auto generate = [&](const QStringList &extra, const QString &out) {
        QProcess cli;
        cli.start(QStringLiteral(BREVANTO_CLI),
                  QStringList{QStringLiteral("generate"), QStringLiteral("--template"),
                              templatePath, QStringLiteral("--list"), book, QStringLiteral("--out"),
                              out, QStringLiteral("--quiet")} +
                      extra);
        return cli.waitForFinished(120000) && cli.exitCode() == 0;
    };
    const QString first = m_dir.filePath(QStringLiteral("hoja-asistentes"));
    // Row 4 is Eva, because the blank row 3 counts. Omitting her leaves only José, which gives the
    // second run a choice of rows to repeat as well as a sheet.
    QVERIFY(generate({QStringLiteral("--sheet"), QStringLiteral("Asistentes"),
                      QStringLiteral("--omit-rows"), QStringLiteral("4")},
                     first));
    QCOMPARE(jpegsIn(first), QStringList{QStringLiteral("Certificado_Jose_Nunez.jpg")});
    // The record lies in the output folder and keeps the sheet by name, not by its position.
    const BatchRecord record = BatchRecord::read(first, nullptr);
    QCOMPARE(record.list.sheet, QStringLiteral("Asistentes"));

    const QString again = m_dir.filePath(QStringLiteral("hoja-otra-vez"));
    // Neither the sheet nor the omitted row is passed here, so both have to come from the record
    // in `first`. A lost sheet would give Marta and a lost omission would add Eva.
    QVERIFY(generate({QStringLiteral("--choices"), first}, again));
    QCOMPARE(jpegsIn(again), jpegsIn(first));
    // Without the record, the first sheet that holds anything.
    const QString plain = m_dir.filePath(QStringLiteral("hoja-primera"));
    QVERIFY(generate({}, plain));
    QCOMPARE(jpegsIn(plain), QStringList{QStringLiteral("Certificado_Marta_Sol.jpg")});
}

BREVANTO_TEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
