/*
 * Drives a real main window through its pages, panels, settings and files, and compares what it
 * shows with exact texts, states and positions. Each test gets a new window from init(), except
 * the textFits rows, which share one. Widgets are found by object name, and the visible pages and
 * checked task buttons are reduced to strings that can be compared whole. Dialogs block the code
 * that opens them, so their answers are queued in a ModalAnswerer beforehand. cleanup() closes
 * leftover helper windows, deletes the window and clears the stored settings, so that no test
 * starts from another's preferences.
 */
#include "dateheader.h"
#include "exportpage.h"
#include "launchfiles.h"
#include "listpage.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "platformlook.h"
#include "templatepage.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "windowinputs.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

// The order matters: taskColumnRevealsOnce pairs each name with the y position at the same index,
// top to bottom.
const QStringList TaskButtons = {QStringLiteral("LoadImageTask"), QStringLiteral("LoadFileTask"),
                                 QStringLiteral("MessageTask"), QStringLiteral("MailTask"),
                                 QStringLiteral("FinishedTask")};
const QStringList Pages = {QStringLiteral("PaginaUno"), QStringLiteral("PaginaDos"),
                           QStringLiteral("PaginaTres"), QStringLiteral("PaginaCuatro")};

template <typename T = QWidget> T *child(QWidget *window, const QString &name)
{
    T *widget = window->findChild<T *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

// Joins the names of the pages on show, so a comparison with one name also fails when two pages
// show at once ("PaginaUno,PaginaDos") or none does (""). isVisibleTo() leaves the state of the
// window itself out of account; a page beneath the overlay still counts as visible.
QString visiblePage(QWidget *window)
{
    QStringList visible;
    for (const QString &page : Pages) {
        if (child(window, page)->isVisibleTo(window))
            visible << page;
    }
    return visible.join(QLatin1Char(','));
}

// Works like visiblePage(): two buttons checked together give a joined string that matches no
// single task name, so each comparison also proves that the other tasks are unchecked.
QString checkedTasks(QWidget *window)
{
    QStringList checked;
    for (const QString &task : TaskButtons) {
        if (child<QPushButton>(window, task)->isChecked())
            checked << task;
    }
    return checked.join(QLatin1Char(','));
}

// Helper windows have no parent, so they are looked for among the application's top-level widgets
// and recognised by class name through the meta-object. Closed ones that still await deletion are
// hidden and therefore left out.
QList<QWidget *> helperWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("TemplateHelper") && w->isVisible())
            found << w;
    }
    return found;
}

// Why `widget`'s text does not show whole in its rectangle, or an empty
// string when it does.
QString clipping(QWidget *widget)
{
    const QFontMetrics metrics = widget->fontMetrics();
    QSize need, room;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // QLabel measures itself as it lays the text out, frame and margins included.
        const bool flows = label->wordWrap() || Qt::mightBeRichText(label->text());
        // A wrapping label adapts to its width, so its needed width is set to 0 and height alone
        // can fail. Text that neither wraps nor is rich must fit the size hint both ways.
        need = QSize(label->wordWrap() ? 0 : label->sizeHint().width(),
                     flows ? label->heightForWidth(label->width()) : label->sizeHint().height());
        room = label->size();
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const bool check = qobject_cast<QCheckBox *>(button);
        // The style says how much room is left inside borders and padding, or beside the indicator
        // of a check box. The style sheet and platform style thus count, not just the button's
        // outer size.
        const QRect contents = button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
        // An icon takes its width plus a gap of 4 pixels from the text: a 16-pixel icon adds 20 to
        // the needed width. Icons of check boxes are not counted.
        const int icon = option.icon.isNull() || check ? 0 : option.iconSize.width() + 4;
        need = QSize(metrics.horizontalAdvance(button->text()) + icon, metrics.height());
        room = contents.size();
    }
    // For a widget that is neither label nor button both sizes keep their default of -1 x -1, so
    // it passes as fitting. textFits_data() names labels and buttons alone, so no row relies on
    // this.
    if (need.width() <= room.width() && need.height() <= room.height())
        return QString();
    return QStringLiteral("needs %1 x %2, has %3 x %4")
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

// A light A4 page at 150 dpi (the least that prints sharp): its size plays no
// part in what the window does with it here.
bool writeTemplate(const QString &path)
{
    QImage image(1754, 1240, QImage::Format_RGB32);
    image.fill(QColor(240, 236, 226));
    return saveTemplate(image, path, "PNG");
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, then init() and cleanup() around
// every test, or around every row where a matching _data slot supplies rows. A test may therefore
// change its window, settings or helper windows freely, as long as cleanup() can undo it.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnPageOneAndFixedSize();
    void dateHeader_data();
    void dateHeader();
    void dateHeaderOfToday();
    void navigation_data();
    void navigation();
    void closeConfirmation_data();
    void closeConfirmation();

    void revealIsTenSecondsAwayByDefault();
    void taskColumnRevealsOnce();
    void settingsPanelSlides();
    void closingSettingsWhileSlidingInLeavesItClosed();
    void helpButtonPulsesUntilPressed();
    void helpButtonOpensOneHelperWindowPerPress();
    void tutorialFlag_data();
    void tutorialFlag();
    void unwritableSettingsToldOnce();

    void textFits_data();
    void textFits();
    void exitWithHelperOpenEndsEventLoop();
    void newBatchStartsAfresh();
    void launchFileKinds_data();
    void launchFileKinds();
    void openFilesLandsOnTheirPage_data();
    void openFilesLandsOnTheirPage();

private:
    // Made by init() and deleted by cleanup(); null while textFits runs. Some tests replace it or
    // reset it early, which cleanup() allows for.
    std::unique_ptr<MainWindow> window;
    // One window for every row of textFits, which only reads it.
    std::unique_ptr<MainWindow> textWindow;
};

