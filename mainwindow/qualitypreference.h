#ifndef QUALITYPREFERENCE_H
#define QUALITYPREFERENCE_H

#include "jpegquality.h"

#include <QString>

// How strongly certificates and their export copies are compressed: the
// user's "Maximizar compresión de archivos" choice, kept in the settings.
class QualityPreference
{
public:
    static constexpr int reducedQuality = JpegQuality::reduced;
    static constexpr int highQuality = JpegQuality::high;

    static QString settingsKey();

    // Checked unless the user turned it off.
    static bool maximizeCompression();
    static void setMaximizeCompression(bool maximize);

    static int jpegQuality(bool maximizeCompression);
    // The quality the stored choice asks for.
    static int jpegQuality();
};

#endif // QUALITYPREFERENCE_H
