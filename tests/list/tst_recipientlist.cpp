// The list as people export it: which lines are the table, which columns
// print, repeats, rows left out, addresses, capitals; and reading files that
// are not lists (a FIFO, a folder), UTF-16 without a mark, endless fields;
// and one rule for a column named by its label, wherever a label names one.

#include "certificatebatch.h"
#include "certificatesender.h"
#include "columnoption.h"
#include "listfile.h"
#include "listfixtures.h"
#include "recipientlist.h"
#include "sha256.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace RecipientList;

namespace {

// Starts from bytes, not text, so the guess of the encoding is part of what these tests check.
Table tableOf(const QByteArray &bytes)
{
    return parse(decode(bytes));
}

// The names that give a certificate, in list order.
QStringList printed(const Roster &roster)
{
    // Entries with another reason, such as a header, a repeat or a row left out, are passed over,
    // so the size of the result is the number of certificates.
    QStringList names;
    for (const Entry &entry : roster.entries()) {
        if (entry.reason == LineReason::None)
            names << entry.name;
    }
    return names;
}

// Writes no byte-order mark, so a reader has to tell the order from the bytes: ñ, U+00F1, is F1 00
// in little-endian and 00 F1 in big-endian.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills a table,
// and the slot of the same name without the ending runs once per row of it, so the two must agree
// on column names and types.
class TestRecipientList : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
    void tutorialListsKeepTheirNames_data();
    void tutorialListsKeepTheirNames();
    void chosenColumnsJoinInOrder();
    void headerChoices();
    void titleAndBlankLinesBeforeTheTable();
    void tableEnd_data();
    void tableEnd();
    void meetingReport();
    void namesToReview_data();
    void namesToReview();
    void repeats();
    void leftOutRows();
    void tidyAndCapitals_data();
    void tidyAndCapitals();
    void fixCapitals_data();
    void fixCapitals();
    void plausibleAddress_data();
    void plausibleAddress();
    void emailColumn_data();
    void emailColumn();
    void columnArguments_data();
    void columnArguments();
    void labelsFindColumnsAlike_data();
    void labelsFindColumnsAlike();
    void utf16WithoutMark_data();
    void utf16WithoutMark();
    void fileReadInParts_data();
    void fileReadInParts();
    void endlessFieldIsCut();
    void longListReadOnTwoThreads();
    void longListMadeNamesOnTwoThreads_data();
    void longListMadeNamesOnTwoThreads();
    void onlyRegularFilesAreRead();
    void readProgress();
};

void TestRecipientList::exports_data()
{
    // A row carries just the index: exports() builds the fixtures again and takes the one at that
    // place.
    QTest::addColumn<int>("index");
    const QList<ListFixtures::Fixture> fixtures = ListFixtures::all();
    for (int i = 0; i < fixtures.size(); ++i)
        QTest::newRow(qPrintable(fixtures.at(i).name)) << i;
}

void TestRecipientList::exports()
{
    QFETCH(int, index);
    const ListFixtures::Fixture f = ListFixtures::all().at(index);
    const Table table = tableOf(f.bytes);
    const Roster roster = resolve(table, Choices());

    QCOMPARE(roster.headerLine(), f.headerLine);
    QCOMPARE(printed(roster), f.names);
    // Without a header there are no labels to compare. The one-column list still passes through
    // the next check, where the label of column -1 must be empty.
    if (f.headerLine >= 0)
        QCOMPARE(roster.labels(roster.nameColumns()), f.nameLabels);
    QCOMPARE(roster.label(roster.emailColumn()), f.emailLabel);
    QCOMPARE(roster.summary().certificates, f.names.size());
    QCOMPARE(roster.summary().repeats, f.repeats);
    // The summary keeps the first three names as a sample, so the webinar's fourth, Eva Sol, is
    // not in it.
    QCOMPARE(roster.summary().firstNames, f.names.mid(0, 3));
    // Lines above the header are counted as such, never as rows.
    for (qsizetype line = 0; line < qMax<qsizetype>(f.headerLine, 0); ++line)
        QCOMPARE(roster.entry(line).reason, LineReason::BeforeTable);
    if (f.headerLine >= 0)
        QCOMPARE(roster.entry(f.headerLine).reason, LineReason::HeaderLine);
    // Every address of these lists is valid.
    QCOMPARE(roster.summary().invalidAddresses, 0);

    // The batch names the files from the same reading, one per certificate.
    const QStringList files = CertificateBatch::fileNames(table, Choices());
    // The result has one place per table line, empty where the line gives no certificate, so an
    // index into it is a table line.
    QCOMPARE(files.size(), table.lineCount());
    QStringList named;
    for (const QString &file : files) {
        if (!file.isEmpty())
            named << file;
    }
    QCOMPARE(named.size(), f.names.size());

    if (!f.omitLabel.isEmpty()) {
        Choices omit;
        const int column = roster.columnOf(f.omitLabel);
        QVERIFY(column >= 0);
        omit.leftOutValues << ValueRule{column, f.omitValue};
        const Roster after = resolve(table, omit);
        QCOMPARE(printed(after), f.namesAfterOmit);
        // One row goes in the webinar report: four names before the rule, three after. The repeats
        // are not counted as left out.
        QCOMPARE(after.summary().leftOut, f.names.size() - f.namesAfterOmit.size());
    }
}

void TestRecipientList::tutorialListsKeepTheirNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");

    // The rows show F winning over the first two columns, then an empty F replaced by "Luis" and
    // "Paz", then F alone.
    QTest::newRow("full names in F, labels a to f")
        << QByteArray("a,b,c,d,e,f\nAna,Ruiz,,,,Dra. Ana Ruiz\nLuis,Paz,,,,\n,,,,,Eva Sol\n")
        << QStringList{"Dra. Ana Ruiz", "Luis Paz", "Eva Sol"};
    QTest::newRow("first and second columns, F labelled Nombre")
        << QByteArray("a,b,c,d,e,Nombre\n,,x,,,Ana Ruiz\nLuis,Paz,,,,\n")
        << QStringList{"Ana Ruiz", "Luis Paz"};
    // The line of Ana Ruiz has four commas, so five fields and no F at all. It gives no name,
    // while José's line, with an empty sixth field, falls back to the first two columns.
    QTest::newRow("Nombre and Apellido, full name in F")
        << QByteArray("Nombre,Apellido,a,b,c,Completo\nJos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,,,,\n"
                      "Ana,Ruiz,,,\n,,,,,Eva Sol\n")
        << QStringList{QString::fromUtf8("José Núñez"), "Eva Sol"};
    // The header has a single field, yet the rows below it still use all their six.
    QTest::newRow("numbers in B still join with A")
        << QByteArray("h\nAna,Ruiz 1,,,,\nAna,Ruiz 2,,,,\n")
        << QStringList{"Ana Ruiz 1", "Ana Ruiz 2"};
}

