#ifndef QUALITYPREFERENCE_H
#define QUALITYPREFERENCE_H

#include <QString>

// How strongly certificates and their export copies are compressed: the
// user's "Maximizar compresión de archivos" choice, kept in the settings.
class QualityPreference
{
public:
    // Very strong compression keeps hundreds of certificates small.
    static constexpr int reducedQuality = 5;
    // For printing: no visible blocks or colour shifts.
    static constexpr int highQuality = 90;

    static QString settingsKey();

    // Checked unless the user turned it off.
    static bool maximizeCompression();
    static void setMaximizeCompression(bool maximize);

    static int jpegQuality(bool maximizeCompression);
    // The quality the stored choice asks for.
    static int jpegQuality();
};

#endif // QUALITYPREFERENCE_H
