/*
 * Compares labels by a folded key, so that case, accents, spaces and punctuation make no
 * difference. The lookups share one linear search, which reads its labels through a callable and
 * gives the first match or -1.
 */
#include "listlabel.h"

#include "csvtable.h"

namespace {

// The first of `count` labels that matches `label`, the key worked out once.
template <typename LabelAt>
int firstMatch(qsizetype count, const LabelAt &labelAt, QStringView label)
{
    const QString wanted = ListLabel::key(label);
    // A blank or punctuation-only label has an empty key, which would otherwise match the first
    // unlabelled column.
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (ListLabel::key(labelAt(i)) == wanted)
            return int(i);
    }
    return -1;
}

} // namespace

namespace ListLabel {

QString words(QStringView label)
{
    // Decomposing splits "ó" into "o" and a combining mark, which the loop then drops:
    // "Correo-Electrónico" becomes "correo electronico" here and "correoelectronico" in key().
    const QString decomposed = label.toString().normalized(QString::NormalizationForm_D);
    QString text;
    text.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        text += c.isLetterOrNumber() ? c.toCaseFolded() : QChar(u' ');
    }
    return text.simplified();
}

QString key(QStringView label)
{
    QString text = words(label);
    text.remove(u' ');
    return text;
}

bool matches(QStringView a, QStringView b)
{
    const QString keyA = key(a);
    return !keyA.isEmpty() && keyA == key(b);
}

int indexIn(const QStringList &labels, QStringView label)
{
    return firstMatch(
        labels.size(), [&labels](qsizetype i) { return QStringView(labels.at(i)); }, label);
}

int columnIn(const CsvTable &table, qsizetype line, QStringView label)
{
    return firstMatch(
        table.fieldCount(line), [&table, line](qsizetype i) { return table.field(line, i); },
        label);
}

int indexIn(const QList<QPair<QString, QString>> &pairs, QStringView label)
{
    return firstMatch(
        pairs.size(), [&pairs](qsizetype i) { return QStringView(pairs.at(i).first); }, label);
}

} // namespace ListLabel
