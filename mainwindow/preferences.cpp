/*
 * Writes one setting through to its file at once, logging each failure but telling the user only
 * of the first.
 */
#include "preferences.h"

#include "usermessage.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcPreferences, "brevanto.preferences")

namespace Preferences {

void store(QWidget *parent, const QString &key, const QVariant &value)
{
    static bool told = false;
    QSettings settings;
    settings.setValue(key, value);
    // setValue() may only change memory; sync() forces the write, so that status() can report on
    // it.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return;
    qCWarning(lcPreferences) << "settings not written:" << settings.fileName();
    if (told)
        return;
    told = true;
    UserMessage::warning(parent, QStringLiteral("No se pudieron guardar las preferencias"));
}

} // namespace Preferences
