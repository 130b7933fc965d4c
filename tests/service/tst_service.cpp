#include "testenvironment.h"

#include "zeptservice_dantora.h"
#include "zeptservice_pendrel.h"
#include "zeptservice_runtime.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QPointer>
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
    QByteArray className;
    const QMetaObject *metaObject;
    QString file;
    QObject *(*create)();
    // Runs one lifecycle method by name; the result is initialize()'s, true for the others.
    bool (*call)(QObject *, const QByteArray &);
};

template <typename Service> QObject *createService()
{
    return new Service;
}

template <typename Service> bool callStep(QObject *object, const QByteArray &step)
{
    auto *service = qobject_cast<Service *>(object);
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
        QTest::qFail(("unknown step " + step).constData(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

template <typename Service> ServiceEntry entry(const char *className, const char *file)
{
    return {className, &Service::staticMetaObject, QString::fromUtf8(file), &createService<Service>,
            &callStep<Service>};
}

const QList<ServiceEntry> &services()
{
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
    qFatal("no service class %s", className.constData());
}

// Records the children added to a watched object, including those added while it is destroyed.
class ChildAddedRecorder : public QObject
{
public:
    QList<QPointer<QObject>> added;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            added.append(static_cast<QChildEvent *>(event)->child());
        return QObject::eventFilter(watched, event);
    }
};

// Runs a binary tool on a library and returns its standard output.
QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << arguments << process.errorString()
                             << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private slots:
    void lifecycle_data();
    void lifecycle();
    void destruction_data();
    void destruction();
    void metacast_data();
    void metacast();
    void metaObject_data();
    void metaObject();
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
    // Children of the object after each step.
    QTest::addColumn<QList<int>>("children");

    struct Script
    {
        const char *name;
        QByteArrayList steps;
        QList<int> children;
    };
    const QList<Script> scripts = {
        {"fresh run does nothing", {"run"}, {0}},
        {"initialize adds a process", {"initialize"}, {1}},
        {"run when initialised monitors", {"initialize", "run", "run"}, {1, 2, 3}},
        {"shutdown ends the initialised state", {"initialize", "shutdown", "run"}, {1, 2, 2}},
        {"initialize again stays initialised", {"initialize", "initialize", "run"}, {1, 2, 3}},
        {"shutdown when not initialised", {"shutdown", "run"}, {1, 1}},
        {"initialize after shutdown",
         {"initialize", "shutdown", "initialize", "run"},
         {1, 2, 3, 4}},
        {"loadResources adds nothing",
         {"loadResources", "initialize", "loadResources", "run"},
         {0, 1, 1, 2}},
        {"setupEnvironment keeps the state",
         {"setupEnvironment", "run", "initialize", "setupEnvironment", "run"},
         {1, 1, 2, 3, 4}},
        {"monitorProgram keeps the state",
         {"monitorProgram", "run", "initialize", "monitorProgram", "run"},
         {1, 1, 2, 3, 4}},
        {"releaseResources keeps the state",
         {"releaseResources", "run", "initialize", "releaseResources", "run"},
         {1, 1, 2, 3, 4}},
    };
    for (const ServiceEntry &entry : services()) {
        for (const Script &script : scripts) {
            QTest::addRow("%s: %s", entry.className.constData(), script.name)
                << entry.className << script.steps << script.children;
        }
    }
}

void TestService::lifecycle()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArrayList, steps);
    QFETCH(QList<int>, children);
    QCOMPARE(steps.size(), children.size());

    const ServiceEntry &entry = ::service(service);
    std::unique_ptr<QObject> object(entry.create());
    QVERIFY(object->children().isEmpty());

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray &step = steps.at(i);
        QElapsedTimer timer;
        timer.start();
        const bool result = entry.call(object.get(), step);
        const qint64 elapsed = timer.elapsed();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(result, step.constData());
        QVERIFY2(elapsed < promptStepMs,
                 qPrintable(
                     QStringLiteral("%1 took %2 ms").arg(QString::fromLatin1(step)).arg(elapsed)));

        const QObjectList current = object->children();
        QVERIFY2(current.size() == children.at(i),
                 qPrintable(QStringLiteral("after %1 (step %2): %3 children, expected %4")
                                .arg(QString::fromLatin1(step))
                                .arg(i + 1)
                                .arg(current.size())
                                .arg(children.at(i))));
        for (QObject *child : current) {
            auto *process = qobject_cast<QProcess *>(child);
            QVERIFY2(process, child->metaObject()->className());
            QCOMPARE(process->state(), QProcess::NotRunning);
            QVERIFY(process->program().isEmpty());
        }
    }
}

void TestService::destruction_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArrayList>("steps");
    // Children the destructor adds before the base class deletes them all.
    QTest::addColumn<int>("added");

    struct Script
    {
        const char *name;
        QByteArrayList steps;
        int added;
    };
    const QList<Script> scripts = {
        {"fresh", {}, 0},
        {"initialised", {"initialize"}, 1},
        {"initialised twice", {"initialize", "initialize"}, 1},
        {"initialised and run", {"initialize", "run", "releaseResources"}, 1},
        {"shut down", {"initialize", "shutdown"}, 0},
        {"initialised after shutdown", {"initialize", "shutdown", "initialize"}, 1},
        {"used without initialize", {"setupEnvironment", "monitorProgram", "run"}, 0},
    };
    for (const ServiceEntry &entry : services()) {
        for (const Script &script : scripts) {
            QTest::addRow("%s: %s", entry.className.constData(), script.name)
                << entry.className << script.steps << script.added;
        }
    }
}

