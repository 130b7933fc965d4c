#ifndef DATEHEADER_H
#define DATEHEADER_H

#include <QDate>
#include <QLocale>
#include <QString>

// The side bar's date header, e.g. "Viernes" and "5 de mayo".
QString dayHeaderText(const QDate &date, const QLocale &locale);
QString dayMonthHeaderText(const QDate &date, const QLocale &locale);

#endif // DATEHEADER_H
