#ifndef LAUNCHFILES_H
#define LAUNCHFILES_H

#include <QString>
#include <QStringList>

// Files handed to the program when it starts: arguments typed after
// `BREVANTO`, or what a file manager passes when a list or a template is
// opened with the program (the menu entry's `%F`).
namespace LaunchFiles {

enum class Kind {
    // Page 1: a template image (.png, .jpg, .jpeg).
    Template,
    // Page 2: any other file (.csv, .xlsx, .ods, ...); page 2 says whether it
    // can read it.
    List,
    // Page 4: a batch made before, by its folder or its Lote.json.
    Batch,
};

Kind kindOf(const QString &path);
// The argument as a local path: a file:// URL is turned into one, and a
// relative path is taken from the working folder.
QString localPath(const QString &argument);

} // namespace LaunchFiles

#endif // LAUNCHFILES_H