void tst_MainWindow::initTestCase()
{
    // The font and style the program itself runs with.
    applyPlatformLook();
}

void tst_MainWindow::init()
{
    // textFits has a row for each caption, so one window serves them all instead of being built
    // again per row. It is created at the first row, and the next test that is not textFits drops
    // it.
    if (QTest::currentTestFunction() == QLatin1String("textFits")) {
        if (!textWindow) {
            textWindow = std::make_unique<MainWindow>();
            textWindow->show();
            // A failed QVERIFY here returns from init() and fails the test before its body runs,
            // so the bodies can count on an exposed window.
            QVERIFY(QTest::qWaitForWindowExposed(textWindow.get()));
        }
        return;
    }
    textWindow.reset();
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_MainWindow::cleanup()
{
    // These windows are not children of the main window, so deleting that one would not take them
    // along, and the next test would count them as its own.
    for (QWidget *helper : helperWindows())
        helper->close();
    window.reset();
    // Clears what the test has stored, such as a ticked tutorial flag, which would hide the
    // overlay in the next test's window.
    QSettings store(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    store.clear();
}

void tst_MainWindow::startsOnPageOneAndFixedSize()
{
    QCOMPARE(visiblePage(window.get()), QStringLiteral("PaginaUno"));
    QCOMPARE(checkedTasks(window.get()), QStringLiteral("LoadImageTask"));
    for (const QString &task : TaskButtons) {
        auto *button = child<QPushButton>(window.get(), task);
        QVERIFY2(button->isCheckable(), qPrintable(task));
        // The buttons show progress and are not for pressing: they can be checked by the program
        // but are disabled for the user.
        QVERIFY2(!button->isEnabled(), qPrintable(task));
    }
    QCOMPARE(window->size(), QSize(1200, 700));
    QCOMPARE(window->minimumSize(), QSize(1200, 700));
    QCOMPARE(window->maximumSize(), QSize(1200, 700));
    QCOMPARE(window->focusPolicy(), Qt::NoFocus);

    // Both spinners play; the one on the hidden page 4 waits until it can be seen.
    QMovie *startSpinner = child<QLabel>(window.get(), QStringLiteral("cupertinostart"))->movie();
    QMovie *pageSpinner = child<QLabel>(window.get(), QStringLiteral("cupertinoloader_3"))->movie();
    QVERIFY(startSpinner && pageSpinner);
    // Each spinner needs a movie of its own, because one has to run while the other is paused.
    QVERIFY(startSpinner != pageSpinner);
    QVERIFY(startSpinner->isValid() && pageSpinner->isValid());
    QCOMPARE(startSpinner->frameCount(), 30);
    QCOMPARE(startSpinner->state(), QMovie::Running);
    QCOMPARE(pageSpinner->state(), QMovie::Paused);
    // A running state alone does not show that pictures change, so the test also waits for the
    // frame number to move on.
    const int frame = startSpinner->currentFrameNumber();
    QTRY_VERIFY(startSpinner->currentFrameNumber() != frame);
    // "Preparando todo..." and its spinner show only while an export runs.
    QMetaObject::invokeMethod(window.get(), "navegaPaginaCuatro");
    QCOMPARE(pageSpinner->state(), QMovie::Paused);
    QMetaObject::invokeMethod(window.get(), "navegaPaginaUno");
    QVERIFY(child(window.get(), QStringLiteral("MessageSender"))->isHidden());
    QVERIFY(child(window.get(), QStringLiteral("cupertinoloader_3"))->isHidden());
    QVERIFY(child(window.get(), QStringLiteral("MessageSender_2"))->isHidden());
    QVERIFY(child(window.get(), QStringLiteral("WelcomeAssistant"))->isVisible());
    // The settings panel waits just beyond the right edge: the window covers x = 0 to 1199 and the
    // panel starts at 1200.
    QCOMPARE(child(window.get(), QStringLiteral("SettingsPanel"))->geometry(),
             QRect(1200, 0, 960, 700));
    // The application's default locale, on which numbers and dates depend wherever no locale is
    // named.
    QCOMPARE(QLocale().name(), QStringLiteral("es_MX"));
}

void tst_MainWindow::dateHeader_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("dayMonth");

    // Spanish locale data writes day names in lower case, so the expected "Lunes" also covers the
    // capital letter. The month stays lower case and the day carries no leading zero: 5 May 2025
    // gives "5 de mayo", not "05 de mayo".
    QTest::newRow("single-digit day") << QDate(2025, 5, 5) << "Lunes"
                                      << "5 de mayo";
    QTest::newRow("friday") << QDate(2026, 12, 18) << "Viernes"
                            << "18 de diciembre";
    QTest::newRow("accented day") << QDate(2026, 12, 16) << "Miércoles"
                                  << "16 de diciembre";
    QTest::newRow("saturday") << QDate(2026, 1, 31) << "Sábado"
                              << "31 de enero";
    QTest::newRow("september") << QDate(2027, 9, 9) << "Jueves"
                               << "9 de septiembre";
}

void tst_MainWindow::dateHeader()
{
    QFETCH(QDate, date);
    QFETCH(QString, day);
    QFETCH(QString, dayMonth);
    const QLocale mexico(QLocale::Spanish, QLocale::Mexico);
    QCOMPARE(dayHeaderText(date, mexico), day);
    QCOMPARE(dayMonthHeaderText(date, mexico), dayMonth);
}

void tst_MainWindow::dateHeaderOfToday()
{
    const QLocale mexico(QLocale::Spanish, QLocale::Mexico);
    const QDate today = QDate::currentDate();
    // The literal texts are checked in dateHeader(); here the same functions supply the expected
    // value, so what is tested is that the labels received today's date and the Mexican locale.
    QCOMPARE(child<QLabel>(window.get(), QStringLiteral("LabelDayTxt"))->text(),
             dayHeaderText(today, mexico));
    QCOMPARE(child<QLabel>(window.get(), QStringLiteral("LabelDayMonthTxt"))->text(),
             dayMonthHeaderText(today, mexico));
}

void tst_MainWindow::navigation_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("status");

    // A step is a button to click or, for pages without a button, a slot.
    // Page 1 leads on only once a template is accepted.
    QTest::newRow("next on page 1 without template")
        << QStringList{"PaginaUnoNextPageButton"} << "PaginaUno"
        << "LoadImageTask"
        << "";
    QTest::newRow("next on page 1 with template")
        << QStringList{"inputs", "PaginaUnoNextPageButton"} << "PaginaDos"
        << "LoadFileTask"
        << "";
    QTest::newRow("back from page 2")
        << QStringList{"inputs", "PaginaUnoNextPageButton", "PaginaDosBackPageButton"}
        << "PaginaUno"
        << "LoadImageTask"
        << "";
    QTest::newRow("page 2 to page 3")
        << QStringList{"inputs", "PaginaUnoNextPageButton", "PaginaDosNextPageButton"}
        << "PaginaTres"
        << "MessageTask"
        << "";
    QTest::newRow("back from page 3")
        << QStringList{"inputs", "PaginaUnoNextPageButton", "PaginaDosNextPageButton",
                       "PaginaTresBackPageButton"}
        << "PaginaDos"
        << "LoadFileTask"
        << "";
    QTest::newRow("slot page 4") << QStringList{"navegaPaginaCuatro()"} << "PaginaCuatro"
                                 << "MailTask"
                                 << "Certificados listos para generar";
    // The message of page 4 has no time limit that this row would notice: it is still in the
    // status bar after going back to page 1.
    QTest::newRow("page 4 then slot page 1")
        << QStringList{"navegaPaginaCuatro()", "navegaPaginaUno()"} << "PaginaUno"
        << "LoadImageTask"
        << "Certificados listos para generar";
}

