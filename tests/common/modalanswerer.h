#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>

#include <functional>

// Answers the modal dialogs that a test provokes. Arm it with one handler per
// expected dialog before the click that opens them; each new modal widget is
// handed to the next handler, which must close it. Message boxes are recorded
// so the test can check what the user was told.
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;

    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
    };

    explicit ModalAnswerer(QObject *parent = nullptr);
    ~ModalAnswerer() override;

    void expect(Handler handler);

    // Number of armed handlers that no dialog has used yet.
    int pending() const { return m_handlers.size(); }
    const QList<Box> &boxes() const { return m_boxes; }
    // Class names of every modal widget answered, in order.
    const QStringList &seen() const { return m_seen; }

    // Presses the message-box button whose text is `text` (or the standard button).
    static Handler press(const QString &text);
    static Handler press(QMessageBox::StandardButton button);
    // Escape key on the box: what the user gets with Esc.
    static Handler pressEscape();
    // Title-bar close of the box.
    static Handler closeWindow();
    // Chooses `path` in a QFileDialog and accepts it.
    static Handler chooseFile(const QString &path);
    // Cancels whatever dialog it is.
    static Handler cancel();

private:
    void poll();

    QQueue<Handler> m_handlers;
    QList<Box> m_boxes;
    QStringList m_seen;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

#endif // MODALANSWERER_H
