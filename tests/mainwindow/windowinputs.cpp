/*
 * Writes a plain image and a one-row CSV into the test root if the image is not there yet, then
 * loads both through the window's own pages and waits for the list.
 */
#include "windowinputs.h"

#include "listpage.h"
#include "templatepage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>

bool loadInputs(QWidget *window)
{
    const QString templateFile = TestEnvironment::root() + QStringLiteral("/entrada.png");
    const QString listFile = TestEnvironment::root() + QStringLiteral("/entrada.csv");
    if (!QFileInfo::exists(templateFile)) {
        // What the pages do with it does not depend on its size.
        QImage image(1200, 849, QImage::Format_RGB32);
        image.fill(QColor(240, 236, 226));
        if (!saveTemplate(image, templateFile, "PNG") || !writeFile(listFile, "h\nAna,Ruiz,,,,\n"))
            return false;
    }
    if (!window->findChild<TemplatePage *>()->loadTemplate(templateFile))
        return false;
    ListPage *listPage = window->findChild<ListPage *>();
    listPage->loadList(listFile);
    // loadList() can return with the page still busy, so the event loop runs for up to 10 s before
    // hasList() is asked.
    return QTest::qWaitFor([listPage] { return !listPage->isBusy(); }, 10000) &&
           listPage->hasList();
}
