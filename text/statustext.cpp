/*
 * Puts one of three fixed prefixes before a message that passes through unchanged, so an empty
 * message leaves the bare prefix.
 */
#include "statustext.h"

namespace StatusText {

QString selected(const QString &message)
{
    return QStringLiteral("ORVI LIVE V1.0.2025 - ") + message;
}

QString found(const QString &message)
{
    return QStringLiteral("ORVI LIVE V.1.0.2025 - ") + message;
}

QString exported(const QString &message)
{
    return QStringLiteral("ORVI LIVE - ") + message;
}

} // namespace StatusText
