/*
 * Builds the Debian package once in initTestCase(), then checks its control fields, the unpacked
 * files and the programs started from them. The path of the package, its version and its
 * dependencies stay in members that later tests read, so those tests rest on initTestCase() having
 * passed. Command-line tools go through run(), which reduces a finished, crashed or hung program
 * to one status and its outputs. The last test also drives the window under an X server of its
 * own, working out where to click from the .ui forms in the source tree.
 */
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The Debian package as a user gets it: made from this build tree by cpack
// into a temporary folder, unpacked with dpkg-deb into a temporary root, and
// run from there.
namespace {

struct Run
{
    // Stays -1 when the program did not start, crashed or ran out of time. A normal Unix exit code
    // is 0 to 255, so a comparison with 0 covers those cases too.
    int status = -1;
    QByteArray out;
    QByteArray err;
    QString all() const { return QString::fromUtf8(out + err); }
};

// Blocks until the program ends or the limit passes, five minutes by default. The arguments go
// over as a list with no shell between, so spaces in a path need no quoting. An empty folder means
// the test's own working folder.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QString &folder = QString(), int timeoutMs = 300000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    // waitForFinished() is false both for a program that could not start and for one still running
    // at the limit; a crash shows in exitStatus(). The kill and second wait leave nothing running
    // when the QProcess goes, and stderr is kept for the failure message.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = process.readAllStandardError();
        return result;
    }
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// An X server on a display it picks (-displayfd). Two started at the same
// moment can pick the same one (the accessibility suites start theirs
// beside this one), so the servers of these tests start one at a time, and a
// display counts only once a client has reached it.
struct XServer
{
    ~XServer() { stop(); }

    bool start()
    {
        // flock() holds between processes, so suites running side by side wait here for each
        // other. O_CLOEXEC matters: the lock belongs to the open file, and an Xvfb that inherited
        // the descriptor would keep it locked for as long as it ran.
        const int lock = ::open("/tmp/brevanto-xvfb.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock >= 0)
            ::flock(lock, LOCK_EX);
        auto unlock = qScopeGuard([lock] {
            if (lock >= 0)
                ::close(lock);
        });
        for (int attempt = 0; attempt < 4; ++attempt) {
            process.start(QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
            // qWaitFor() runs the event loop, which the QProcess needs to take in output. The wait
            // also ends when the server exits, so a failed start does not cost 20 s; that is why
            // canReadLine() is asked again below.
            const bool named = QTest::qWaitFor(
                [this] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                20000);
            if (named && process.canReadLine()) {
                display = u':' + QString::fromLatin1(process.readLine()).trimmed();
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("DISPLAY"), display);
                // xdotool plays the client: it exits with 0 once it has reached the display. Each
                // call has a 5 s limit of its own, so one that hangs counts as no answer.
                const auto answers = [&environment] {
                    return run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")},
                               environment, QString(), 5000)
                               .status == 0;
                };
                if (QTest::qWaitFor(answers, 5000))
                    return true;
            }
            stop();
        }
        return false;
    }

    // Does nothing when no server is running, so the destructor can call it after a failed
    // start(). terminate() comes first because an X server asked to end removes its socket and
    // lock file, which a killed one leaves behind; kill() is for one still there after 5 s.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    QProcess process;
    QString display;
};

bool have(const QString &tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// A macro and not a function, because QSKIP returns from the function it stands in, which has to
// be the test. In initTestCase() it skips the whole suite. The argument must be a string literal,
// as it is joined to the message at compile time.
#define REQUIRE_TOOL(tool)                                                                         \
    do {                                                                                           \
        if (!have(QStringLiteral(tool)))                                                           \
            QSKIP(tool " is not installed (scripts/setup.sh installs it)");                        \
    } while (false)

// Every file under `folder`, relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // Hidden and System add dot files and dangling links to the listing, so a file left under a
    // dot name is seen too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator gives no fixed order; once sorted, two listings of a folder can be compared
    // directly.
    files.sort();
    return files;
}

