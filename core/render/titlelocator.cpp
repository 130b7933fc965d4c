/*
 * Pairs the first keyword with a point halfway across and a quarter down: 1001 x 702 gives (500,
 * 175).
 */
#include "titlelocator.h"

#include <QStringList>

TitleLocation locateTitleText(const QSize &templateSize)
{
    const QStringList keywords = {QStringLiteral("CONSTANCIA"), QStringLiteral("CERTIFICADO"),
                                  QStringLiteral("DIPLOMA")};
    return {keywords.first(), QPoint(templateSize.width() / 2, templateSize.height() / 4)};
}
