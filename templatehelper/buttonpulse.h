#ifndef BUTTONPULSE_H
#define BUTTONPULSE_H

class QObject;
class QPropertyAnimation;
class QPushButton;

// Style sheet of a pulsing button, on one line; "%1" takes the current
// background colour as #rrggbb.
extern const char PulseStyleTemplate[];

// Fades the button's background from white to light grey and back every
// 2.5 seconds, without end, by rebuilding its style sheet from
// PulseStyleTemplate. The animation belongs to `parent` (none when null) and
// is already running when returned.
QPropertyAnimation *startButtonPulse(QPushButton *button, QObject *parent = nullptr);

#endif // BUTTONPULSE_H
