#ifndef DESIGNSTORE_H
#define DESIGNSTORE_H

#include "certificatedesign.h"

#include <QString>

// The design of each template the user placed fields on, kept in a folder of
// the program's settings: one design file per template, named by the SHA-256
// of the template file's bytes, so the same picture under another name or in
// another folder brings its design back.
class DesignStore
{
public:
    explicit DesignStore(const QString &folder) : m_folder(folder) {}

    // Hex SHA-256 of the file's bytes; empty when it cannot be read.
    static QString keyOf(const QString &templatePath);

    // Empty when none was kept or it no longer reads.
    CertificateDesign load(const QString &templatePath) const;
    // An empty design forgets the template's. False when nothing was kept.
    bool save(const QString &templatePath, const CertificateDesign &design) const;

private:
    QString fileFor(const QString &key) const;

    QString m_folder;
};

#endif // DESIGNSTORE_H