void TestRecipientList::tutorialListsKeepTheirNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    const Table table = tableOf(bytes);
    // Two ways to the same names are compared: the roster of the whole list, and recipientName(),
    // which looks at one line at a time.
    QCOMPARE(printed(resolve(table, Choices())), names);
    // The same names as the fixed rule of one line.
    QStringList fixed;
    for (qsizetype line = 1; line < table.lineCount(); ++line) {
        const QString name = recipientName(table, line);
        if (!name.isEmpty())
            fixed << name;
    }
    QCOMPARE(fixed, names);
}

void TestRecipientList::chosenColumnsJoinInOrder()
{
    const Table table = tableOf("N;Apellidos;Nombre;Correo\n1;Ruiz;Ana;a@b.es\n2;;Luis;c@d.es\n"
                                "3;Sol;;e@f.es\n4;;;g@h.es\n5\n");
    Choices choices;
    // Counted from 0 and in order of printing: Nombre first, then Apellidos, although the list has
    // them the other way round.
    choices.nameColumns = {2, 1};
    const Roster roster = resolve(table, choices);
    QVERIFY(!roster.nameAutomatic());
    // A blank part is skipped with its space: the second row gives "Luis" and the third "Sol".
    QCOMPARE(printed(roster), (QStringList{"Ana Ruiz", "Luis", "Sol"}));
    QCOMPARE(roster.labels(roster.nameColumns()), (QStringList{"Nombre", "Apellidos"}));
    // Row 4 has both columns, empty, and so no name; row 5 ends after its first field, so the
    // columns are missing. The summary counts the two cases apart.
    QCOMPARE(roster.entry(4).reason, LineReason::NoName);
    QCOMPARE(roster.entry(5).reason, LineReason::MissingColumn);
    QCOMPARE(roster.summary().blankNames, 1);
    QCOMPARE(roster.summary().shortLines, 1);
    // A label is found despite outer blanks, other capitals or a final colon; one that no column
    // has gives -1.
    QCOMPARE(roster.columnOf(u"  apellidos "), 1);
    QCOMPARE(roster.columnOf(u"CORREO:"), 3);
    QCOMPARE(roster.columnOf(u"Curso"), -1);
}

void TestRecipientList::headerChoices()
{
    const Table table = tableOf("Ana Ruiz\nLuis Paz\nEva Sol\n");
    // Three names with nothing that looks like a label over them: all are people.
    QCOMPARE(detectHeader(table), -1);
    Choices choices;
    QCOMPARE(resolve(table, choices).summary().certificates, 3);
    choices.header = Choices::Header::Line;
    choices.headerLine = 0;
    const Roster withHeader = resolve(table, choices);
    QCOMPARE(withHeader.summary().certificates, 2);
    QCOMPARE(withHeader.label(0), QStringLiteral("Ana Ruiz"));
    QCOMPARE(withHeader.dataLine(1), 1);
    choices.header = Choices::Header::None;
    const Roster none = resolve(table, choices);
    QCOMPARE(none.headerLine(), -1);
    QCOMPARE(none.dataLine(0), 1);
    QCOMPARE(none.tableLine(3), 2);
    QCOMPARE(none.dataLineCount(), 3);

    // A header past the end is the last line.
    choices.header = Choices::Header::Line;
    choices.headerLine = 99;
    QCOMPARE(resolve(table, choices).headerLine(), 2);
    // A labelled one-column list keeps its header.
    QCOMPARE(detectHeader(tableOf("Nombre\nAna Ruiz\nLuis Paz\n")), 0);
    // So does a lone title over the rows, and a header of one-word labels.
    QCOMPARE(detectHeader(tableOf("Lista de participantes\nAna Ruiz\nLuis Paz\n")), 0);
    QCOMPARE(detectHeader(tableOf("A,B\n1,2\n3,4\n")), 0);
    // Addresses below and in the first line: no header.
    QCOMPARE(detectHeader(tableOf("ana@x.es,Ana\nluis@x.es,Luis\n")), -1);
}

void TestRecipientList::titleAndBlankLinesBeforeTheTable()
{
    const Table table =
        tableOf("Curso de Excel 2026\n\n;;\nApellidos;Nombre;Correo\nRuiz;Ana;a@b.es\n"
                "Paz;Luis;c@d.es\n");
    const Roster roster = resolve(table, Choices());
    QCOMPARE(roster.headerLine(), 3);
    QCOMPARE(roster.summary().beforeTable, 3);
    QCOMPARE(printed(roster), (QStringList{"Ana Ruiz", "Luis Paz"}));
    // Rows are numbered from the header found, so the title and blanks above it do not shift the
    // numbers.
    QCOMPARE(roster.dataLine(4), 1);
    QCOMPARE(roster.dataLineCount(), 2);
}