void tst_MainWindow::navigation()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, page);
    QFETCH(QString, task);
    QFETCH(QString, status);

    for (const QString &step : steps) {
        if (step.endsWith(QLatin1String("()"))) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), qPrintable(step.chopped(2))));
        } else if (step == QLatin1String("inputs")) {
            QVERIFY(loadInputs(window.get()));
            // Loading may leave a message of its own. It is cleared so that the status column
            // shows just what the navigation steps write.
            window->statusBar()->clearMessage();
        } else {
            // The overlay covers the pages until the tutorial is closed.
            child(window.get(), QStringLiteral("WelcomeAssistant"))->hide();
            QTest::mouseClick(child(window.get(), step), Qt::LeftButton);
        }
    }
    QCOMPARE(visiblePage(window.get()), page);
    QCOMPARE(checkedTasks(window.get()), task);
    QCOMPARE(window->statusBar()->currentMessage(), status);
}

void tst_MainWindow::closeConfirmation_data()
{
    // An index into the handlers array of closeConfirmation(): 0 accepts, 1 cancels, 2 presses
    // Escape and 3 closes the box. The last three must all keep the window open.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Aceptar") << 0 << true;
    QTest::newRow("Cancelar") << 1 << false;
    QTest::newRow("Escape") << 2 << false;
    QTest::newRow("title-bar close") << 3 << false;
}

void tst_MainWindow::closeConfirmation()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);

    // Page 4 differs from the start page and sets a status message, so a refused close can be seen
    // to leave both untouched.
    QMetaObject::invokeMethod(window.get(), "navegaPaginaCuatro");
    const ModalAnswerer::Handler handlers[] = {ModalAnswerer::press(QStringLiteral("Aceptar")),
                                               ModalAnswerer::press(QStringLiteral("Cancelar")),
                                               ModalAnswerer::pressEscape(),
                                               ModalAnswerer::closeWindow()};
    ModalAnswerer answerer;
    // Must be queued before close(), which does not return until the box has been answered. Zero
    // pending answers afterwards proves that the box really appeared.
    answerer.expect(handlers[answer]);

    const bool closed = window->close();
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(closed, closes);
    QCOMPARE(window->isVisible(), !closes);

    QCOMPARE(answerer.boxes().size(), 1);
    const ModalAnswerer::Box &box = answerer.boxes().first();
    QCOMPARE(box.title, QStringLiteral("Salir del programa"));
    QCOMPARE(box.text, QStringLiteral("\n¿Está seguro de que desea cerrar el programa?\n"
                                      "Perderá los datos ingresados."));
    // The order of the buttons is part of the comparison, and the default is what the Enter key
    // would choose.
    QCOMPARE(box.buttons, (QStringList{"Aceptar", "Cancelar"}));
    QCOMPARE(box.defaultButton, QStringLiteral("Aceptar"));
    if (!closes) {
        QCOMPARE(visiblePage(window.get()), QStringLiteral("PaginaCuatro"));
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Certificados listos para generar"));
    }
}

void tst_MainWindow::revealIsTenSecondsAwayByDefault()
{
    // The default window of init(): its reveal is armed, not yet run.
    QList<QTimer *> reveal;
    // Looking at direct children keeps timers that belong to pages or other widgets out of the
    // count. A timer qualifies if it is active, fires once and has an interval of exactly 10000
    // ms.
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->isActive() && timer->isSingleShot() && timer->interval() == 10000)
            reveal << timer;
    }
    QCOMPARE(reveal.size(), 1);
    // With more than 9000 of 10000 ms left the reveal cannot come in the middle of this test, and
    // the buttons must still sit at their starting place.
    QVERIFY(reveal.first()->remainingTime() > 9000);
    QCOMPARE(child(window.get(), QStringLiteral("FinishedTask"))->geometry(),
             QRect(9, 160, 220, 30));
}

