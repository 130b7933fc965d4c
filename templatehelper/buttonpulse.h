#ifndef BUTTONPULSE_H
#define BUTTONPULSE_H

class QPropertyAnimation;
class QPushButton;

// Style sheet of a pulsing button, on one line; "%1" takes the current
// background colour as #rrggbb.
extern const char PulseStyleTemplate[];

// The pulse re-styles its button at most this often.
constexpr int PulseMaxStylesPerSecond = 25;

// Fades the button's background from white to light grey and back every
// 2.5 seconds, without end, by rebuilding its style sheet from
// PulseStyleTemplate. The animation belongs to the button. It pauses while the
// button cannot be seen (hidden, or its window minimised) and goes on when it
// can; once stopped it stays stopped.
QPropertyAnimation *startButtonPulse(QPushButton *button);

#endif // BUTTONPULSE_H
