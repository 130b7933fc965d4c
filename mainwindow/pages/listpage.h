#ifndef LISTPAGE_H
#define LISTPAGE_H

#include "listfile.h"
#include "recipientlist.h"

#include <QWidget>

class QPushButton;
class RecipientTableModel;

QT_BEGIN_NAMESPACE
namespace Ui {
class ListPage;
}
QT_END_NAMESPACE

// Page 2: the recipient list, parsed once here, shown in the table with the
// column that will be printed, and counted.
class ListPage : public QWidget
{
    Q_OBJECT

public:
    explicit ListPage(QWidget *parent = nullptr);
    ~ListPage() override;

    // The file dialog, then loadList(); true when a list was read.
    bool chooseList();
    bool loadList(const QString &fileName);

    bool hasList() const { return bool(m_list.table); }
    const ListFile &list() const { return m_list; }
    // Which field holds the name: RecipientList::automaticColumn, or a column
    // counted from 0.
    int nameColumn() const { return m_nameColumn; }
    RecipientList::Choices choices() const
    {
        RecipientList::Choices c;
        if (m_nameColumn >= 0)
            c.nameColumns = {m_nameColumn};
        return c;
    }
    void setNameColumn(int column);
    // The first line that gives a certificate, for the preview; empty when none.
    QString firstName() const;
    qsizetype certificateCount() const;

    // Before a batch: a file changed since it was read is read again.
    // False, after saying so, when it no longer opens.
    bool refresh();
    // No list, and every list option back to its default.
    void reset();

    QPushButton *loadButton() const;
    QPushButton *backButton() const;
    QPushButton *nextButton() const;

signals:
    // The list or the name column changed.
    void listChanged();
    void statusMessage(const QString &text);

private:
    void showList();
    void showSummary();
    void updateNextButton();
    RecipientTableModel *model() const;

    Ui::ListPage *ui;
    ListFile m_list;
    int m_nameColumn = RecipientList::automaticColumn;
    RecipientList::Summary m_summary;
};

#endif // LISTPAGE_H
