#ifndef DESIGNSTORE_H
#define DESIGNSTORE_H

#include "certificatedesign.h"

#include <QString>

// The design of each template the user placed fields on, kept in a folder of
// the program's settings: one design file per template, named by the SHA-256
// of the template file's bytes, so the same picture under another name or in
// another folder brings its design back. The caller works the key out once
// (keyOf) when it takes the template in; each load and save then costs no
// read of a template of tens of megabytes.
class DesignStore
{
public:
    explicit DesignStore(const QString &folder) : m_folder(folder) {}

    // Hex SHA-256 of the file's bytes; empty when it cannot be read.
    static QString keyOf(const QString &templatePath);

    // The design kept for the template of this key; empty when none was
    // kept, it no longer reads or the key is empty.
    CertificateDesign load(const QString &key) const;
    // An empty design forgets the template's. False when nothing was kept.
    bool save(const QString &key, const CertificateDesign &design) const;

private:
    QString fileFor(const QString &key) const;

    QString m_folder;
};

#endif // DESIGNSTORE_H
