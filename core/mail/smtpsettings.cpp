/*
 * Supplies default port and reply timeout, and the loopback test by which isAllowed() decides
 * whether unencrypted mail may go out.
 */
#include "smtpsettings.h"

#include <QStringList>

int SmtpSettings::defaultPort(Security security)
{
    switch (security) {
    case Security::StartTls:
        return 587;
    case Security::Tls:
        return 465;
    case Security::None:
        return 25;
    }
    return 587;
}

int SmtpSettings::defaultReplyTimeout()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BREVANTO_SMTP_TIMEOUT", &ok);
    // Unset or non-numeric text leaves ok false; that, like 0 or 3601, gives 60.
    return ok && seconds >= 1 && seconds <= 3600 ? seconds : 60;
}

bool SmtpSettings::isLocalHost(const QString &host)
{
    // SmtpSession trims the host for its URL too, so both see the same name.
    const QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        h == QLatin1String("::1") || h == QLatin1String("[::1]"))
        return true;
    // Dotted IPv4 in 127.0.0.0/8, written in full so "127.evil.example" is
    // not taken for it.
    const QStringList parts = h.split(u'.');
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        // toInt() accepts a leading sign, so "127.0.0.+1" would parse as 1; the first-character
        // test rejects it.
        if (!ok || n < 0 || n > 255 || part.isEmpty() || part.size() > 3 || !part.front().isDigit())
            return false;
    }
    return true;
}
