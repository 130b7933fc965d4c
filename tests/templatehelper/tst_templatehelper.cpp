/*
 * Tests the template helper window: its fixed properties and pictures, the pulsing colour of its
 * download button, and the saving of a bundled Photoshop template through a file dialog. init()
 * shows a new helper before each test and cleanup() deletes it, except that the property rows
 * share one window. Tests that click the button first queue handlers on a ModalAnswerer, in the
 * order in which the dialogs will open, and afterwards check that none is left. The pulse tests
 * read the colour back from the button's style sheet or watch the state of its animation.
 */
#include "buttonpulse.h"
#include "templatehelper.h"
#include "testfiles.h"

#include "modalanswerer.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString ResourcePath = QStringLiteral(":/downloadable/PlantillaCert.psd");
const QString FailedSaveText =
    QStringLiteral("No se pudo guardar el archivo en la ubicación seleccionada.");

// The colour in a pulse style sheet, or an empty string when the sheet is not
// the pulse template with one #rrggbb colour in it.
QString pulseColour(const QString &sheet)
{
    // Built once from the template itself: the text around %1 is escaped and a colour group is put
    // in its place. If the template were "color: %1;", the sheet "color: #d0d0d0;" would give
    // #d0d0d0, while upper-case digits would not match.
    static const QRegularExpression pattern = [] {
        const QStringList around =
            QString::fromLatin1(PulseStyleTemplate).split(QStringLiteral("%1"));
        QStringList escaped;
        for (const QString &part : around)
            escaped << QRegularExpression::escape(part);
        // Anchored at both ends, so extra text before or after the template counts as no match.
        return QRegularExpression(
            QRegularExpression::anchoredPattern(escaped.join(QStringLiteral("(#[0-9a-f]{6})"))));
    }();
    const QRegularExpressionMatch match = pattern.match(sheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Checks that `name` is a shade on the way between white and light grey.
void verifyPulseShade(const QString &name)
{
    // A failed check leaves only this function. A loop that calls it must look at
    // currentTestFailed() itself, as pulseCycles() does.
    QVERIFY2(!name.isEmpty(), "the style sheet is not the pulse template");
    const QColor colour(name);
    QVERIFY2(colour.red() == colour.green() && colour.green() == colour.blue(), qPrintable(name));
    // Together with the check for equal channels, #d0d0d0 (208) passes, #d0d0d1 fails as not grey
    // and #b0b0b0 (176) fails as too dark; the range is 192 to 255.
    QVERIFY2(colour.red() >= 0xc0 && colour.red() <= 0xff, qPrintable(name));
}

// Chooses `path` in the save dialog, also inside a folder that does not exist,
// and accepts it once the handler has returned, so that the dialog's own
// overwrite question can be answered by the next handler.
ModalAnswerer::Handler saveAs(const QString &path)
{
    // The path is captured by value because the handler runs after saveAs() has returned.
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        // The dialog only enters existing folders; the rest is typed as a name.
        QString folder = QFileInfo(path).absolutePath();
        // For T/missing/PlantillaCert.psd, with only T existing, this climbs from T/missing to T,
        // and the name typed below becomes "missing/PlantillaCert.psd". A plain file in the place
        // of a folder is climbed over in the same way.
        while (!QFileInfo(folder).isDir())
            folder = QFileInfo(folder).absolutePath();
        dialog->setDirectory(folder);
        // selectFile() leaves the name field alone while it has the focus.
        if (QWidget *focus = dialog->focusWidget())
            focus->clearFocus();
        dialog->selectFile(QDir(folder).relativeFilePath(path));
        // Confirms that the dialog really holds the wanted path before it is accepted; otherwise
        // the test would save somewhere else. Rejecting first closes the dialog, so that the click
        // can return.
        if (dialog->selectedFiles() != QStringList{path}) {
            dialog->reject();
            QFAIL(qPrintable(QStringLiteral("the dialog did not take ") + path));
        }
        // Bound to the dialog, so the queued call is dropped if the dialog is destroyed before it
        // runs.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    };
}

// Presses Ok; a box without it is closed anyway so the test cannot hang.
ModalAnswerer::Handler pressOk()
{
    return [](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, "expected a message box");
        if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
        box->done(0);
        QFAIL("the box has no Ok button");
    };
}

} // namespace

class TemplateHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void properties_data();
    void properties();
    void pictures();

    void pulseCycles();
    void pulseRestylesAtMostTwentyFiveTimesASecond();
    void pulseRestsWhileUnseen();
    void stoppedPulseStaysStoppedAndGoesWithItsButton();

    void proposesHomeFolder();
    void save_data();
    void save();
    void failedSave_data();
    void failedSave();

    void closeReleasesWindowAndPulse();

private:
    // Looked up anew on each call, so no pointer to the button of an earlier helper is kept. The
    // helper must still exist.
    QPushButton *downloadButton() const
    {
        return helper->findChild<QPushButton *>(QStringLiteral("DownloadTemplate"));
    }
    // The first property animation found below the window, or null if there is none.
    QPropertyAnimation *pulse() const { return helper->findChild<QPropertyAnimation *>(); }
    void clickDownload() { QTest::mouseClick(downloadButton(), Qt::LeftButton); }
    bool helperStillOpen();

    // Stands for the main window, which must outlive a helper window.
    QMainWindow mainWindow;
    // Becomes null when the window is destroyed by itself after closing. The tests wait for that,
    // and the later delete in cleanup() then does nothing.
    QPointer<TemplateHelper> helper;
};

void TemplateHelperTest::initTestCase()
{
    // The tests propose, look for and remove a file in the home folder, so they must not start in
    // a real one.
    QVERIFY2(QDir::homePath().startsWith(TestEnvironment::root()), "home is not isolated");
    // Photoshop files begin with 8BPS. An empty or missing resource is found here, before the save
    // tests use it as their reference.
    QVERIFY(readFile(ResourcePath).startsWith("8BPS"));
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
}

void TemplateHelperTest::init()
{
    // properties only reads the window: one for all its rows.
    if (helper && QTest::currentTestFunction() == QLatin1String("properties"))
        return;
    // Also removes the window that the property rows left behind, since cleanup() keeps it for
    // them.
    delete helper;
    helper = new TemplateHelper;
    helper->show();
    QVERIFY(QTest::qWaitForWindowExposed(helper));
}

void TemplateHelperTest::cleanup()
{
    if (QTest::currentTestFunction() != QLatin1String("properties"))
        delete helper;
    // Removes what a save into the proposed folder would leave for the next test. It is no error
    // if the file does not exist.
    QFile::remove(QDir::homePath() + QStringLiteral("/PlantillaCert.psd"));
}

// A window released with deleteLater() still looks open until the event loop deletes it.
// Delivering the pending deletions first makes such a window count as closed.
bool TemplateHelperTest::helperStillOpen()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return helper && helper->isVisible();
}

void TemplateHelperTest::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    // A QVariant lets sizes, texts, flags and an enum share one column.
    QTest::addColumn<QVariant>("expected");

    const QString window = QStringLiteral("TemplateHelper");
    // Equal minimum and maximum sizes are what keeps the window from being resized; pictures()
    // tries that out.
    const QVariant fixed = QSize(1200, 700);
    const QVariant panelSheet = QStringLiteral("background-color: #F4F4F4;\ncolor: black;");

    QTest::newRow("window size") << window << QByteArray("size") << fixed;
    QTest::newRow("window minimumSize") << window << QByteArray("minimumSize") << fixed;
    QTest::newRow("window maximumSize") << window << QByteArray("maximumSize") << fixed;
    QTest::newRow("window sizeIncrement") << window << QByteArray("sizeIncrement") << fixed;
    QTest::newRow("window baseSize") << window << QByteArray("baseSize") << fixed;
    QTest::newRow("window title")
        << window << QByteArray("windowTitle")
        << QVariant(
               QStringLiteral("ORVI BREVANTO - V1.0.2025 - Plantilla de ejemplo (Descargable)"));
    QTest::newRow("window styleSheet") << window << QByteArray("styleSheet") << panelSheet;
    QTest::newRow("groupBox title")
        << "groupBox" << QByteArray("title")
        << QVariant(QStringLiteral(
               "EJEMPLO DE CÓMO DEBE TENER SU PLANTILLA LISTA - EN CASO DE NO TENER UNA, PUEDE "
               "DESCARGAR EL EDITABLE DE ESTE EJEMPLAR EN FORMATO PHOTOSHOP CS6 (.PSD)"));
    QTest::newRow("groupBox styleSheet") << "groupBox" << QByteArray("styleSheet") << panelSheet;
    QTest::newRow("groupBox flat") << "groupBox" << QByteArray("flat") << QVariant(true);
    QTest::newRow("groupBox checkable") << "groupBox" << QByteArray("checkable") << QVariant(false);
    QTest::newRow("label text") << "label" << QByteArray("text") << QVariant(QString());
    QTest::newRow("label scaledContents")
        << "label" << QByteArray("scaledContents") << QVariant(true);
    QTest::newRow("DownloadTemplate text") << "DownloadTemplate" << QByteArray("text")
                                           << QVariant(QStringLiteral("  DESCARGAR PLANTILLA"));
    // fromValue() keeps the enum type, which the property's own value also carries when the two
    // are compared.
    QTest::newRow("DownloadTemplate focusPolicy")
        << "DownloadTemplate" << QByteArray("focusPolicy") << QVariant::fromValue(Qt::NoFocus);
}

