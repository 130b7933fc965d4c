#ifndef SENDJOURNAL_H
#define SENDJOURNAL_H

#include "certificateresult.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Envios.csv beside the certificates: one row per list line that a send
// decided, rewritten whole through the safe save path after each message, so
// a kill leaves either the old or the new file and never loses a message
// the server accepted. A later send reads it to skip what was sent.
class SendJournal
{
public:
    enum class State { Sent, Failed, Omitted };

    struct Entry
    {
        int line = 0;
        QString name;
        QString address;
        // The certificate's file name, without its folder.
        QString file;
        State state = State::Failed;
        QDateTime time;
        // The server's words, or why nothing was sent.
        QString response;
    };

    static constexpr const char *fileName = "Envios.csv";
    static constexpr const char *header = "linea,nombre,correo,archivo,estado,hora,respuesta";

    explicit SendJournal(QString path = QString());

    QString path() const { return m_path; }
    // Reads the file when it exists. False only when it exists and cannot be
    // read; a missing file is an empty journal.
    bool load();
    // Whether the server already accepted this certificate for this address.
    bool wasSent(const QString &address, const QString &file) const;
    // Replaces the row of the same address and file, or adds one.
    void record(const Entry &entry);
    // Writes every row, in line order; `result` tells how the write went.
    void save(CertificateResult &result) const;
    const QList<Entry> &entries() const { return m_entries; }

    static QString stateText(State state);
    // The file's bytes; exposed for the tests of its format.
    QByteArray toCsv() const;

private:
    qsizetype find(const QString &address, const QString &file, int line) const;

    QString m_path;
    QList<Entry> m_entries;
};

#endif // SENDJOURNAL_H
