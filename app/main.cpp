#include "mainwindow.h"
#include "runninginstancechannel.h"
#include "singleinstancechecker.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("WindowsVista")));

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