void TemplateHelperTest::properties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    // findChild() searches only below the window, so the window itself has to be recognised by its
    // object name.
    QObject *object =
        name == helper->objectName() ? helper.data() : helper->findChild<QObject *>(name);
    QVERIFY(object);
    // An unknown property name gives an invalid QVariant, which does not equal the expected value,
    // so a typing error in a row cannot pass.
    QCOMPARE(object->property(property.constData()), expected);
}

void TemplateHelperTest::pictures()
{
    auto *groupBox = helper->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    // The size is the group box's own, while the family must still follow the application font.
    QCOMPARE(groupBox->font().pointSize(), 10);
    QCOMPARE(groupBox->font().family(), QApplication::font().family());

    // The example keeps its own pixels; the label only stretches it.
    const QImage example(QStringLiteral(":/Imageres/template.jpg"));
    QVERIFY(!example.isNull());
    const QPixmap shown = helper->findChild<QLabel *>(QStringLiteral("label"))->pixmap();
    QCOMPARE(shown.size(), example.size());

    const QImage icon(QStringLiteral(":/Imageres/download.png"));
    QVERIFY(!icon.isNull());
    const QIcon buttonIcon = downloadButton()->icon();
    // Exactly one size, that of the file, so the pixmap requested below is not a scaled one.
    QCOMPARE(buttonIcon.availableSizes(), QList<QSize>{icon.size()});
    // Images in different pixel formats never compare equal, and the way through a pixmap may
    // change the format, so both sides are converted to the same one.
    const auto format = QImage::Format_ARGB32_Premultiplied;
    QCOMPARE(buttonIcon.pixmap(icon.size()).toImage().convertToFormat(format),
             icon.convertToFormat(format));

    // Fixed size: a request to resize is ignored.
    helper->resize(800, 500);
    QCOMPARE(helper->size(), QSize(1200, 700));
    helper->resize(1600, 900);
    QCOMPARE(helper->size(), QSize(1200, 700));
}

void TemplateHelperTest::pulseCycles()
{
    QPushButton *button = downloadButton();
    // The first pulse sheet may come a little after the window is shown, and the loop below would
    // fail on an empty colour.
    QTRY_VERIFY(!pulseColour(button->styleSheet()).isEmpty());

    // Follow the shade down to light grey and up again, checking every step.
    bool reachedGrey = false;
    bool backToWhite = false;
    // Bounds the loop if the pulse stands still. The two checks after it then tell which half of
    // the cycle was missing.
    const QDeadlineTimer deadline(8000);
    while (!backToWhite && !deadline.hasExpired()) {
        QTest::qWait(20);
        const QString shade = pulseColour(button->styleSheet());
        verifyPulseShade(shade);
        if (QTest::currentTestFailed())
            return;
        const int level = QColor(shade).red();
        // The limits lie a little inside the range of 0xc0 to 0xff, since a sample every 20 ms can
        // miss the extremes. With ff, d8, c3, dc, fb the value c3 sets reachedGrey and fb sets
        // backToWhite; the ff at the start does not count, as grey has not been reached yet.
        reachedGrey = reachedGrey || level <= 0xc4;
        backToWhite = reachedGrey && level >= 0xfa;
    }
    QVERIFY(reachedGrey);
    QVERIFY(backToWhite);
}