// A widget's rectangle in its .ui form.
QRect formRect(const QString &uiFile, const QString &widget)
{
    QFile file(uiFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    // inWidget holds from the start of the wanted widget until the next widget starts, and
    // inGeometry once its geometry property is open. The geometry therefore has to come before any
    // child widget in the form, which is how Designer writes it.
    bool inWidget = false;
    bool inGeometry = false;
    QMap<QString, int> values;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("widget"))
                inWidget = xml.attributes().value(QLatin1String("name")) == widget;
            else if (inWidget && xml.name() == QLatin1String("property") &&
                     xml.attributes().value(QLatin1String("name")) == QLatin1String("geometry"))
                inGeometry = true;
            else if (inGeometry &&
                     (xml.name() == QLatin1String("x") || xml.name() == QLatin1String("y") ||
                      xml.name() == QLatin1String("width") ||
                      xml.name() == QLatin1String("height")))
                values[xml.name().toString()] = xml.readElementText().toInt();
        } else if (xml.isEndElement() && inGeometry && xml.name() == QLatin1String("property")) {
            // The first property to close while inGeometry is set is the geometry itself, as
            // readElementText() has already passed the end tags of the numbers. A number missing
            // from the form counts as 0.
            return QRect(values.value(QStringLiteral("x")), values.value(QStringLiteral("y")),
                         values.value(QStringLiteral("width")),
                         values.value(QStringLiteral("height")));
        }
    }
    return {};
}

// Where a page's button is in the main window: the page's place in the
// window plus the button's place in the page.
QPoint buttonCentre(const QString &page, const QString &pageForm, const QString &button)
{
    const QString forms = QStringLiteral(BREVANTO_SOURCE_DIR "/mainwindow/");
    const QRect pageRect = formRect(forms + QStringLiteral("mainwindow.ui"), page);
    const QRect buttonRect = formRect(forms + QStringLiteral("pages/") + pageForm, button);
    if (pageRect.isNull() || buttonRect.isNull())
        return {};
    // For a page at (0, 60) and a button with x 20, y 30, width 100 and height 40, center() takes
    // the middle of pixels 20 to 119 and 30 to 69, which is (69, 49), and the sum is (69, 109).
    // This holds for a button placed directly in its page, since a form gives positions relative
    // to the parent.
    return pageRect.topLeft() + buttonRect.center();
}

// A small list and a template (A4 at 150 dpi) for the runs.
bool writeInputs(const QString &folder)
{
    // A4 lying down is 297 by 210 mm: 297 / 25.4 * 150 is about 1754 and 210 / 25.4 * 150 about
    // 1240. cliGeneratesWithoutDisplay() expects certificates of this same size.
    QImage image(1754, 1240, QImage::Format_RGB32);
    image.fill(QColor(246, 241, 230));
    return QDir().mkpath(folder) &&
           saveTemplate(image, folder + QStringLiteral("/plantilla.png"), "PNG") &&
           writeFile(folder + QStringLiteral("/lista.csv"), "Nombre,Apellidos,Correo\n"
                                                            "Ana,Ruiz,ana@example.org\n"
                                                            "Begoña,Núñez,bego@example.org\n"
                                                            "Luis,Paz,luis@example.org\n");
}

// One file for each row of lista.csv, made of name and surname with the accents dropped: "Begoña"
// and "Núñez" give Begona_Nunez. A row added in writeInputs() needs its file name here.
const QStringList expectedCertificates = {QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                          QStringLiteral("Certificado_Begona_Nunez.jpg"),
                                          QStringLiteral("Certificado_Luis_Paz.jpg")};

} // namespace

