/*
 * Runs the command-line program as a separate process against one small attendance list and checks
 * which certificates come out under different list options. The fixture writes a template image
 * and the list into a temporary folder, and every run reads those two files and writes to an
 * output folder beside them. Two data-driven tests cover options that must succeed and options
 * that must be refused with status 2 and a telling message. The last test replays the choices
 * stored by an earlier run, then tries them on a changed list.
 */
#include "batchrecord.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A webinar's attendance list as such tools export it: a report block above
// the table, the organiser's row, a lower-case name and a repeat.
const QByteArray report = "Informe de asistencia\r\n"
                          "Reunión,Taller de cocina\r\n"
                          "Nombre,Correo,Rol\r\n"
                          "Comité Organizador,comite@ejemplo.org,Organizador\r\n"
                          "ana ruiz,ana@ejemplo.org,Asistente\r\n"
                          "Luis Paz,luis@ejemplo.org,Asistente\r\n"
                          "Eva Gil,eva@ejemplo.org,Asistente\r\n"
                          "Luis Paz,luis.paz@ejemplo.org,Asistente\r\n"
                          "Íñigo Sáez,inigo@ejemplo.org,Asistente\r\n";

struct Run
{
    // Stays -1 when the process does not finish, which matches neither the 0 nor the 2 the tests
    // expect, so a hang or failed start fails the test.
    int status = -1;
    QByteArray err;
};

} // namespace

// Qt Test pairs each slot with its _data slot by name and runs initTestCase first; if that fails,
// the other tests do not run.
class TestListChoices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flags_data();
    void flags();
    void refusals_data();
    void refusals();
    void choicesFromTheRecord();

private:
    // Reports failure through the returned Run, because QVERIFY and QCOMPARE expand to a bare
    // return and cannot be used in a function that returns a value.
    Run generate(const QStringList &extra, const QString &out);

    // Holds the inputs and all output folders, and is deleted with the test object.
    QTemporaryDir m_dir;
    QString m_template;
    QString m_list;
};

void TestListChoices::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage image(1200, 849, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 228));
    m_template = m_dir.filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(image, m_template));
    m_list = m_dir.filePath(QStringLiteral("asistencia.csv"));
    QVERIFY(writeFile(m_list, report));
}

Run TestListChoices::generate(const QStringList &extra, const QString &out)
{
    QProcess cli;
    // The extra options come last, after the fixed ones, so a row only states what differs from a
    // plain run.
    cli.start(QStringLiteral(BREVANTO_CLI),
              QStringList{QStringLiteral("generate"), QStringLiteral("--template"), m_template,
                          QStringLiteral("--list"), m_list, QStringLiteral("--out"), out,
                          QStringLiteral("--quiet")} +
                  extra);
    Run run;
    if (!cli.waitForFinished(120000))
        return run;
    run.status = cli.exitCode();
    run.err = cli.readAllStandardError();
    return run;
}

void TestListChoices::flags_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("files");

    const QString ana = QStringLiteral("Certificado_ana_ruiz.jpg");
    const QString anaFixed = QStringLiteral("Certificado_Ana_Ruiz.jpg");
    const QString comite = QStringLiteral("Certificado_Comite_Organizador.jpg");
    const QString eva = QStringLiteral("Certificado_Eva_Gil.jpg");
    const QString inigo = QStringLiteral("Certificado_Inigo_Saez.jpg");
    const QString luis = QStringLiteral("Certificado_Luis_Paz.jpg");
    const QString luis2 = QStringLiteral("Certificado_Luis_Paz_2.jpg");

    // The table is found below the two report lines without help. File names lose their accents,
    // and the second Luis Paz gets the suffix _2 instead of overwriting the first.
    QTest::newRow("as found") << QStringList() << QStringList{ana, comite, eva, inigo, luis, luis2};
    QTest::newRow("the organiser left out")
        << QStringList{QStringLiteral("--omit"), QStringLiteral("Rol=Organizador")}
        << QStringList{ana, eva, inigo, luis, luis2};
    QTest::newRow("rows left out, as the spreadsheet counts them")
        << QStringList{QStringLiteral("--omit-rows"), QStringLiteral("4,7-8")}
        << QStringList{ana, inigo, luis};
    QTest::newRow("capitals fixed") << QStringList{QStringLiteral("--fix-capitals")}
                                    << QStringList{anaFixed, comite, eva, inigo, luis, luis2};
    // The lower-case rol=organizador must still match the column Rol and the value Organizador.
    QTest::newRow("header row given")
        << QStringList{QStringLiteral("--header-row"), QStringLiteral("3"),
                       QStringLiteral("--omit"), QStringLiteral("rol=organizador")}
        << QStringList{ana, eva, inigo, luis, luis2};
    QTest::newRow("table end given")
        << QStringList{QStringLiteral("--table-end"), QStringLiteral("6")}
        << QStringList{ana, comite, luis};
}