void TestRecipientList::tableEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // -1: found; else the table's last line chosen, counted from 0.
    QTest::addColumn<int>("chosenEnd");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("afterTable");

    QTest::newRow("a summary below the table")
        << QByteArray("Nombre,Correo,Curso\nAna Ruiz,a@x.es,1\nLuis Paz,l@x.es,2\n\nTotal,2\n")
        << -1 << QStringList{"Ana Ruiz", "Luis Paz"} << 2 << 2;
    QTest::newRow("a summary of one column")
        << QByteArray("Nombre\nAna Ruiz\nLuis Paz\n\nTotales: 2\n") << -1
        << QStringList{"Ana Ruiz", "Luis Paz"} << 2 << 2;
    // A spreadsheet writes no empty cells at the end of a row.
    QTest::newRow("a row of one cell, not the first, after a blank")
        << QByteArray("a;b;c;Nombre\r\n;;;Ana Ruiz\r\n;;;\r\n;;;Luis Paz\r\n") << -1
        << QStringList{"Ana Ruiz", "Luis Paz"} << 3 << 0;
    // "Anexo" is in the first cell with a header under it, so it is the title of another table.
    // The blank line, the title, the second header and its row make the 4 lines after the table.
    QTest::newRow("a title in the first cell of a full line, over a header")
        << QByteArray("Nombre,Correo\r\nAna Ruiz,a@x.es\r\n,\r\nAnexo,\r\nNombre,Correo\r\n"
                      "Luis Paz,l@x.es\r\n")
        << -1 << QStringList{"Ana Ruiz"} << 1 << 4;
    QTest::newRow("a person in the first cell of a full line")
        << QByteArray("Nombre,Curso\nAna Ruiz,Diseño\n,\nPEDRO LARA,\n") << -1
        << QStringList{"Ana Ruiz", "PEDRO LARA"} << 3 << 0;
    // Two of three cells, as in "Total,2" above, but with an address in the second: the row is
    // kept.
    QTest::newRow("a row without its last cells after a blank")
        << QByteArray("Nombre,Correo,Curso\nAna Ruiz,a@x.es,1\n\nLuis Paz,l@x.es\n") << -1
        << QStringList{"Ana Ruiz", "Luis Paz"} << 3 << 0;
    QTest::newRow("another section: its title and header")
        << QByteArray("Nombre,Correo\nAna Ruiz,a@x.es\n\n\nSección 2\nNombre,Correo\n"
                      "Luis Paz,l@x.es\n")
        << -1 << QStringList{"Ana Ruiz"} << 1 << 5;
    QTest::newRow("another header right after the blank")
        << QByteArray("Nombre,Correo\nAna Ruiz,a@x.es\n\nNombre,Correo\nLuis Paz,l@x.es\n") << -1
        << QStringList{"Ana Ruiz"} << 1 << 3;
    // Blank and short lines among the rows are the table's own.
    QTest::newRow("a blank line between rows")
        << QByteArray("Nombre,Correo\nAna Ruiz,a@x.es\n\nLuis Paz,l@x.es\n\n") << -1
        << QStringList{"Ana Ruiz", "Luis Paz"} << 4 << 0;
    // A lone name after a blank line would look like the start of a summary, but a full row
    // follows, so both stay in the table.
    QTest::newRow("a short row after a blank, then rows")
        << QByteArray("Nombre,Correo,Curso\nAna Ruiz,a@x.es,1\n\nLuis Paz\nEva Sol,e@x.es,2\n")
        << -1 << QStringList{"Ana Ruiz", "Luis Paz", "Eva Sol"} << 4 << 0;
    // "Asistente" in the last cell must not turn the person's line into a second header.
    QTest::newRow("a person whose role reads as a label")
        << QByteArray("Nombre,Correo,Rol\nAna Ruiz,a@x.es,Ponente\n\nLuis Paz,l@x.es,Asistente\n")
        << -1 << QStringList{"Ana Ruiz", "Luis Paz"} << 3 << 0;
    QTest::newRow("no header") << QByteArray("Ana Ruiz,a@x.es\nLuis Paz,l@x.es\n\nResumen\n") << -1
                               << QStringList{"Ana Ruiz", "Luis Paz"} << 1 << 2;
    // A chosen end settles the matter: the short row after the blank is kept without any guess
    // about it.
    QTest::newRow("chosen: the table goes on")
        << QByteArray("Nombre,Correo,Curso\nAna Ruiz,a@x.es,1\n\nLuis Paz,2\n") << 3
        << QStringList{"Ana Ruiz", "Luis Paz"} << 3 << 0;
    QTest::newRow("chosen: earlier")
        << QByteArray("Nombre,Correo\nAna Ruiz,a@x.es\nLuis Paz,l@x.es\nEva Sol,e@x.es\n") << 2
        << QStringList{"Ana Ruiz", "Luis Paz"} << 2 << 1;
    QTest::newRow("chosen past the list's end") << QByteArray("Nombre,Correo\nAna Ruiz,a@x.es\n")
                                                << 40 << QStringList{"Ana Ruiz"} << 1 << 0;
}

void TestRecipientList::tableEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, chosenEnd);
    QFETCH(QStringList, names);
    QFETCH(int, end);
    QFETCH(int, afterTable);
    const Table table = tableOf(bytes);
    Choices choices;
    // With -1 the choices stay at their default, and the end is found from the lines.
    if (chosenEnd >= 0) {
        choices.end = Choices::End::Line;
        choices.endLine = chosenEnd;
    }
    const Roster roster = resolve(table, choices);
    QCOMPARE(printed(roster), names);
    QCOMPARE(roster.tableEnd(), end);
    QCOMPARE(roster.summary().afterTable, afterTable);
    // Runs from the line after the end to the last one, so the reason is checked for blanks and
    // titles as well as for rows.
    for (qsizetype line = end + 1; line < roster.lineCount(); ++line)
        QCOMPARE(roster.reason(line), LineReason::AfterTable);
    // The batch writes no file for a line after the table.
    const QStringList files = CertificateBatch::fileNames(table, choices);
    for (qsizetype line = end + 1; line < files.size(); ++line)
        QVERIFY(files.at(line).isEmpty());
}

// A meeting's attendance report gives its participants: not the sections
// after them, and with the offers taken, not its organisers, its guests'
// marks or its phones.
void TestRecipientList::meetingReport()
{
    const Table table = tableOf(ListFixtures::meetingReport());
    Choices choices;
    Roster roster = resolve(table, choices);
    const QStringList participants{
        "Comité Organizador",       "Ana Lucía Pérez Soto", "Mónica Ríos (Invitado)",
        "Héctor Gómez (Héctor G.)", "iPhone de Itzel",      "José Ángel Núñez",
        "Begoña Íñiguez Ruiz",      "Raúl Domínguez",       "Sofía Castañeda Lara"};
    QCOMPARE(roster.headerLine(), 8);
    QCOMPARE(printed(roster), participants);
    QCOMPARE(roster.tableEnd(), 17);
    QCOMPARE(roster.summary().afterTable, 8);
    // Flagged for their parentheses or for naming a device. A flagged name still prints until the
    // user decides.
    const QStringList review{"Mónica Ríos (Invitado)", "Héctor Gómez (Héctor G.)",
                             "iPhone de Itzel"};
    QStringList flagged;
    for (const qsizetype line : roster.summary().reviewLines)
        flagged << roster.entry(line).name;
    QCOMPARE(flagged, review);

    // The role most share is "Asistente": the others are offered, the
    // commonest first.
    const int role = roster.columnOf(u"Rol");
    QCOMPARE(roster.summary().roleColumn, role);
    // Seven of the nine rows are "Asistente", and the other two roles have one row each.
    QCOMPARE(roster.summary().otherRoles, (QStringList{"Organizador", "Presentador"}));
    choices.leftOutValues << ValueRule{role, QStringLiteral("Organizador")};
    choices.stripParentheses = true;
    // The rule takes out the organisers' row, leaving eight names, and stripping turns "Héctor
    // Gómez (Héctor G.)" into "Héctor Gómez".
    roster = resolve(table, choices);
    QCOMPARE(printed(roster),
             (QStringList{"Ana Lucía Pérez Soto", "Mónica Ríos", "Héctor Gómez", "iPhone de Itzel",
                          "José Ángel Núñez", "Begoña Íñiguez Ruiz", "Raúl Domínguez",
                          "Sofía Castañeda Lara"}));
    QCOMPARE(roster.summary().otherRoles, QStringList{"Presentador"});
    // With the marks gone those two names need no look, so the phone alone is left to review.
    QCOMPARE(roster.summary().toReview, 1);
    QCOMPARE(roster.entry(roster.summary().reviewLines.first()).name,
             QStringLiteral("iPhone de Itzel"));
    // The file name is made from the stripped name, with accents dropped and blanks turned into
    // underscores.
    QVERIFY(CertificateBatch::fileNames(table, choices)
                .contains(QStringLiteral("Certificado_Monica_Rios.jpg")));

    // No value most share: nothing offered.
    const Roster even =
        resolve(tableOf("Nombre,Rol\nAna Ruiz,Ponente\nLuis Paz,Asistente\nEva Sol,Ponente\n"
                        "Marta Gil,Asistente\n"),
                Choices());
    // Two rows of each role: with neither ahead, there is no usual role to set the others against.
    QVERIFY(even.summary().otherRoles.isEmpty());
}

