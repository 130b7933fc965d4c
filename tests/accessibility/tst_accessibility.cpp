#include "designpreview.h"
#include "mainwindow.h"
#include "testenvironment.h"
#include "windowinputs.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Controls whose tops lie closer than this stand on one row.
constexpr int rowSlack = 10;

enum class Area { Welcome, PageOne, PageTwo, PageThree, PageFour, Settings };

template <typename T = QWidget> T *child(QWidget *window, const QString &name)
{
    T *widget = window->findChild<T *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

// The control a focused editor belongs to: a spin box's or combo box's own
// line edit stands for the box.
QWidget *control(QWidget *focused)
{
    for (QWidget *up = focused ? focused->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox *>(up) || qobject_cast<QComboBox *>(up))
            return up;
    }
    return focused;
}

QString describe(const QWidget *widget)
{
    return widget ? QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                                  widget->metaObject()->className())
                  : QStringLiteral("nothing");
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabWalksNamedControlsInReadingOrder_data();
    void tabWalksNamedControlsInReadingOrder();
    void previewBoxesTakeTabAndArrowsAndSayTheirField();

private:
    std::unique_ptr<MainWindow> window;
};

void tst_Accessibility::init()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_Accessibility::cleanup()
{
    window.reset();
    QSettings().clear();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Accessibility::tabWalksNamedControlsInReadingOrder_data()
{
    QTest::addColumn<Area>("area");
    QTest::addColumn<QString>("root");

    QTest::newRow("welcome") << Area::Welcome << QStringLiteral("WelcomeAssistant");
    QTest::newRow("page 1") << Area::PageOne << QStringLiteral("PaginaUno");
    QTest::newRow("page 2") << Area::PageTwo << QStringLiteral("PaginaDos");
    QTest::newRow("page 3") << Area::PageThree << QStringLiteral("PaginaTres");
    QTest::newRow("page 4") << Area::PageFour << QStringLiteral("PaginaCuatro");
    QTest::newRow("settings") << Area::Settings << QStringLiteral("SettingsPanel");
}

// Every control Tab reaches in an area is one the user sees, carries a name
// for a screen reader, and comes after the one before it as a reader reads:
// further down, or further right on the same row. And Tab reaches every
// control the area shows.
void tst_Accessibility::tabWalksNamedControlsInReadingOrder()
{
    QFETCH(Area, area);
    QFETCH(QString, root);

    if (area != Area::Welcome)
        child<QPushButton>(window.get(), QStringLiteral("CloseTutorial"))->click();
    if (area == Area::PageTwo || area == Area::PageThree || area == Area::PageFour)
        QVERIFY(loadInputs(window.get()));
    // The window's own slots, as its side bar and buttons call them.
    const char *slot = nullptr;
    switch (area) {
    case Area::PageTwo:
        slot = "navegaPaginaDos";
        break;
    case Area::PageThree:
        slot = "navegaPaginaTres";
        break;
    case Area::PageFour:
        slot = "navegaPaginaCuatro";
        break;
    case Area::Settings:
        slot = "openSettings";
        break;
    default:
        break;
    }
    if (slot)
        QVERIFY(QMetaObject::invokeMethod(window.get(), slot));
    if (area == Area::Settings) {
        QWidget *panel = child(window.get(), root);
        // At the end of its slide, against the window's right edge.
        QTRY_COMPARE(panel->geometry().right(), window->width() - 1);
    }
    QWidget *form = child(window.get(), root);
    QVERIFY(form->isVisible());

    // What the area shows that takes Tab, in no particular order.
    QList<QWidget *> shown;
    for (QWidget *widget : form->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            control(widget) == widget && !widget->focusProxy())
            shown.append(widget);
    }
    QVERIFY(!shown.isEmpty());

    // Round the whole chain once, from the area's first control.
    QWidget *first = shown.first();
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(control(QApplication::focusWidget()), first);
    QList<QWidget *> visited;
    QList<QWidget *> inForm;
    QWidget *previous = nullptr;
    int presses = 0;
    for (; presses < 400; ++presses) {
        QWidget *now = control(QApplication::focusWidget());
        QVERIFY2(now, "Tab left the focus nowhere");
        if (now == first && presses > 0 && now != previous)
            break;
        if (!visited.contains(now))
            visited.append(now);
        if (now != previous && form->isAncestorOf(now)) {
            QVERIFY2(!inForm.contains(now), qPrintable(QStringLiteral("Tab comes back to %1 "
                                                                      "before the round ends")
                                                           .arg(describe(now))));
            inForm.append(now);
        }
        previous = now;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY2(presses < 400, qPrintable(QStringLiteral("Tab never comes back to %1; it stays on %2")
                                           .arg(describe(first), describe(previous))));

    // Rotated so the walk starts at the area's top-left control.
    const auto place = [form](const QWidget *widget) {
        return QRect(widget->mapTo(form, QPoint(0, 0)), widget->size());
    };
    const auto before = [&place](const QWidget *a, const QWidget *b) {
        const QRect one = place(a);
        const QRect other = place(b);
        if (std::abs(one.top() - other.top()) > rowSlack)
            return one.top() < other.top();
        return one.left() < other.left();
    };
    const auto start = std::min_element(inForm.begin(), inForm.end(), before);
    std::rotate(inForm.begin(), start, inForm.end());

    // Nothing Tab lands on, in the area or beside it, is hidden off the
    // window or under another widget, and each says what it is.
    for (QWidget *widget : std::as_const(visited)) {
        QVERIFY2(!accessibleName(widget).isEmpty(),
                 qPrintable(QStringLiteral("%1 has no name").arg(describe(widget))));
        const QPoint centre = widget->mapTo(window.get(), widget->rect().center());
        QWidget *there = window->childAt(centre);
        QVERIFY2(there == widget || widget->isAncestorOf(there),
                 qPrintable(QStringLiteral("Tab lands on %1, but %2 is what shows there")
                                .arg(describe(widget), describe(there))));
    }
    for (qsizetype i = 1; i < inForm.size(); ++i) {
        const QWidget *from = inForm.at(i - 1);
        const QWidget *to = inForm.at(i);
        QVERIFY2(before(from, to),
                 qPrintable(QStringLiteral("Tab goes from %1 at %2,%3 to %4 at %5,%6")
                                .arg(describe(from))
                                .arg(place(from).x())
                                .arg(place(from).y())
                                .arg(describe(to))
                                .arg(place(to).x())
                                .arg(place(to).y())));
    }
    for (QWidget *widget : std::as_const(shown)) {
        QVERIFY2(inForm.contains(widget),
                 qPrintable(QStringLiteral("Tab never reaches %1").arg(describe(widget))));
    }
}

// On page 3 Tab walks the design preview's boxes before it leaves it, the
// preview's name says which field is selected, and the arrow keys move that
// box.
void tst_Accessibility::previewBoxesTakeTabAndArrowsAndSayTheirField()
{
    child<QPushButton>(window.get(), QStringLiteral("CloseTutorial"))->click();
    QVERIFY(loadInputs(window.get()));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "navegaPaginaTres"));
    auto *preview = window->findChild<DesignPreview *>();
    QVERIFY(preview && preview->isVisible());
    // A second field, the list's first column, from "Agregar campo"'s menu.
    const QList<QAction *> fields =
        child<QMenu>(window.get(), QStringLiteral("AddFieldMenu"))->actions();
    QVERIFY(!fields.isEmpty());
    fields.first()->trigger();
    QTRY_VERIFY(preview->boxes().size() >= 2);

    preview->setSelected(0);
    preview->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(preview->hasFocus());
    QCOMPARE(accessibleName(preview),
             QStringLiteral("Vista previa del certificado, campo: nombre"));

    const QRectF box = preview->boxes().at(0);
    QTest::keyClick(preview, Qt::Key_Right);
    QTest::keyClick(preview, Qt::Key_Down);
    QTRY_VERIFY(preview->boxes().at(0).x() > box.x());
    QVERIFY(preview->boxes().at(0).y() > box.y());
    QCOMPARE(preview->boxes().at(0).size(), box.size());
    QTest::keyClick(preview, Qt::Key_Left, Qt::ShiftModifier);
    QTRY_VERIFY(preview->boxes().at(0).x() < box.x());

    // The next box, and the name says its field, not the first one's.
    QTest::keyClick(preview, Qt::Key_Tab);
    QVERIFY(preview->hasFocus());
    QCOMPARE(preview->selected(), 1);
    const QString second = accessibleName(preview);
    QVERIFY2(second.startsWith(QStringLiteral("Vista previa del certificado, ")) &&
                 second != QStringLiteral("Vista previa del certificado, campo: nombre"),
             qPrintable(second));
    // Past the last box Tab leaves the preview; Shift+Tab comes back to it.
    for (int walked = 1; walked < preview->boxes().size(); ++walked)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!preview->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(preview->hasFocus());
}

BREVANTO_TEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
