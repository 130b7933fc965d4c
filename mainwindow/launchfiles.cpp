/*
 * Turns a start-up argument into an absolute path and sorts it by its name, or by its being a
 * folder, without opening the file.
 */
#include "launchfiles.h"

#include <QFileInfo>
#include <QUrl>

namespace LaunchFiles {

Kind kindOf(const QString &path)
{
    const QFileInfo info(path);
    // isDir is false for a folder that does not exist, so such a path is judged by its suffix.
    if (info.isDir() ||
        info.fileName().compare(QLatin1String("Lote.json"), Qt::CaseInsensitive) == 0)
        return Kind::Batch;
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") ||
        suffix == QLatin1String("jpeg"))
        return Kind::Template;
    return Kind::List;
}

QString localPath(const QString &argument)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QFileInfo(path).absoluteFilePath();
}

} // namespace LaunchFiles
