/*
 * Answers modal dialogs from inside the event loop that they run. expect() queues a handler and
 * starts a timer; poll() looks for a new active modal widget at each tick, records what it shows
 * and passes it to the oldest handler. The static functions build the usual handlers as lambdas
 * that own copies of their arguments, so they can run long after the call that made them. A test
 * arms the handlers first, since the call that opens a dialog may not return until the dialog
 * closes.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    // The timer is set up but not started: nothing is polled until expect() arms a handler.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
}

ModalAnswerer::~ModalAnswerer() = default;

// Handlers are used first in, first out, so they must be armed in the order in which the dialogs
// will appear.
void ModalAnswerer::expect(Handler handler)
{
    m_handlers.enqueue(std::move(handler));
    m_timer.start();
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // m_last keeps a dialog that is still closing from using up the next handler. As a QPointer it
    // turns null when the widget is destroyed, so a later dialog at the same address still counts
    // as new.
    if (!modal || modal == m_last || !modal->isVisible() || m_handlers.isEmpty())
        return;
    m_last = modal;
    m_seen << QString::fromLatin1(modal->metaObject()->className());
    // The box is copied before its handler runs, because the handler closes it and its owner may
    // then destroy it.
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        Box b;
        b.title = box->windowTitle();
        b.text = box->text();
        b.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            b.buttons << button->text();
        if (box->defaultButton())
            b.defaultButton = box->defaultButton()->text();
        if (box->escapeButton())
            b.escapeButton = box->escapeButton()->text();
        m_boxes << b;
    }
    // The handler leaves the queue and the timer stops before the call, so a handler that itself
    // calls expect() finds the queue in order and leaves the timer running.
    Handler handler = m_handlers.dequeue();
    if (m_handlers.isEmpty())
        m_timer.stop();
    handler(modal);
}

// The text must match exactly, with any & that marks a shortcut. A failed check marks the test as
// failed but returns from the lambda alone.
ModalAnswerer::Handler ModalAnswerer::press(const QString &text)
{
    return [text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, "expected a message box");
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button \"%1\" in the box").arg(text)));
    };
}

// Finding the button by its role does not depend on the language of its text.
ModalAnswerer::Handler ModalAnswerer::press(QMessageBox::StandardButton which)
{
    return [which](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, "expected a message box");
        QAbstractButton *button = box->button(which);
        QVERIFY2(button, "the box lacks the expected standard button");
        button->click();
    };
}

ModalAnswerer::Handler ModalAnswerer::pressEscape()
{
    return [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); };
}

// close() sends the widget a close event, so its own handling of closing takes part.
ModalAnswerer::Handler ModalAnswerer::closeWindow()
{
    return [](QWidget *w) { w->close(); };
}

ModalAnswerer::Handler ModalAnswerer::chooseFile(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        // selectFile() leaves the name field alone while it has the focus,
        // which it gets as soon as the dialog is activated.
        if (QWidget *focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; QDialog's public one dispatches to it.
        static_cast<QDialog *>(dialog)->accept();
        // A file dialog stays open when it refuses the path, so one still visible means that
        // nothing was chosen.
        QVERIFY2(!dialog->isVisible(),
                 qPrintable(QStringLiteral("the dialog did not take ") + path));
    };
}

ModalAnswerer::Handler ModalAnswerer::cancel()
{
    return [](QWidget *w) {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    };
}
