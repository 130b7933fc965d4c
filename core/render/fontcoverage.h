#ifndef FONTCOVERAGE_H
#define FONTCOVERAGE_H

#include <QFont>
#include <QString>

// Whether some character of `text` would print as an empty box in `font`:
// neither the font nor any fallback the system offers has a glyph for it.
bool hasUncoveredCharacter(const QString &text, const QFont &font);

// The same for a recipient's name in the font certificates print it with.
bool nameHasUncoveredCharacter(const QString &name);

#endif // FONTCOVERAGE_H