namespace {

// Times of the style changes a widget goes through.
class StyleChangeClock : public QObject
{
public:
    explicit StyleChangeClock(QWidget *watched) : widget(watched)
    {
        // Times count from here, but the test uses only the difference between two of them.
        clock.start();
        widget->installEventFilter(this);
    }
    ~StyleChangeClock() override
    {
        // The widget may have been destroyed first; the QPointer is then null and there is no
        // filter left to remove.
        if (widget)
            widget->removeEventFilter(this);
    }

    QList<qint64> times; // in nanoseconds

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Setting a style sheet sends the widget a StyleChange event, so each restyling leaves one
        // time. Returning false lets the event go on to the widget.
        if (event->type() == QEvent::StyleChange)
            times << clock.nsecsElapsed();
        return false;
    }

private:
    QPointer<QWidget> widget;
    QElapsedTimer clock;
};

} // namespace

void TemplateHelperTest::pulseRestylesAtMostTwentyFiveTimesASecond()
{
    StyleChangeClock clock(downloadButton());
    // Long enough to cross the fast middle of a fade.
    QTRY_VERIFY_WITH_TIMEOUT(clock.times.size() >= 30, 5000);
    // Judged over the whole run: a single event may arrive late and make the
    // next gap look short, but the rate cannot exceed the limit.
    const qint64 span = clock.times.last() - clock.times.first();
    // Changes are counted as gaps: 30 events lie 29 gaps apart, and the span covers just those.
    const qint64 restyles = clock.times.size() - 1;
    // Multiplied out to stay in whole numbers, with one style per second of tolerance. With a
    // limit of 25, 29 gaps must take at least 29/26 s, about 1.12 s.
    QVERIFY2(restyles * 1000000000LL <= span * (PulseMaxStylesPerSecond + 1),
             qPrintable(QStringLiteral("%1 styles in %2 ms").arg(restyles).arg(span / 1e6)));
}

void TemplateHelperTest::pulseRestsWhileUnseen()
{
    QPropertyAnimation *animation = pulse();
    QVERIFY(animation);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);

    // The pause is expected at once, without waiting. Coming back from the minimised state may
    // need some turns of the event loop, hence the QTRY after showNormal().
    helper->showMinimized();
    QCOMPARE(animation->state(), QAbstractAnimation::Paused);
    helper->showNormal();
    QTRY_COMPARE(animation->state(), QAbstractAnimation::Running);

    // Only the button is hidden here and the window stays visible, so the pulse has to follow the
    // button as well as its window.
    downloadButton()->hide();
    QCOMPARE(animation->state(), QAbstractAnimation::Paused);
    downloadButton()->show();
    QCOMPARE(animation->state(), QAbstractAnimation::Running);

    helper->hide();
    QCOMPARE(animation->state(), QAbstractAnimation::Paused);
    // Read while the pulse is paused, so that a later difference can only come from the resumed
    // animation.
    const QString sheet = downloadButton()->styleSheet();
    helper->show();
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    // And it truly moves again.
    QTRY_VERIFY(downloadButton()->styleSheet() != sheet);

    // A window built but not yet shown has no pulse running.
    TemplateHelper unseen;
    QPropertyAnimation *waiting = unseen.findChild<QPropertyAnimation *>();
    QVERIFY(waiting);
    QCOMPARE(waiting->state(), QAbstractAnimation::Paused);
}

