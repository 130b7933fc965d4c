#include "mainwindow.h"
#include "platformlook.h"
#include "processmemory.h"
#include "singleinstancechecker.h"
#include "spanishtranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ProcessMemory::useLargePages(argv);
    // Where QSettings() keeps the user's choices; nothing else names the store.
    QCoreApplication::setOrganizationName(QStringLiteral("ORVI"));
    QCoreApplication::setApplicationName(QStringLiteral("BREVANTODemo"));
    QApplication app(argc, argv);
    installSpanishTranslation(app);
    applyPlatformLook();

    SingleInstanceChecker guard;
    // An instance that does not answer in time gets no say: this start then
    // opens its own window.
    if (!guard.isPrimary() && guard.notifyPrimary())
        return 0;

    MainWindow window;
    window.setFocusPolicy(Qt::NoFocus);
    QObject::connect(&guard, &SingleInstanceChecker::activationRequested, &window,
                     &MainWindow::restoreWindow);
    QObject::connect(&guard, &SingleInstanceChecker::activationRequested, &window,
                     [&window] { window.flashTaskbarIcon(); });
    window.show();
    // `BREVANTO lista.csv`, or a list or template opened from a file manager.
    window.openFiles(app.arguments().mid(1));
    return app.exec();
}
