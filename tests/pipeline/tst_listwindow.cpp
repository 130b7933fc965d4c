// Page 2 as a user drives it, with the lists people export: the count line
// says which columns print, how many repeats were joined and how many rows
// are left out, and GENERAR writes exactly those certificates.

#include "listfixtures.h"
#include "listpage.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "recipienttablemodel.h"
#include "templatepage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <quazip.h>
#include <quazipfile.h>

#include <sys/stat.h>

namespace {

// The lists are what is tested here; a small template keeps each batch cheap.
const QSize templateSize(1200, 849);

// The table row of a list line holding `text` in `column`, or -1.
int rowHolding(const QAbstractItemModel *model, int column, const QString &text)
{
    // Compares the text as displayed, in full, and stops at the first match, so a value held by
    // several rows gives the topmost.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, column).data().toString() == text)
            return row;
    }
    return -1;
}

// The action found belongs to the menu, so the menu has to be kept alive until it has been
// triggered.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A workbook of the sheets given, each a name and its rows of inline strings,
// written with a ZIP library that is not ours.
bool writeWorkbook(const QString &path, const QList<QPair<QString, QList<QStringList>>> &sheets)
{
    // Parts are collected first and zipped at the end, because the workbook and its relations are
    // complete only after the last sheet.
    QList<QPair<QString, QByteArray>> parts;
    QByteArray book = "<?xml version=\"1.0\"?><workbook xmlns:r=\"urn:r\"><sheets>";
    QByteArray relations = "<?xml version=\"1.0\"?><Relationships>";
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Ties the three parts together: the first sheet is listed as rId1, the relations map rId1
        // to worksheets/sheet1.xml, and the part is stored under xl/, the folder that target is
        // relative to.
        const QByteArray id = "rId" + QByteArray::number(i + 1);
        const QString part = QStringLiteral("worksheets/sheet%1.xml").arg(i + 1);
        book += "<sheet name=\"" + sheets.at(i).first.toHtmlEscaped().toUtf8() + "\" r:id=\"" + id +
                "\"/>";
        relations += "<Relationship Id=\"" + id + "\" Target=\"" + part.toUtf8() + "\"/>";
        QByteArray xml = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas."
                         "openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        // Neither rows nor cells carry a reference such as B2, so the reader has to place them by
        // their order alone.
        for (const QStringList &row : sheets.at(i).second) {
            xml += "<row>";
            for (const QString &cell : row)
                xml +=
                    "<c t=\"inlineStr\"><is><t>" + cell.toHtmlEscaped().toUtf8() + "</t></is></c>";
            xml += "</row>";
        }
        parts.append({QStringLiteral("xl/") + part, xml + "</sheetData></worksheet>"});
    }
    parts.append({QStringLiteral("xl/workbook.xml"), book + "</sheets></workbook>"});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), relations + "</Relationships>"});
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &[name, bytes] : parts) {
        QuaZipFile entry(&zip);
        // A part that cannot be opened or is written short fails the whole workbook, so a test
        // does not go on with half a file.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) ||
            entry.write(bytes) != bytes.size())
            return false;
        entry.close();
    }
    zip.close();
    // Asked after close(), which writes the archive's directory and can itself fail.
    return zip.getZipError() == 0;
}

// Lets every read and roster still on the pool end, and their results reach
// the page.
void drainPool()
{
    // The order matters: waiting for the pool runs no events, so results queued for this thread
    // are delivered only by the two calls after it. Work which those events start is not waited
    // for; settled() covers that.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// The template and the outer folder last for the whole run. The working folder, window and dialog
// answerer are made anew for each case by init() and taken down by cleanup().
class TestListWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportsGiveTheirCertificates_data();
    void exportsGiveTheirCertificates();
    void countLineNamesColumnsRepeatsAndLeftOut();
    void rowBoxAndJoinedColumns();
    void headerChoices();
    void refusedFilesKeepTheList();
    void lastAskedWins();
    void newBatchClearsTheChoices();
    void choicesKeptForTheSameList();
    void workbookOpensOnItsLastSheet();
    void windowAndCommandLineAgree_data();
    void windowAndCommandLineAgree();
    void screenshot();

private:
    // Ends the program when the widget is missing, since callers use the pointer at once and a
    // renamed widget should be reported by its name.
    template <typename T> T *widget(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Looked up at each call and not stored, so it stays right in the cases that replace m_window
    // halfway.
    ListPage *listPage() const { return m_window->findChild<ListPage *>(); }
    QString summary() const { return widget<QLabel>("CSVSummary")->text(); }
    // Writes `bytes` as the list, reads it through page 2 and waits for the read.
    bool loadList(const QByteArray &bytes);
    // Page 2 reads `path`: true once it has it.
    bool read(const QString &path);
    // The roster of the choices made so far has landed.
    bool settled();
    // GENERAR from page 2, waiting until the batch has ended.
    void generate();
    // One choice on page 2 as a user makes it: see windowAndCommandLineAgree().
    bool choose(const QString &action);

    // Holds the template and, inside it, the working folder of each case.
    QTemporaryDir m_fixtures;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_work;
    // Where the process was before the case; cleanup() goes back there.
    QString m_previousDir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

void TestListWindow::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    m_template = m_fixtures.filePath(QStringLiteral("plantilla.png"));
    // A flat colour will do: these tests compare counts, names and files, not the look of the
    // template.
    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 225));
    QVERIFY(saveTemplate(image, m_template));
}