void TestRecipientList::namesToReview_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("review");

    QTest::newRow("an address, digits, a device, an account")
        << QByteArray("Nombre completo\nAna Ruiz\nana@x.es\nUsuario 3\nPC de Sala\n"
                      "Galaxy A52\nLuis Paz\nEva Sol\n")
        << QStringList{"ana@x.es", "Usuario 3", "PC de Sala", "Galaxy A52"};
    // Whether one word is odd depends on the rest of the list: "Eva" stands out among names of two
    // words, but in the next case, where most names have one, nothing does.
    QTest::newRow("one word where most have two")
        << QByteArray("Nombre completo\nAna Ruiz\nLuis Paz\nEva\nMarta Gil\n")
        << QStringList{"Eva"};
    QTest::newRow("one word where most have one")
        << QByteArray("Nombre\nAna\nLuis\nEva Sol\n") << QStringList();
    QTest::newRow("particles, hyphens and apostrophes are names")
        << QByteArray("Nombre completo\nMaría de la O\nJean-Luc D'Arcy\nPilar Iphigenia Ruiz\n")
        << QStringList();
    // Stripping the parentheses would leave nothing, so the name is kept as written and flagged.
    QTest::newRow("a name all in parentheses")
        << QByteArray("Nombre completo\n(Invitado)\nAna Ruiz\n") << QStringList{"(Invitado)"};
}

void TestRecipientList::namesToReview()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, review);
    Choices choices;
    // Stripping is on for every case, though only the one in parentheses has anything to strip.
    choices.stripParentheses = true;
    const Roster roster = resolve(tableOf(bytes), choices);
    QStringList flagged;
    for (const qsizetype line : roster.summary().reviewLines) {
        // A line is in the review either on its own account, which needsLook tells, or as a single
        // word in a list of longer names, which shows only from the list as a whole.
        QVERIFY(roster.entry(line).needsLook || !roster.entry(line).name.contains(u' '));
        flagged << roster.entry(line).name;
    }
    QCOMPARE(flagged, review);
    QCOMPARE(roster.summary().toReview, review.size());
}

void TestRecipientList::repeats()
{
    // With an e-mail column: same name and address join; another address
    // stays a person of its own.
    const Table withEmail = tableOf("Nombre completo,Correo,Hora\nAna Ruiz,ana@x.es,10:00\n"
                                    "ANA  RUIZ,Ana@X.es,11:00\nAna Ruiz,otra@x.es,12:00\n"
                                    "Luis Paz,luis@x.es,10:00\n");
    Roster roster = resolve(withEmail, Choices());
    QCOMPARE(printed(roster), (QStringList{"Ana Ruiz", "Ana Ruiz", "Luis Paz"}));
    QCOMPARE(roster.entry(2).reason, LineReason::Repeat);
    // Points to the table line that is kept, not to a data row.
    QCOMPARE(roster.entry(2).repeatOf, 1);
    QCOMPARE(roster.summary().repeats, 1);
    QCOMPARE(roster.summary().sameNames, QStringList{"Ana Ruiz"});
    QCOMPARE(roster.summary().sameNameLines, 2);
    // The second Ana Ruiz gets _2 so that it does not overwrite the first file. The header and the
    // repeat have empty places.
    QCOMPARE(CertificateBatch::fileNames(withEmail, Choices()),
             (QStringList{"", "Certificado_Ana_Ruiz.jpg", "", "Certificado_Ana_Ruiz_2.jpg",
                          "Certificado_Luis_Paz.jpg"}));
    Choices include;
    include.includeRepeats = true;
    roster = resolve(withEmail, include);
    // With repeats included the joined row prints as well: four rows, four certificates.
    QCOMPARE(roster.summary().certificates, 4);
    QCOMPARE(roster.summary().repeats, 0);

    // Without one: only lines identical in every field join.
    const Table plain = tableOf("Nombre completo,Curso\nAna Ruiz,Excel\nAna Ruiz,Excel\n"
                                "Ana Ruiz,Word\n");
    Choices noEmail;
    // noColumn means no address at all, unlike the default, which looks for a column.
    noEmail.emailColumn = noColumn;
    roster = resolve(plain, noEmail);
    QCOMPARE(roster.emailColumn(), -1);
    // The two Excel rows are alike in both fields and join; the Word row differs, so it prints and
    // its shared name is reported.
    QCOMPARE(roster.summary().repeats, 1);
    QCOMPARE(roster.summary().certificates, 2);
    QCOMPARE(roster.summary().sameNames, QStringList{"Ana Ruiz"});
}

