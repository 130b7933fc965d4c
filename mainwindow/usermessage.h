#ifndef USERMESSAGE_H
#define USERMESSAGE_H

#include <QMessageBox>

class QString;
class QWidget;

namespace UserMessage {

// A modal box with a single Ok button and, unlike QMessageBox's static
// helpers, no default button.
void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
void error(QWidget *parent, const QString &text);
// A missing precondition rather than a failure.
void warning(QWidget *parent, const QString &text);

} // namespace UserMessage

#endif // USERMESSAGE_H
