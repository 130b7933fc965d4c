#ifndef LISTFILE_H
#define LISTFILE_H

#include "filestamp.h"
#include "recipientlist.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// A recipient list file read once: its lines, header included, and how the
// file was when they were read, so the window can tell it changed since.
struct ListFile
{
    QString path;
    FileStamp stamp;
    std::shared_ptr<const RecipientList::Table> table;
    // A workbook's sheets (empty for a CSV file) and the one read.
    QStringList sheets;
    int sheet = -1;
    // Of the bytes read: their SHA-256 (lower-case hex) and encoding
    // (ListEncoding::name()), for the batch record and the choices kept per
    // list, so neither reads the file again.
    QString sha256;
    QString encoding;

    enum class Error {
        None,
        Missing,    // no such file
        Folder,     // a folder
        NotAFile,   // a FIFO, a device, a socket: never opened, it could wait for ever
        Unreadable, // a file that does not open or read
        // A quote opened and never closed: the rest of the file would be one
        // field, and the people in it lost.
        UnclosedQuote,
        // Workbooks (.xlsx, .ods): one that does not read, one saved with a
        // password, an .xls of before 2007, one past what a list can be, and
        // a sheet asked for that it does not have.
        WorkbookDamaged,
        WorkbookProtected,
        WorkbookOld,
        WorkbookTooLarge,
        NoSuchSheet,
    };

    // How far a read on another thread is, for a progress line.
    struct Progress
    {
        std::atomic<qint64> size{0};
        std::atomic<qint64> bytesRead{0};
        std::atomic<qsizetype> characters{0};
        std::atomic<qsizetype> parsed{0};
        // 0 to 1000: reading is the first half, parsing the second.
        int permille() const;
    };

    // Reads a regular file only, so a FIFO or a device returns at once.
    // `out` is left alone unless the result is None; with UnclosedQuote,
    // `quoteLine` gets the line (from 1) where the quote opens. A workbook
    // gives the sheet named or numbered (from 1) by `sheet`, by default the
    // first that holds anything. Runs in any thread.
    static Error read(const QString &path, ListFile &out, Progress *progress = nullptr,
                      qsizetype *quoteLine = nullptr, const QString &sheet = QString());
    // read() == Error::None.
    static bool load(const QString &path, ListFile &out);
    // The file is still as it was read.
    bool isCurrent() const { return stamp.holds(path); }
};

#endif // LISTFILE_H