void TestRecipientList::leftOutRows()
{
    const Table table =
        tableOf("Nombre completo,Asistió\nAna Ruiz,Sí\nLuis Paz, no \nEva Sol,Sí\n");
    Choices choices;
    // A table line counted from 0, with the header as 0: Eva Sol's.
    choices.leftOutLines = {3};
    Roster roster = resolve(table, choices);
    QCOMPARE(printed(roster), (QStringList{"Ana Ruiz", "Luis Paz"}));
    QCOMPARE(roster.entry(3).reason, LineReason::LeftOut);
    // A row left out keeps its name for the report.
    QCOMPARE(roster.entry(3).name, QStringLiteral("Eva Sol"));
    // The rule's "No" matches the cell " no ", as blanks around it and capitals are ignored.
    choices.leftOutValues << ValueRule{1, QStringLiteral("No")};
    roster = resolve(table, choices);
    QCOMPARE(printed(roster), QStringList{"Ana Ruiz"});
    // One row left out by its line and one by its value; the two kinds of choice add up.
    QCOMPARE(roster.summary().leftOut, 2);
    // The batch reports them, skipped and named.
    QCOMPARE(CertificateBatch::fileNames(table, choices).at(2), QString());
}

void TestRecipientList::tidyAndCapitals_data()
{
    QTest::addColumn<bool>("fixCase");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("as typed") << false
                              << QStringList{"Begoña Castaño Muñoz", "juan pérez gómez",
                                             "MARÍA DE LOS ÁNGELES", "Ana McDonald"};
    QTest::newRow("capitals fixed") << true
                                    << QStringList{"Begoña Castaño Muñoz", "Juan Pérez Gómez",
                                                   "María de los Ángeles", "Ana McDonald"};
}

void TestRecipientList::tidyAndCapitals()
{
    QFETCH(bool, fixCase);
    QFETCH(QStringList, names);
    // The quotes keep the outer blanks in the field, so tidying has to trim them as well as join
    // the inner runs, tab included.
    const Table table = tableOf("Nombre completo\n\"  Begoña    Castaño \t Muñoz \"\n"
                                "juan pérez gómez\nMARÍA DE LOS ÁNGELES\nAna McDonald\n");
    Choices choices;
    choices.fixCase = fixCase;
    const Roster roster = resolve(table, choices);
    QCOMPARE(printed(roster), names);
    // The counts describe the names as typed, so they are the same with and without the fix. "Ana
    // McDonald" mixes capitals and is in neither the lower nor the upper count.
    QCOMPARE(roster.summary().tidiedNames, 1);
    QCOMPARE(roster.summary().lowerCaseNames, 1);
    QCOMPARE(roster.summary().upperCaseNames, 1);
    QVERIFY(roster.entry(1).tidied);
}

void TestRecipientList::fixCapitals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixed");
    // "de" and "la" stay small, but the o after them is the surname itself and takes a capital.
    QTest::newRow("particles") << "juan de la o pérez"
                               << "Juan de la O Pérez";
    QTest::newRow("upper case") << "JOSÉ DEL RÍO Y VAN DAM"
                                << "José del Río y van Dam";
    // A particle that opens the name takes a capital; the "la" after it does not.
    QTest::newRow("first word a particle") << "de la cruz ana"
                                           << "De la Cruz Ana";
    QTest::newRow("hyphen and apostrophe") << "ana-maría o'neill"
                                           << "Ana-María O'Neill";
    // A name that already mixes cases is left alone, even with a word all in capitals: only names
    // wholly in one case are changed.
    QTest::newRow("mixed stays") << "Ana de la ROSA"
                                 << "Ana de la ROSA";
    QTest::newRow("ñ and accents") << "ÍÑIGO MUÑOZ"
                                   << "Íñigo Muñoz";
}

void TestRecipientList::fixCapitals()
{
    QFETCH(QString, name);
    QFETCH(QString, fixed);
    // Qualified because this slot has the same name and would hide the function.
    QCOMPARE(RecipientList::fixCapitals(name), fixed);
}

void TestRecipientList::plausibleAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ana@x.es" << true;
    QTest::newRow("dots and plus") << "ana.ruiz+curso@mail.colegio.edu.mx" << true;
    QTest::newRow("unicode") << "josé@correo.es" << true;
    QTest::newRow("no at") << "ana.x.es" << false;
    QTest::newRow("two at") << "ana@b@x.es" << false;
    // A cell with two addresses is not taken as one, whichever sign separates them.
    QTest::newRow("two addresses") << "ana@x.es, luis@x.es" << false;
    QTest::newRow("semicolon list") << "ana@x.es;luis@x.es" << false;
    QTest::newRow("blank inside") << "ana ruiz@x.es" << false;
    // A line break ends a mail header, so the text after it would be read as another one.
    QTest::newRow("line break") << "ana@x.es\r\nBcc: y@z.es" << false;
    QTest::newRow("no tld") << "ana@localhost" << false;
    // The last label needs two characters or more, and in the next case digits alone do not make
    // one.
    QTest::newRow("short tld") << "ana@x.e" << false;
    QTest::newRow("numeric tld") << "ana@10.0.0.1" << false;
    QTest::newRow("leading dot") << ".ana@x.es" << false;
    QTest::newRow("double dot") << "ana..ruiz@x.es" << false;
    QTest::newRow("empty label") << "ana@x..es" << false;
    QTest::newRow("hyphen edge") << "ana@-x.es" << false;
    QTest::newRow("named form") << "Ana <ana@x.es>" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRecipientList::plausibleAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(isPlausibleAddress(address), valid);
}

void TestRecipientList::emailColumn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<QList<qsizetype>>("invalidLines");
    // Valid, with accents before the @: only some servers take them.
    QTest::addColumn<QList<qsizetype>>("mayFailLines");
    QTest::newRow("by label") << QByteArray("Nombre,E-mail\nAna,ana@x.es\nLuis,\nEva,eva@\n") << 1
                              << 2 << QList<qsizetype>{2, 3} << QList<qsizetype>{};
    QTest::newRow("Mail label") << QByteArray("Nombre;Mail\nAna;ana@x.es\n") << 1 << 0
                                << QList<qsizetype>{} << QList<qsizetype>{};
    // "Contacto" is no label for addresses, but two of its three values are addresses, which is
    // enough. The remaining "no tiene" is then invalid.
    QTest::newRow("by values") << QByteArray("Nombre,Contacto\nAna,ana@x.es\nLuis,luis@x.es\n"
                                             "Eva,no tiene\n")
                               << 1 << 1 << QList<qsizetype>{3} << QList<qsizetype>{};
    QTest::newRow("accents before the @, apart from the invalid")
        << QByteArray("Nombre,Correo\nAna,ana@\xc3\xb1"
                      "and\xc3\xba.es\nBruno,bg\xc3\xbc"
                      "emes@correo.mx\nEva,eva@\n")
        << 1 << 1 << QList<qsizetype>{3} << QList<qsizetype>{2};
    QTest::newRow("none") << QByteArray("Nombre,Curso\nAna,Excel\n") << -1 << 0
                          << QList<qsizetype>{} << QList<qsizetype>{};
}

