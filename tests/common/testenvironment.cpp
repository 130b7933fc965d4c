/*
 * Gives the test process a private folder tree and a settings identity. isolate() creates the tree
 * and points the environment at it; root() and the helpers share one lazily made temporary folder.
 */
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

QTemporaryDir *isolatedRoot()
{
    // Lives until the process ends; removed then with everything in it.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/brevanto-test-XXXXXX"));
    return &dir;
}

// Creates the folder, closes it to other users, as XDG_RUNTIME_DIR requires, and exports its path,
// which child processes then inherit.
void setFolder(const char *variable, const QString &name)
{
    const QString path = isolatedRoot()->filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

void TestEnvironment::isolate()
{
    // The root must exist before TMPDIR changes: it is made in the system's temporary folder, and
    // later temporary files go into its "tmp".
    Q_ASSERT(isolatedRoot()->isValid());
    setFolder("HOME", QStringLiteral("home"));
    setFolder("XDG_CONFIG_HOME", QStringLiteral("config"));
    setFolder("XDG_DATA_HOME", QStringLiteral("data"));
    setFolder("XDG_CACHE_HOME", QStringLiteral("cache"));
    setFolder("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    setFolder("TMPDIR", QStringLiteral("tmp"));
    // The settings store the program names in its main().
    QCoreApplication::setOrganizationName(QStringLiteral("ORVI"));
    QCoreApplication::setApplicationName(QStringLiteral("BREVANTODemo"));
}

QString TestEnvironment::root()
{
    return isolatedRoot()->path();
}

// An unset or non-numeric variable reads as 0, which means the quick run.
bool TestEnvironment::atScale()
{
    return qEnvironmentVariableIntValue("BREVANTO_SCALE") == 1;
}