// The object owns both temporary folders, so they last for the whole run and are deleted with it.
// Qt Test runs the slots in the order declared here, after initTestCase(), and each _data() slot
// supplies the rows for the test it is named after.
class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void holdsEveryFile_data();
    void holdsEveryFile();
    void iconsHaveTheirSizes();
    void dependencies();
    void versionMatchesThePackage();
    void lintianReportsNoError();
    void desktopEntryValidates();
    void metainfoValidates();
    void manualPagesRender();
    void manualPageNamesEveryFlag();
    void bashCompletion_data();
    void bashCompletion();
    void serviceLibrariesLoad();

    void cliGeneratesWithoutDisplay();
    void menuEntryWritesIntoBrevantoFolder();

private:
    QString root(const QString &path = QString()) const
    {
        return m_root->path() + QStringLiteral("/") + path;
    }

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_package;
    QString m_version;
    QString m_depends;
};

void tst_Package::initTestCase()
{
    REQUIRE_TOOL("cpack");
    REQUIRE_TOOL("dpkg-deb");
    m_work = std::make_unique<QTemporaryDir>();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid() && m_root->isValid());

    const QString packages = m_work->filePath(QStringLiteral("paquetes"));
    // -B gives cpack an output folder of its own, so the search below cannot pick up a package
    // left in the build tree by an earlier build.
    const Run cpack = run(QStringLiteral("cpack"),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(BREVANTO_BINARY_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), packages});
    QVERIFY2(cpack.status == 0, qPrintable(cpack.all()));
    const QStringList debs =
        QDir(packages).entryList({QStringLiteral("*.deb")}, QDir::Files, QDir::Name);
    QCOMPARE(debs.size(), 1);
    m_package = QDir(packages).filePath(debs.first());

    const Run extract =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, m_root->path()});
    QVERIFY2(extract.status == 0, qPrintable(extract.all()));
    // Asked for two fields, dpkg-deb puts the name before each value. For a single field it would
    // print the bare value, and the loop below would find nothing.
    const Run fields =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Version"),
                                         QStringLiteral("Depends")});
    QVERIFY2(fields.status == 0, qPrintable(fields.all()));
    for (const QString &line : QString::fromUtf8(fields.out).split(u'\n')) {
        // Both prefixes are 9 characters long, so mid(9) turns "Version: 1.2.3" into "1.2.3".
        if (line.startsWith(QLatin1String("Version: ")))
            m_version = line.mid(9).trimmed();
        else if (line.startsWith(QLatin1String("Depends: ")))
            m_depends = line.mid(9).trimmed();
    }
    QVERIFY(!m_version.isEmpty());
}

// The rows are of two kinds: full paths from the root, and bare library names, which
// holdsEveryFile() has to search for because their folder is not fixed.
void tst_Package::holdsEveryFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    for (const char *program : {"usr/bin/BREVANTO", "usr/bin/brevanto-cli"})
        QTest::newRow(program) << program << true;
    for (const char *service : {"Pendrel", "Dantora", "Runtime"}) {
        const QString library = QStringLiteral("libZEPTService_%1.so").arg(QLatin1String(service));
        QTest::newRow(qPrintable(library)) << library << false;
    }
    for (const char *file :
         {"usr/share/applications/brevanto.desktop",
          "usr/share/metainfo/mx.orvi.brevanto.metainfo.xml",
          "usr/share/icons/hicolor/scalable/apps/brevanto.svg",
          "usr/share/man/man1/brevanto-cli.1.gz", "usr/share/man/man1/BREVANTO.1.gz",
          "usr/share/bash-completion/completions/brevanto-cli", "usr/share/doc/brevanto/copyright",
          "usr/share/doc/brevanto/changelog.gz"})
        QTest::newRow(file) << file << false;
}