void tst_MainWindow::taskColumnRevealsOnce()
{
    using namespace std::chrono_literals;
    const auto delay = 50ms;
    // Replaces the window from init() by one whose reveal comes after 50 ms, so the test need not
    // wait the usual ten seconds. The constructor takes the delay as its second argument, after
    // the parent.
    window = std::make_unique<MainWindow>(nullptr, delay);
    // Checked before the event loop runs again, so however slow the machine the timer
    // cannot have fired yet.
    for (const QString &task : TaskButtons)
        QCOMPARE(child(window.get(), task)->geometry(), QRect(9, 160, 220, 30));
    // isHidden() is asked rather than isVisible(), because the window itself has not been shown
    // yet and its children would all report not visible.
    QVERIFY(!child(window.get(), QStringLiteral("cupertinostart"))->isHidden());
    QVERIFY(!child(window.get(), QStringLiteral("AdviseStart"))->isHidden());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The y positions step by 35: buttons 30 pixels high with a gap of 5. Before the reveal all
    // five lie on top of each other at 160, so the first one does not move at all.
    const QList<int> column = {160, 195, 230, 265, 300};
    auto inColumn = [&] {
        for (int i = 0; i < TaskButtons.size(); ++i) {
            if (child(window.get(), TaskButtons[i])->geometry() != QRect(9, column[i], 220, 30))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inColumn(), 3000);
    QVERIFY(!child(window.get(), QStringLiteral("cupertinostart"))->isVisible());
    QVERIFY(!child(window.get(), QStringLiteral("AdviseStart"))->isVisible());

    // The reveal is single-shot: moving a button away must not be undone.
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(!timer->isActive());
    // The button goes to a place the reveal would never choose. After four more delays, 4 x 50 =
    // 200 ms, a repeating timer would have put it back at y = 300.
    child(window.get(), QStringLiteral("FinishedTask"))->move(9, 400);
    QTest::qWait(int(4 * delay.count()));
    QCOMPARE(child(window.get(), QStringLiteral("FinishedTask"))->pos(), QPoint(9, 400));
}

void tst_MainWindow::settingsPanelSlides()
{
    QWidget *panel = child(window.get(), QStringLiteral("SettingsPanel"));
    auto *open = child<QPushButton>(window.get(), QStringLiteral("SettingsPBtn"));
    auto *close = child<QPushButton>(window.get(), QStringLiteral("CloseSettings"));
    // Open, the panel ends flush with the window, 240 + 960 = 1200, and leaves the task column
    // free, whose buttons end at 9 + 220 = 229. Closed, it lies wholly to the right of the window.
    const QRect opened(240, 0, 960, 700), closed(1200, 0, 960, 700);

    open->click();
    QTRY_COMPARE(panel->geometry(), opened);
    // Above the overlay, which stays visible beneath it.
    QVERIFY(child(window.get(), QStringLiteral("WelcomeAssistant"))->isVisible());
    // The point (600, 300) is inside the open panel, so the topmost widget there must be the panel
    // or something on it, although the overlay is still visible.
    QCOMPARE(window->childAt(600, 300)->window(), window.get());
    QVERIFY(panel->isAncestorOf(window->childAt(600, 300)) || window->childAt(600, 300) == panel);

    open->click();
    // That nothing moves cannot be awaited with QTRY_COMPARE, which would pass at once. The fixed
    // pause gives a second, unwanted slide time to show itself.
    QTest::qWait(300);
    QCOMPARE(panel->geometry(), opened);

    close->click();
    QTRY_COMPARE(panel->geometry(), closed);
    open->click();
    QTRY_COMPARE(panel->geometry(), opened);
}

void tst_MainWindow::closingSettingsWhileSlidingInLeavesItClosed()
{
    QWidget *panel = child(window.get(), QStringLiteral("SettingsPanel"));
    child<QPushButton>(window.get(), QStringLiteral("SettingsPBtn"))->click();
    // Close as soon as the panel has started to move in.
    QTRY_VERIFY_WITH_TIMEOUT(panel->x() < 1200, 1000);
    child<QPushButton>(window.get(), QStringLiteral("CloseSettings"))->click();
    QTRY_COMPARE(panel->geometry(), QRect(1200, 0, 960, 700));
    // Reaching the closed place is not enough: a slide-in that was still running could pull the
    // panel back. The pause lets it do so before the second comparison.
    QTest::qWait(400);
    QCOMPARE(panel->geometry(), QRect(1200, 0, 960, 700));
}

void tst_MainWindow::helpButtonPulsesUntilPressed()
{
    auto *help = child<QPushButton>(window.get(), QStringLiteral("HelpTemplate"));
    // The exact sheet the pulse writes, with %1 in place of the background colour. Any change of
    // wording or spacing in the program's sheet has to be made here as well.
    const QString pulse = QStringLiteral(
        "QPushButton {    background-color: %1;    border: 1px solid #bfbfbf;    "
        "border-radius: 5px;    color: black;    text-align: center;}QPushButton:hover {    "
        "background-color: #cecece;    border-radius: 5px;}QPushButton:pressed,"
        "QPushButton:checked {    background-color: #bfbfbf;    color: black;    "
        "border-radius: 5px;}");
    const int at = pulse.indexOf(QLatin1String("%1"));

    // Cuts the colour out of a sheet. The two characters of %1 give way to seven such as #d4d4d4,
    // hence a length of 5 more and a tail that starts at + 7 in the sheet but at + 2 in the
    // pattern. QCOMPARE contains a plain return, which a lambda returning a QColor cannot have, so
    // the checks sit in an inner lambda without a result.
    auto colourOf = [&](const QString &sheet) {
        [&] {
            QCOMPARE(sheet.size(), pulse.size() + 5);
            QCOMPARE(sheet.left(at), pulse.left(at));
            QCOMPARE(sheet.mid(at + 7), pulse.mid(at + 2));
        }();
        return QColor(sheet.mid(at, 7));
    };
    // The pulse moves through pure greys from #c0c0c0 to white: the three channels must be equal
    // and none below 0xc0.
    auto inRange = [](const QColor &c) {
        for (int channel : {c.red(), c.green(), c.blue()}) {
            if (channel < 0xc0 || channel > 0xff)
                return false;
        }
        return c.red() == c.green() && c.green() == c.blue();
    };

    // The form's own sheet stands until the pulse delivers its first colour.
    QTRY_VERIFY(help->styleSheet().startsWith(pulse.left(at)));
    const QString first = help->styleSheet();
    QVERIFY(inRange(colourOf(first)));
    QTRY_VERIFY(help->styleSheet() != first);
    QVERIFY(inRange(colourOf(help->styleSheet())));
    // The pulse reaches the grey end within its first half-cycle.
    QTRY_VERIFY_WITH_TIMEOUT(colourOf(help->styleSheet()).red() < 0xd0, 3000);

    // It rests while its page is away or the window is minimised.
    auto *animation = help->findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    // The state is compared directly after the slot returns, so pausing and resuming have to
    // happen within the page change and not in a later event. Restoring the window gets a retry
    // instead, as the window system may report it late.
    QMetaObject::invokeMethod(window.get(), "navegaPaginaDos");
    QCOMPARE(animation->state(), QAbstractAnimation::Paused);
    QMetaObject::invokeMethod(window.get(), "navegaPaginaUno");
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    window->showMinimized();
    QCOMPARE(animation->state(), QAbstractAnimation::Paused);
    window->showNormal();
    QTRY_COMPARE(animation->state(), QAbstractAnimation::Running);

    child(window.get(), QStringLiteral("WelcomeAssistant"))->hide();
    QTest::mouseClick(help, Qt::LeftButton);
    // The sheet in force right after the press. Wherever in its cycle the pulse stopped, this
    // colour has to stay.
    const QString frozen = help->styleSheet();
    QVERIFY(inRange(colourOf(frozen)));
    // Pressed once, it stays still, also when page 1 comes back.
    QMetaObject::invokeMethod(window.get(), "navegaPaginaDos");
    QMetaObject::invokeMethod(window.get(), "navegaPaginaUno");
    // Stopped and not merely Paused: a paused pulse is resumed when page 1 returns, as shown
    // above, while a stopped one keeps its last sheet.
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(help->styleSheet(), frozen);
}

void tst_MainWindow::helpButtonOpensOneHelperWindowPerPress()
{
    child(window.get(), QStringLiteral("WelcomeAssistant"))->hide();
    auto *help = child<QPushButton>(window.get(), QStringLiteral("HelpTemplate"));
    QTest::mouseClick(help, Qt::LeftButton);
    QTest::mouseClick(help, Qt::LeftButton);
    const QList<QWidget *> helpers = helperWindows();
    QCOMPARE(helpers.size(), 2);
    for (QWidget *helper : helpers) {
        // Without a parent the helper is an independent window, which neither stays above the main
        // window nor is deleted as its child.
        QVERIFY(!helper->parentWidget());
        QVERIFY(helper->isWindow());
    }
    QVERIFY(window->isVisible());

    // A closed helper window is released.
    QPointer<QWidget> first = helpers.first();
    first->close();
    QTRY_VERIFY(first.isNull());
    QCOMPARE(helperWindows().size(), 1);
}

void tst_MainWindow::tutorialFlag_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("pressComenzar");
    QTest::addColumn<QVariant>("storedAfter");

    // An invalid QVariant stands for a key that is not in the settings, which differs from a
    // stored false. The rows without Comenzar expect the old value back, even where the box was
    // ticked: ticking alone stores nothing.
    const QVariant absent;
    QTest::newRow("absent, ticked, Comenzar") << absent << true << true << QVariant(true);
    QTest::newRow("absent, unticked, Comenzar") << absent << false << true << QVariant(false);
    QTest::newRow("absent, ticked, window closed") << absent << true << false << absent;
    QTest::newRow("false, ticked, Comenzar") << QVariant(false) << true << true << QVariant(true);
    QTest::newRow("false, unticked, window closed")
        << QVariant(false) << false << false << QVariant(false);
    QTest::newRow("true, unticked, Comenzar") << QVariant(true) << false << true << QVariant(false);
    QTest::newRow("true, ticked, window closed")
        << QVariant(true) << true << false << QVariant(true);
}

