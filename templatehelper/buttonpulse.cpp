#include "buttonpulse.h"

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QString>
#include <QVariant>

const char PulseStyleTemplate[] =
    "QPushButton {    background-color: %1;    border: 1px solid #bfbfbf;"
    "    border-radius: 5px;    color: black;    text-align: center;}"
    "QPushButton:hover {    background-color: #cecece;    border-radius: 5px;}"
    "QPushButton:pressed,QPushButton:checked {    background-color: #bfbfbf;"
    "    color: black;    border-radius: 5px;}";

QPropertyAnimation *startButtonPulse(QPushButton *button, QObject *parent)
{
    // QPropertyAnimation only writes properties that exist; a push button has
    // no "backgroundColor" of its own.
    button->setProperty("backgroundColor", QColor(Qt::white));

    auto *animation = new QPropertyAnimation(button, "backgroundColor", parent);
    animation->setDuration(2500);
    animation->setKeyValueAt(0.0, QColor(Qt::white));
    animation->setKeyValueAt(0.5, QColor(Qt::lightGray));
    animation->setKeyValueAt(1.0, QColor(Qt::white));
    animation->setLoopCount(-1);

    // A new style sheet re-polishes the button, so it is set only when the
    // visible colour really changes. The button may go before an animation
    // that has no parent.
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, animation,
        [target = QPointer<QPushButton>(button),
         applied = QString()](const QVariant &value) mutable {
            const QString colour = qvariant_cast<QColor>(value).name();
            if (!target || colour == applied)
                return;
            applied = colour;
            target->setStyleSheet(QString::fromLatin1(PulseStyleTemplate).arg(colour));
        },
        Qt::DirectConnection);

    animation->start(QAbstractAnimation::KeepWhenStopped);
    return animation;
}