void TestListWindow::init()
{
    // These switches are saved and outlive the window that set them, so they are cleared before
    // the new window is built; otherwise the order of the cases would change their results.
    QSettings().remove(QStringLiteral("list/fixCapitals"));
    QSettings().remove(QStringLiteral("list/stripParentheses"));
    // Each case starts with no list remembered.
    QSettings().remove(QStringLiteral("listChoices"));
    m_work = std::make_unique<QTemporaryDir>(m_fixtures.filePath(QStringLiteral("work-XXXXXX")));
    QVERIFY(m_work->isValid());
    m_previousDir = QDir::currentPath();
    // The batch writes into the current directory, so the certificates and the batch record land
    // in this case's own folder.
    QVERIFY(QDir::setCurrent(m_work->path()));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_answerer = std::make_unique<ModalAnswerer>();
    QVERIFY(m_window->findChild<TemplatePage *>()->loadTemplate(m_template));
}

void TestListWindow::cleanup()
{
    // A case may not end with answers still pending.
    QCOMPARE(m_answerer->pending(), 0);
    m_answerer.reset();
    m_window.reset();
    // The process leaves the working folder before m_work deletes it; the window, which ran in it,
    // is gone by then.
    QDir::setCurrent(m_previousDir);
    m_work.reset();
}

// Each call overwrites the same file, so a case may load several lists in turn. A failed write
// gives false without starting a read.
bool TestListWindow::loadList(const QByteArray &bytes)
{
    const QString path = m_work->filePath(QStringLiteral("lista.csv"));
    return writeFile(path, bytes) && read(path);
}

bool TestListWindow::read(const QString &path)
{
    // The spy exists before the read starts, so a quick answer is counted. False means either that
    // the page refused the file or that ten seconds passed; a test that needs to tell them apart
    // checks the message or the time.
    QSignalSpy loaded(listPage(), &ListPage::loaded);
    listPage()->loadList(path);
    return loaded.wait(10000) && loaded.first().first().toBool();
}

bool TestListWindow::settled()
{
    // Choices are worked out in the background, so the count line and roster may be read only
    // after this. It returns at once when nothing is pending.
    return QTest::qWaitFor([this] { return !listPage()->isBusy(); }, 10000);
}

