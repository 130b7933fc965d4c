/*
 * Checks the two forms' pictures and walks the main window as a user would. The first test scans
 * the form files for resource paths and gives each path its own row, to be opened and decoded. The
 * navigation test builds a fresh window per row, carries out the row's steps in order, then waits
 * until the wanted page lies on top. The steps build on each other: the overlay is closed first,
 * and page 2 is entered after the inputs are loaded.
 */
#include "listpage.h"
#include "mainwindow.h"
#include "templatepage.h"
#include "testenvironment.h"
#include "windowinputs.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// Every ":/..." path a form names: icons, pixmaps and images inside style sheets.
QStringList resourcesReferencedBy(const QString &formFile)
{
    QFile form(formFile);
    if (!form.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(form.readAll());
    // A path runs from :/ up to a quote, bracket or blank, so url(:/img/a.png) in a style sheet
    // yields :/img/a.png without the closing parenthesis. A picture named twice in a form is
    // listed once.
    static const QRegularExpression path(QStringLiteral(":/[^\"'<>()\\s]+"));
    QStringList found;
    auto it = path.globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured();
        if (!found.contains(match))
            found << match;
    }
    return found;
}

QWidget *child(QWidget *window, const QString &name)
{
    // qFatal ends the whole run: callers use the result unchecked, so a missing widget must not
    // reach them as a null pointer.
    auto *widget = window->findChild<QWidget *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

} // namespace

class tst_Form : public QObject
{
    Q_OBJECT

private slots:
    void resourcesLoad_data();
    void resourcesLoad();
    void windowHasFixedSize();
    void everyPageReachable_data();
    void everyPageReachable();
};

void tst_Form::resourcesLoad_data()
{
    QTest::addColumn<QString>("path");

    for (const char *form : {MAINWINDOW_FORM, TEMPLATEHELPER_FORM}) {
        const QStringList paths = resourcesReferencedBy(QString::fromUtf8(form));
        // An unreadable form or one that lost every picture is a fault of its own.
        QVERIFY2(!paths.isEmpty(), form);
        for (const QString &path : paths)
            QTest::addRow("%s %s", qPrintable(QFileInfo(QString::fromUtf8(form)).fileName()),
                          qPrintable(path))
                << path;
    }
}

void tst_Form::resourcesLoad()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // That the path exists says nothing about its content; reading it also needs an image plugin
    // that can decode the format.
    QImageReader reader(path);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
}

void tst_Form::windowHasFixedSize()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize fixed(1200, 700);
    QCOMPARE(window.size(), fixed);

    // Neither the program nor the user can change it.
    window.resize(1600, 900);
    // QWidget::resize() keeps within the minimum and maximum size, so equal limits turn both the
    // larger and the smaller request into 1200 x 700.
    QCOMPARE(window.size(), fixed);
    window.resize(400, 300);
    QCOMPARE(window.size(), fixed);
    QCOMPARE(window.minimumSize(), fixed);
    QCOMPARE(window.maximumSize(), fixed);
}

void tst_Form::everyPageReachable_data()
{
    QTest::addColumn<QString>("page");
    // A step is a button to click or, for the page only generation leads to, a slot.
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("welcome overlay") << "WelcomeAssistant" << QStringList{};
    QTest::newRow("page 1") << "PaginaUno" << QStringList{"CloseTutorial"};
    QTest::newRow("page 2") << "PaginaDos"
                            << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton"};
    QTest::newRow("page 3") << "PaginaTres"
                            << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton",
                                           "PaginaDosNextPageButton"};
    QTest::newRow("back to page 1")
        << "PaginaUno"
        << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton",
                       "PaginaDosBackPageButton"};
    QTest::newRow("back to page 2")
        << "PaginaDos"
        << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton",
                       "PaginaDosNextPageButton", "PaginaTresBackPageButton"};
    QTest::newRow("page 4") << "PaginaCuatro"
                            << QStringList{"CloseTutorial", "navegaPaginaCuatro()"};
    QTest::newRow("settings over page 1")
        << "SettingsPanel" << QStringList{"CloseTutorial", "SettingsPBtn"};
    QTest::newRow("settings over page 2")
        << "SettingsPanel"
        << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton", "SettingsPBtn"};
    QTest::newRow("settings closed again")
        << "PaginaDos"
        << QStringList{"CloseTutorial", "inputs", "PaginaUnoNextPageButton", "SettingsPBtn",
                       "CloseSettings"};
}

void tst_Form::everyPageReachable()
{
    QFETCH(QString, page);
    QFETCH(QStringList, steps);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const QString &step : steps) {
        if (step.endsWith(QLatin1String("()"))) {
            // invokeMethod() takes the bare name, so "navegaPaginaCuatro()" loses its last two
            // characters. It returns false if the window has no such slot.
            QVERIFY(QMetaObject::invokeMethod(&window, qPrintable(step.chopped(2))));
            continue;
        }
        if (step == QLatin1String("inputs")) {
            QVERIFY(loadInputs(&window));
            continue;
        }
        QWidget *button = child(&window, step);
        // Whatever the user is to press must be there to be seen and pressed.
        QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(step));
        // A button on a sliding panel is pressed once the panel has come to rest.
        auto underCentre = [&] {
            return window.childAt(button->mapTo(&window, button->rect().center()));
        };
        // mouseClick() hands the event to the button even if something covers it, so what lies
        // under the button's centre is checked first.
        QTRY_COMPARE(underCentre(), button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The page is shown, within the window and, once the panels have slid, on top.
    QWidget *target = child(&window, page);
    QVERIFY(target->isVisible());
    // Names what hides the page, or returns an empty string, so that a failed comparison prints
    // the culprit. A 960-pixel panel still at x = 300 reaches 1260, beyond a 1200-pixel window,
    // and counts as outside.
    auto covering = [&] {
        const QRect placed(target->mapTo(&window, QPoint(0, 0)), target->size());
        if (!window.rect().contains(placed))
            return QStringLiteral("outside the window");
        // Probing stays within the central widget, since a status bar below it may cover the
        // page's lower edge. The corner probes sit 5 pixels inside.
        const QRect seen = placed & window.centralWidget()->geometry();
        for (const QPoint &probe :
             {seen.center(), seen.topLeft() + QPoint(5, 5), seen.bottomRight() - QPoint(5, 5)}) {
            QWidget *hit = window.childAt(probe);
            if (hit != target && !target->isAncestorOf(hit))
                return hit ? hit->objectName() : QStringLiteral("nothing");
        }
        return QString();
    };
    QTRY_COMPARE(covering(), QString());
}

BREVANTO_TEST_MAIN(tst_Form)

#include "tst_form.moc"
