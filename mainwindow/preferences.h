#ifndef PREFERENCES_H
#define PREFERENCES_H

#include <QString>
#include <QVariant>

class QWidget;

// Where every choice the window remembers is written. QSettings only says
// that its file could not be written when asked, so each value is written at
// once and the answer checked.
namespace Preferences {

// Stores `value` under `key` now. The first refusal of the settings file in a
// run is told in a box over `parent`; the later ones would only repeat it.
void store(QWidget *parent, const QString &key, const QVariant &value);

} // namespace Preferences

#endif // PREFERENCES_H
