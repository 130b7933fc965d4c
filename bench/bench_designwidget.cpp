// Measures page 3 itself after a field box is dragged: the mouse event on the
// preview, the design changed, the certificate drawn again with three fields
// and shown, as the user sees it. Target: within 100 ms.

#include "benchsupport.h"
#include "designpreview.h"
#include "generatepage.h"
#include "processmemory.h"
#include "recipientlist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Drives a real page with synthetic mouse events and times each one until the picture on the
// preview has changed. The helper delivers an event synchronously, so the widget's handlers have
// run when it returns, while the new picture may come later through the event loop. The main
// routine therefore keeps processing events until the pixmap's key differs. A press on the first
// box must come before the moves, and the release ends the drag.
void send(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured as the programs run: with malloc's large pages.
    ProcessMemory::useLargePages(argv);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir folder;
    const QString templateFile = folder.filePath(QStringLiteral("plantilla.png"));
    if (!BenchSupport::writeTemplate(templateFile)) {
        out << "could not write the template\n";
        return 1;
    }

    GeneratePage page;
    page.setDesignFolder(folder.filePath(QStringLiteral("designs")));
    page.show();
    GeneratePage::Sources sources;
    sources.templateImage = QImage(templateFile);
    sources.templatePath = templateFile;
    sources.list = std::make_shared<const RecipientList::Table>(RecipientList::parse(
        QStringLiteral("Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n"
                       "María José,Fernández de la Vega,,Introducción a la programación,,\n")));
    page.showPreview(sources);
    // The name, a column and a folio, as a design commonly holds.
    auto *menu = page.findChild<QMenu *>(QStringLiteral("AddFieldMenu"));
    for (QAction *action : menu->actions()) {
        // The actions are found by their visible text, so a changed label would silently leave a
        // field out. The column's label holds "Curso", a heading of the list parsed above, so the
        // list must be shown before the menu is read.
        if (action->text() == QStringLiteral("Columna «Curso»") ||
            action->text() == QStringLiteral("Folio"))
            action->trigger();
    }
    auto *preview = page.findChild<DesignPreview *>(QStringLiteral("CertGeneratePreview"));
    QApplication::processEvents();

    const int moves = 40;
    QList<double> times;
    QPoint at = preview->boxRect(0).center();
    send(preview, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < moves; ++i) {
        // Four moves make a closed loop: (3, 2), (-3, 2), (3, -2), (-3, -2) add up to zero. The
        // pointer thus changes on each move but stays near the box's centre.
        at += QPoint(i % 2 ? -3 : 3, i % 4 < 2 ? 2 : -2);
        const qint64 before = preview->pixmap().cacheKey();
        QElapsedTimer timer;
        timer.start();
        send(preview, QEvent::MouseMove, at, Qt::LeftButton);
        // A new cache key means the label holds a different pixmap. The old key is read before the
        // event is sent, so a redraw done inside the handler counts too. Each move has to produce
        // a new pixmap, as nothing else ends this wait.
        while (preview->pixmap().cacheKey() == before)
            QApplication::processEvents();
        times << timer.nsecsElapsed() / 1e6;
    }
    send(preview, QEvent::MouseButtonRelease, at, Qt::NoButton);

    // Once sorted, index 20 of the 40 times is the upper of the two middle ones, and the last is
    // the slowest.
    std::sort(times.begin(), times.end());
    out << QStringLiteral("page 3 preview after a drag (3 fields, %1 x %2), %3 moves: median "
                          "%4 ms, slowest %5 ms (target <= 100 ms)\n")
               .arg(sources.templateImage.width())
               .arg(sources.templateImage.height())
               .arg(moves)
               .arg(times.at(times.size() / 2), 0, 'f', 1)
               .arg(times.last(), 0, 'f', 1);
    return 0;
}
