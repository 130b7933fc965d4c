#ifndef TITLELOCATOR_H
#define TITLELOCATOR_H

#include <QPoint>
#include <QSize>
#include <QString>

// Where the title word of a template is taken to lie. Only the size counts:
// every template of the accepted size gets the same answer.
struct TitleLocation
{
    QString keyword;
    QPoint position;
};

TitleLocation locateTitleText(const QSize &templateSize);

#endif // TITLELOCATOR_H
