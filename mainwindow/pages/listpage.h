#ifndef LISTPAGE_H
#define LISTPAGE_H

#include "listfile.h"
#include "recipientlist.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class RecipientTableModel;

QT_BEGIN_NAMESPACE
namespace Ui {
class ListPage;
}
QT_END_NAMESPACE

// Page 2: the recipient list, read once here (on the thread pool), shown in
// the table with the lines that are not part of it greyed and the columns
// that will be printed marked, and counted. What the user chooses here (the
// header line, the name and e-mail columns, rows left out, repeats, capitals)
// is one RecipientList::Choices value; the roster it gives is worked out on the
// thread pool once per choice and handed to the preview, the batch and the
// report. The window never waits: what is asked last wins, and listChanged()
// says when roster() answers choices() again.
class ListPage : public QWidget
{
    Q_OBJECT

public:
    explicit ListPage(QWidget *parent = nullptr);
    ~ListPage() override;

    // The file dialog, then loadList().
    void chooseList();
    // Starts reading the list; the count line shows how far it is when it
    // takes longer than 200 ms. loaded() tells the end: false, with a message
    // under the button, when it is not a file or does not open. The list's
    // choices wait meanwhile; a later read or reset() supersedes this one.
    void loadList(const QString &fileName);
    // A list is being read, or the roster of new choices worked out.
    bool isBusy() const { return m_loading || m_resolving; }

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

    // Before a batch: the file is as it was read (or there is none).
    bool isCurrent() const { return !hasList() || m_list.isCurrent(); }
    // Reads the same list again, keeping the rows left out and the header
    // chosen; loaded() tells the end.
    void reload();
    // No list, and every list choice back to its default.
    void reset();

    QPushButton *loadButton() const;
    QPushButton *backButton() const;
    QPushButton *nextButton() const;

signals:
    // A read started by loadList() or reload() ended.
    void loaded(bool ok);
    // The list or a choice changed, and roster() is that of the new choices.
    void listChanged();
    void statusMessage(const QString &text);

private:
    struct Loaded;
    // `sheet`: a workbook's sheet by name; empty for the first that holds anything.
    void load(const QString &fileName, bool sameList, const QString &sheet = QString());
    void showSheets();
    void landList(const Loaded &read, const QString &fileName);
    void landRoster(std::shared_ptr<const RecipientList::Roster> roster);
    void setChoicesEnabled(bool enabled);
    void startProgress(std::shared_ptr<const ListFile::Progress> progress);
    void stopProgress();
    void showList();
    void showChoices();
    void showSummary();
    void resolveChoices();
    void updateNextButton();
    void chooseNameColumn(int index);
    void addNameColumn(int column);
    void fillAddMenu();
    RecipientTableModel *model() const;

    Ui::ListPage *ui;
    ListFile m_list;
    // Where this list's choices are kept (see ListChoiceStore).
    QString m_listKey;
    RecipientList::Choices m_choices;
    std::shared_ptr<const RecipientList::Roster> m_roster;
    bool m_loading = false;
    bool m_resolving = false;
    // Each read or new roster asked for; a result of an older one is dropped.
    quint64 m_generation = 0;
    QTimer m_progressTick;
    QElapsedTimer m_progressClock;
    std::shared_ptr<const ListFile::Progress> m_progress;
    QMenu *m_addMenu = nullptr;
    // "Hoja:" and its choice, shown for a workbook of several sheets.
    QLabel *m_sheetLabel = nullptr;
    QComboBox *m_sheetChoice = nullptr;
};

#endif // LISTPAGE_H
