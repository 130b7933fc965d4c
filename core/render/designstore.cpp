#include "designstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

QString DesignStore::keyOf(const QString &templatePath)
{
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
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
    if (design.isEmpty())
        return !QFile::exists(fileFor(key)) || QFile::remove(fileFor(key));
    return QDir().mkpath(m_folder) && design.write(fileFor(key));
}
