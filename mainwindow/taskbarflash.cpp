/*
 * Draws attention to a window through the Win32 flash call on Windows and through Qt elsewhere.
 */
#include "taskbarflash.h"

#include <QApplication>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void flashWindowForAttention(QWidget *window)
{
#ifdef Q_OS_WIN
    FLASHWINFO info;
    info.cbSize = sizeof(FLASHWINFO);
    info.hwnd = reinterpret_cast<HWND>(window->winId());
    info.dwFlags = FLASHW_ALL;
    info.uCount = 3;
    // Zero selects the default cursor blink rate.
    info.dwTimeout = 0;
    FlashWindowEx(&info);
#else
    QApplication::alert(window);
#endif
}
