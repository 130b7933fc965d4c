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
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (!app.arguments().contains(QLatin1String("--untranslated")) &&
        !installSpanishTranslation(app))
        return 2;

    QTextStream out(stdout);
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

    const auto fileDialog = [&print](QFileDialog::AcceptMode mode, const char *accept,
                                     const char *cancel, const char *fileName) {
        QFileDialog dialog;
        dialog.setAcceptMode(mode);
        const auto *buttons = dialog.findChild<QDialogButtonBox *>();
        const QDialogButtonBox::StandardButton acceptButton =
            mode == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save;
        print(accept, buttons->button(acceptButton)->text());
        print(cancel, buttons->button(QDialogButtonBox::Cancel)->text());
        print(fileName, dialog.labelText(QFileDialog::FileName));
    };
    fileDialog(QFileDialog::AcceptOpen, "open.accept", "open.cancel", "open.fileName");
    fileDialog(QFileDialog::AcceptSave, "save.accept", "save.cancel", "save.fileName");

    QColorDialog colour;
    const auto *colourButtons = colour.findChild<QDialogButtonBox *>();
    print("colour.ok", colourButtons->button(QDialogButtonBox::Ok)->text());
    print("colour.cancel", colourButtons->button(QDialogButtonBox::Cancel)->text());
    return 0;
}