void tst_MainWindow::tutorialFlag()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, tick);
    QFETCH(bool, pressComenzar);
    QFETCH(QVariant, storedAfter);

    // The window from init() goes first, so that it can neither read nor write the settings while
    // the row prepares them.
    window.reset();
    {
        // The block ends the life of the QSettings object, which writes its pending changes,
        // before a new window reads the flag.
        QSettings store(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
        store.clear();
        if (stored.isValid())
            store.setValue(QStringLiteral("dontShowTutorial"), stored);
    }

    auto first = std::make_unique<MainWindow>();
    first->show();
    QWidget *overlay = child(first.get(), QStringLiteral("WelcomeAssistant"));
    auto *box = child<QCheckBox>(first.get(), QStringLiteral("DontShowTutorial"));
    // The overlay stays away only for a stored true. An absent key and a stored false both show
    // it, and the box starts unticked in all three cases.
    QCOMPARE(overlay->isVisible(), !(stored.isValid() && stored.toBool()));
    QVERIFY(!box->isChecked());

    // The overlay is hidden when stored true, but the button still works.
    box->setChecked(tick);
    if (pressComenzar) {
        child<QPushButton>(first.get(), QStringLiteral("CloseTutorial"))->click();
        QVERIFY(!overlay->isVisible());
    }
    ModalAnswerer answerer;
    // Closing asks for confirmation, and without a queued answer the box would hold up the test.
    answerer.expect(ModalAnswerer::press(QStringLiteral("Aceptar")));
    QVERIFY(first->close());
    first.reset();

    {
        QSettings store(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
        const QVariant value = store.value(QStringLiteral("dontShowTutorial"));
        // Presence is compared apart from the value, since toBool() of an absent key is false and
        // could not be told from a stored false.
        QCOMPARE(value.isValid(), storedAfter.isValid());
        if (storedAfter.isValid())
            QCOMPARE(value.toBool(), storedAfter.toBool());
    }

    // A second window stands for the next start of the program. It is destroyed at the end of the
    // test without close(), so no confirmation has to be answered.
    MainWindow second;
    second.show();
    QCOMPARE(child(&second, QStringLiteral("WelcomeAssistant"))->isVisible(),
             !storedAfter.toBool());
    // The box does not mirror the stored value. After a stored true it is unticked again, so
    // pressing Comenzar without ticking it turns the tutorial back on.
    QVERIFY(!child<QCheckBox>(&second, QStringLiteral("DontShowTutorial"))->isChecked());
}

void tst_MainWindow::unwritableSettingsToldOnce()
{
    // A folder where the settings file should be: no one, root included, can
    // write it. The warning is given once per run, so this is the only case
    // in this suite that meets it.
    const QString file =
        QSettings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo")).fileName();
    // A folder cannot be created while a file has the same path. The guard below removes the
    // folder on every way out, before cleanup() clears the settings.
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file));
    auto removeFolder = qScopeGuard([file] { QDir(file).removeRecursively(); });

    ModalAnswerer answerer;
    // Two answers for one expected warning: the spare one would close a second box instead of
    // letting it block, and one answer still pending at the end proves that no second box came.
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    auto *compress = child<QCheckBox>(window.get(), QStringLiteral("CompressFiles"));
    compress->click();
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("No se pudieron guardar las preferencias"));
    // Two more changes to preferences, the second through another check box, so the silence holds
    // for the whole run and not just for one option.
    compress->click();
    child<QCheckBox>(window.get(), QStringLiteral("ExportPdfOption"))->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.pending(), 1);
}

