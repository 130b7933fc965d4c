#ifndef MAILMESSAGE_H
#define MAILMESSAGE_H

#include <QString>

// One message as plain values; every header is built from them by
// MailHeaders, so no value can add a header of its own.
struct MailMessage
{
    QString fromName;
    QString fromAddress;
    QString toName;
    QString toAddress;
    QString subject;
    QString body;
    // Empty: no attachment.
    QString attachmentPath;
    QString attachmentType; // e.g. "image/jpeg"
};

#endif // MAILMESSAGE_H
