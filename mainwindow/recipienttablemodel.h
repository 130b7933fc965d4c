#ifndef RECIPIENTTABLEMODEL_H
#define RECIPIENTTABLEMODEL_H

#include "recipientlist.h"

#include <QAbstractTableModel>

#include <memory>

// The page-2 preview of a recipient list: line 1 as column labels, every other
// line as a row, straight over the parsed list (no item per cell), with the
// column(s) the name column choice will print marked.
class RecipientTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // More columns than anyone reads in a preview; a line of a million
    // separators would otherwise stall the view.
    static constexpr int maxColumns = 200;
    // Characters a cell shows; the whole text stays in the list.
    static constexpr int maxCellLength = 300;
    // Rows the view looks at when it sizes the columns.
    static constexpr int sizingRows = 50;

    explicit RecipientTableModel(RecipientList::Table table, QObject *parent = nullptr);
    // Shares the table the list page parsed; nothing is copied.
    explicit RecipientTableModel(std::shared_ptr<const RecipientList::Table> table,
                                 QObject *parent = nullptr);

    const RecipientList::Table &table() const { return *m_table; }
    // Columns beyond maxColumns that the preview leaves out.
    qsizetype hiddenColumns() const;

    int nameColumn() const { return m_nameColumn; }
    void setNameColumn(int nameColumn);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    enum class Mark { None, Name, Fallback };
    Mark markOf(int column) const;

    std::shared_ptr<const RecipientList::Table> m_table;
    int m_nameColumn = RecipientList::automaticColumn;
};

#endif // RECIPIENTTABLEMODEL_H
