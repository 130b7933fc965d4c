#ifndef SENDJOURNAL_H
#define SENDJOURNAL_H

#include "certificateresult.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Envios.csv beside the certificates: one row per message a send decided,
// rewritten whole through the safe save path after each message, so a kill
// leaves either the old or the new file and never loses a message the server
// accepted. A later send reads it to skip what was sent.
//
// A message is its recipient's address (in any case) and the SHA-256 of the
// file attached: a new certificate under the same file name is a new message,
// the same bytes to the same address never go twice. Rows written before the
// checksum column have none and are matched by address and file name.
class SendJournal
{
public:
    enum class State { Sent, Failed, Omitted };

    struct Entry
    {
        // The spreadsheet row (the table line counted from 1).
        int row = 0;
        QString name;
        QString address;
        // The file attached (or meant to be), without its folder.
        QString file;
        State state = State::Failed;
        QDateTime time;
        // The server's words, or why nothing was sent.
        QString response;
        // SHA-256 of the file attached, lower-case hex; empty when nothing was
        // read (an omitted row) or for a row written before the column.
        QString sha256;
    };

    static constexpr const char *fileName = "Envios.csv";
    static constexpr const char *header =
        "linea,nombre,correo,archivo,estado,hora,respuesta,sha256";

    // Why a journal was not read. A line it cannot read stops a send: read
    // short, it would let everyone on the lost lines be mailed again.
    struct LoadError
    {
        enum class Kind {
            None,
            NotAFile,   // a folder, a FIFO, a device
            Unreadable, // does not open or read
            BadLine,    // `line` (from 1, as an editor counts) says `what`
        };
        Kind kind = Kind::None;
        qsizetype line = 0;
        QString what;
        // "Envios.csv, línea 7: comilla sin cerrar", or what else happened.
        QString message() const;
    };

    explicit SendJournal(QString path = QString());

    QString path() const { return m_path; }
    // Reads the file when it exists, with or without the sha256 column, in
    // any encoding a list may have (a spreadsheet may have saved it as
    // UTF-16). False when it exists and cannot be read whole; a missing file
    // is an empty journal.
    bool load(LoadError *error = nullptr);
    // Rewrites a journal with unreadable lines, keeping every line that reads
    // and the file as it was beside it, as Envios.csv.bak. `dropped` gets the
    // number of lines left out. False, with the reason, when the file is not
    // a regular one or cannot be read or written.
    bool repair(int *dropped, QString *error);
    // Whether any message to this address was accepted: only then is the
    // attachment's checksum needed to tell.
    bool sentTo(const QString &address) const;
    // Whether the server already accepted this file for this address: the
    // same checksum, or the same file name where either side has none.
    bool wasSent(const QString &address, const QString &file, const QString &sha256) const;
    // Gives a sent row without a checksum that wasSent() matched by its file
    // name the checksum of the file it stands for now, so that a later
    // certificate under the same name is told apart. True when one changed.
    bool adopt(const QString &address, const QString &file, const QString &sha256);
    // Replaces the row of the same message (see the class comment), or adds one.
    void record(const Entry &entry);
    // Writes every row, in row order; `result` tells how the write went.
    void save(CertificateResult &result) const;
    const QList<Entry> &entries() const { return m_entries; }

    static QString stateText(State state);
    // The file's bytes; exposed for the tests of its format.
    QByteArray toCsv() const;

private:
    bool readText(QString &text, LoadError &error) const;
    // The rows of `text`; the first line it cannot read in `error`.
    QList<Entry> parse(const QString &text, LoadError &error) const;
    qsizetype find(const Entry &entry) const;
    qsizetype findSent(const QString &address, const QString &file, const QString &sha256) const;

    QString m_path;
    QList<Entry> m_entries;
};

#endif // SENDJOURNAL_H