void tst_MainWindow::textFits_data()
{
    QTest::addColumn<QString>("name");

    // Every caption, paragraph and button of the form, on whatever page.
    MainWindow form;
    QStringList names;
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        const bool label = qobject_cast<QLabel *>(widget);
        const bool button = qobject_cast<QAbstractButton *>(widget);
        const QString text = widget->property("text").toString();
        // The row is looked up again by object name, so widgets without one are left out, as are
        // those whose text is blank. Their texts at this moment count, not what they may show
        // later.
        if ((label || button) && !text.trimmed().isEmpty() && !widget->objectName().isEmpty())
            names << widget->objectName();
    }
    // Sorting makes the order of the rows independent of the order in which the form creates its
    // widgets.
    names.sort();
    for (const QString &name : std::as_const(names))
        QTest::newRow(qPrintable(name)) << name;
}

void tst_MainWindow::textFits()
{
    QFETCH(QString, name);
    auto *widget = child(textWindow.get(), name);
    QString why = clipping(widget);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The date header must take every day of the year, not only today's;
    // the window is the next row's as it was.
    const QLocale mexico(QLocale::Spanish, QLocale::Mexico);
    auto *label = qobject_cast<QLabel *>(widget);
    // The capture copies the text at once, before the loop changes it. QVERIFY2 leaves the
    // function on a failure, and the guard puts the text back then too. For a button label is null
    // and nothing is restored.
    const auto restore = qScopeGuard([label, text = label ? label->text() : QString()] {
        if (label)
            label->setText(text);
    });
    // For a button the loop ends before its first pass, and other labels leave it by break. For
    // the two date labels it runs through the 365 days of 2027, which include each weekday and
    // each month.
    for (QDate day(2027, 1, 1); label && day.year() == 2027; day = day.addDays(1)) {
        if (name == QLatin1String("LabelDayTxt"))
            label->setText(dayHeaderText(day, mexico));
        else if (name == QLatin1String("LabelDayMonthTxt"))
            label->setText(dayMonthHeaderText(day, mexico));
        else
            break;
        why = clipping(label);
        QVERIFY2(why.isEmpty(), qPrintable(label->text() + QStringLiteral(": ") + why));
    }
}

// Qt ends the event loop when the last visible window without a parent closes. An open helper
// counts as one, so the loop can end only if closing the main window takes care of the helper too.
void tst_MainWindow::exitWithHelperOpenEndsEventLoop()
{
    child(window.get(), QStringLiteral("WelcomeAssistant"))->hide();
    QTest::mouseClick(child(window.get(), QStringLiteral("HelpTemplate")), Qt::LeftButton);
    QList<QWidget *> helpers = helperWindows();
    QCOMPARE(helpers.size(), 1);
    QPointer<QWidget> helper = helpers.first();

    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QStringLiteral("Aceptar")));
    // The close is queued because exec() has to be running when it happens; a quit requested
    // before exec() starts would not end the loop.
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    // Should the loop outlive the window, end it with a status the test rejects.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(10000);

    // The result 0 marks the regular end; 7 would mean that the watchdog had to step in after ten
    // seconds.
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(helper.isNull() || !helper->isVisible());
}