void TemplateHelperTest::stoppedPulseStaysStoppedAndGoesWithItsButton()
{
    // The main window is the parent, so the button does not outlive it if a check ends this test
    // early.
    auto *button = new QPushButton(QStringLiteral("Ayuda"), &mainWindow);
    button->show();
    QPointer<QPropertyAnimation> animation = startButtonPulse(button);
    QVERIFY(animation);
    QTRY_VERIFY(!pulseColour(button->styleSheet()).isEmpty());
    // Two different colours in a row show that the pulse moves, and has not just set a first
    // sheet.
    const QString first = pulseColour(button->styleSheet());
    QTRY_VERIFY_WITH_TIMEOUT(pulseColour(button->styleSheet()) != first, 5000);
    verifyPulseShade(pulseColour(button->styleSheet()));

    // Stopped, it keeps its shade; showing the button again does not restart it.
    animation->stop();
    // The same hide and show resumes a paused pulse in pulseRestsWhileUnseen(); a stopped one must
    // not be taken for a paused one.
    button->hide();
    button->show();
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);

    // The animation must go in the same call, without a turn of the event loop, so the check
    // follows directly.
    delete button;
    QVERIFY(animation.isNull());
}

void TemplateHelperTest::proposesHomeFolder()
{
    QString title;
    QStringList selected;
    QStringList filters;
    // Starts as the opposite of what is expected, like the flag below, so a handler that never ran
    // cannot pass.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool confirmsOverwrite = false;

    ModalAnswerer answerer;
    // Capturing by reference is fine here: the handler runs during clickDownload(), while these
    // locals exist. It only collects values and rejects the dialog; the comparisons come after the
    // click.
    answerer.expect([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        title = dialog->windowTitle();
        selected = dialog->selectedFiles();
        filters = dialog->nameFilters();
        mode = dialog->acceptMode();
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->reject();
    });
    clickDownload();

    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(title, QStringLiteral("Guardar Plantilla"));
    QCOMPARE(selected, QStringList{QDir::homePath() + QStringLiteral("/PlantillaCert.psd")});
    QCOMPARE(filters, QStringList{QStringLiteral("Archivos PSD (*.psd)")});
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QVERIFY(confirmsOverwrite);
}

void TemplateHelperTest::save_data()
{
    QTest::addColumn<QString>("fileName");
    // A null array means that no file exists beforehand; the tests ask isNull() and not isEmpty().
    QTest::addColumn<QByteArray>("existing");

    const QByteArray resource = readFile(ResourcePath);
    QTest::newRow("new file") << "PlantillaCert.psd" << QByteArray();
    // Old bytes left at the end would make the saved file 4096 bytes too long, which the size
    // check in save() would show.
    QTest::newRow("over a longer file")
        << "PlantillaCert.psd" << QByteArray(resource + QByteArray(4096, 'x'));
    QTest::newRow("over a shorter file") << "PlantillaCert.psd" << QByteArray("8BPS old");
    QTest::newRow("blanks and accents in the name") << "Mi diseño final.psd" << QByteArray();
}

void TemplateHelperTest::save()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, existing);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(fileName);
    if (!existing.isNull())
        QVERIFY(writeFile(target, existing));

    ModalAnswerer answerer;
    // Handlers are used in the order of the dialogs: the file dialog, the overwrite question only
    // if the target exists, then the message about the result.
    answerer.expect(saveAs(target));
    if (!existing.isNull())
        answerer.expect(ModalAnswerer::press(QMessageBox::Yes));
    answerer.expect(pressOk());
    clickDownload();
    QCOMPARE(answerer.pending(), 0);

    const QByteArray resource = readFile(ResourcePath);
    const QByteArray saved = readFile(target);
    QVERIFY(saved.startsWith("8BPS"));
    // Sizes come first because a mismatch prints both numbers, while the content check below only
    // says that the data differ.
    QCOMPARE(saved.size(), resource.size());
    QVERIFY(saved == resource);

    QVERIFY(!answerer.boxes().isEmpty());
    // The last box is the one about the result; when a file is replaced, the overwrite question
    // comes before it.
    const ModalAnswerer::Box box = answerer.boxes().last();
    QCOMPARE(box.title, QStringLiteral("Éxito"));
    QCOMPARE(box.text, QStringLiteral("La plantilla se ha guardado correctamente."));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.defaultButton, QString());
    // The overwrite question is recorded as a box too, which makes two; the file dialog is not
    // counted.
    QCOMPARE(answerer.boxes().size(), existing.isNull() ? 1 : 2);

    // The helper closes and is released; the main window stays.
    QTRY_VERIFY(helper.isNull());
    QVERIFY(mainWindow.isVisible());
}

