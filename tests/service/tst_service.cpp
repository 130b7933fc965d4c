/*
 * Puts three service classes through one shared set of tests, then inspects their built libraries
 * with binary tools. Each class is wrapped in a table entry with its name, its library file and
 * two function pointers, so the tests handle it as a plain QObject and drive it by step name. The
 * data functions put the class name in each row, and the test finds the entry again from that
 * name. The lifecycle test times each step and the destructor; the other two read the library's
 * dependencies and exported symbols, and are skipped where the path of the tool is empty.
 */
#include "testenvironment.h"

#include "zeptservice_dantora.h"
#include "zeptservice_pendrel.h"
#include "zeptservice_runtime.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>
#include <utility>

namespace {

// Every wait in the services is 30 s; a step that comes near this has really waited.
constexpr qint64 promptStepMs = 5000;

// What the tests need of one service class, so that all three share every table.
struct ServiceEntry
{
    // Serves both as the key in the test rows and as the text compared with the meta object's
    // class name, so it must spell the class exactly.
    QByteArray className;
    QString file;
    // The caller owns the object; lifecycle() keeps it in a unique_ptr.
    QObject *(*create)();
    // Runs one lifecycle method by name; the result is initialize()'s, true for the others.
    bool (*call)(QObject *, const QByteArray &);
};

template <typename Service> QObject *createService()
{
    return new Service;
}

// Maps a step name to a direct call on the concrete class, so no common base class with these
// methods is needed.
template <typename Service> bool callStep(QObject *object, const QByteArray &step)
{
    auto *service = qobject_cast<Service *>(object);
    // qFail() records the failure but does not leave the function, hence the explicit return; the
    // caller has to look at currentTestFailed().
    if (!service) {
        QTest::qFail("object is not of the service class", __FILE__, __LINE__);
        return false;
    }
    if (step == "initialize")
        return service->initialize();
    if (step == "loadResources")
        service->loadResources();
    else if (step == "setupEnvironment")
        service->setupEnvironment();
    else if (step == "run")
        service->run();
    else if (step == "monitorProgram")
        service->monitorProgram();
    else if (step == "releaseResources")
        service->releaseResources();
    else if (step == "shutdown")
        service->shutdown();
    else {
        // A misspelt step in the table must fail the row instead of passing as a step that did
        // nothing.
        QTest::qFail(("unknown step " + step).constData(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Naming both templates here instantiates them for Service, so a class without one of the
// lifecycle methods does not compile.
template <typename Service> ServiceEntry entry(const char *className, const char *file)
{
    return {className, QString::fromUtf8(file), &createService<Service>, &callStep<Service>};
}

const QList<ServiceEntry> &services()
{
    // Built on the first call and kept until exit, so references into the list stay valid for the
    // callers.
    static const QList<ServiceEntry> list = {
        entry<ZEPTService_Pendrel>("ZEPTService_Pendrel", SERVICE_FILE_PENDREL),
        entry<ZEPTService_Dantora>("ZEPTService_Dantora", SERVICE_FILE_DANTORA),
        entry<ZEPTService_Runtime>("ZEPTService_Runtime", SERVICE_FILE_RUNTIME),
    };
    return list;
}

const ServiceEntry &service(const QByteArray &className)
{
    for (const ServiceEntry &candidate : services()) {
        if (candidate.className == className)
            return candidate;
    }
    // qFatal() does not return, so no value is needed after the loop.
    qFatal("no service class %s", className.constData());
}

// Runs a binary tool on a library and returns its standard output.
QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    // waitForFinished() is also false when the tool could not be started. Each kind of failure
    // ends in an empty string, which the callers reject.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << arguments << process.errorString()
                             << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Sanitizer builds export symbols of their own: ODR indicators, and the type
// information of the Qt classes whose virtual calls the vptr check follows.
bool addedBySanitizer(const QString &symbol)
{
#if defined(__SANITIZE_ADDRESS__)
    static const QRegularExpression added(
        QStringLiteral("^(__odr_asan|__asan|__ubsan|typeinfo (name )?for Q)"));
    return added.match(symbol).hasMatch();
#else
    Q_UNUSED(symbol);
    return false;
#endif
}

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private slots:
    void lifecycle_data();
    void lifecycle();
    void linksQtCoreOnly_data();
    void linksQtCoreOnly();
    void exportsItsClassOnly_data();
    void exportsItsClassOnly();

private:
    static void addServiceRows();
};

void TestService::addServiceRows()
{
    QTest::addColumn<QByteArray>("service");
    for (const ServiceEntry &entry : services())
        QTest::newRow(entry.className.constData()) << entry.className;
}

void TestService::lifecycle_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArrayList>("steps");

    // A host may call the steps in any order; none of them may hang, not even the
    // destructor that follows.
    struct Script
    {
        const char *name;
        QByteArrayList steps;
    };
    // "fresh" has no steps at all, so it times only the destruction of an untouched object.
    const QList<Script> scripts = {
        {"fresh", {}},
        {"run without initialize", {"run"}},
        {"full cycle",
         {"initialize", "loadResources", "setupEnvironment", "run", "monitorProgram",
          "releaseResources", "shutdown"}},
        {"initialised, then destroyed", {"initialize", "run"}},
        {"initialised twice", {"initialize", "initialize", "run"}},
        {"initialize after shutdown", {"initialize", "shutdown", "initialize", "run"}},
        {"shutdown without initialize", {"shutdown", "releaseResources", "run"}},
    };
    for (const ServiceEntry &entry : services()) {
        // Three classes with seven scripts each give 21 rows, named like "ZEPTService_Pendrel:
        // full cycle".
        for (const Script &script : scripts) {
            QTest::addRow("%s: %s", entry.className.constData(), script.name)
                << entry.className << script.steps;
        }
    }
}

void TestService::lifecycle()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArrayList, steps);

    // The leading :: reaches the lookup function, which the fetched local of the same name hides.
    const ServiceEntry &entry = ::service(service);
    std::unique_ptr<QObject> object(entry.create());
    QVERIFY(object);
    QCOMPARE(object->metaObject()->className(), service);

    for (const QByteArray &step : std::as_const(steps)) {
        QElapsedTimer timer;
        timer.start();
        const bool result = entry.call(object.get(), step);
        const qint64 elapsed = timer.elapsed();
        // callStep() may have recorded a failure without leaving this function; stopping here
        // avoids a second report for the same step.
        if (QTest::currentTestFailed())
            return;
        // Only initialize() can bring a false this far, so it must succeed each time a script
        // calls it, also the second time and after shutdown.
        QVERIFY2(result, step.constData());
        QVERIFY2(elapsed < promptStepMs,
                 qPrintable(
                     QStringLiteral("%1 took %2 ms").arg(QString::fromLatin1(step)).arg(elapsed)));
    }

    QElapsedTimer timer;
    timer.start();
    // Destroyed by hand and not at the end of the scope, so that the destructor can be timed too.
    object.reset();
    QVERIFY2(timer.elapsed() < promptStepMs,
             qPrintable(QStringLiteral("destruction took %1 ms").arg(timer.elapsed())));
}

void TestService::linksQtCoreOnly_data()
{
    addServiceRows();
}

void TestService::linksQtCoreOnly()
{
    QFETCH(QByteArray, service);
    const QString readelf = QStringLiteral(BINUTILS_READELF);
    if (readelf.isEmpty())
        QSKIP("no ELF reader on this platform");

    const QString dynamic = toolOutput(readelf, {QStringLiteral("-dW"), ::service(service).file});
    QVERIFY(!dynamic.isEmpty());

    // The dot does not cross line ends, so each dependency line gives one match: "(NEEDED) Shared
    // library: [libQt6Core.so.6]" yields libQt6Core.so.6.
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    QStringList qtModules;
    auto it = needed.globalMatch(dynamic);
    while (it.hasNext()) {
        const QString library = it.next().captured(1);
        if (library.startsWith(QLatin1String("libQt")))
            qtModules.append(library);
    }
    // Comparing the whole list fails on a second Qt module as well as on a missing Core. Libraries
    // outside Qt were left out above.
    QCOMPARE(qtModules, QStringList{QStringLiteral("libQt6Core.so.6")});
}

void TestService::exportsItsClassOnly_data()
{
    addServiceRows();
}

void TestService::exportsItsClassOnly()
{
    QFETCH(QByteArray, service);
    const QString nm = QStringLiteral(BINUTILS_NM);
    if (nm.isEmpty())
        QSKIP("no symbol lister on this platform");

    const ServiceEntry &entry = ::service(service);
    const QString output =
        toolOutput(nm, {QStringLiteral("-DC"), QStringLiteral("--defined-only"), entry.file});
    QVERIFY(!output.isEmpty());

    // "address type name", the demangled name may hold blanks.
    QSet<QString> symbols;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Taking everything from the third field on keeps the blanks of a name: "0000000000001139 T
    // A::b() const" gives "A::b() const". The set merges constructor variants that demangle to the
    // same text.
    for (const QString &line : lines)
        symbols.insert(line.section(QLatin1Char(' '), 2));

    const QString name = QString::fromLatin1(entry.className);
    const QStringList expected = {
        name + "::" + name + "(QObject*)",
        name + "::~" + name + "()",
        name + "::initialize()",
        name + "::loadResources()",
        name + "::setupEnvironment()",
        name + "::run()",
        name + "::monitorProgram()",
        name + "::releaseResources()",
        name + "::shutdown()",
        name + "::staticMetaObject",
        name + "::metaObject() const",
        name + "::qt_metacast(char const*)",
        name + "::qt_metacall(QMetaObject::Call, int, void**)",
        "typeinfo for " + name,
        "vtable for " + name,
    };
    // First direction: nothing expected is missing. The loop further down checks the other one,
    // that nothing else is exported.
    for (const QString &symbol : expected)
        QVERIFY2(symbols.contains(symbol), qPrintable("not exported: " + symbol));

    // Both %1 are replaced by the one arg() call. The class name must be followed by :: or end the
    // symbol, so a longer class name with the same beginning does not match.
    const QRegularExpression ownSymbol(
        QStringLiteral(R"(^((typeinfo|typeinfo name|vtable) for %1|%1::.*)$)").arg(name));
    for (const QString &symbol : std::as_const(symbols)) {
        if (!addedBySanitizer(symbol))
            QVERIFY2(ownSymbol.match(symbol).hasMatch(), qPrintable("exported: " + symbol));
    }
}

BREVANTO_TEST_MAIN(TestService)

#include "tst_service.moc"