void TestRecipientList::emailColumn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, column);
    QFETCH(int, invalid);
    QFETCH(QList<qsizetype>, invalidLines);
    const Table table = tableOf(bytes);
    QCOMPARE(detectEmailColumn(table, 0), column);
    const Roster roster = resolve(table, Choices());
    QCOMPARE(roster.emailColumn(), column);
    QVERIFY(roster.emailAutomatic());
    QCOMPARE(roster.summary().invalidAddresses, invalid);
    QCOMPARE(roster.summary().invalidAddressLines, invalidLines);
    QFETCH(QList<qsizetype>, mayFailLines);
    QCOMPARE(roster.summary().mayFailAddressLines, mayFailLines);
    QCOMPARE(roster.summary().mayFailAddresses, mayFailLines.size());
    for (qsizetype line = 1; line < roster.lineCount(); ++line) {
        QCOMPARE(roster.entry(line).addressMayFail, mayFailLines.contains(line));
        // May fail is a doubt about a valid address, not another kind of invalid.
        if (mayFailLines.contains(line))
            QVERIFY(roster.entry(line).addressValid);
    }
    // "Ninguna" leaves every address out.
    Choices none;
    // An explicit choice of no column beats a label that would be found, so no address is read and
    // none can be invalid.
    none.emailColumn = noColumn;
    const Roster without = resolve(table, none);
    QCOMPARE(without.emailColumn(), -1);
    QCOMPARE(without.summary().invalidAddresses, 0);
    QVERIFY(without.entry(1).address.isEmpty());
}

void TestRecipientList::columnArguments_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("columns");

    using Kind = ColumnOption::Argument::Kind;
    QTest::newRow("auto") << "auto" << int(Kind::Automatic) << QList<int>{};
    QTest::newRow("none") << "none" << int(Kind::None) << QList<int>{};
    QTest::newRow("number") << "3" << int(Kind::Columns) << QList<int>{2};
    // Arguments count columns from 1 and the code from 0, so "3+2" is 2 and 1, in the order given.
    QTest::newRow("joined") << "3+2" << int(Kind::Columns) << QList<int>{2, 1};
    QTest::newRow("label") << "Nombre completo" << int(Kind::Columns) << QList<int>{4};
    QTest::newRow("labels joined") << "Nombre+Apellidos" << int(Kind::Columns) << QList<int>{2, 1};
    // The whole text is tried as a label before it is split at the plus: the list has "Nota+Extra"
    // as column 5, and no column "Extra".
    QTest::newRow("label with plus") << "Nota+Extra" << int(Kind::Columns) << QList<int>{5};
    QTest::newRow("zero") << "0" << int(Kind::Invalid) << QList<int>{};
    QTest::newRow("empty part") << "3+" << int(Kind::Invalid) << QList<int>{};
    // Parsing knows nothing of the list, so an unknown label still parses as a column and fails
    // later, in columnsOf().
    QTest::newRow("unknown label") << "Curso" << int(Kind::Columns) << QList<int>{};
}

void TestRecipientList::columnArguments()
{
    QFETCH(QString, argument);
    QFETCH(int, kind);
    QFETCH(QList<int>, columns);
    const Table table = tableOf("Correo,Apellidos,Nombre,Nota,Nombre completo,Nota+Extra\n");
    const ColumnOption::Argument parsed = ColumnOption::parseArgument(argument);
    QCOMPARE(int(parsed.kind), kind);
    // The other kinds name no columns to look up.
    if (parsed.kind != ColumnOption::Argument::Kind::Columns)
        return;
    QList<int> found;
    QString missing;
    // The lookup fails exactly where the case expects no columns, and then names the part that it
    // could not find.
    QCOMPARE(ColumnOption::columnsOf(parsed, table, 0, found, missing), !columns.isEmpty());
    QCOMPARE(found, columns);
    if (columns.isEmpty())
        QCOMPARE(missing, argument);
}

void TestRecipientList::labelsFindColumnsAlike_data()
{
    QTest::addColumn<QString>("label"); // in the list's header
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("same");

    QTest::newRow("accents and case")
        << QString::fromUtf8("Correo electrónico") << "CORREO ELECTRONICO" << true;
    // Brackets are dropped without leaving a gap, while the hyphen of "E-mail" in the next case
    // matches a blank.
    QTest::newRow("brackets") << "Apellido(s)"
                              << "apellidos" << true;
    QTest::newRow("hyphen, colon and blanks") << "  E-mail: "
                                              << "e mail" << true;
    QTest::newRow("tilde") << QString::fromUtf8("Año") << "ano" << true;
    QTest::newRow("another word") << "Curso"
                                  << "Cursos" << false;
    // Digits count: two labels that differ in a number are different columns.
    QTest::newRow("another number") << "Nota 1"
                                    << "Nota 2" << false;
    // Punctuation alone names no column, not even its own.
    QTest::newRow("punctuation alone") << "#"
                                       << "#" << false;
}

void TestRecipientList::labelsFindColumnsAlike()
{
    QFETCH(QString, label);
    QFETCH(QString, wanted);
    QFETCH(bool, same);
    // The label under test is always the middle of three, hence column 1.
    const int expected = same ? 1 : -1;
    const Table table = parse(QStringLiteral("Id;%1;Otro\n1;valor;x\n").arg(label));
    QCOMPARE(ListLabel::matches(label, wanted), same);

    // The roster's columns (page 2's value rules, the window's omit menu).
    Choices choices;
    // The header is chosen by hand so that the result rests on the match of labels and not on
    // whether this line is taken for a header.
    choices.header = Choices::Header::Line;
    choices.headerLine = 0;
    QCOMPARE(resolve(table, choices).columnOf(wanted), expected);

    // brevanto-cli's --name-column "Label".
    QList<int> found;
    QString missing;
    QCOMPARE(ColumnOption::columnsOf(ColumnOption::parseArgument(wanted), table, 0, found, missing),
             same);
    QCOMPARE(found, same ? QList<int>{1} : QList<int>{});

    // A design's column field.
    DesignField field;
    field.source = DesignField::Source::Column;
    field.columnLabel = wanted;
    QCOMPARE(CertificateBatch::designColumn(table, 0, field), expected);

    // A message's {Label}.
    MailRecipient recipient;
    recipient.name = QStringLiteral("Ana Ruiz");
    // The recipient gets pairs of label and value, from the header and the first row.
    for (int column = 0; column < table.fieldCount(0); ++column)
        recipient.values.append(
            {table.field(0, column).toString(), table.field(1, column).toString()});
    const QString placeholder = u'{' + wanted + u'}';
    // A placeholder that matches no label stays in the message as written, braces included.
    QCOMPARE(CertificateSender::fill(placeholder, recipient),
             same ? QStringLiteral("valor") : placeholder);
}

