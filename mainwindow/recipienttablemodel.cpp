#include "recipienttablemodel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <climits>

namespace {

// The warm tones of the side bar, light enough to read black text on.
const QColor nameTint(255, 226, 196);
const QColor fallbackTint(255, 241, 226);

// One line of at most `length` characters: each line break shows as a
// return arrow, so a cell of several lines reads as such in a one-line row.
QString shown(QStringView text, qsizetype length)
{
    const QStringView head = text.left(length);
    QString result;
    result.reserve(head.size() + 1);
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QChar c = head[i];
        if (c == u'\r' && i + 1 < head.size() && head[i + 1] == u'\n')
            continue;
        const bool lineBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
        result += lineBreak ? QChar(0x21B5) : c;
    }
    if (text.size() > length)
        result += QChar(0x2026);
    return result;
}

} // namespace

RecipientTableModel::RecipientTableModel(RecipientList::Table table, QObject *parent)
    : RecipientTableModel(std::make_shared<const RecipientList::Table>(std::move(table)), parent)
{
}

RecipientTableModel::RecipientTableModel(std::shared_ptr<const RecipientList::Table> table,
                                         QObject *parent)
    : QAbstractTableModel(parent), m_table(std::move(table))
{
}

qsizetype RecipientTableModel::hiddenColumns() const
{
    return qMax<qsizetype>(0, m_table->widestLine() - maxColumns);
}

void RecipientTableModel::setNameColumn(int nameColumn)
{
    if (nameColumn == m_nameColumn)
        return;
    m_nameColumn = nameColumn;
    const int columns = columnCount();
    if (columns == 0)
        return;
    emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1), {Qt::BackgroundRole});
}

int RecipientTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(qMin(qMax<qsizetype>(m_table->lineCount() - 1, 0), qsizetype(INT_MAX)));
}

int RecipientTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(qMin<qsizetype>(m_table->widestLine(), maxColumns));
}

RecipientTableModel::Mark RecipientTableModel::markOf(int column) const
{
    if (m_nameColumn >= 0)
        return column == m_nameColumn ? Mark::Name : Mark::None;
    if (column == 5)
        return Mark::Name;
    // The first two print only on lines that reach the sixth.
    if ((column == 0 || column == 1) && columnCount() > 5)
        return Mark::Fallback;
    return Mark::None;
}

QVariant RecipientTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const qsizetype line = qsizetype(index.row()) + 1;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() >= m_table->fieldCount(line))
            return QVariant();
        return shown(m_table->field(line, index.column()), maxCellLength);
    case Qt::ToolTipRole: {
        const QStringView text = m_table->field(line, index.column());
        if (text.size() <= maxCellLength && !text.contains(u'\n') && !text.contains(u'\r'))
            return QVariant();
        return text.left(4 * maxCellLength).toString();
    }
    case Qt::BackgroundRole:
        switch (markOf(index.column())) {
        case Mark::Name:
            return QBrush(nameTint);
        case Mark::Fallback:
            return QBrush(fallbackTint);
        case Mark::None:
            break;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant RecipientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        if (section >= m_table->fieldCount(0))
            return QAbstractTableModel::headerData(section, orientation, role);
        return shown(m_table->field(0, section), maxCellLength);
    case Qt::FontRole:
        if (markOf(section) == Mark::None)
            return QVariant();
        {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
    case Qt::ToolTipRole:
        switch (markOf(section)) {
        case Mark::Name:
            return QStringLiteral("Se imprime en los certificados");
        case Mark::Fallback:
            return QStringLiteral("Se imprime cuando la columna 6 está vacía");
        case Mark::None:
            break;
        }
        return QVariant();
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}
