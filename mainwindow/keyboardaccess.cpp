/*
 * Makes a window usable from the keyboard and by screen readers. It lets Enter press buttons,
 * gives unnamed controls an accessible name from a nearby label, and chains the controls for the
 * Tab key by their position. Naming and ordering share one definition of what counts as a control
 * and measure places in the root's coordinates. They work on the widgets and geometry present at
 * the call, so the layout should be in place by then.
 */
#include "keyboardaccess.h"

#include "designpreview.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>

namespace {

// Rows closer than this many pixels are one row of the form.
constexpr int rowSlack = 10;

// Widgets in different containers can be compared only once their positions are mapped to a common
// ancestor; `root` must be one.
QRect placeIn(const QWidget *widget, const QWidget *root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

bool isControl(const QWidget *widget)
{
    if (!(widget->focusPolicy() & Qt::TabFocus))
        return false;
    // The editor inside a spin box or an editable combo box is its parent's.
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox *>(up) || qobject_cast<const QComboBox *>(up))
            return false;
    }
    return qobject_cast<const QAbstractButton *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget) ||
           qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QAbstractItemView *>(widget) ||
           qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const DesignPreview *>(widget);
}

// Turns a label's text into a spoken name, without markup, mnemonic marks and closing colons:
// "&Fecha :" becomes "Fecha :", then "Fecha " and finally "Fecha".
QString plain(const QString &text)
{
    QString words =
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    words = words.simplified();
    words.remove(u'&');
    while (words.endsWith(u':'))
        words.chop(1);
    return words.trimmed();
}

// Clicks a plain button on Return or Enter. Checkable buttons, disabled ones and key presses with
// Shift, Ctrl or Alt go on to their usual handling.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad arrives with the keypad modifier, which must not count as a held
        // key.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!enter || modifiers != Qt::NoModifier || !button || !button->isEnabled() ||
            button->isCheckable())
            return false;
        button->animateClick();
        // Consumes the key, so that it does not also reach the button's own handling or a dialog's
        // default button.
        return true;
    }
};

} // namespace

void KeyboardAccess::pressOnEnter(QWidget *root)
{
    // One filter serves all the buttons and, as a child of `root`, lives as long as it does.
    // Buttons added later are not covered.
    auto *filter = new EnterPresses(root);
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        button->installEventFilter(filter);
}

QList<QWidget *> KeyboardAccess::controls(QWidget *root)
{
    QList<QWidget *> found;
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        if (isControl(widget))
            found.append(widget);
    }
    return found;
}

void KeyboardAccess::nameFromLabels(QWidget *root)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (QWidget *control : controls(root)) {
        if (!control->accessibleName().isEmpty())
            continue;
        // A button with text already has a name to read out. One with only an icon takes its tool
        // tip, and without that it is matched with a label like other controls.
        if (const auto *button = qobject_cast<QAbstractButton *>(control)) {
            if (!plain(button->text()).isEmpty())
                continue;
            if (!button->toolTip().isEmpty()) {
                control->setAccessibleName(plain(button->toolTip()));
                continue;
            }
        }
        const QRect place = placeIn(control, root);
        const QLabel *best = nullptr;
        int bestDistance = 0;
        for (const QLabel *label : labels) {
            // A buddy is an explicit link, so it ends the search whatever nearer label was found
            // before.
            if (label->buddy() == control) {
                best = label;
                break;
            }
            if (plain(label->text()).isEmpty())
                continue;
            const QRect at = placeIn(label, root);
            // -1 marks a label that is neither to the left in the same row nor just above. With a
            // label ending at x = 100 and a control starting at 112 the distance is 12; another
            // label ending 8 pixels above the control would win with 8. On a tie the first label
            // found stays.
            int distance = -1;
            if (std::abs(at.center().y() - place.center().y()) <= rowSlack &&
                at.right() <= place.left() + 2)
                distance = place.left() - at.right();
            else if (at.bottom() <= place.top() + 2 && place.top() - at.bottom() <= 30 &&
                     at.left() < place.right() && at.right() > place.left())
                distance = place.top() - at.bottom();
            if (distance >= 0 && distance <= 400 && (!best || distance < bestDistance)) {
                best = label;
                bestDistance = distance;
            }
        }
        if (best)
            control->setAccessibleName(plain(best->text()));
    }
}

void KeyboardAccess::orderTabs(QWidget *root)
{
    QList<QWidget *> order = controls(root);
    std::stable_sort(order.begin(), order.end(), [root](const QWidget *a, const QWidget *b) {
        const QRect first = placeIn(a, root);
        const QRect second = placeIn(b, root);
        if (std::abs(first.top() - second.top()) > rowSlack)
            return first.top() < second.top();
        return first.left() < second.left();
    });
    // Each call puts one control right after the one before it, so the pairs must be linked from
    // first to last to form a single chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    // A table would keep Tab for its cells and never let go; its arrow keys
    // walk them.
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>())
        view->setTabKeyNavigation(false);
}
