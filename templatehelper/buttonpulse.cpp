#include "buttonpulse.h"

#include <QColor>
#include <QElapsedTimer>
#include <QEvent>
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

namespace {

// A running animation keeps Qt's animation timer ticking sixty times a
// second; nobody sees a pulse on a hidden page or in a minimised window.
class PulseVisibility : public QObject
{
public:
    PulseVisibility(QPropertyAnimation *pulse, QPushButton *pulsing)
        : QObject(pulse), animation(pulse), button(pulsing)
    {
        pulsing->installEventFilter(this);
        pulsing->window()->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            update();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update()
    {
        const bool seen = button->isVisible() && !button->window()->isMinimized();
        // A stopped pulse was stopped on purpose and is left alone.
        if (!seen && animation->state() == QAbstractAnimation::Running)
            animation->pause();
        else if (seen && animation->state() == QAbstractAnimation::Paused)
            animation->resume();
    }

    QPropertyAnimation *animation;
    QPushButton *button;
};

} // namespace

QPropertyAnimation *startButtonPulse(QPushButton *button)
{
    // QPropertyAnimation only writes properties that exist; a push button has
    // no "backgroundColor" of its own.
    button->setProperty("backgroundColor", QColor(Qt::white));

    auto *animation = new QPropertyAnimation(button, "backgroundColor", button);
    animation->setDuration(2500);
    animation->setKeyValueAt(0.0, QColor(Qt::white));
    animation->setKeyValueAt(0.5, QColor(Qt::lightGray));
    animation->setKeyValueAt(1.0, QColor(Qt::white));
    animation->setLoopCount(-1);

    // Every new style sheet re-polishes the button, which costs far more than
    // the animation step: it is set only when the visible colour changes, and
    // no more often than the eye needs for a slow fade.
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, button,
        [button, applied = QString(), since = QElapsedTimer()](const QVariant &value) mutable {
            const QString colour = qvariant_cast<QColor>(value).name();
            if (colour == applied ||
                (since.isValid() && since.elapsed() < 1000 / PulseMaxStylesPerSecond))
                return;
            applied = colour;
            since.start();
            button->setStyleSheet(QString::fromLatin1(PulseStyleTemplate).arg(colour));
        },
        Qt::DirectConnection);

    animation->start(QAbstractAnimation::KeepWhenStopped);
    new PulseVisibility(animation, button);
    return animation;
}
