/*
 * Keeps one yes-or-no compression choice in the settings and turns it into a JPEG quality; the
 * stored choice is looked up on each call, not cached here.
 */
#include "qualitypreference.h"

#include <QSettings>

QString QualityPreference::settingsKey()
{
    return QStringLiteral("maximizeCompression");
}

bool QualityPreference::maximizeCompression()
{
    return QSettings().value(settingsKey(), true).toBool();
}

void QualityPreference::setMaximizeCompression(bool maximize)
{
    QSettings().setValue(settingsKey(), maximize);
}

int QualityPreference::jpegQuality(bool maximizeCompression)
{
    return maximizeCompression ? reducedQuality : highQuality;
}

int QualityPreference::jpegQuality()
{
    return jpegQuality(maximizeCompression());
}
