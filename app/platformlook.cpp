#include "platformlook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

void applyPlatformLook()
{
    // The factory yields no style where the platform has none of that name,
    // and setStyle then keeps the default one.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("WindowsVista")));

#ifndef Q_OS_WIN
    // Windows lays the form out in Segoe UI 9 pt; the usual Linux default face
    // is a good deal wider. Liberation Sans comes closest among common fonts.
    const QString family = QStringLiteral("Liberation Sans");
    if (QFontDatabase::families().contains(family))
        QApplication::setFont(QFont(family, 9));
#endif
}