void tst_Package::holdsEveryFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    if (path.startsWith(QLatin1String("libZEPT"))) {
        // The service libraries in the program's private library folder.
        const QStringList found = filesUnder(root(QStringLiteral("usr/lib")));
        // The folders before brevanto/ are left open, since usr/lib may hold an architecture
        // folder: x86_64-linux-gnu/brevanto/libZEPTService_Pendrel.so matches, and so does the
        // same path without its first folder. A second copy fails the test just as a missing one
        // does.
        const QStringList matches =
            found.filter(QRegularExpression(QStringLiteral("(^|/)brevanto/") + path + u'$'));
        QVERIFY2(matches.size() == 1, qPrintable(found.join(u' ')));
        return;
    }
    const QFileInfo info(root(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QCOMPARE(info.isExecutable(), executable);
}

void tst_Package::iconsHaveTheirSizes()
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon =
            root(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/brevanto.png").arg(size));
        const QImage image(icon);
        QVERIFY2(!image.isNull(), qPrintable(icon));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
    }
    QImageReader svg(root(QStringLiteral("usr/share/icons/hicolor/scalable/apps/brevanto.svg")));
    // Reading SVG takes an image plugin that may not be installed. Without it the size is not
    // compared, and the check that the file is there rests with holdsEveryFile().
    if (svg.canRead())
        QCOMPARE(svg.size(), QSize(512, 512));
}

