#ifndef LISTLABEL_H
#define LISTLABEL_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

class CsvTable;

// How a column is found by its label, wherever a label names one: the
// roster's columns and its guess of the name and e-mail columns,
// brevanto-cli's --name-column "Label", a design's column field and a
// message's {Label}. Case, accents and punctuation are ignored, blanks too:
// "  E-mail: ", "e mail" and "EMAIL" are one, as are "Apellido(s)" and
// "apellidos", "Correo electrónico" and "CORREO ELECTRONICO".
namespace ListLabel {

// The words of a label: letters and digits, case folded, accents dropped;
// anything else parts them. "Apellido(s):" gives "apellido s".
QString words(QStringView label);

// What two labels must share to be one: words() without the blanks. Empty
// for a label of blanks and punctuation alone.
QString key(QStringView label);

// The labels are one; a label with an empty key matches nothing.
bool matches(QStringView a, QStringView b);

// The first of `labels` that matches `label`, or -1.
int indexIn(const QStringList &labels, QStringView label);
// The first field of `line` in `table` that matches `label`, or -1.
int columnIn(const CsvTable &table, qsizetype line, QStringView label);
// The first pair whose label (first) matches `label`, or -1.
int indexIn(const QList<QPair<QString, QString>> &pairs, QStringView label);

} // namespace ListLabel

#endif // LISTLABEL_H