// Runs two complete batches in the same window, from template to ZIP, and checks after each that
// nothing of it remains. The second pass repeats the first with another person, so leftovers would
// show up in its opening checks or in its number of exported files.
void tst_MainWindow::newBatchStartsAfresh()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // Declared after the temporary folder and therefore run before it: locals are destroyed in
    // reverse order, so the process has left the folder by the time it is deleted.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    child(window.get(), QStringLiteral("WelcomeAssistant"))->hide();
    const QString templateFile = work.filePath(QStringLiteral("plantilla.png"));
    QVERIFY(writeTemplate(templateFile));
    auto *newBatch = child<QPushButton>(window.get(), QStringLiteral("PaginaCuatroNewBatchButton"));
    auto *table = child<QTableView>(window.get(), QStringLiteral("CSVTable"));
    auto *preview = child<QLabel>(window.get(), QStringLiteral("CertPreview"));
    auto *nameChoice = child<QComboBox>(window.get(), QStringLiteral("NameColumnChoice"));
    auto click = [&](const char *name) {
        QTest::mouseClick(child(window.get(), QString::fromLatin1(name)), Qt::LeftButton);
    };

    const QList<QByteArray> people{"Ana,Ruiz,,,,\n", "Luis,Paz,,,,\n"};
    for (int batch = 0; batch < people.size(); ++batch) {
        QCOMPARE(visiblePage(window.get()), QStringLiteral("PaginaUno"));
        QVERIFY(newBatch->isHidden());
        ModalAnswerer answerer;
        // Each file dialog takes the next queued answer, so the answers must be queued in the
        // order in which the clicks open the dialogs.
        answerer.expect(ModalAnswerer::chooseFile(templateFile));
        click("LoadCertButton");
        QVERIFY(!preview->pixmap().isNull());
        click("PaginaUnoNextPageButton");

        const QString list = work.filePath(QStringLiteral("lista%1.csv").arg(batch));
        QVERIFY(writeFile(list, "Nombre,Apellido,,,,\n" + people[batch]));
        answerer.expect(ModalAnswerer::chooseFile(list));
        click("LoadCSVButton");
        ListPage *listPage = window->findChild<ListPage *>();
        // The list is read in the background, so the table and the column choice are looked at
        // once the page is no longer busy.
        QTRY_VERIFY_WITH_TIMEOUT(!listPage->isBusy(), 10000);
        QVERIFY(table->model() && table->model()->rowCount() > 0);
        // The first batch prints the first column only; the next starts on
        // "Automática" again.
        QCOMPARE(nameChoice->currentIndex(), 0);
        if (batch == 0)
            nameChoice->setCurrentIndex(1);
        // A new column choice may set the page to work again, hence the second wait before going
        // on to generate.
        QTRY_VERIFY_WITH_TIMEOUT(!listPage->isBusy(), 10000);
        click("PaginaDosNextPageButton");
        click("GenerateCertsClick");
        QTRY_COMPARE_WITH_TIMEOUT(visiblePage(window.get()), QStringLiteral("PaginaCuatro"), 30000);
        // Offered only once the export is done.
        QVERIFY(newBatch->isHidden());

        // Each batch has a folder of its own, salida0 or salida1. A single file in it therefore
        // comes from this batch, and a result kept from batch 0 would make two in salida1.
        const QString out = work.filePath(QStringLiteral("salida%1").arg(batch));
        QVERIFY(QDir().mkpath(out));
        // One click asks twice: first for the folder, then for an OK on a message box.
        answerer.expect(ModalAnswerer::chooseFile(out));
        answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
        click("ZIPCerts");
        QTRY_VERIFY_WITH_TIMEOUT(newBatch->isVisible(), 30000);
        QCOMPARE(answerer.pending(), 0);
        // Only this batch's certificate: the earlier results are gone.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);

        // From here on the window must look as it did before the batch: page 1, no pictures, no
        // names of files, an empty table, no summary and no status message.
        click("PaginaCuatroNewBatchButton");
        QCOMPARE(visiblePage(window.get()), QStringLiteral("PaginaUno"));
        QCOMPARE(checkedTasks(window.get()), QStringLiteral("LoadImageTask"));
        QVERIFY(preview->pixmap().isNull());
        QVERIFY(
            child<QLabel>(window.get(), QStringLiteral("CertGeneratePreview"))->pixmap().isNull());
        QCOMPARE(child<QLabel>(window.get(), QStringLiteral("FileMessage"))->text(),
                 QStringLiteral("Ningún archivo seleccionado"));
        QCOMPARE(child<QLabel>(window.get(), QStringLiteral("CSVFileMessage"))->text(),
                 QStringLiteral("Ningún archivo seleccionado"));
        // Either no model or one without rows will do, since both leave the table empty.
        QVERIFY(!table->model() || table->model()->rowCount() == 0);
        QCOMPARE(child<QLabel>(window.get(), QStringLiteral("CSVSummary"))->text(), QString());
        QCOMPARE(window->statusBar()->currentMessage(), QString());
        QVERIFY(!child(window.get(), QStringLiteral("ZIPCerts"))->isHidden());
        QVERIFY(child(window.get(), QStringLiteral("MessageSender_2"))->isHidden());
    }

    // Nothing chosen any more: page 1 does not lead on, and page 4 has nothing
    // to export.
    click("PaginaUnoNextPageButton");
    QCOMPARE(visiblePage(window.get()), QStringLiteral("PaginaUno"));
    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    // Called directly because page 4 is not on show. The box it opens must be answered within the
    // call, or one answer would still be pending.
    window->findChild<ExportPage *>()->createZip();
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.boxes().last().text,
             QStringLiteral("No hay certificados generados para guardar."));
}

void tst_MainWindow::launchFileKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");

    // The kinds travel through the rows as int, and a mismatch is reported as two numbers.
    const int templateKind = int(LaunchFiles::Kind::Template);
    const int listKind = int(LaunchFiles::Kind::List);
    const int batchKind = int(LaunchFiles::Kind::Batch);
    QTest::newRow("png") << "plantilla.png" << templateKind;
    QTest::newRow("jpg upper case") << "DIPLOMA.JPG" << templateKind;
    QTest::newRow("jpeg") << "fondo.jpeg" << templateKind;
    QTest::newRow("csv") << "lista.csv" << listKind;
    QTest::newRow("xlsx") << "lista.xlsx" << listKind;
    QTest::newRow("ods") << "Lista.ODS" << listKind;
    // A name that is neither a known picture nor the batch record falls to the list kind, as this
    // row and "other json" show. Upper and lower case make no difference to the suffix.
    QTest::newRow("no suffix") << "alumnos" << listKind;
    QTest::newRow("record") << "Lote.json" << batchKind;
    QTest::newRow("other json") << "diseno.json" << listKind;
}