// Searches the text of the Depends field. Where a string stops at the operator, as in "libc6 (>=",
// any version passes, so a build against newer libraries does not upset the test; libqt6gui6 is
// held to 6.4.
void tst_Package::dependencies()
{
    // Worked out by dpkg-shlibdeps, with versions.
    for (const char *computed :
         {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libjpeg62-turbo (>=", "libcurl4"})
        QVERIFY2(m_depends.contains(QLatin1String(computed)), qPrintable(m_depends));
    // Declared: what the program loads at run time.
    for (const char *declared : {"fonts-liberation", "fonts-noto-core", "libqt6gui6 (>= 6.4)",
                                 "qt6-qpa-plugins", "qt6-translations-l10n"})
        QVERIFY2(m_depends.contains(QLatin1String(declared)), qPrintable(m_depends));
}

// The whole output is compared: for package version 1.2.3 it has to be "brevanto-cli 1.2.3" and
// nothing more. A revision such as -1 added to the package version alone would fail.
void tst_Package::versionMatchesThePackage()
{
    const Run version = run(root(QStringLiteral("usr/bin/brevanto-cli")), {"--version"});
    QCOMPARE(version.status, 0);
    QCOMPARE(QString::fromUtf8(version.out).trimmed(), QStringLiteral("brevanto-cli ") + m_version);
}

// An E: line fails outright, a non-zero status fails whatever was printed, and a W: line passes
// only if the README names its tag. The pedantic remarks are shown in failure messages but do not
// fail the test by themselves.
void tst_Package::lintianReportsNoError()
{
    REQUIRE_TOOL("lintian");
    const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"),
                                                        QStringLiteral("--pedantic"), m_package});
    const QStringList lines = QString::fromUtf8(lintian.out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^E: "))).isEmpty(),
             qPrintable(lintian.all()));
    QVERIFY2(lintian.status == 0, qPrintable(lintian.all()));
    // A warning that is kept has its reason in the README.
    const QString readme =
        QString::fromUtf8(readFile(QStringLiteral(BREVANTO_SOURCE_DIR "/README.md")));
    // From "W: brevanto: some-tag usr/bin/x" the group takes some-tag, which the README then has
    // to hold between backquotes.
    const QRegularExpression warning(QStringLiteral("^W: \\S+: (\\S+)"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = warning.match(line);
        if (match.hasMatch())
            QVERIFY2(readme.contains(u'`' + match.captured(1) + u'`'), qPrintable(line));
    }
}

void tst_Package::desktopEntryValidates()
{
    REQUIRE_TOOL("desktop-file-validate");
    const QString entry = root(QStringLiteral("usr/share/applications/brevanto.desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.status == 0, qPrintable(validate.all()));
    QVERIFY2(!validate.all().contains(QLatin1String("error:")), qPrintable(validate.all()));

    const QString text = QString::fromUtf8(readFile(entry));
    // The key lines carry a newline on both sides so that they match whole: an Exec line with one
    // more argument would fail. The MIME types carry only their closing semicolon, so their order
    // in the entry is free.
    for (const char *line :
         {"\nExec=BREVANTO %F\n", "\nIcon=brevanto\n", "\nCategories=Office;Education;\n",
          "\nGenericName=Generador de certificados\n", "text/csv;",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;",
          "application/vnd.oasis.opendocument.spreadsheet;", "image/png;", "image/jpeg;"})
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
}

void tst_Package::metainfoValidates()
{
    REQUIRE_TOOL("appstreamcli");
    const QString metainfo =
        root(QStringLiteral("usr/share/metainfo/mx.orvi.brevanto.metainfo.xml"));
    const Run validate =
        run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             QStringLiteral("--pedantic"), metainfo});
    QVERIFY2(validate.status == 0, qPrintable(validate.all()));

    // The newest release is this version; the screenshots are the project's.
    const QString text = QString::fromUtf8(readFile(metainfo));
    // match() stops at the first release element, so the newest release has to stand first in the
    // file.
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(text);
    QVERIFY(release.hasMatch());
    QCOMPARE(release.captured(1), m_version);
    QVERIFY(text.contains(QLatin1String("<summary xml:lang=\"en\">")));
    QVERIFY(text.contains(QLatin1String("<p xml:lang=\"en\">")));
    QVERIFY(text.contains(QLatin1String("<content_rating type=\"oars-1.1\"/>")));
    // The group keeps the image's address from docs/screenshots/ on, which is also the path of the
    // picture in the source tree. A picture renamed there without its entry fails here.
    QRegularExpressionMatchIterator shots =
        QRegularExpression(QStringLiteral("(docs/screenshots/[^<]+\\.png)</image>"))
            .globalMatch(text);
    int count = 0;
    for (; shots.hasNext(); ++count) {
        const QString shot = shots.next().captured(1);
        QVERIFY2(QFileInfo::exists(QStringLiteral(BREVANTO_SOURCE_DIR "/") + shot),
                 qPrintable(shot));
    }
    QVERIFY(count >= 1);
}

void tst_Package::manualPagesRender()
{
    REQUIRE_TOOL("man");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const char *page : {"brevanto-cli.1.gz", "BREVANTO.1.gz"}) {
        const QString file = root(QStringLiteral("usr/share/man/man1/") + QLatin1String(page));
        // What lintian runs: groff's warnings count as faults.
        const Run man = run(QStringLiteral("man"),
                            {QStringLiteral("--warnings"), QStringLiteral("-E"),
                             QStringLiteral("UTF-8"), QStringLiteral("-l"), file},
                            environment);
        QVERIFY2(man.status == 0, qPrintable(man.all()));
        QVERIFY2(man.err.isEmpty(), man.err.constData());
        QVERIFY(man.out.contains("SYNOPSIS"));
    }
}

// Every flag brevanto-cli --help lists, both commands, the exit statuses and
// the environment variables are in its manual page.
void tst_Package::manualPageNamesEveryFlag()
{
    REQUIRE_TOOL("man");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Wide lines keep a flag or a phrase such as "brevanto-cli generate" from being broken across
    // two, where contains() would miss it.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Run man =
        run(QStringLiteral("man"),
            {QStringLiteral("-l"), root(QStringLiteral("usr/share/man/man1/brevanto-cli.1.gz"))},
            environment);
    QCOMPARE(man.status, 0);
    // Without hyphenation marks or the bold of the terminal.
    const QString page = QString::fromUtf8(man.out)
                             .remove(QRegularExpression(QStringLiteral(".\\x08")))
                             .replace(QChar(0x2010), u'-');

    const Run help = run(root(QStringLiteral("usr/bin/brevanto-cli")), {"--help"});
    QCOMPARE(help.status, 0);
    QSet<QString> flags;
    // A letter has to follow the two dashes, so a bare -- is not taken for a flag. The set keeps
    // one copy of a flag the help mentions more than once.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("(--[a-z][a-z-]+)"))
                                             .globalMatch(QString::fromUtf8(help.out));
    while (it.hasNext())
        flags.insert(it.next().captured(1));
    // Guards against a help text that came out short: with no flags found, the loop below would
    // have nothing to fail on.
    QVERIFY(flags.size() > 25);
    for (const QString &flag : std::as_const(flags))
        QVERIFY2(page.contains(flag), qPrintable(flag));
    for (const char *text : {"brevanto-cli generate", "brevanto-cli send", "EXIT STATUS", "130",
                             "BREVANTO_SMTP_PASSWORD", "QT_QPA_PLATFORM", "GLIBC_TUNABLES"})
        QVERIFY2(page.contains(QLatin1String(text)), text);
}

// "words" is what stands after brevanto-cli on the command line; the last is the word to complete,
// empty when nothing of it is typed yet. "offered" is the full set of answers, in any order, for
// the folder bashCompletion() lays out: carpeta, lista.csv and plantilla.png.
void tst_Package::bashCompletion_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("commands") << QStringList{""} << QStringList{"generate", "send",   "verify",
                                                                "key",      "--help", "--version"};
    QTest::newRow("generate options")
        << QStringList{"generate", "--te"} << QStringList{"--template"};
    QTest::newRow("template files")
        << QStringList{"generate", "--template", ""} << QStringList{"carpeta", "plantilla.png"};
    QTest::newRow("list files") << QStringList{"generate", "--list", "li"}
                                << QStringList{"lista.csv"};
    QTest::newRow("send options") << QStringList{"send", "--dr"} << QStringList{"--dry-run"};
    QTest::newRow("security") << QStringList{"send", "--security", ""}
                              << QStringList{"starttls", "tls", "none"};
    QTest::newRow("key commands") << QStringList{"key", ""}
                                  << QStringList{"create", "public", "page"};
    QTest::newRow("certificates to verify")
        << QStringList{"verify", ""} << QStringList{"carpeta", "plantilla.png"};
}

