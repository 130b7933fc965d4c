// Measures the page-2 preview of a recipient list: reading the list, building
// the table model and sizing the columns, for a long list with quoted fields;
// then the whole load through the window, time and peak memory, for lists that
// used to freeze it (a million lines, a header of a million separators, one
// line of 50 MB).

#include "benchsupport.h"
#include "listpage.h"
#include "mainwindow.h"
#include "processmemory.h"
#include "recipientlist.h"
#include "recipienttablemodel.h"
#include "testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <functional>

using namespace BenchSupport;

namespace {

QTextStream out(stdout);

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// As a form export writes it: quoted answers holding commas, doubled quotes
// and now and then a line break, CR LF line ends.
QByteArray formsList(int recipients)
{
    static const QByteArrayList given{"José", "María", "Ana Lucía", "Juan", "Íñigo", "Sofía"};
    static const QByteArrayList family{"Núñez", "Pérez", "García", "López", "Ruiz", "Martínez"};
    QByteArray text = "Marca temporal,Correo,Curso,\"Fecha, hora\",Comentarios,Nombre completo\r\n";
    text.reserve(recipients * 140);
    for (int i = 0; i < recipients; ++i) {
        const QByteArray number = QByteArray::number(i);
        text += "2025/03/0" + QByteArray::number(1 + i % 9) + " 10:1" + QByteArray::number(i % 10);
        text += ",alumno" + number + "@example.org,\"Excel, nivel " + QByteArray::number(i % 3 + 1);
        text += "\",\"12/03/2025, 18:00\",";
        text += i % 7 == 0 ? "\"Muy bien,\r\ngracias \"\"profe\"\"\"" : "\"Todo claro\"";
        text += ",\"" + family.at(i % family.size()) + " " + family.at((i / 6) % 6) + ", " +
                given.at(i % given.size()) + " " + number + "\"\r\n";
    }
    return text;
}

QByteArray plainList(int recipients)
{
    QByteArray text = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n";
    text.reserve(qsizetype(recipients) * 70);
    for (int i = 0; i < recipients; ++i) {
        const QByteArray number = QByteArray::number(i);
        text += "Ana,Ruiz " + number + ",alumno" + number +
                "@example.org,Curso,2025-01-01,Dra. Ana Ruiz " + number + "\r\n";
    }
    return text;
}

// Page 2's choices on a loaded list, each timed from the choice to the count
// line showing its result (the same call chain as the combo boxes, the row
// boxes and the cell menu).
void chooseColumns(const QString &list)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    auto *page = window.findChild<ListPage *>();
    auto *summary = window.findChild<QLabel *>(QStringLiteral("CSVSummary"));
    page->loadList(list);
    const auto settle = [page] {
        while (page->isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    settle();
    // Wall time, and the processor time this process spent, which a busy
    // machine does not stretch.
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    const auto timed = [&](const char *what, const std::function<void()> &choose) {
        const QString before = summary->text();
        QElapsedTimer timer;
        const double cpuBefore = cpuMs();
        timer.start();
        choose();
        settle();
        QCoreApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        out << "  " << what << ": " << ms << " ms (processor " << cpuMs() - cpuBefore << " ms)"
            << (summary->text() == before ? " (count line unchanged!)" : "") << Qt::endl;
        return ms;
    };
    out << "choosing on page 2, " << page->roster().lineCount() - 1
        << "-line list (target < 100 ms each):" << Qt::endl;
    double worst = 0;
    worst = qMax(worst, timed("name column C", [&] { page->setNameColumns({2}); }));
    worst = qMax(worst, timed("name columns C + F", [&] { page->setNameColumns({2, 5}); }));
    worst = qMax(worst, timed("automatic again", [&] { page->setNameColumns({}); }));
    worst = qMax(
        worst, timed("e-mail column none", [&] { page->setEmailColumn(RecipientList::noColumn); }));
    worst = qMax(worst, timed("e-mail column automatic",
                              [&] { page->setEmailColumn(RecipientList::automaticColumn); }));
    worst = qMax(worst, timed("leave out a row", [&] { page->setRowKept(10, false); }));
    worst = qMax(worst, timed("leave out \"Excel, nivel 1\" in Curso",
                              [&] { page->leaveOutValue(2, QStringLiteral("Excel, nivel 1")); }));
    out << "  slowest " << worst << " ms (target < 100 ms)" << Qt::endl;
}

// The steps of a load, one by one, as the window takes them.
void previewSteps(const QString &what, const QString &list, int targetMs)
{
    QElapsedTimer timer;
    timer.start();
    RecipientList::Table table;
    RecipientList::read(list, table);
    const double readMs = timer.nsecsElapsed() / 1e6;
    timer.start();
    auto *model = new RecipientTableModel(std::move(table), qApp);
    const double modelMs = timer.nsecsElapsed() / 1e6;
    QTableView view;
    view.resize(920, 465);
    timer.start();
    view.setModel(model);
    view.horizontalHeader()->setResizeContentsPrecision(RecipientTableModel::sizingRows);
    view.resizeColumnsToContents();
    const double sizingMs = timer.nsecsElapsed() / 1e6;
    timer.start();
    // The list read with its choices, as the count line needs it (the model
    // above made the same reading once already).
    const RecipientList::Summary summary =
        RecipientList::resolve(model->table(), RecipientList::Choices()).summary();
    const double summaryMs = timer.nsecsElapsed() / 1e6;
    timer.start();
    view.show();
    QCoreApplication::processEvents();
    const double paintMs = timer.nsecsElapsed() / 1e6;
    out << "preview of a " << what << " (" << model->rowCount() << " rows, " << summary.certificates
        << " certificates): read " << readMs << " ms, model " << modelMs << " ms, column sizing "
        << sizingMs << " ms, count line " << summaryMs << " ms, first paint " << paintMs
        << " ms, total " << readMs + modelMs + sizingMs + summaryMs + paintMs << " ms (target < "
        << targetMs << " ms)" << Qt::endl;
    delete model;
}

// Loads the list through the window's own slot and prints the time it took
// and the peak memory of this process.
int runWindowChild(const QString &list)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(&window, "loadCSV", Q_ARG(QString, list));
    const auto *page = window.findChild<ListPage *>();
    while (page->isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const qint64 ms = timer.elapsed();
    const auto *table = window.findChild<QTableView *>(QStringLiteral("CSVTable"));
    out << ms << ' ' << peakResidentKb() << ' ' << table->model()->rowCount() << ' '
        << table->model()->columnCount() << Qt::endl;
    return 0;
}

void windowLoad(const QString &what, const QString &list, int targetMs = 3000)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), list});
    child.waitForFinished(-1);
    const QStringList figures =
        QString::fromLatin1(child.readAllStandardOutput()).simplified().split(u' ');
    if (child.exitCode() != 0 || figures.size() != 4) {
        out << what << ": the load failed" << Qt::endl;
        return;
    }
    out << what << " (" << QFile(list).size() / 1024 << " kB): " << figures.at(0) << " ms, peak "
        << figures.at(1).toLongLong() / 1024 << " MB, " << figures.at(2) << " rows x "
        << figures.at(3) << " columns shown (target < " << targetMs << " ms, < 600 MB)" << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    // The window reads its tutorial setting: never the real user's.
    TestEnvironment::isolate();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--window"))
        return runWindowChild(args.at(2));
    // Only the choices, on a list of one's own: --choose FILE.
    if (args.size() == 3 && args.at(1) == QLatin1String("--choose")) {
        out << Qt::fixed;
        out.setRealNumberPrecision(1);
        chooseColumns(args.at(2));
        return 0;
    }

    QTemporaryDir temp;
    const QString forms = temp.filePath(QStringLiteral("formulario.csv"));
    const QString million = temp.filePath(QStringLiteral("millon.csv"));
    const QString commas = temp.filePath(QStringLiteral("comas.csv"));
    const QString manyCommas = temp.filePath(QStringLiteral("muchas-comas.csv"));
    const QString oneLine = temp.filePath(QStringLiteral("una-linea.csv"));
    QByteArray longLine(50 * 1024 * 1024, 'x');
    for (qsizetype i = 1000; i < longLine.size(); i += 1000)
        longLine[i] = ',';
    if (!temp.isValid() || !writeFile(forms, formsList(50000)) ||
        !writeFile(million, plainList(1000000)) ||
        !writeFile(commas, QByteArray(1000000, ',') + "\r\nAna,Ruiz\r\n") ||
        !writeFile(manyCommas, QByteArray(25000000, ',') + "\r\nAna,Ruiz\r\n") ||
        !writeFile(oneLine, longLine)) {
        out << "could not write the fixtures" << Qt::endl;
        return 1;
    }
    longLine.clear();

    out << Qt::fixed;
    out.setRealNumberPrecision(1);
    previewSteps(QStringLiteral("50,000-line list with quoted fields"), forms, 300);
    previewSteps(QStringLiteral("1,000,000-line list"), million, 1000);

    chooseColumns(forms);

    windowLoad(QStringLiteral("window load, 50,000 quoted lines"), forms);
    windowLoad(QStringLiteral("window load, 1,000,000 lines"), million, 1000);
    windowLoad(QStringLiteral("window load, header of 1,000,000 commas"), commas);
    windowLoad(QStringLiteral("window load, header of 25,000,000 commas"), manyCommas);
    windowLoad(QStringLiteral("window load, one line of 50 MB"), oneLine);
    return 0;
}