void TestListWindow::generate()
{
    // Page 1 is put away by hand, as these cases reach page 2 without clicking through from it.
    m_window->findChild<QWidget *>(QStringLiteral("PaginaUno"))->hide();
    auto *next = widget<QPushButton>("PaginaDosNextPageButton");
    QVERIFY(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(widget<QPushButton>("GenerateCertsClick"), Qt::LeftButton);
    // The progress widget being hidden again is taken as the end of the batch. A check that fails
    // in here leaves only this helper, and the calling test goes on to its own checks.
    QTRY_VERIFY_WITH_TIMEOUT(widget<QWidget>("GenerateProgress")->isHidden(), 60000);
}

void TestListWindow::exportsGiveTheirCertificates_data()
{
    QTest::addColumn<int>("index");
    // The table holds only an index, so ListFixtures::all() has to give the same lists in the same
    // order when the test calls it again.
    const QList<ListFixtures::Fixture> fixtures = ListFixtures::all();
    for (int i = 0; i < fixtures.size(); ++i)
        QTest::newRow(qPrintable(fixtures.at(i).name)) << i;
}

void TestListWindow::exportsGiveTheirCertificates()
{
    QFETCH(int, index);
    const ListFixtures::Fixture f = ListFixtures::all().at(index);
    QVERIFY(loadList(f.bytes));
    const QString text = summary();
    // The singular is a prefix of the plural, so one pattern fits "1 certificado" and "12
    // certificados".
    QVERIFY2(text.startsWith(QStringLiteral("%1 certificado").arg(f.names.size())),
             qPrintable(text));
    // The count line names the printed columns by their labels.
    for (const QString &label : f.nameLabels)
        QVERIFY2(text.contains(label), qPrintable(text));
    if (!f.emailLabel.isEmpty())
        QVERIFY2(text.contains(QStringLiteral("Correo: columna ")) && text.contains(f.emailLabel),
                 qPrintable(text));
    if (f.repeats > 0)
        QVERIFY2(text.contains(QStringLiteral("%1 filas repetidas").arg(f.repeats)),
                 qPrintable(text));
    // headerLine counts from zero and the text from one: a header at index 3 is announced as
    // "línea 4". At index 0 no sentence is expected.
    if (f.headerLine > 0)
        QVERIFY2(
            text.contains(QStringLiteral("La tabla empieza en la línea %1").arg(f.headerLine + 1)),
            qPrintable(text));
    // The first three names under the choice.
    QVERIFY(widget<QLabel>("NamePreview")->text().contains(u'«' + f.names.first() + u'»'));

    // A copy, since leaving rows out below replaces what is expected.
    QStringList names = f.names;
    QString omittedRow;
    if (!f.omitLabel.isEmpty()) {
        // The cell's menu: "Omitir las filas con «No» en «Asistió»".
        const QAbstractItemModel *model = widget<QTableView>("CSVTable")->model();
        // The roster's column number serves as the table's column, as the row box shares column 0
        // with the first field.
        const int column = listPage()->roster().columnOf(f.omitLabel);
        const int row = rowHolding(model, column, f.omitValue);
        QVERIFY(row >= 0);
        // Kept from before the omission, so the batch report can be held to the row number the
        // user saw.
        omittedRow = model->headerData(row, Qt::Vertical).toString();
        // The caller owns the menu; it must outlive the trigger() below, since the action is part
        // of it.
        std::unique_ptr<QMenu> menu(listPage()->cellMenu(model->index(row, column)));
        QAction *omit = actionNamed(
            menu.get(),
            QStringLiteral("Omitir las filas con «%1» en «%2»").arg(f.omitValue, f.omitLabel));
        QVERIFY(omit);
        omit->trigger();
        QVERIFY(settled());
        names = f.namesAfterOmit;
        const int leftOut = int(f.names.size() - names.size());
        QVERIFY2(summary().startsWith(QStringLiteral("%1 certificados").arg(names.size())),
                 qPrintable(summary()));
        // The wording is singular, so it matches only if the value leaves out exactly one row.
        QVERIFY2(summary().contains(QStringLiteral("%1 fila omitida").arg(leftOut)),
                 qPrintable(summary()));
        // The row shows it: its box cleared, its name in the count line.
        QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY2(summary().contains(QStringLiteral("Omitidas: Marta Gil (línea")),
                 qPrintable(summary()));
    }

    generate();
    QStringList expected;
    for (const QString &name : std::as_const(names))
        expected << QStringLiteral("Certificado_%1.jpg").arg(name);
    QStringList written;
    for (const QString &file : jpegsIn(QStringLiteral(".")))
        written << file;
    // Only the counts are compared here; the names themselves are checked on the roster below,
    // where they keep their accents and spaces.
    QCOMPARE(written.size(), expected.size());
    // The names as the files spell them (no accents, underscores).
    const RecipientList::Roster &roster = listPage()->roster();
    QStringList printed;
    // An entry without a reason for being left out is one that gets a certificate. Comparing lists
    // also checks the order.
    for (const RecipientList::Entry &entry : roster.entries()) {
        if (entry.reason == RecipientList::LineReason::None)
            printed << entry.name;
    }
    QCOMPARE(printed, names);
    const QString report = widget<QLabel>("BatchReport")->text();
    // Each named with the row page 2's table shows for it.
    if (f.repeats > 0) {
        // The line numbers differ between fixtures and are left open, while the two names are
        // fixed, so each fixture with repeats has to repeat these two people in this order.
        static const QRegularExpression repeats(
            QStringLiteral("Repetidas unidas a la anterior: Ana Ruiz \\(línea \\d+\\), "
                           "Luis Paz \\(línea \\d+\\)\\."));
        QVERIFY2(report.contains(QStringLiteral("repetidas: %1").arg(f.repeats)) &&
                     report.contains(repeats),
                 qPrintable(report));
    }
    if (!f.omitLabel.isEmpty())
        QVERIFY2(report.contains(QStringLiteral("filas omitidas: 1")) &&
                     report.contains(
                         QStringLiteral("Filas omitidas: Marta Gil (línea %1).").arg(omittedRow)),
                 qPrintable(report));
}

void TestListWindow::countLineNamesColumnsRepeatsAndLeftOut()
{
    QVERIFY(loadList("N\xC2\xBA;Apellidos;Nombre;Correo\n"
                     "1;Ruiz;Ana;ana@x.es\n"
                     "2;Paz;Luis;luis@x.es\n"
                     "3;Ruiz;Ana;ANA@x.es\n"
                     "4;Ruiz;Ana;otra@x.es\n"
                     "5;Sol;Eva;sin correo\n"
                     "6;gil;marta;marta@x.es\n"));
    // Lines are counted from zero here, so 6 is the one shown as "línea 7", marta gil.
    listPage()->setRowKept(6, false);
    QVERIFY(settled());
    // Six people less one repeat and one row left out make four. Ana Ruiz appears twice among
    // them, hence the closing hint to look at that name.
    QCOMPARE(summary(),
             QStringLiteral(
                 "4 certificados; se omitirán 1 fila omitida y 1 fila repetida. Primer nombre: "
                 "«Ana Ruiz».\n"
                 "Nombre: columnas C + B (Nombre, Apellidos). Correo: columna D (Correo); 1 línea "
                 "sin un correo válido (6).\n"
                 "1 repetida unida a la anterior (mismo nombre y correo): líneas 4; «Incluir "
                 "repetidos» les da certificado. Omitidas: marta gil (línea 7). Mismo nombre en 2 "
                 "certificados, revíselos: Ana Ruiz."));
    QCOMPARE(widget<QLabel>("NamePreview")->text(),
             QStringLiteral("Se imprimirá: «Ana Ruiz», «Luis Paz», «Ana Ruiz»…"));

    // "Incluir repetidos" gives the repeat its own certificate.
    widget<QCheckBox>("IncludeRepeats")->click();
    QVERIFY(settled());
    QVERIFY2(summary().startsWith(QStringLiteral("5 certificados; se omitirá 1 fila omitida.")),
             qPrintable(summary()));
    // Back to joining repeats, so the steps below start from the earlier state.
    widget<QCheckBox>("IncludeRepeats")->click();
    // "Corregir mayúsculas" fixes the one in lower case, once kept again.
    listPage()->setRowKept(6, true);
    QVERIFY(settled());
    QVERIFY2(summary().contains(QStringLiteral("1 nombre en minúsculas")), qPrintable(summary()));
    widget<QCheckBox>("FixCapitals")->click();
    QVERIFY(settled());
    QVERIFY2(summary().contains(QStringLiteral("Mayúsculas corregidas en 1 nombre.")),
             qPrintable(summary()));
    QVERIFY(QSettings().value(QStringLiteral("list/fixCapitals")).toBool());
    // entry() takes the same zero-based line as setRowKept(), not a position among the
    // certificates.
    QCOMPARE(listPage()->roster().entry(6).name, QStringLiteral("Marta Gil"));

    // "Ninguna" as the e-mail column: repeats then need every field the same.
    auto *email = widget<QComboBox>("EmailColumnChoice");
    QCOMPARE(email->currentText(), QStringLiteral("Automática"));
    email->setCurrentIndex(email->findText(QStringLiteral("Ninguna")));
    QVERIFY(settled());
    QVERIFY2(summary().contains(QStringLiteral("Correo: ninguna columna.")), qPrintable(summary()));
    QCOMPARE(listPage()->roster().summary().repeats, 0);
}

void TestListWindow::rowBoxAndJoinedColumns()
{
    QVERIFY(loadList("Apellidos,Nombre,Curso\nRuiz,Ana,Excel\nPaz,Luis,Word\n"));
    auto *table = widget<QTableView>("CSVTable");
    auto *model = qobject_cast<RecipientTableModel *>(table->model());
    QVERIFY(model);
    // Automatic: the given name, then the family name.
    QVERIFY2(summary().contains(QStringLiteral("Nombre: columnas B + A (Nombre, Apellidos).")),
             qPrintable(summary()));
    // Spreadsheet row numbers: the header is line 1.
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("2"));

    // One column, then another joined after it through "+ Unir columna".
    auto *choice = widget<QComboBox>("NameColumnChoice");
    // Entry 0 is "Automática", so entry 1 is the list's column 0.
    choice->setCurrentIndex(1);
    // The choice itself is recorded at once; only the roster made from it has to be waited for.
    QCOMPARE(listPage()->choices().nameColumns, QList<int>{0});
    QVERIFY(settled());
    auto *add = widget<QToolButton>("AddNameColumn");
    QMenu *menu = add->menu();
    QVERIFY(menu);
    // Stands in for opening the menu, which would put a popup on screen; the action is looked up
    // after it.
    emit menu->aboutToShow();
    QAction *second = actionNamed(menu, QStringLiteral("2 (B): Nombre"));
    QVERIFY(second);
    second->trigger();
    QVERIFY(settled());
    QCOMPARE(listPage()->choices().nameColumns, (QList<int>{0, 1}));
    QCOMPARE(choice->currentText(), QStringLiteral("A + B: Apellidos + Nombre"));
    // The chosen order is the printed order: A + B gives "Ruiz Ana" where the automatic choice
    // gave the given name first.
    QCOMPARE(widget<QLabel>("NamePreview")->text(),
             QStringLiteral("Se imprimirá: «Ruiz Ana», «Paz Luis»"));
    // Headings of printed columns are bold: section 1 is Nombre, now joined, and section 2 is
    // Curso, which is not printed.
    QVERIFY(model->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

    // The box of a row leaves it out.
    QVERIFY(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(settled());
    QVERIFY2(summary().startsWith(QStringLiteral("1 certificado; se omitirá 1 fila omitida.")),
             qPrintable(summary()));
    QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(settled());
    // Ticking the box again brings the row back, so leaving out loses nothing.
    QCOMPARE(listPage()->certificateCount(), 2);
}

void TestListWindow::headerChoices()
{
    // No line looks like a header, so all four are people until the box says otherwise.
    QVERIFY(loadList("Ana Ruiz\nLuis Paz\nEva Sol\nMarta Gil\n"));
    auto *first = widget<QCheckBox>("HeaderFirstLine");
    QVERIFY(!first->isChecked());
    QCOMPARE(listPage()->certificateCount(), 4);
    QVERIFY2(summary().contains(QStringLiteral("Sin encabezado")), qPrintable(summary()));
    QCOMPARE(widget<QTableView>("CSVTable")->model()->rowCount(), 4);
    first->click();
    QVERIFY(settled());
    // The first line is now the header: Ana Ruiz loses both her certificate and her table row.
    QCOMPARE(listPage()->certificateCount(), 3);
    QCOMPARE(widget<QTableView>("CSVTable")->model()->rowCount(), 3);
    first->click();
    QVERIFY(settled());
    QCOMPARE(listPage()->certificateCount(), 4);

    // A report above the table: greyed, and the start can be moved.
    QVERIFY(loadList("Informe\nCurso,Excel\n\nNombre completo,Correo\nAna Ruiz,a@x.es\n"
                     "Luis Paz,l@x.es\n"));
    auto *line = widget<QSpinBox>("HeaderLineChoice");
    // Shown from one, with the blank third line counted: the header is the fourth line of the
    // file.
    QCOMPARE(line->value(), 4);
    QVERIFY(first->isChecked());
    const QAbstractItemModel *model = widget<QTableView>("CSVTable")->model();
    // Six lines less the header leave five rows. Rows 0 to 2 are the report's lines above the
    // table and row 3 is Ana Ruiz, the first that is not greyed.
    QCOMPARE(model->rowCount(), 5);
    QVERIFY(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model->index(3, 0).data(Qt::ForegroundRole).isValid());
    QCOMPARE(listPage()->certificateCount(), 2);
    // Makes Ana Ruiz's line the header, index 4 counted from zero, which leaves only Luis Paz.
    line->setValue(5);
    QVERIFY(settled());
    QCOMPARE(listPage()->roster().headerLine(), 4);
    QCOMPARE(listPage()->certificateCount(), 1);
}

void TestListWindow::refusedFilesKeepTheList()
{
    QVERIFY(loadList("Nombre completo\nAna Ruiz\n"));
    const QString fifo = m_work->filePath(QStringLiteral("tuberia.csv"));
    // Opening a pipe that nobody writes to blocks a reader, so the page has to recognise it
    // without waiting for its contents.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!read(fifo));
    QVERIFY(!read(m_work->path()));
    // read() also gives false after its ten-second timeout; the limit shows that both files were
    // refused and not merely waited for.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(widget<QLabel>("CSVFileMessage")
                ->text()
                .startsWith(QStringLiteral("Error al abrir el archivo CSV: es una carpeta")));
    // Each refusal replaces the message, so the pipe is tried once more to see its own text after
    // the folder's.
    QVERIFY(!read(fifo));
    QVERIFY(widget<QLabel>("CSVFileMessage")->text().contains(QStringLiteral("no es un archivo")));
    // A quote that never closes would hide everyone after it in one field.
    const QString quoted = m_work->filePath(QStringLiteral("comillas.csv"));
    QVERIFY(writeFile(quoted, "Nombre completo\nAna Ruiz\n\"Luis Paz\nEva Sol\nMarta Gil\n"));
    QVERIFY(!read(quoted));
    QCOMPARE(widget<QLabel>("CSVFileMessage")->text(),
             QStringLiteral("Error al abrir el archivo CSV: las comillas que se abren en la línea "
                            "3 no se cierran. Ciérrelas y cargue la lista de nuevo."));
    // The list read before stays.
    QCOMPARE(listPage()->certificateCount(), 1);
}

// The page answers at once while a list is read, and ends with what was
// asked last, however long an earlier read or roster takes.
void TestListWindow::lastAskedWins()
{
    // Two thousand rows keep the first read busy long enough for the second request to overtake
    // it.
    QByteArray many = "Nombre completo,Grupo,Correo\n";
    for (int i = 0; i < 2000; ++i) {
        const QByteArray n = QByteArray::number(i);
        many += "Persona " + n + ",Grupo " + n + ",p" + n + "@x.es\n";
    }
    const QString large = m_work->filePath(QStringLiteral("grande.csv"));
    const QString small = m_work->filePath(QStringLiteral("corta.csv"));
    QVERIFY(writeFile(large, many));
    QVERIFY(writeFile(small, "Nombre completo\nAna Ruiz\nLuis Paz\n"));

    QSignalSpy loaded(listPage(), &ListPage::loaded);
    listPage()->loadList(large);
    // Holds as soon as loadList() returns, with no event handled in between: the controls that act
    // on a list are locked from then on.
    QVERIFY(listPage()->isBusy());
    QVERIFY(!widget<QPushButton>("PaginaDosNextPageButton")->isEnabled());
    QVERIFY(!widget<QCheckBox>("FixCapitals")->isEnabled());
    listPage()->loadList(small);
    drainPool();
    QVERIFY(settled());
    // The overtaken read reports nothing at all, so listeners do not see the large list pass by.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(listPage()->list().path, small);
    QCOMPARE(listPage()->certificateCount(), 2);
    QVERIFY(widget<QCheckBox>("FixCapitals")->isEnabled());
    QVERIFY(widget<QPushButton>("PaginaDosNextPageButton")->isEnabled());

    // Choices made one after another: the roster is that of all of them, and
    // the preview hears of that one only.
    QVERIFY(read(large));
    QSignalSpy changed(listPage(), &ListPage::listChanged);
    // Three changes in a row without returning to the event loop, so each later one overtakes the
    // roster of the one before.
    listPage()->setEmailColumn(RecipientList::noColumn);
    listPage()->setRowKept(1, false);
    listPage()->setNameColumns({1});
    QVERIFY(listPage()->isBusy());
    drainPool();
    QVERIFY(settled());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(listPage()->roster().summary().certificates, 1999);
    QCOMPARE(listPage()->roster().nameColumns(), QList<int>{1});
    QCOMPARE(listPage()->firstName(), QStringLiteral("Grupo 1"));
}

void TestListWindow::newBatchClearsTheChoices()
{
    QVERIFY(loadList("Nombre,Apellidos,Correo,Asistió\nAna,Ruiz,a@x.es,Sí\nLuis,Paz,l@x.es,No\n"));
    // Each choice is moved off its default, or the reset below would prove nothing about it.
    listPage()->setNameColumns({1, 0});
    listPage()->setEmailColumn(RecipientList::noColumn);
    listPage()->leaveOutValue(3, QStringLiteral("No"));
    widget<QCheckBox>("IncludeRepeats")->click();
    QVERIFY(listPage()->choices() != RecipientList::Choices());
    // Called without settled(), so a roster of the old list can still be in progress at this
    // point.
    m_window->startNewBatch();
    // The roster still being worked out for the old list is dropped.
    drainPool();
    QVERIFY(!listPage()->isBusy());
    QVERIFY(!listPage()->hasList());
    QCOMPARE(listPage()->roster().lineCount(), 0);
    // The stored choices and the widgets are checked separately, since one could be reset without
    // the other.
    QCOMPARE(listPage()->choices(), RecipientList::Choices());
    QCOMPARE(widget<QComboBox>("NameColumnChoice")->currentText(), QStringLiteral("Automática"));
    QCOMPARE(widget<QComboBox>("EmailColumnChoice")->currentText(), QStringLiteral("Automática"));
    QVERIFY(!widget<QCheckBox>("IncludeRepeats")->isChecked());
}

// A row left out stays out when the same list (by its bytes, wherever it
// is) is opened after a restart; another list, or the same one edited,
// starts afresh.
void TestListWindow::choicesKeptForTheSameList()
{
    const QByteArray bytes = "Nombre,Correo,Rol\nComité,comite@ejemplo.org,Organizador\n"
                             "Ana Ruiz,ana@ejemplo.org,Asistente\nLuis Paz,luis@ejemplo.org,"
                             "Asistente\n";
    QVERIFY(loadList(bytes));
    // Belongs to the window in use and goes with it, so it is not touched after the restart below.
    auto *model = qobject_cast<RecipientTableModel *>(widget<QTableView>("CSVTable")->model());
    QVERIFY(model);
    QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(settled());
    QCOMPARE(listPage()->certificateCount(), 2);

    // The program starts again; the list was copied elsewhere meanwhile.
    m_window = std::make_unique<MainWindow>();
    // The new window gets no template, as only its list page is used from here on.
    m_window->show();
    const QString copy = m_work->filePath(QStringLiteral("copia de la lista.csv"));
    QVERIFY(writeFile(copy, bytes));
    QVERIFY(read(copy));
    QVERIFY(settled());
    QCOMPARE(listPage()->certificateCount(), 2);
    QCOMPARE(listPage()->choices().leftOutLines, (QSet<qsizetype>{1}));
    const QString said = widget<QLabel>("CSVFileMessage")->text();
    QVERIFY2(said.contains(
                 QStringLiteral("Se recuperaron las opciones de la última vez: 1 fila omitida")),
             qPrintable(said));

    // Another list: nothing of the first applies.
    const QString other = m_work->filePath(QStringLiteral("otra.csv"));
    // One more line changes the bytes, which makes it another list: all four people print, Comité
    // included.
    QVERIFY(writeFile(other, bytes + "Eva Gil,eva@ejemplo.org,Asistente\n"));
    QVERIFY(read(other));
    QVERIFY(settled());
    QCOMPARE(listPage()->certificateCount(), 4);
    QVERIFY(listPage()->choices().leftOutLines.isEmpty());
    QVERIFY(!widget<QLabel>("CSVFileMessage")->text().contains(QStringLiteral("Se recuperaron")));
}

// A workbook of two sheets opens, next time, on the sheet it was read from,
// with that sheet's choices.
void TestListWindow::workbookOpensOnItsLastSheet()
{
    const QString path = m_work->filePath(QStringLiteral("asistencia.xlsx"));
    // The first sheet has a single cell and no list to speak of, so reading the wrong sheet shows
    // in the count.
    QVERIFY(
        writeWorkbook(path, {{QStringLiteral("Portada"), {{QStringLiteral("Taller de cocina")}}},
                             {QStringLiteral("Asistentes"),
                              {{QStringLiteral("Nombre"), QStringLiteral("Correo")},
                               {QStringLiteral("Ana Ruiz"), QStringLiteral("ana@ejemplo.org")},
                               {QStringLiteral("Luis Paz"), QStringLiteral("luis@ejemplo.org")},
                               {QStringLiteral("Eva Gil"), QStringLiteral("eva@ejemplo.org")}}}}));
    QVERIFY(read(path));
    QCOMPARE(listPage()->list().sheet, 0);
    auto *choice = widget<QComboBox>("SheetChoice");
    QVERIFY(!choice->isHidden());
    // Created after the first read, so it hears only the one caused by changing the sheet.
    QSignalSpy loaded(listPage(), &ListPage::loaded);
    choice->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's own choice, so the
    // test emits it.
    emit choice->activated(1);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(listPage()->list().sheet, 1);
    QCOMPARE(listPage()->certificateCount(), 3);
    auto *model = qobject_cast<RecipientTableModel *>(widget<QTableView>("CSVTable")->model());
    // Table row 1 is Luis Paz; three people become two, the count expected after the restart.
    QVERIFY(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(settled());

    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(read(path));
    QVERIFY(settled());
    QCOMPARE(listPage()->list().sheet, 1);
    QCOMPARE(widget<QComboBox>("SheetChoice")->currentText(), QStringLiteral("Asistentes"));
    QCOMPARE(listPage()->certificateCount(), 2);
}

bool TestListWindow::choose(const QString &action)
{
    // Takes everything after the first "=", so "omit=Asistió=No" leaves "Asistió=No" to be split
    // again. An action without "=" gives an empty value.
    const QString value = action.section(u'=', 1);
    if (action == u"strip")
        widget<QCheckBox>("StripParentheses")->click();
    else if (action == u"capitals")
        widget<QCheckBox>("FixCapitals")->click();
    else if (action == u"repeats")
        widget<QCheckBox>("IncludeRepeats")->click();
    else if (action == u"no header")
        widget<QCheckBox>("HeaderFirstLine")->click();
    else if (action == u"role") {
        auto *offer = widget<QPushButton>("RoleOffer");
        // A hidden offer means the page found no role to propose; the action then fails instead of
        // clicking a button no user could see.
        if (offer->isHidden())
            return false;
        offer->click();
    } else if (action.startsWith(u"header="))
        widget<QSpinBox>("HeaderLineChoice")->setValue(value.toInt());
    else if (action.startsWith(u"end="))
        widget<QSpinBox>("TableEndChoice")->setValue(value.toInt());
    else if (action.startsWith(u"uncheck=")) {
        // The row's box, by its spreadsheet row.
        auto *model = qobject_cast<RecipientTableModel *>(widget<QTableView>("CSVTable")->model());
        int row = 0;
        while (row < model->rowCount() && model->lineOf(row) != value.toInt() - 1)
            ++row;
        if (!model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole))
            return false;
    } else if (action.startsWith(u"omit=")) {
        // The cell's menu: "Omitir las filas con «Valor» en «Título»".
        const QString label = value.section(u'=', 0, 0);
        // For "Asistió=No" the label is "Asistió" and the value "No"; a label that itself holds
        // "=" cannot be written this way.
        const QString omitted = value.section(u'=', 1);
        const QAbstractItemModel *model = widget<QTableView>("CSVTable")->model();
        const int column = listPage()->roster().columnOf(label);
        const int row = rowHolding(model, column, omitted);
        if (row < 0)
            return false;
        std::unique_ptr<QMenu> menu(listPage()->cellMenu(model->index(row, column)));
        QAction *omit = actionNamed(
            menu.get(), QStringLiteral("Omitir las filas con «%1» en «%2»").arg(omitted, label));
        if (!omit)
            return false;
        omit->trigger();
    } else {
        // An unknown action fails the test, so a misspelt row in the table does not pass as a
        // choice with no effect.
        return false;
    }
    return settled();
}

void TestListWindow::windowAndCommandLineAgree_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // For a workbook, its one sheet's rows instead.
    QTest::addColumn<QList<QStringList>>("rows");
    // Actions and flags in a row say the same thing twice, once as clicks and once as command-line
    // options; both use row numbers counted from one.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("certificates");
    // Under the table: the names to look at.
    QTest::addColumn<QString>("review");

    // Finds a list by its name. An unknown name gives no bytes, which then fails in the test.
    const auto fixture = [](const char *name) {
        for (const ListFixtures::Fixture &f : ListFixtures::all()) {
            if (f.name == QLatin1String(name))
                return f.bytes;
        }
        return QByteArray();
    };
    QTest::newRow("meeting report: the role offered, parentheses")
        << QStringLiteral("asistencia.csv") << ListFixtures::meetingReport() << QList<QStringList>()
        << QStringList{"role", "strip"}
        << QStringList{"--omit", "Rol=Organizador", "--strip-parentheses"} << 8
        << QStringLiteral("Revisar: «iPhone de Itzel» (línea 14).");
    QTest::newRow("webinar report: a value left out, repeats")
        << QStringLiteral("webinar.csv") << fixture("webinar attendance report")
        << QList<QStringList>() << QStringList{"omit=Asistió=No", "repeats"}
        << QStringList{"--omit", "Asistió=No", "--include-repeats"} << 5 << QString();
    QTest::newRow("one column: capitals, a row left out")
        << QStringLiteral("nombres.txt") << fixture("one column, no header") << QList<QStringList>()
        << QStringList{"capitals", "uncheck=2"} << QStringList{"--fix-capitals", "--omit-rows", "2"}
        << 3 << QString();
    QTest::newRow("Spanish Excel: the table ends earlier")
        << QStringLiteral("grupo.csv") << fixture("Spanish Excel") << QList<QStringList>()
        << QStringList{"end=3"} << QStringList{"--table-end", "3"} << 2 << QString();
    // The heading appears on rows 2 and 3, and taking row 3 keeps the second copy from being
    // printed as a person. Of the three people below, row 5, Luis Paz, is left out, which leaves
    // two.
    QTest::newRow("workbook: the header moved, a row left out")
        << QStringLiteral("notas.xlsx") << QByteArray()
        << QList<QStringList>{{"Calificaciones de 2º B"},
                              {"Nombre completo", "Correo", "Nota"},
                              {"Nombre completo", "Correo", "Nota"},
                              {"ana ruiz", "ana@ies.es", "8,5"},
                              {"Luis Paz", "luis@ies.es", "7"},
                              {"Eva Sol", "eva@ies.es", "9"}}
        << QStringList{"header=3", "uncheck=5"}
        << QStringList{"--header-row", "3", "--omit-rows", "5"} << 2 << QString();
}

