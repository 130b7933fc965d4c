/*
 * Builds the weekday and the day-with-month texts from a date in the given locale.
 */
#include "dateheader.h"

namespace {

QString capitalized(QString text)
{
    // An invalid date has no day name, and an empty string has no first character to replace.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

QString dayHeaderText(const QDate &date, const QLocale &locale)
{
    return capitalized(locale.dayName(date.dayOfWeek(), QLocale::LongFormat));
}

QString dayMonthHeaderText(const QDate &date, const QLocale &locale)
{
    // Spanish writes month names in lower case.
    return QString::number(date.day()) + QStringLiteral(" de ") +
           locale.monthName(date.month(), QLocale::LongFormat);
}
