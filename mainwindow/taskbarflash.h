#ifndef TASKBARFLASH_H
#define TASKBARFLASH_H

class QWidget;

// Asks the desktop to draw the user's attention to `window`: FlashWindowEx on
// Windows (caption and taskbar button, three times), QApplication::alert elsewhere.
void flashWindowForAttention(QWidget *window);

#endif // TASKBARFLASH_H
