#ifndef CERTIFICATEEXPORTER_H
#define CERTIFICATEEXPORTER_H

#include "qualitypreference.h"

#include <QString>
#include <QStringList>

#include <functional>

// Writes a quality-5 JPEG copy of every certificate into a chosen folder.
class CertificateExporter
{
public:
    struct Hooks
    {
        std::function<void(const QString &file)> loadFailed;
        std::function<void(const QString &destination)> writeFailed;
    };

    explicit CertificateExporter(Hooks hooks = {});

    void setJpegQuality(int quality) { m_jpegQuality = quality; }

    // The copy's file name: the certificate's own name, up to its final
    // ".jpg", then ".jpg". Points inside the name stay, so "Dr._Ana" and
    // "Dr._Juan" never meet in one file.
    static QString exportFileName(const QString &file);

    // Copies `files` (paths relative to the working directory) into `folder`
    // and returns the number of copies written.
    int run(const QString &folder, const QStringList &files);

private:
    Hooks m_hooks;
    int m_jpegQuality = QualityPreference::reducedQuality;
};

#endif // CERTIFICATEEXPORTER_H