namespace {

// Faults that the test has to arrange in the file system: ReadOnlyFolder through permissions,
// FullDisk through a limit on the file size.
enum class Fault { None, ReadOnlyFolder, FullDisk };

// Every file below `path`, relative to it.
QStringList filesBelow(const QString &path)
{
    QStringList files;
    // Hidden files are included so that a leftover temporary file is noticed too. Folders
    // themselves are not listed, so an empty one makes no difference.
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(path).relativeFilePath(it.next());
    // The iterator promises no order, and the result is compared with a sorted list.
    files.sort();
    return files;
}

} // namespace

void TemplateHelperTest::failedSave_data()
{
    // A path relative to the temporary folder; an empty one means that the dialog is cancelled.
    // Likewise, an empty boxText means that no message may appear.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("withoutLayeredTemplate");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("boxText");

    const QString psd = QStringLiteral("PlantillaCert.psd");
    QTest::newRow("cancelled") << QString() << false << Fault::None << QByteArray() << QString();
    QTest::newRow("folder does not exist") << QStringLiteral("missing/PlantillaCert.psd") << false
                                           << Fault::None << QByteArray() << FailedSaveText;
    // The test creates plain.txt as an ordinary file, so no folder of that name can be entered or
    // made.
    QTest::newRow("folder inside a file") << QStringLiteral("plain.txt/PlantillaCert.psd") << false
                                          << Fault::None << QByteArray() << FailedSaveText;
    QTest::newRow("read-only folder") << QStringLiteral("locked/PlantillaCert.psd") << false
                                      << Fault::ReadOnlyFolder << QByteArray() << FailedSaveText;
#ifdef Q_OS_UNIX
    QTest::newRow("disk full") << psd << false << Fault::FullDisk << QByteArray() << FailedSaveText;
    QTest::newRow("disk full over an older file")
        << psd << false << Fault::FullDisk << QByteArray("8BPS older") << FailedSaveText;
#endif
    QTest::newRow("layered template missing")
        << psd << true << Fault::None << QByteArray()
        << QStringLiteral("No se pudo abrir el archivo de plantilla.");
}

