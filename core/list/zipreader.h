#ifndef ZIPREADER_H
#define ZIPREADER_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Reads the entries of a ZIP archive held in memory, as spreadsheets save
// their workbooks: stored or deflated, ZIP64 sizes understood. Nothing is
// believed before it is checked: an entry is inflated up to the limit the
// caller gives and no further, whatever its header claims.
class ZipReader
{
public:
    enum class Error {
        None,
        NotZip,    // no central directory
        Damaged,   // a record or an entry that does not read
        Encrypted, // an entry needs a password
        TooLarge,  // an entry inflates past the caller's limit
        Missing,   // no entry of that name
    };

    // False when `bytes` is not a ZIP archive whose directory reads.
    Error open(QByteArray bytes);
    QStringList names() const { return m_order; }
    bool contains(const QString &name) const { return m_entries.contains(name); }
    // The entry's bytes, at most `limit` of them.
    Error read(const QString &name, QByteArray &out, qint64 limit) const;

private:
    struct Entry
    {
        quint16 method = 0;
        quint16 flags = 0;
        quint64 compressed = 0;
        quint64 size = 0;
        quint64 localHeader = 0;
    };

    QByteArray m_bytes;
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

#endif // ZIPREADER_H
