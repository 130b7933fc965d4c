/*
 * Builds a message box, two file dialogs and a colour dialog without showing them, and reads the
 * captions of their buttons and of one label. The translation goes in before the first dialog is
 * built, so that the widgets take their Spanish captions from the start. The exit code is 0 once
 * all lines are out, and 2 when the translation cannot be installed.
 */
#include "spanishtranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

// Prints the texts of Qt's own dialogs as BREVANTO shows them, one
// "key=text" line each, without their mnemonics. With --untranslated, as Qt
// shows them when the program loads no translation.
int main(int argc, char *argv[])
{
    // A native dialog would bring the desktop's own texts and no Qt button box for findChild() to
    // find.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // The option is tested first, so with it the installation is not even tried.
    if (!app.arguments().contains(QLatin1String("--untranslated")) &&
        !installSpanishTranslation(app))
        return 2;

    QTextStream out(stdout);
    // remove() works in place, hence the copy: "&Open" is printed as "Open".
    const auto print = [&out](const char *key, const QString &text) {
        out << key << '=' << QString(text).remove(u'&') << '\n';
    };

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes |
                           QMessageBox::Save | QMessageBox::Open | QMessageBox::Close);
    print("box.ok", box.button(QMessageBox::Ok)->text());
    print("box.cancel", box.button(QMessageBox::Cancel)->text());
    print("box.yes", box.button(QMessageBox::Yes)->text());
    print("box.save", box.button(QMessageBox::Save)->text());
    print("box.open", box.button(QMessageBox::Open)->text());
    print("box.close", box.button(QMessageBox::Close)->text());

    QFileDialog open;
    const auto *openButtons = open.findChild<QDialogButtonBox *>();
    print("open.accept", openButtons->button(QDialogButtonBox::Open)->text());
    print("open.cancel", openButtons->button(QDialogButtonBox::Cancel)->text());
    print("open.fileName", open.labelText(QFileDialog::FileName));

    QFileDialog save;
    // In save mode the accept button is Save instead of Open, so the lookup below depends on this
    // call.
    save.setAcceptMode(QFileDialog::AcceptSave);
    const auto *saveButtons = save.findChild<QDialogButtonBox *>();
    print("save.accept", saveButtons->button(QDialogButtonBox::Save)->text());
    print("save.cancel", saveButtons->button(QDialogButtonBox::Cancel)->text());

    QColorDialog colour;
    const auto *colourButtons = colour.findChild<QDialogButtonBox *>();
    print("colour.ok", colourButtons->button(QDialogButtonBox::Ok)->text());
    print("colour.cancel", colourButtons->button(QDialogButtonBox::Cancel)->text());
    return 0;
}
