#ifndef BATCHRECORD_H
#define BATCHRECORD_H

#include "certificatedesign.h"
#include "recipientlist.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Lote.json beside the certificates: what a batch wrote, from what, with
// which choices, and what was done with it since (exports). Page 4, the
// export's redraw, the mail and `brevanto-cli send --batch` read this record
// instead of rebuilding the batch from whatever the pages hold now, and a
// batch can be reopened from it days later.
//
// Rows are spreadsheet rows: the table line counted from 1, so the header is
// row 1 when it is the file's first line. Paths of the template, the list and
// an export's folder are absolute; certificate and PDF file names are
// relative to the record's own folder or to their export's folder.
struct BatchRecord
{
    static constexpr int formatVersion = 1;
    static constexpr const char *fileName = "Lote.json";

    struct TemplateInfo
    {
        QString path;
        // Lower-case hex.
        QString sha256;
        QSize pixels;
        // "A4", "Carta", "Oficio", "Legal" or "" for another shape.
        QString paper;
        int dpi = 0;
        // The page a certificate's PDF gets, in points.
        QSizeF pagePoints;
    };

    struct ListInfo
    {
        QString path;
        QString sha256;
        // "UTF-8", "UTF-8 BOM", "UTF-16LE", "UTF-16BE" or "Windows-1252".
        QString encoding;
        // 0 when the list has no header line.
        int headerRow = 0;
        // The workbook's sheet the list was (.xlsx, .ods); empty for CSV.
        QString sheet;
        // The header's labels, one per column; empty texts without a header.
        QStringList labels;
    };

    struct Certificate
    {
        int row = 0;
        // The printed name.
        QString name;
        // The e-mail column's value, trimmed; empty without one.
        QString address;
        // The file, relative to the record's folder.
        QString file;
        QString sha256;
        // This row's value of each column of ListInfo::labels, for the
        // mail's {Label} placeholders.
        QStringList values;
        // A signed design's code: what the QR code holds ("BRV1:..." or the
        // address, "#" and it) and the short code; empty otherwise.
        QString payload;
        QString code;
    };

    // A row that gave no certificate (skipped) or whose certificate could not
    // be written (failed). `reason` holds the words brevanto-cli's JSON uses
    // ("línea vacía", "repetida", "disco lleno").
    struct Line
    {
        int row = 0;
        QString name;
        QString file;
        QString reason;
        QString detail;
    };

    struct ExportFile
    {
        int row = 0;
        // Loose files in the export's folder; empty when not written there
        // (for instance only inside the ZIP).
        QString copy;
        QString pdf;
    };

    struct Export
    {
        QString folder;
        QDateTime time;
        int quality = 0;
        bool copies = false;
        bool pdfs = false;
        // "Certificados.pdf" when written, else empty.
        QString combinedPdf;
        // "Certificados.zip" when written, else empty.
        QString zip;
        QList<ExportFile> files;
    };

    enum class Header { Automatic, None, Row };

    // Where the record lies; not stored in it.
    QString folder;

    QDateTime made;
    QDateTime updated;
    // The day a date field prints.
    QDate printDate;
    TemplateInfo templateInfo;
    ListInfo list;
    // Page 2's choices as the batch took them (table lines inside; stored as
    // rows), and the columns they came to (counted from 0; -1 for none).
    RecipientList::Choices choices;
    QList<int> nameColumns;
    int emailColumn = -1;
    // Empty: the name alone, placed by the template.
    CertificateDesign design;
    int quality = 0;
    // The batch was cancelled before every line was decided.
    bool cancelled = false;
    // The certificates the list gives with these choices: all of them were
    // tried unless the batch was cancelled.
    int planned = 0;
    QList<Certificate> certificates;
    QList<Line> skipped;
    QList<Line> failed;
    QList<Export> exports;

    struct ReadError
    {
        enum class Kind {
            None,
            Missing,      // no Lote.json there
            Unreadable,   // the system would not let it be read
            NotJson,      // cut short or not JSON at all
            NewerVersion, // written by a later version of the program
            BadValue,     // a key with a value of the wrong kind
        };
        Kind kind = Kind::None;
        // The key with the bad value, as "certificates[3].row".
        QString key;
        // The system's or the parser's own words; the version for NewerVersion.
        QString detail;
        bool isError() const { return kind != Kind::None; }
    };

    // `path` is Lote.json itself or the folder that holds it.
    static BatchRecord read(const QString &path, ReadError *error);
    static BatchRecord fromJson(const QByteArray &json, ReadError *error);
    QByteArray toJson() const;
    // The record's path: `folder`/Lote.json.
    QString filePath() const;
    // Through the safe-save path, `updated` set to now; false with the
    // system's words.
    bool write(QString *error = nullptr);

    // A certificate's absolute path.
    QString certificatePath(const Certificate &certificate) const;
    // The table line (from 0) of a spreadsheet row, and back.
    static qsizetype tableLine(int row) { return qsizetype(row) - 1; }
    // Page 2's choices as the record's "choices" object holds them (without
    // the columns a batch came to); page 2 keeps them per list this way.
    static QJsonObject choicesToJson(const RecipientList::Choices &choices);
    static bool choicesFromJson(const QJsonObject &json, RecipientList::Choices &out);
    static int rowOf(qsizetype tableLine) { return int(tableLine + 1); }
    // The data line (counted from 1 after the header) brevanto-cli's JSON
    // calls "line", of a row of this record's list.
    int dataLine(int row) const { return row - list.headerRow; }

    // `certificates` are in row order, as record() and read() give them.
    const Certificate *certificateAt(int row) const;
    // The newest export that left a loose PDF of `row`, as an absolute path
    // whose file exists; empty when none did. latestPdfs() for every row at
    // once, in one pass over the exports.
    QString latestPdf(int row) const;
    QHash<int, QString> latestPdfs() const;

    // How a certificate's file is now.
    enum class FileState { Same, Changed, Missing };
    FileState state(const Certificate &certificate) const;
};

#endif // BATCHRECORD_H
