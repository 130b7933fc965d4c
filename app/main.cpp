#include "mainwindow.h"
#include "platformlook.h"
#include "runninginstancechannel.h"
#include "singleinstancechecker.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyPlatformLook();

    SingleInstanceChecker guard;
    if (guard.isAnotherInstanceRunning()) {
        RunningInstanceChannel::askRunningInstanceToShow();
        return 0;
    }

    MainWindow window;
    window.setFocusPolicy(Qt::NoFocus);
    window.show();
    RunningInstanceChannel channel(&window);
    return app.exec();
}
