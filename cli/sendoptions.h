#ifndef SENDOPTIONS_H
#define SENDOPTIONS_H

#include "certificatesender.h"
#include "columnoption.h"
#include "listchoices.h"
#include "smtpsettings.h"

#include <QString>
#include <QStringList>

// What `brevanto-cli send` was asked to do, checked before anything is read
// or sent. The password never comes from an argument: only from
// BREVANTO_SMTP_PASSWORD or --password-file.
struct SendOptions
{
    // The batch record's folder (or Lote.json itself): --batch, or
    // --certificates when that folder holds one. Empty: the list and the
    // certificates' folder are read instead.
    QString batch;
    QString listPath;
    // A workbook's sheet, by name or number from 1.
    QString sheet;
    QString certificates;
    SmtpSettings server;
    QString fromAddress;
    QString fromName;
    QString subject;
    QString body;
    CertificateSender::Attachment attachment = CertificateSender::Attachment::Jpeg;
    // As `generate` takes them, so the same names give the same files.
    ColumnOption::Argument nameColumn;
    ColumnOption::Argument emailColumn;
    // The rest of page 2's choices, for a list.
    ListChoices list;
    int perMinute = 30;
    // At most this many messages in any 24 hours (see Envios.csv); 0: none.
    int perDay = 0;
    bool dryRun = false;
    bool json = false;
    // Rewrite an Envios.csv with unreadable lines instead of stopping.
    bool repairJournal = false;

    // The `send` part of --help.
    static const char *usage;
    static constexpr const char *passwordVariable = "BREVANTO_SMTP_PASSWORD";

    // Fills `out` from the arguments after "send"; false with a Spanish
    // sentence in `error` when they cannot be used.
    static bool parse(const QStringList &arguments, SendOptions &out, QString &error);
};

#endif // SENDOPTIONS_H