// Choices made in the window give, on the command line with the same flags
// and with the window's batch record, the same files byte for byte.
void TestListWindow::windowAndCommandLineAgree()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, flags);
    QFETCH(int, certificates);
    QFETCH(QString, review);

    const QString list = m_work->filePath(fileName);
    // Rows are filled in only for the workbook case; the others write their bytes as they are.
    if (rows.isEmpty())
        QVERIFY(writeFile(list, bytes));
    else
        QVERIFY(writeWorkbook(list, {{QStringLiteral("Hoja1"), rows}}));
    QVERIFY(read(list));
    QVERIFY(settled());
    for (const QString &action : std::as_const(actions))
        QVERIFY2(choose(action), qPrintable(action));
    // Checked before generating, so a wrong choice is not mistaken for a difference between the
    // two programs.
    QCOMPARE(listPage()->certificateCount(), certificates);
    QCOMPARE(widget<QLabel>("ReviewNames")->text(), review);
    generate();
    // Read before the command line runs, and its output goes to folders of its own, so the two
    // sets do not mix.
    const QMap<QString, QByteArray> window = jpegBytesIn(m_work->path());
    QCOMPARE(window.size(), certificates);
    const QString record = m_work->filePath(QStringLiteral("Lote.json"));
    QVERIFY(QFile::exists(record));

    // The second run gets no flags: everything chosen has to come from the record which the
    // window's batch left behind.
    const QList<QPair<QString, QStringList>> runs{
        {QStringLiteral("flags"), flags},
        {QStringLiteral("record"), QStringList{QStringLiteral("--choices"), record}}};
    for (const auto &[name, extra] : runs) {
        const QString out = m_work->filePath(QStringLiteral("cli-") + name);
        QProcess cli;
        cli.start(QStringLiteral(BREVANTO_CLI),
                  QStringList{QStringLiteral("generate"), QStringLiteral("--template"), m_template,
                              QStringLiteral("--list"), list, QStringLiteral("--out"), out,
                              QStringLiteral("--quiet")} +
                      extra);
        QVERIFY(cli.waitForFinished(120000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QMap<QString, QByteArray> written = jpegBytesIn(out);
        // Names are compared first, so a missing or extra file shows by name; the next check
        // compares the contents.
        QCOMPARE(written.keys(), window.keys());
        QVERIFY2(written == window, qPrintable(name));
    }
}

void TestListWindow::screenshot()
{
    // For a person to look at: BREVANTO_SCREENSHOT=file.png.
    const QString file = qEnvironmentVariable("BREVANTO_SCREENSHOT");
    if (file.isEmpty())
        QSKIP("BREVANTO_SCREENSHOT not set");
    // BREVANTO_SCREENSHOT_LIST: which fixture (default the attendance report).
    const int index = qEnvironmentVariableIntValue("BREVANTO_SCREENSHOT_LIST");
    const ListFixtures::Fixture f = ListFixtures::all().at(index > 0 ? index : 3);
    QVERIFY(loadList(f.bytes));
    m_window->findChild<QWidget *>(QStringLiteral("PaginaUno"))->hide();
    // The assistant and page 1 are hidden so that neither covers the list page in the picture.
    m_window->findChild<QWidget *>(QStringLiteral("WelcomeAssistant"))->hide();
    listPage()->show();
    listPage()->raise();
    // Gives the window time to lay out and paint before it is captured.
    QTest::qWait(100);
    QVERIFY(m_window->grab().save(file));
}

// The test class is declared in this .cpp file, so the code moc generates for it is included after
// this line.
BREVANTO_TEST_MAIN(TestListWindow)
#include "tst_listwindow.moc"
