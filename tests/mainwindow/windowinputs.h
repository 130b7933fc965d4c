#ifndef WINDOWINPUTS_H
#define WINDOWINPUTS_H

class QWidget;

// A template and a one-name list, taken in by pages 1 and 2 of `window` as if
// chosen; true once page 2 has read the list.
bool loadInputs(QWidget *window);

#endif // WINDOWINPUTS_H