void TestListChoices::flags()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, files);
    // Each row gets its own folder, named after its tag, so files from one run cannot be counted
    // in another.
    const QString out = m_dir.filePath(QStringLiteral("salida-%1").arg(QTest::currentDataTag()));
    const Run run = generate(extra, out);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(jpegsIn(out), sorted(files));
}

void TestListChoices::refusals_data()
{
    QTest::addColumn<QStringList>("extra");
    // A fragment that the error output must contain; plain literals streamed into a row are stored
    // as QString, so the column has to be of that type.
    QTest::addColumn<QString>("said");
    QTest::newRow("header row 0") << QStringList{QStringLiteral("--header-row"),
                                                 QStringLiteral("0")}
                                  << "--header-row 0";
    QTest::newRow("header row and no header")
        << QStringList{QStringLiteral("--header-row"), QStringLiteral("3"),
                       QStringLiteral("--no-header")}
        << "no van juntos";
    // The message is expected to give the real length of the list, two report lines, the header
    // and six people, which makes 9.
    QTest::newRow("header past the end")
        << QStringList{QStringLiteral("--header-row"), QStringLiteral("40")} << "9 líneas";
    QTest::newRow("table end 0") << QStringList{QStringLiteral("--table-end"), QStringLiteral("0")}
                                 << "--table-end 0";
    QTest::newRow("table end past the end")
        << QStringList{QStringLiteral("--table-end"), QStringLiteral("12")} << "9 líneas";
    QTest::newRow("omit without a value")
        << QStringList{QStringLiteral("--omit"), QStringLiteral("Organizador")} << "Título=Valor";
    QTest::newRow("omit by a column the list lacks")
        << QStringList{QStringLiteral("--omit"), QStringLiteral("Función=Organizador")}
        << "Función";
    QTest::newRow("rows not numbers")
        << QStringList{QStringLiteral("--omit-rows"), QStringLiteral("tres")} << "--omit-rows";
    QTest::newRow("a record that is not there")
        << QStringList{QStringLiteral("--choices"), QStringLiteral("/no/existe/Lote.json")}
        << "--choices";
}

void TestListChoices::refusals()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, said);
    // All rows share this folder, which works because a refused run must leave no certificate in
    // it.
    const QString out = m_dir.filePath(QStringLiteral("rechazo"));
    const Run run = generate(extra, out);
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
    QVERIFY(jpegsIn(out).isEmpty());
}

// The choices a batch recorded give the same files again, and refuse a list
// that is not the one they were made for.
void TestListChoices::choicesFromTheRecord()
{
    const QString first = m_dir.filePath(QStringLiteral("primero"));
    Run run = generate({QStringLiteral("--omit"), QStringLiteral("Rol=Organizador"),
                        QStringLiteral("--omit-rows"), QStringLiteral("6"),
                        QStringLiteral("--table-end"), QStringLiteral("8"),
                        QStringLiteral("--include-repeats"), QStringLiteral("--fix-capitals")},
                       first);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY(QFile::exists(QDir(first).filePath(QLatin1String(BatchRecord::fileName))));

    const QString again = m_dir.filePath(QStringLiteral("otra-vez"));
    // The folder of the first run is passed here, not the path of the record inside it.
    run = generate({QStringLiteral("--choices"), first}, again);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(jpegsIn(again), jpegsIn(first));
    QCOMPARE(jpegBytesIn(again), jpegBytesIn(first));
    QCOMPARE(jpegsIn(again), (QStringList{QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                          QStringLiteral("Certificado_Eva_Gil.jpg"),
                                          QStringLiteral("Certificado_Luis_Paz.jpg")}));

    // The same record over an edited list: its rows would be other people.
    const QString edited = m_list;
    // This is the same path as m_list, so generate reads the changed list without being told.
    QVERIFY(writeFile(edited, report + "Nuevo Nombre,nuevo@ejemplo.org,Asistente\r\n"));
    run = generate({QStringLiteral("--choices"), first}, m_dir.filePath(QStringLiteral("otra")));
    // The list is restored before the checks, since a failing check returns at once and would
    // leave the edited list in place.
    QVERIFY(writeFile(m_list, report));
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("otra lista"), run.err.constData());
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below it or the meta-object code would be missing when linking.
BREVANTO_TEST_MAIN(TestListChoices)
#include "tst_listchoices.moc"
