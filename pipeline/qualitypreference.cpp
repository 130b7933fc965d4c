/*
 * Keeps the compression choice in QSettings and turns it into a JPEG quality; nothing is cached
 * here, so each query asks the settings again.
 */
#include "qualitypreference.h"

#include <QSettings>

namespace {

QSettings programSettings()
{
    return QSettings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
}

} // namespace

QString QualityPreference::settingsKey()
{
    return QStringLiteral("maximizeCompression");
}

bool QualityPreference::maximizeCompression()
{
    // With no stored value this gives true, so jpegQuality() returns 5.
    return programSettings().value(settingsKey(), true).toBool();
}

void QualityPreference::setMaximizeCompression(bool maximize)
{
    programSettings().setValue(settingsKey(), maximize);
}

int QualityPreference::jpegQuality(bool maximizeCompression)
{
    return maximizeCompression ? reducedQuality : highQuality;
}

int QualityPreference::jpegQuality()
{
    return jpegQuality(maximizeCompression());
}