// The installed completion, sourced by a plain bash as bash-completion does.
void tst_Package::bashCompletion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);

    REQUIRE_TOOL("bash");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeInputs(folder.path()));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("carpeta")));
    // Single quotes keep an empty word as an element of its own. Unquoted, it would vanish from
    // the array and the word before it would be completed instead.
    QStringList quoted{QStringLiteral("brevanto-cli")};
    for (const QString &word : words)
        quoted << u'\'' + word + u'\'';
    // Takes the shell's part: it fills the variables a completion reads, calls the function and
    // prints the answers one to a line. For "generate", "--te" the array has 3 elements with the
    // program's name, so COMP_CWORD is 2, the index of "--te".
    const QString script =
        QStringLiteral("source '%1'\n"
                       "COMP_WORDS=(%2)\n"
                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                       "_brevanto_cli\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
            .arg(root(QStringLiteral("usr/share/bash-completion/completions/brevanto-cli")),
                 quoted.join(u' '));
    const Run bash = run(QStringLiteral("bash"), {QStringLiteral("-c"), script},
                         QProcessEnvironment::systemEnvironment(), folder.path());
    QVERIFY2(bash.status == 0, qPrintable(bash.all()));
    // With no answers, printf still prints one blank line; dropping the empty parts turns that
    // into an empty list.
    QStringList got = QString::fromUtf8(bash.out).split(u'\n', Qt::SkipEmptyParts);
    got.sort();
    offered.sort();
    QCOMPARE(got, offered);
}

void tst_Package::serviceLibrariesLoad()
{
    const QStringList found = filesUnder(root(QStringLiteral("usr/lib")))
                                  .filter(QRegularExpression(QStringLiteral("libZEPTService_")));
    // Has to agree with the service rows in holdsEveryFile_data(); it also keeps the loop below
    // from passing on an empty list.
    QCOMPARE(found.size(), 3);
    for (const QString &file : found) {
        QLibrary library(root(QStringLiteral("usr/lib/")) + file);
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        library.unload();
    }
}

