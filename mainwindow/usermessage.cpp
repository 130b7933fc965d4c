/*
 * Shows modal message boxes: error() and warning() go through tell() with the same title and
 * differ only in icon, and control returns once the box is closed.
 */
#include "usermessage.h"

#include <QString>

void UserMessage::tell(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                       const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void UserMessage::error(QWidget *parent, const QString &text)
{
    tell(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

void UserMessage::warning(QWidget *parent, const QString &text)
{
    tell(parent, QMessageBox::Warning, QStringLiteral("Error"), text);
}
