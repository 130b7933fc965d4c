#ifndef LISTPAGE_H
#define LISTPAGE_H

#include "listfile.h"
#include "recipientlist.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QModelIndex;
class QPushButton;
class RecipientTableModel;

QT_BEGIN_NAMESPACE
namespace Ui {
class ListPage;
}
QT_END_NAMESPACE

// Page 2: the recipient list, read once here (off the GUI thread), shown in
// the table with the lines that are not part of it greyed and the columns
// that will be printed marked, and counted. What the user chooses here (the
// header line, the name and e-mail columns, rows left out, repeats, capitals)
// is one RecipientList::Choices value that the preview, the batch and the
// report all read.
class ListPage : public QWidget
{
    Q_OBJECT

public:
    explicit ListPage(QWidget *parent = nullptr);
    ~ListPage() override;

    // The file dialog, then loadList(); true when a list was read.
    bool chooseList();
    // Reads the list on another thread while the window goes on painting
    // (the count line shows how far it is when it takes longer than 200 ms),
    // and returns once it is read; false, with a message under the button,
    // when it is not a file or does not open.
    bool loadList(const QString &fileName);
    bool isLoading() const { return m_loading; }

    bool hasList() const { return bool(m_list.table); }
    const ListFile &list() const { return m_list; }
    const RecipientList::Choices &choices() const { return m_choices; }
    void setChoices(const RecipientList::Choices &choices);
    // The list read with the choices; empty without a list.
    const RecipientList::Roster &roster() const { return *m_roster; }
    // The same, to hand on to the pages after this one.
    std::shared_ptr<const RecipientList::Roster> sharedRoster() const { return m_roster; }

    // Shortcuts to the choices.
    void setNameColumns(const QList<int> &columns);
    void setEmailColumn(int column);
    // Leaves out (or keeps again) every row whose field in `column` is `value`.
    void leaveOutValue(int column, const QString &value, bool leaveOut = true);
    void setRowKept(qsizetype line, bool kept);

    // The menu a cell's context menu shows (owned by the caller).
    QMenu *cellMenu(const QModelIndex &index);

    // The first line that gives a certificate, for the preview; empty when none.
    QString firstName() const;
    qsizetype certificateCount() const;

    // Before a batch: a file changed since it was read is read again.
    // False, after saying so, when it no longer opens.
    bool refresh();
    // No list, and every list choice back to its default.
    void reset();

    QPushButton *loadButton() const;
    QPushButton *backButton() const;
    QPushButton *nextButton() const;

signals:
    // The list or a choice changed.
    void listChanged();
    void statusMessage(const QString &text);

private:
    bool load(const QString &fileName, bool sameList);
    void showList();
    void showChoices();
    void showSummary();
    void resolveChoices();
    void updateNextButton();
    void chooseNameColumn(int index);
    void addNameColumn(int column);
    void fillAddMenu();
    void runOffThread(const std::function<void()> &work, const ListFile::Progress *progress);
    RecipientTableModel *model() const;

    Ui::ListPage *ui;
    ListFile m_list;
    RecipientList::Choices m_choices;
    std::shared_ptr<const RecipientList::Roster> m_roster;
    bool m_loading = false;
    QMenu *m_addMenu = nullptr;
};

#endif // LISTPAGE_H