void TemplateHelperTest::failedSave()
{
    QFETCH(QString, choice);
    QFETCH(bool, withoutLayeredTemplate);
    QFETCH(Fault, fault);
    QFETCH(QByteArray, existing);
    QFETCH(QString, boxText);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray plain("not a folder");
    QVERIFY(writeFile(folder.filePath(QStringLiteral("plain.txt")), plain));
    // The list of files that must be unchanged after the failed save. It is sorted like
    // filesBelow(): PlantillaCert.psd comes before plain.txt, since capitals sort first.
    QStringList filesBefore{QStringLiteral("plain.txt")};
    if (!existing.isNull()) {
        QVERIFY(writeFile(folder.filePath(choice), existing));
        filesBefore << choice;
        filesBefore.sort();
    }
    if (fault == Fault::ReadOnlyFolder) {
        const QString locked = QFileInfo(folder.filePath(choice)).absolutePath();
        QVERIFY(QDir().mkpath(locked));
        // Without the write permission the folder can be entered and listed, but no file can be
        // created in it.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // An administrator account is not held back by these permissions; the save would succeed
        // and the row would test nothing.
        if (QFileInfo(locked).isWritable())
            QSKIP("this account may write into read-only folders");
    }

    ModalAnswerer answerer;
    if (choice.isEmpty()) {
        answerer.expect(ModalAnswerer::cancel());
    } else {
        answerer.expect(saveAs(folder.filePath(choice)));
        if (!existing.isNull())
            answerer.expect(ModalAnswerer::press(QMessageBox::Yes));
        // Each choice that is not cancelled ends in one error box, also when the template itself
        // cannot be opened, because the file dialog comes first.
        answerer.expect(pressOk());
    }
    // Unregisters the resource, so its path no longer exists during the click. It is registered
    // again right after the click, because later code reads it too.
    if (withoutLayeredTemplate)
        Q_CLEANUP_RESOURCE(downloadable);
#ifdef Q_OS_UNIX
    // Far less than the layered template, more than the dialogs write.
    std::optional<FileSizeLimit> fullDisk;
    // Files may grow to 262144 bytes, so writing the template breaks off partway. The optional
    // stays empty in the other rows, where reset() then does nothing.
    if (fault == Fault::FullDisk)
        fullDisk.emplace(256 * 1024);
#endif
    clickDownload();
#ifdef Q_OS_UNIX
    // Lifted directly after the click, so that nothing the test writes later falls under the
    // limit.
    fullDisk.reset();
#endif
    if (withoutLayeredTemplate) {
        // Shows that the template was really gone during the click; otherwise the row would prove
        // nothing.
        QVERIFY(!QFile::exists(ResourcePath));
        Q_INIT_RESOURCE(downloadable);
        QVERIFY(QFile::exists(ResourcePath));
    }
    QCOMPARE(answerer.pending(), 0);

    if (boxText.isEmpty()) {
        QVERIFY(answerer.boxes().isEmpty());
    } else {
        QVERIFY(!answerer.boxes().isEmpty());
        const ModalAnswerer::Box box = answerer.boxes().last();
        QCOMPARE(box.title, QStringLiteral("Error"));
        // Only the beginning is compared, because the reason for a failed write follows the fixed
        // text and depends on the system.
        QVERIFY2(box.text.startsWith(boxText), qPrintable(box.text));
        // A failed write also says why.
        if (boxText == FailedSaveText)
            QVERIFY2(box.text.size() > boxText.size() + 1, qPrintable(box.text));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons.size(), 1);
        QCOMPARE(box.defaultButton, QString());
    }

    // No file and no half a file anywhere, an older file untouched, and the
    // window stays open.
    QCOMPARE(filesBelow(folder.path()), filesBefore);
    QCOMPARE(readFile(folder.filePath(QStringLiteral("plain.txt"))), plain);
    if (!existing.isNull())
        QCOMPARE(readFile(folder.filePath(choice)), existing);
    // Home is the folder the dialog proposes, so a save that ignored the chosen path would turn up
    // there.
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/PlantillaCert.psd")));
    // Called before pulse(), which looks inside the helper and needs it to exist.
    QVERIFY(helperStillOpen());
    QVERIFY(pulse());
    // A failed save must leave the button pulsing as before the click, and not stopped or paused.
    QCOMPARE(pulse()->state(), QAbstractAnimation::Running);
}

void TemplateHelperTest::closeReleasesWindowAndPulse()
{
    // A second helper shows that closing one window does not touch the pulse of another. pulse()
    // and downloadButton() below still refer to the first.
    QPointer<TemplateHelper> other = new TemplateHelper;
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other));
    QPointer<QPropertyAnimation> animation = pulse();
    QPointer<QPushButton> button = downloadButton();
    QVERIFY(animation);

    helper->close();
    // Closing releases the window through the event loop, hence the wait. Its animation and button
    // are gone together with it, so they are checked without waiting.
    QTRY_VERIFY(helper.isNull());
    QVERIFY(animation.isNull());
    QVERIFY(button.isNull());

    // The other helper window keeps its own pulse.
    QVERIFY(other);
    QPushButton *otherButton = other->findChild<QPushButton *>(QStringLiteral("DownloadTemplate"));
    QTRY_VERIFY(!pulseColour(otherButton->styleSheet()).isEmpty());
    // A shade that changes after the first window is gone shows that this pulse still runs, not
    // merely that its last sheet remained.
    const QString shade = pulseColour(otherButton->styleSheet());
    QTRY_VERIFY_WITH_TIMEOUT(pulseColour(otherButton->styleSheet()) != shade, 5000);
    QVERIFY(mainWindow.isVisible());
    // cleanup() knows only the fixture's own helper, so this one is deleted here.
    delete other;
}

BREVANTO_TEST_MAIN(TemplateHelperTest)

#include "tst_templatehelper.moc"
