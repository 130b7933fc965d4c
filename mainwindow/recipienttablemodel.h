#ifndef RECIPIENTTABLEMODEL_H
#define RECIPIENTTABLEMODEL_H

#include "recipientlist.h"

#include <QAbstractTableModel>

#include <memory>

// The page-2 preview of a recipient list, straight over the parsed list (no
// item per cell): the header line's labels as column titles, every other line
// as a row numbered as a spreadsheet numbers it, the lines above the table
// greyed, the columns that will be printed (and the e-mail column) marked,
// and a box on each row to leave it out of the batch.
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

    // Read with the automatic choices.
    explicit RecipientTableModel(RecipientList::Table table, QObject *parent = nullptr);
    // Shares the table and the roster the list page made; nothing is copied.
    RecipientTableModel(std::shared_ptr<const RecipientList::Table> table,
                        std::shared_ptr<const RecipientList::Roster> roster,
                        QObject *parent = nullptr);

    const RecipientList::Table &table() const { return *m_table; }
    const RecipientList::Roster &roster() const { return *m_roster; }
    // Columns beyond maxColumns that the preview leaves out.
    qsizetype hiddenColumns() const;

    // A new reading of the same table (other choices). Rows come and go only
    // when the header line moved.
    void setRoster(std::shared_ptr<const RecipientList::Roster> roster);
    // One column chosen (or automatic), the other choices as they were.
    int nameColumn() const { return m_nameColumn; }
    void setNameColumn(int nameColumn);

    // The table line (counted from 0) a row shows, and back; -1 when none.
    qsizetype lineOf(int row) const;
    int rowOf(qsizetype line) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The box of a row was ticked (kept) or cleared (left out).
    void rowKeptChanged(qsizetype line, bool kept);

private:
    enum class Mark { None, Name, Fallback, Email };
    Mark markOf(int column) const;

    std::shared_ptr<const RecipientList::Table> m_table;
    std::shared_ptr<const RecipientList::Roster> m_roster;
    int m_nameColumn = RecipientList::automaticColumn;
};

#endif // RECIPIENTTABLEMODEL_H