// What each file given to the program is taken for, by its name alone (a
// folder is a batch too, see openFilesLandsOnTheirPage).
void tst_MainWindow::launchFileKinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    // The temporary folder merely completes the path; the test creates no file there.
    QCOMPARE(int(LaunchFiles::kindOf(QDir::temp().filePath(name))), kind);
}

void tst_MainWindow::openFilesLandsOnTheirPage_data()
{
    // Names are relative to the test's own folder. The prefix "url:" asks for a file URL instead
    // of a plain path.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("templateLoaded");
    // The list that page 2 holds afterwards; "?" when that is page 2's call.
    QTest::addColumn<QString>("list");

    QTest::newRow("list") << QStringList{"lista.csv"} << "PaginaDos"
                          << "LoadFileTask" << false << "lista.csv";
    QTest::newRow("template") << QStringList{"plantilla.png"} << "PaginaUno"
                              << "LoadImageTask" << true << "";
    // With both kinds given, the template is loaded and the window still lands on page 2, where
    // the list is.
    QTest::newRow("list and template") << QStringList{"lista.csv", "plantilla.png"} << "PaginaDos"
                                       << "LoadFileTask" << true << "lista.csv";
    QTest::newRow("relative") << QStringList{"./lista.csv"} << "PaginaDos"
                              << "LoadFileTask" << false << "lista.csv";
    QTest::newRow("file URL") << QStringList{"url:plantilla.png"} << "PaginaUno"
                              << "LoadImageTask" << true << "";
    // Reading spreadsheets is page 2's business: it gets the file and says
    // what it makes of it.
    QTest::newRow("spreadsheet") << QStringList{"lista.xlsx"} << "PaginaDos"
                                 << "LoadFileTask" << false << "?";
    // A folder is a batch to reopen; this one has no record, which a box says.
    QTest::newRow("folder without a batch") << QStringList{"vacia"} << "PaginaUno"
                                            << "LoadImageTask" << false << "";
}

// `BREVANTO lista.csv plantilla.png`, or a file manager's "Abrir con".
void tst_MainWindow::openFilesLandsOnTheirPage()
{
    QFETCH(QStringList, files);
    QFETCH(QString, page);
    QFETCH(QString, task);
    QFETCH(bool, templateLoaded);
    QFETCH(QString, list);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString previous = QDir::currentPath();
    // Plain names such as lista.csv are resolved against the current folder, so it has to be the
    // one that holds the files before openFiles() is called.
    QVERIFY(QDir::setCurrent(work.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(writeTemplate(work.filePath(QStringLiteral("plantilla.png"))));
    QVERIFY(writeFile(work.filePath(QStringLiteral("lista.csv")),
                      "Nombre,Apellidos\nAna,Ruiz\nLuis,Paz\n"));
    // The start of a real workbook: a ZIP archive.
    QVERIFY(writeFile(work.filePath(QStringLiteral("lista.xlsx")),
                      QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(64, '\0')));

    QStringList arguments;
    for (const QString &file : files) {
        // mid(4) drops the prefix, so "url:plantilla.png" becomes the file URL of plantilla.png in
        // the test's folder, the form in which a file manager may pass it.
        if (file.startsWith(QLatin1String("url:")))
            arguments << QUrl::fromLocalFile(work.filePath(file.mid(4))).toString();
        else
            arguments << file;
    }
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("vacia")));
    ModalAnswerer answerer;
    const bool batch = files.contains(QStringLiteral("vacia"));
    // A batch that cannot be reopened is reported in a box, so its answer must be waiting. The
    // other rows queue none.
    if (batch)
        answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    window->openFiles(arguments);
    if (batch) {
        // Checked as soon as openFiles() returns: the box belongs to that call, and its text has
        // to name the folder.
        QCOMPARE(answerer.pending(), 0);
        QVERIFY(answerer.boxes().last().text.contains(QStringLiteral("vacia")));
    }
    ListPage *listPage = window->findChild<ListPage *>();
    // Reading goes on after openFiles() has returned, so the page and the list are compared once
    // it has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!listPage->isBusy(), 10000);

    QCOMPARE(visiblePage(window.get()), page);
    QCOMPARE(checkedTasks(window.get()), task);
    QCOMPARE(window->findChild<TemplatePage *>()->hasTemplate(), templateLoaded);
    if (templateLoaded) {
        QVERIFY(!child<QLabel>(window.get(), QStringLiteral("CertPreview"))->pixmap().isNull());
        QVERIFY(child<QLabel>(window.get(), QStringLiteral("FileMessage"))
                    ->text()
                    .contains(QStringLiteral("plantilla.png")));
    }
    if (list == QLatin1String("?")) {
        // Page 2 was given the file and said something about it.
        QVERIFY(child<QLabel>(window.get(), QStringLiteral("CSVFileMessage"))->text() !=
                QStringLiteral("Ningún archivo seleccionado"));
        // Page 2 may refuse the workbook or take it, but a list it does hold must be this file and
        // no other.
        QVERIFY(!listPage->hasList() ||
                listPage->list().path == work.filePath(QStringLiteral("lista.xlsx")));
    } else if (list.isEmpty()) {
        QVERIFY(!listPage->hasList());
    } else {
        QVERIFY(listPage->hasList());
        // The stored path is absolute, whether the argument was lista.csv or ./lista.csv.
        QCOMPARE(listPage->list().path, work.filePath(list));
        QVERIFY(child<QTableView>(window.get(), QStringLiteral("CSVTable"))->model()->rowCount() >
                0);
        // The list is ready to go on with.
        QTRY_VERIFY(child<QPushButton>(window.get(), QStringLiteral("PaginaDosNextPageButton"))
                        ->isEnabled());
    }
}

BREVANTO_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