void TestService::destruction()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArrayList, steps);
    QFETCH(int, added);

    const ServiceEntry &entry = ::service(service);
    QObject *object = entry.create();
    for (const QByteArray &step : steps) {
        entry.call(object, step);
        if (QTest::currentTestFailed()) {
            delete object;
            return;
        }
    }
    QList<QPointer<QObject>> earlier;
    for (QObject *child : object->children())
        earlier.append(child);

    ChildAddedRecorder recorder;
    object->installEventFilter(&recorder);
    QElapsedTimer timer;
    timer.start();
    delete object;
    QVERIFY2(timer.elapsed() < promptStepMs, qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(recorder.added.size(), added);
    for (const QPointer<QObject> &child : std::as_const(recorder.added))
        QVERIFY2(child.isNull(), "a process object made by the destructor outlived the service");
    for (const QPointer<QObject> &child : std::as_const(earlier))
        QVERIFY2(child.isNull(), "a child outlived the service");
}

void TestService::metacast_data()
{
    QTest::addColumn<QByteArray>("service");
    // A null name stands for a null pointer.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("self");

    for (const ServiceEntry &entry : services()) {
        const char *own = entry.className.constData();
        QTest::addRow("%s: own name", own) << entry.className << entry.className << true;
        QTest::addRow("%s: QObject", own) << entry.className << QByteArray("QObject") << true;
        for (const ServiceEntry &other : services()) {
            if (other.className != entry.className) {
                QTest::addRow("%s: %s", own, other.className.constData())
                    << entry.className << other.className << false;
            }
        }
        QTest::addRow("%s: null", own) << entry.className << QByteArray() << false;
        QTest::addRow("%s: empty", own) << entry.className << QByteArray("") << false;
        QTest::addRow("%s: lower case", own)
            << entry.className << entry.className.toLower() << false;
        QTest::addRow("%s: prefix only", own)
            << entry.className << QByteArray("ZEPTService") << false;
        QTest::addRow("%s: with suffix", own)
            << entry.className << QByteArray(entry.className + "Private") << false;
    }
}

void TestService::metacast()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, name);
    QFETCH(bool, self);

    std::unique_ptr<QObject> object(::service(service).create());
    void *cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
    QCOMPARE(cast, self ? static_cast<void *>(object.get()) : nullptr);
}

void TestService::metaObject_data()
{
    addServiceRows();
}

void TestService::metaObject()
{
    QFETCH(QByteArray, service);
    const ServiceEntry &entry = ::service(service);
    const QMetaObject *meta = entry.metaObject;
    const QMetaObject &base = QObject::staticMetaObject;

    QCOMPARE(QByteArray(meta->className()), entry.className);
    QCOMPARE(meta->superClass(), &base);
    // The class name is the only content: nothing beyond what QObject brings.
    QCOMPARE(meta->methodOffset(), base.methodCount());
    QCOMPARE(meta->methodCount(), base.methodCount());
    QCOMPARE(meta->propertyCount(), base.propertyCount());
    QCOMPARE(meta->enumeratorCount(), base.enumeratorCount());
    QCOMPARE(meta->classInfoCount(), base.classInfoCount());
    QCOMPARE(meta->constructorCount(), 0);

    std::unique_ptr<QObject> object(entry.create());
    QCOMPARE(object->metaObject(), meta);
    QVERIFY(object->parent() == nullptr);

    // Registered as a meta type whose default construction has no parent.
    const QMetaType type = meta->metaType();
    QVERIFY(type.isValid());
    QCOMPARE(QByteArray(type.name()), entry.className);
    void *created = type.create();
    QVERIFY(created);
    auto *createdObject = static_cast<QObject *>(created);
    QCOMPARE(createdObject->metaObject(), meta);
    QVERIFY(createdObject->parent() == nullptr);
    QVERIFY(createdObject->children().isEmpty());
    type.destroy(created);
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

    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    QStringList qtModules;
    auto it = needed.globalMatch(dynamic);
    while (it.hasNext()) {
        const QString library = it.next().captured(1);
        if (library.startsWith(QLatin1String("libQt")))
            qtModules.append(library);
    }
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
    for (const QString &symbol : expected)
        QVERIFY2(symbols.contains(symbol), qPrintable("not exported: " + symbol));

    const QRegularExpression ownSymbol(
        QStringLiteral(R"(^((typeinfo|typeinfo name|vtable) for %1|%1::.*)$)").arg(name));
    for (const QString &symbol : std::as_const(symbols))
        QVERIFY2(ownSymbol.match(symbol).hasMatch(), qPrintable("exported: " + symbol));
}

BREVANTO_TEST_MAIN(TestService)

#include "tst_service.moc"