// From cron, ssh or a service: a desktop's QT_QPA_PLATFORM inherited, and no
// display.
void tst_Package::cliGeneratesWithoutDisplay()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeInputs(folder.path()));
    // A Qt program that took xcb from this environment would abort at start, having no display to
    // connect to. A status of 0 therefore shows that brevanto-cli does not depend on the inherited
    // platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Run generate =
        run(root(QStringLiteral("usr/bin/brevanto-cli")),
            {QStringLiteral("generate"), QStringLiteral("--template"),
             QStringLiteral("plantilla.png"), QStringLiteral("--list"), QStringLiteral("lista.csv"),
             QStringLiteral("--out"), QStringLiteral("salida"), QStringLiteral("--quiet")},
            environment, folder.path());
    QVERIFY2(generate.status == 0, qPrintable(generate.all()));
    QVERIFY2(generate.err.isEmpty(), generate.err.constData());
    const QString out = folder.filePath(QStringLiteral("salida"));
    QCOMPARE(jpegsIn(out), sorted(expectedCertificates));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/Lote.json")));
    QCOMPARE(QImage(out + QStringLiteral("/Certificado_Ana_Ruiz.jpg")).size(), QSize(1754, 1240));
}

// The installed program started as the menu starts it: the entry's Exec line,
// in the home folder, under an X server. Its certificates go to ~/BREVANTO,
// never into the home folder itself, `/` or the install folder.
void tst_Package::menuEntryWritesIntoBrevantoFolder()
{
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xdotool");

    // Declared before the window's process and its guard, so it is destroyed after them: the
    // program is killed while its X server still runs.
    XServer xvfb;
    QVERIFY2(xvfb.start(), "no X server answered");
    const QString display = xvfb.display;

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString home = base.filePath(QStringLiteral("home"));
    const QString runtime = base.filePath(QStringLiteral("runtime"));
    const QString documents = home + QStringLiteral("/Documentos");
    QVERIFY(writeInputs(documents));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The welcome tutorial has been closed before, as after a first start.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/ORVI")));
    QVERIFY(writeFile(home + QStringLiteral("/.config/ORVI/BREVANTODemo.conf"),
                      "[General]\ndontShowTutorial=true\n"));

    // Begins empty and takes over just the variables named below, so a QT_QPA_PLATFORM or
    // XDG_CONFIG_HOME from the session running the test cannot reach the program. Without the
    // latter, settings are looked for under HOME, where the file above was put.
    QProcessEnvironment environment;
    for (const char *kept : {"PATH", "LANG", "LC_ALL", "TZ", "USER", "LOGNAME"}) {
        const QString name = QString::fromLatin1(kept);
        const QString value = QProcessEnvironment::systemEnvironment().value(name);
        if (!value.isEmpty())
            environment.insert(name, value);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("PATH"), root(QStringLiteral("usr/bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));

    // The entry's command, its %F the files a file manager would pass.
    const QString entry = QString::fromUtf8(
        readFile(root(QStringLiteral("usr/share/applications/brevanto.desktop"))));
    const QRegularExpressionMatch exec =
        QRegularExpression(QStringLiteral("^Exec=(.+)$"), QRegularExpression::MultilineOption)
            .match(entry);
    QVERIFY(exec.hasMatch());
    // "BREVANTO %F" gives two words: takeFirst() makes the first the program and leaves %F, which
    // becomes the two paths below. Splitting at spaces relies on the entry having no quoted
    // arguments.
    QStringList command = exec.captured(1).split(u' ', Qt::SkipEmptyParts);
    const QString program = root(QStringLiteral("usr/bin/")) + command.takeFirst();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QStringList arguments;
    for (const QString &word : std::as_const(command)) {
        if (word == QLatin1String("%F"))
            arguments << documents + QStringLiteral("/lista.csv")
                      << documents + QStringLiteral("/plantilla.png");
        else
            arguments << word;
    }
    // Listed before the program starts, to be compared with the same listing once the batch is
    // done.
    const QStringList installed = filesUnder(root());

    QProcess window;
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(home);
    window.start(program, arguments);
    auto stopWindow = qScopeGuard([&window] {
        window.kill();
        window.waitForFinished();
    });
    QVERIFY(window.waitForStarted());

    QString windowId;
    // xdotool prints one window id to a line. The first is kept for the clicks later on, and
    // value(0) gives an empty string when there is none.
    const auto findWindow = [&] {
        const Run search = run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(window.processId())},
                               environment);
        windowId = QString::fromLatin1(search.out).split(u'\n', Qt::SkipEmptyParts).value(0);
        return !windowId.isEmpty();
    };
    // A window that ends before it shows says how it ended.
    const auto ended = [&window] {
        // Both outputs go into one arg() call, so a "%4" in the program's own text is not taken
        // for a place to fill.
        return QStringLiteral("%1, exit code %2: %3 %4")
            .arg(window.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                            : QStringLiteral("ended"))
            .arg(window.exitCode())
            .arg(QString::fromLocal8Bit(window.readAllStandardOutput()),
                 QString::fromLocal8Bit(window.readAllStandardError()));
    };
    // The wait also ends when the program stops, so a crash at start is reported by the next check
    // without waiting out the 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(findWindow() || window.state() != QProcess::Running, 60000);
    QVERIFY2(!windowId.isEmpty(), qPrintable(ended()));

    // Page 2 holds the list and page 1 the template: "Siguiente", then
    // "GENERAR", until the batch starts (the list is read off the window's
    // thread, and "Siguiente" waits for it).
    const QPoint next = buttonCentre(QStringLiteral("PaginaDos"), QStringLiteral("listpage.ui"),
                                     QStringLiteral("PaginaDosNextPageButton"));
    const QPoint generate =
        buttonCentre(QStringLiteral("PaginaTres"), QStringLiteral("generatepage.ui"),
                     QStringLiteral("GenerateCertsClick"));
    QVERIFY(!next.isNull() && !generate.isNull());
    const auto click = [&](const QPoint &at) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId,
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")},
            environment);
    };
    const QString certificates = home + QStringLiteral("/BREVANTO");
    // Its first file, even one still under a temporary name.
    const auto batchStarted = [&] {
        return !QDir(certificates).entryList(QDir::Files | QDir::Hidden).isEmpty();
    };
    // The test does not ask which page is shown, so each round clicks both points, and a click
    // that came too early is made up for by a later round. 60 rounds of 500 ms allow at least 30
    // s. The clicks end once a file appears.
    for (int attempt = 0; attempt < 60 && !batchStarted(); ++attempt) {
        click(next);
        click(generate);
        QTest::qWait(500);
    }
    // The loop above ends with the first file, when other certificates may still be missing.
    // Lote.json is taken as the sign that the batch is done, so the folder is listed only after
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(certificates + QStringLiteral("/Lote.json")), 60000);
    QVERIFY2(window.state() == QProcess::Running, qPrintable(ended()));

    QCOMPARE(jpegsIn(certificates), sorted(expectedCertificates));
    // Nothing written beside the user's files, in the home folder, in the
    // install folder, or in `/`.
    QStringList elsewhere = filesUnder(home).filter(QRegularExpression(QStringLiteral("\\.jpg$")));
    // Paths are relative to the home folder, so certificates in their own folder begin with
    // BREVANTO/ and are dropped. One at Documentos/Certificado_Ana_Ruiz.jpg would stay in the list
    // and fail the check.
    elsewhere.removeIf(
        [](const QString &file) { return file.startsWith(QLatin1String("BREVANTO/")); });
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere.join(u' ')));
    QCOMPARE(filesUnder(root()), installed);
    for (const QString &name : expectedCertificates)
        QVERIFY(!QFileInfo::exists(QStringLiteral("/") + name));
}

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included here, after the
// class; without it the meta-object would be missing at link time.
BREVANTO_TEST_MAIN(tst_Package)
#include "tst_package.moc"
