#ifndef KEYBOARDACCESS_H
#define KEYBOARDACCESS_H

#include <QList>

class QWidget;

// What makes the forms usable from the keyboard and with a screen reader:
// their controls are placed by hand, so the tab order and the labels that
// name them come from where they stand.
namespace KeyboardAccess {

// The controls of `root` that Tab reaches: buttons, fields, lists, the
// design preview; not the parts inside a spin box or a combo box.
QList<QWidget *> controls(QWidget *root);

// Each control without an accessible name takes the text of the label on
// its left on the same row, or just above it; an icon-only button, its
// tooltip.
void nameFromLabels(QWidget *root);

// Tab goes through `root`'s controls as a reader does: row by row, top to
// bottom, and left to right in a row; it passes over a table's cells.
void orderTabs(QWidget *root);

// Enter presses the focused button under `root`, as Space does: outside a
// dialog Qt's buttons take only Space, and a keyboard user reaches for
// either.
void pressOnEnter(QWidget *root);

} // namespace KeyboardAccess

#endif // KEYBOARDACCESS_H