void TestRecipientList::utf16WithoutMark_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("LE") << false;
    QTest::newRow("BE") << true;
}

void TestRecipientList::utf16WithoutMark()
{
    QFETCH(bool, bigEndian);
    const QString text = QString::fromUtf8("Nombre\tApellidos\r\nÍñigo\tMuñoz Peña\r\n");
    const QString decoded = decode(utf16(text, bigEndian));
    // The mark is missing, so the decoder has to work out the byte order; the wrong one would give
    // other characters throughout.
    QCOMPARE(decoded, text);
    const Roster roster = resolve(parse(decoded), Choices());
    QCOMPARE(printed(roster), QStringList{QString::fromUtf8("Íñigo Muñoz Peña")});
    // Plain UTF-8 and Windows-1252 stay as they were.
    QCOMPARE(decode("Ana,Ruiz\n"), QStringLiteral("Ana,Ruiz\n"));
    // \xE9 followed by a line feed is not valid UTF-8, so the byte is read as Windows-1252, where
    // it is é.
    QCOMPARE(decode("Jos\xE9\n"), QString::fromUtf8("José\n"));
}

void TestRecipientList::fileReadInParts_data()
{
    // A file is read in parts of 4 MB: what straddles the ends of the parts
    // must read as it does in one piece.
    constexpr qsizetype part = 4 * 1024 * 1024;
    // A little over two parts long, so a file made from it has two ends of a part inside it.
    QByteArray filler;
    while (filler.size() < 2 * part + 4096)
        filler += "Ana Ruiz,ana@x.es,Curso\n";
    const auto with = [&filler](std::initializer_list<std::pair<qsizetype, QByteArray>> pieces) {
        QByteArray bytes = filler;
        // Replaces as many bytes as the piece has, so the length and the other positions do not
        // move.
        for (const auto &[at, piece] : pieces)
            bytes.replace(at, piece.size(), piece);
        return bytes;
    };
    QTest::addColumn<QByteArray>("bytes");
    // C3 is the last byte of the first part and B1 the first of the second. At the next end, the
    // four-byte character has three bytes before it and one after.
    QTest::newRow("sequences across the ends") << with({{part - 1, "\xC3\xB1"},
                                                        {part - 7, "\xE2\x82\xAC"},
                                                        {2 * part - 2, "\xE2\x82\xAC"},
                                                        {2 * part - 3, "\xF0\x9F\x98\x80"}});
    // A mark counts as one at the start of the file alone; a decoder begun afresh for the second
    // part would swallow the same bytes there.
    QTest::newRow("mark at the start of a part")
        << with({{0, "\xEF\xBB\xBF"}, {part, "\xEF\xBB\xBF"}, {100, "\xC3\xB1"}});
    QTest::newRow("mark at the start of the file only") << with({{0, "\xEF\xBB\xBF\xEF\xBB\xBF"}});
    // E2 82 asks for a third byte, and the next part opens with the letter A instead: the broken
    // sequence must be settled across the end.
    QTest::newRow("stray bytes among valid ones") << with(
        {{10, "\xC3\xB1"}, {part - 2, "\xE2\x82"}, {part, "A\xFF"}, {2 * part - 1, "\xC3"}});
    QTest::newRow("cut short at the end") << with({{10, "\xC3\xB1"}}) + "\xE2\x82";
    // The bytes are not valid UTF-8, so the reading has to change to Windows-1252, with F1 and E9
    // on either side of the first end.
    QTest::newRow("Windows-1252") << with(
        {{10, "Jos\xE9"}, {part - 1, "\xF1\xE9"}, {2 * part, "\x80"}});
    QTest::newRow("UTF-16 with a mark")
        << QByteArray("\xFF\xFE") + utf16(QString::fromLatin1(filler), false);
    QTest::newRow("shorter than a part") << QByteArray("Nombre\nJos\xC3\xA9\n");
    QTest::newRow("empty") << QByteArray();
}

void TestRecipientList::fileReadInParts()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(name, bytes));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::atomic<qint64> bytesRead{0};
    // The bytes are hashed and named on the way, once, whichever path the
    // read takes (Windows-1252 reads the file twice).
    Sha256::Stream hash;
    QString encoding;
    const QString text = readText(file, &bytesRead, &hash, &encoding);
    QVERIFY(text == decode(bytes));
    // At least the size, not exactly, since a file read twice counts its bytes twice.
    QVERIFY(bytesRead.load() >= bytes.size());
    // Equal only if the bytes went into the hash once and in order: a second reading must not feed
    // it again.
    QCOMPARE(hash.hex(), Sha256::of(bytes));
    QCOMPARE(encoding, ListEncoding::name(bytes));
}

void TestRecipientList::endlessFieldIsCut()
{
    QByteArray bytes = "Nombre completo,Notas\nAna Ruiz,\"";
    // This field is 5000 characters too long; the one on the next row has exactly the longest
    // length allowed and must not count as cut.
    bytes += QByteArray(maxFieldLength + 5000, 'x');
    bytes += "\"\nLuis Paz,";
    bytes += QByteArray(maxFieldLength, 'y');
    bytes += "\nEva Sol,ok\n";
    const Table table = tableOf(bytes);
    QCOMPARE(table.lineCount(), 4);
    QCOMPARE(table.field(1, 1).size(), maxFieldLength);
    QCOMPARE(table.field(2, 1).size(), maxFieldLength);
    QCOMPARE(table.cutFields(), 1);
    QCOMPARE(table.firstCutLine(), 2);
    // The reader goes on to the closing quote after cutting, so the rows below stay whole.
    QCOMPARE(table.field(3, 0), QStringLiteral("Eva Sol"));
    QCOMPARE(printed(resolve(table, Choices())), (QStringList{"Ana Ruiz", "Luis Paz", "Eva Sol"}));
}

