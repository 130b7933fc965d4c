/*
 * Keeps each design as a JSON file named by its template's content hash, and reads, replaces or
 * deletes it by that key.
 */
#include "designstore.h"

#include "sha256.h"

#include <QDir>
#include <QFile>

QString DesignStore::keyOf(const QString &templatePath)
{
    return Sha256::ofFile(templatePath);
}

QString DesignStore::fileFor(const QString &key) const
{
    return QDir(m_folder).filePath(key + QStringLiteral(".json"));
}

CertificateDesign DesignStore::load(const QString &key) const
{
    if (key.isEmpty() || !QFile::exists(fileFor(key)))
        return CertificateDesign();
    CertificateDesign::ReadError error;
    return CertificateDesign::read(fileFor(key), &error);
}

bool DesignStore::save(const QString &key, const CertificateDesign &design) const
{
    if (key.isEmpty())
        return false;
    // QFile::remove fails on a missing file, so having nothing to forget counts as success.
    if (design.isEmpty())
        return !QFile::exists(fileFor(key)) || QFile::remove(fileFor(key));
    // mkpath also succeeds when the folder exists.
    return QDir().mkpath(m_folder) && design.write(fileFor(key));
}
