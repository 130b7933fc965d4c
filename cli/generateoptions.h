#ifndef GENERATEOPTIONS_H
#define GENERATEOPTIONS_H

#include "columnoption.h"
#include "jpegquality.h"
#include "listchoices.h"

#include <QString>
#include <QStringList>

// What `brevanto-cli generate` was asked to do, checked before anything is
// read or written.
struct GenerateOptions
{
    QString templatePath;
    QString listPath;
    // A workbook's sheet, by name or number from 1; empty: the first that
    // holds anything.
    QString sheet;
    QString outDir;
    // Empty: the name alone, where the template wants it.
    QString designPath;
    // --name-column and --email-column as given; looked up in the list's
    // header once it is read (columnChoices()).
    ColumnOption::Argument nameColumn;
    ColumnOption::Argument emailColumn;
    // The rest of page 2's choices.
    ListChoices list;
    int quality = JpegQuality::reduced;
    // Data lines to write, counted from 1; 0 and 0: every line.
    int firstLine = 0;
    int lastLine = 0;
    // I of N; 0 of 0: no shard.
    int shard = 0;
    int shardCount = 0;
    int jobs = 0;
    // Each certificate's PDF beside it, and Certificados.pdf for a whole run.
    bool pdf = false;
    // Empty: no archive.
    QString zipPath;
    bool json = false;
    bool quiet = false;
    // A signed design's key file, institution and verification address; the
    // passphrase is read only when the key is opened.
    QString signingKeyPath;
    QString institution;
    QString verifyUrl;
    QString passphraseFile;

    // Fills `out` from the arguments after "generate"; false with a Spanish
    // sentence in `error` when they cannot be used.
    static bool parse(const QStringList &arguments, GenerateOptions &out, QString &error);

    // The list choices these columns give for `file`: false with a Spanish
    // sentence in `error` when a label names no column.
    bool columnChoices(const ListFile &file, RecipientList::Choices &choices, QString &error) const;

    // The data lines this run writes, given how many the list has.
    void range(int dataLines, int &first, int &last) const;
};

#endif // GENERATEOPTIONS_H