void TestRecipientList::longListReadOnTwoThreads()
{
    // Long enough to be read on two threads: every 1000th line repeats the
    // one before it, the last one (a repeat too) is left out, the rest are
    // people.
    QString text = QStringLiteral("Nombre completo,Correo\n");
    const int rows = 150000;
    for (int i = 1; i <= rows; ++i) {
        // Row 1000 is written as person 999, with the same name and address as the row before it.
        const int person = i % 1000 == 0 ? i - 1 : i;
        text += QStringLiteral("Persona Número %1,p%1@x.es\n").arg(person);
    }
    const Table table = parse(text);
    Choices choices;
    choices.leftOutLines = {rows};
    const Roster roster = resolve(table, choices);
    // 150 rows repeat another, but the last of them is left out and counts there: 149 repeats and
    // 1 left out, so 149850 certificates.
    QCOMPARE(roster.summary().repeats, rows / 1000 - 1);
    QCOMPARE(roster.summary().leftOut, 1);
    QCOMPARE(roster.summary().certificates, rows - rows / 1000);
    QCOMPARE(roster.entry(1000).reason, LineReason::Repeat);
    QCOMPARE(roster.entry(1000).repeatOf, 999);
    // These rows lie far into the list, so a line number counted from the start of a thread's own
    // share would show here.
    QCOMPARE(roster.entry(120000).repeatOf, 119999);
    QCOMPARE(roster.entry(120001).name, QStringLiteral("Persona Número 120001"));
    QCOMPARE(roster.entry(120001).address, QStringLiteral("p120001@x.es"));
    QVERIFY(roster.entry(120001).addressValid);
    // Leaving a row out goes before finding that it is a repeat.
    QCOMPARE(roster.entry(rows).reason, LineReason::LeftOut);
    QCOMPARE(roster.summary().sameNames, QStringList());
    // The same list read again gives the same roster.
    const Roster again = resolve(table, choices);
    QCOMPARE(again.summary().certificates, roster.summary().certificates);
    QCOMPARE(again.entry(150000 - 1).name, roster.entry(150000 - 1).name);
}

void TestRecipientList::longListMadeNamesOnTwoThreads_data()
{
    QTest::addColumn<QList<int>>("nameColumns");
    QTest::addColumn<bool>("fixCase");
    QTest::addColumn<QString>("name"); // %1: the row
    // Names that are no field as written: tidied, joined, capitals fixed.
    QTest::newRow("tidied") << QList<int>{1} << false << QStringLiteral("ruiz %1");
    QTest::newRow("joined") << QList<int>{0, 1} << false << QStringLiteral("ana ruiz %1");
    QTest::newRow("capitals") << QList<int>{0, 1} << true << QStringLiteral("Ana Ruiz %1");
    QTest::newRow("field as written") << QList<int>{2} << false << QStringLiteral("p%1@x.es");
}

void TestRecipientList::longListMadeNamesOnTwoThreads()
{
    QFETCH(QList<int>, nameColumns);
    QFETCH(bool, fixCase);
    QFETCH(QString, name);
    QString text = QStringLiteral("Nombre,Apellido,Correo\n");
    const int rows = 120000;
    for (int i = 1; i <= rows; ++i)
        text += QStringLiteral("ana, ruiz  %1 ,p%1@x.es\n").arg(i);
    const Table table = parse(text);
    Choices choices;
    choices.nameColumns = nameColumns;
    choices.fixCase = fixCase;
    const Roster roster = resolve(table, choices);
    QCOMPARE(roster.summary().certificates, rows);
    // Rows on either side of where the list is split, and the ends.
    for (const int row : {1, 2, rows / 2 - 1, rows / 2, rows / 2 + 1, rows - 1, rows}) {
        // The name is asked for in two ways, by itself and as part of the entry, and both must
        // give the made text.
        QCOMPARE(roster.name(row), name.arg(row));
        QCOMPARE(roster.entry(row).name, name.arg(row));
        QCOMPARE(roster.entry(row).address, QStringLiteral("p%1@x.es").arg(row));
    }
    QCOMPARE(roster.summary().firstNames, (QStringList{name.arg(1), name.arg(2), name.arg(3)}));
    // With the fix on, all rows count, as they are typed in lower case.
    QCOMPARE(roster.summary().capitalsFixed, fixCase ? rows : 0);
}

void TestRecipientList::onlyRegularFilesAreRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("lista.csv"));
    // A named pipe with an ordinary list's name: only its file type tells it apart.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    ListFile list;
    QElapsedTimer timer;
    timer.start();
    // Nobody writes to it: opening it would wait for ever.
    QCOMPARE(ListFile::read(fifo, list), ListFile::Error::NotAFile);
    QCOMPARE(ListFile::read(dir.path(), list), ListFile::Error::Folder);
    // A device that never ends, so reading it whole would not finish.
    QCOMPARE(ListFile::read(QStringLiteral("/dev/zero"), list), ListFile::Error::NotAFile);
    QCOMPARE(ListFile::read(dir.filePath(QStringLiteral("no-existe.csv")), list),
             ListFile::Error::Missing);
    Table table;
    QVERIFY(!RecipientList::read(fifo, table));
    // One clock covers the refusals above: waiting on the pipe or reading the device would run
    // past it.
    QVERIFY(timer.elapsed() < 1000);
    // The failed reads have left no table behind in the ListFile they share.
    QVERIFY(!list.table);

    const QString file = dir.filePath(QStringLiteral("bien.csv"));
    QVERIFY(writeFile(file, "Nombre completo\nAna Ruiz\n"));
    QCOMPARE(ListFile::read(file, list), ListFile::Error::None);
    QVERIFY(list.table);
    QCOMPARE(list.table->lineCount(), 2);
}

void TestRecipientList::readProgress()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("larga.csv"));
    QByteArray bytes = "Nombre completo,Correo\n";
    for (int i = 0; i < 20000; ++i)
        bytes += "Ana Ruiz " + QByteArray::number(i) + ",ana" + QByteArray::number(i) + "@x.es\n";
    QVERIFY(writeFile(file, bytes));
    ListFile list;
    ListFile::Progress progress;
    QCOMPARE(ListFile::read(file, list, &progress), ListFile::Error::None);
    // Progress must arrive at the full thousand at the end, not stop at the last step reported.
    QCOMPARE(progress.permille(), 1000);
    // The header and 20000 rows.
    QCOMPARE(list.table->lineCount(), 20001);
}

// Runs with a QCoreApplication, without a window system, as these tests show no widgets.
QTEST_GUILESS_MAIN(TestRecipientList)
#include "tst_recipientlist.moc"
