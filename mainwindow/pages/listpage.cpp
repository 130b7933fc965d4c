/*
 * Reads a recipient list on a worker thread, resolves it with the user's choices into a roster,
 * and shows both in a table with its controls. Each control changes a copy of m_choices and passes
 * it to setChoices, which resolves again in the background. Loads and resolves share m_generation:
 * each start raises it and a result carrying an older number is dropped, so the latest request
 * wins. Results land on the page's thread in landList or landRoster, which replace the state,
 * refresh the controls and emit listChanged. Workers hold copies or shared pointers and do not
 * touch the page's members.
 */
#include "listpage.h"
#include "ui_listpage.h"

#include "listchoicestore.h"
#include "pagetext.h"
#include "recipienttablemodel.h"
#include "reporttext.h"
#include "sha256.h"
#include "statustext.h"
#include "workbook.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Characters of a column label in the column choices.
constexpr int maxChoiceLabel = 40;
// No column grows wider than this however long its texts.
constexpr int maxColumnWidth = 320;
// How long a read may take before the count line says how far it is.
constexpr int progressAfterMs = 200;
// The name combo's item for several columns joined.
constexpr int joinedItem = -3;

// The settings under this key and the next are written on each toggle and read both at
// construction and in reset(), so these two choices outlast the list and the program's run.
QString fixCapitalsKey()
{
    return QStringLiteral("list/fixCapitals");
}

QString stripParenthesesKey()
{
    return QStringLiteral("list/stripParentheses");
}

// Sized from the first rows only: a list of a million lines must not be
// measured line by line.
void sizeColumns(QTableView *view)
{
    // Has to precede the resize, which looks at no more rows than this allows.
    view->horizontalHeader()->setResizeContentsPrecision(RecipientTableModel::sizingRows);
    view->resizeColumnsToContents();
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->columnWidth(column) > maxColumnWidth)
            view->setColumnWidth(column, maxColumnWidth);
    }
}

// For column 2 with the letters C and the label "Correo" this gives "3 (C): Correo", and "3 (C)"
// when the label is blank. The letters and the label are filled in by a single arg() call, so a
// "%2" inside a label is not taken for a placeholder.
QString columnItem(int column, const QString &label)
{
    const QString letters = ReportText::spreadsheetColumn(column);
    const QString shown = label.left(maxChoiceLabel).simplified();
    if (shown.isEmpty())
        return QStringLiteral("%1 (%2)").arg(column + 1).arg(letters);
    return QStringLiteral("%1 (%2): %3").arg(column + 1).arg(letters, shown);
}

// Workbook problems and an unclosed quote get words of their own; the cases that break out of the
// switch share the general message. `quoteLine` counts only for an unclosed quote.
QString loadError(ListFile::Error error, qsizetype quoteLine)
{
    switch (error) {
    case ListFile::Error::UnclosedQuote:
        return PageText::listUnclosedQuote(quoteLine);
    case ListFile::Error::Folder:
        return PageText::listIsFolder();
    case ListFile::Error::NotAFile:
        return PageText::listNotAFile();
    case ListFile::Error::WorkbookDamaged:
    case ListFile::Error::WorkbookProtected:
    case ListFile::Error::WorkbookOld:
    case ListFile::Error::WorkbookTooLarge:
    case ListFile::Error::NoSuchSheet:
        return PageText::workbookNotOpened(ReportText::workbookProblem(error));
    case ListFile::Error::None:
    case ListFile::Error::Missing:
    case ListFile::Error::Unreadable:
        break;
    }
    return PageText::listNotOpened();
}

// The choices of the previous list that still make sense for `table`: the
// columns it has; the rows left out and the header belong to one file.
RecipientList::Choices carriedOver(const RecipientList::Choices &previous, bool sameFile,
                                   const RecipientList::Table &table)
{
    RecipientList::Choices choices = previous;
    const qsizetype widest = table.widestLine();
    // One missing column drops the whole selection, since part of a joined name would be wrong:
    // columns 0 and 3 on a list three columns wide become an empty list, which stands for the
    // automatic choice.
    for (const int column : std::as_const(choices.nameColumns)) {
        if (column >= widest) {
            choices.nameColumns.clear();
            break;
        }
    }
    if (choices.emailColumn >= widest)
        choices.emailColumn = RecipientList::automaticColumn;
    // Line numbers and values mean nothing in another file, so they go back to automatic, while
    // the cleanups and the columns that still exist carry over.
    if (!sameFile) {
        choices.header = RecipientList::Choices::Header::Automatic;
        choices.headerLine = 0;
        choices.end = RecipientList::Choices::End::Automatic;
        choices.endLine = 0;
        choices.leftOutLines.clear();
        choices.leftOutValues.clear();
    }
    return choices;
}

} // namespace

// m_roster starts as an empty roster and not as null, because showChoices reads it before any list
// has been loaded.
ListPage::ListPage(QWidget *parent)
    : QWidget(parent), ui(new Ui::ListPage),
      m_roster(std::make_shared<const RecipientList::Roster>())
{
    ui->setupUi(this);
    m_choices.fixCase = QSettings().value(fixCapitalsKey(), false).toBool();
    m_choices.stripParentheses = QSettings().value(stripParenthesesKey(), false).toBool();
    ui->RoleOffer->hide();

    m_sheetLabel = new QLabel(PageText::sheetLabel(), this);
    m_sheetLabel->setObjectName(QStringLiteral("SheetLabel"));
    // The label and the choice are placed over the right end of the file's line; showSheets
    // shortens that line whenever they are visible.
    m_sheetLabel->setGeometry(700, 47, 60, 20);
    m_sheetLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sheetChoice = new QComboBox(this);
    m_sheetChoice->setObjectName(QStringLiteral("SheetChoice"));
    m_sheetChoice->setGeometry(765, 45, 175, 25);
    m_sheetLabel->setBuddy(m_sheetChoice);
    m_sheetLabel->hide();
    m_sheetChoice->hide();
    // activated comes from the user alone, not from showSheets filling the box. Another sheet is
    // loaded as a different list, so rows left out on this one do not carry over to it.
    connect(m_sheetChoice, &QComboBox::activated, this, [this](int index) {
        if (hasList() && index != m_list.sheet)
            load(m_list.path, false, m_sheetChoice->itemText(index));
    });

    // This signal also fires when the code changes the box, which is why showChoices blocks it
    // while filling.
    connect(ui->NameColumnChoice, &QComboBox::currentIndexChanged, this,
            &ListPage::chooseNameColumn);
    m_addMenu = new QMenu(this);
    ui->AddNameColumn->setMenu(m_addMenu);
    // Filled each time it opens, so it needs no update when the list or the name columns change.
    connect(m_addMenu, &QMenu::aboutToShow, this, &ListPage::fillAddMenu);
    connect(ui->EmailColumnChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setEmailColumn(ui->EmailColumnChoice->itemData(index).toInt());
    });
    connect(ui->HeaderLineChoice, &QSpinBox::valueChanged, this, [this](int value) {
        RecipientList::Choices choices = m_choices;
        choices.header = RecipientList::Choices::Header::Line;
        choices.headerLine = value - 1;
        setChoices(choices);
    });
    connect(ui->HeaderFirstLine, &QCheckBox::toggled, this, [this](bool header) {
        RecipientList::Choices choices = m_choices;
        choices.header =
            header ? RecipientList::Choices::Header::Line : RecipientList::Choices::Header::None;
        // Without a header the line goes back to 0, so the number last shown in the spin box does
        // not linger in the choices.
        choices.headerLine = header ? ui->HeaderLineChoice->value() - 1 : 0;
        setChoices(choices);
    });
    connect(ui->TableEndChoice, &QSpinBox::valueChanged, this, [this](int value) {
        RecipientList::Choices choices = m_choices;
        choices.end = RecipientList::Choices::End::Line;
        choices.endLine = value - 1;
        setChoices(choices);
    });
    connect(ui->StripParentheses, &QCheckBox::toggled, this, [this](bool strip) {
        // Written to the settings directly, so the toggle is remembered even when no list is open
        // to be resolved again.
        QSettings().setValue(stripParenthesesKey(), strip);
        RecipientList::Choices choices = m_choices;
        choices.stripParentheses = strip;
        setChoices(choices);
    });
    connect(ui->RoleOffer, &QPushButton::clicked, this, [this] {
        const RecipientList::Summary &summary = m_roster->summary();
        if (summary.roleColumn >= 0 && !summary.otherRoles.isEmpty())
            leaveOutValue(summary.roleColumn, summary.otherRoles.first(), true);
    });
    connect(ui->IncludeRepeats, &QCheckBox::toggled, this, [this](bool include) {
        RecipientList::Choices choices = m_choices;
        choices.includeRepeats = include;
        setChoices(choices);
    });
    connect(ui->FixCapitals, &QCheckBox::toggled, this, [this](bool fix) {
        QSettings().setValue(fixCapitalsKey(), fix);
        RecipientList::Choices choices = m_choices;
        choices.fixCase = fix;
        setChoices(choices);
    });
    ui->CSVTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->CSVTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = ui->CSVTable->indexAt(at);
        if (!index.isValid())
            return;
        // popup() returns at once, so the menu cannot live on the stack. It is a child of the page
        // and would pile up with each right click if it did not delete itself on closing.
        QMenu *menu = cellMenu(index);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(ui->CSVTable->viewport()->mapToGlobal(at));
    });
    m_progressTick.setInterval(100);
    // The tick comes every 100 ms but writes nothing until 200 have passed, so a quick read does
    // not make the line flicker. Thousandths become a percentage, 437 giving 43; without a
    // progress object the text gets -1.
    connect(&m_progressTick, &QTimer::timeout, this, [this] {
        if (m_progressClock.elapsed() >= progressAfterMs)
            ui->CSVSummary->setText(
                PageText::readingList(m_progress ? m_progress->permille() / 10 : -1));
    });
    showChoices();
    updateNextButton();
}

ListPage::~ListPage()
{
    delete ui;
}

QPushButton *ListPage::loadButton() const
{
    return ui->LoadCSVButton;
}

QPushButton *ListPage::backButton() const
{
    return ui->PaginaDosBackPageButton;
}

QPushButton *ListPage::nextButton() const
{
    return ui->PaginaDosNextPageButton;
}

// Null while no list is shown, as the table then has no model; callers have to check.
RecipientTableModel *ListPage::model() const
{
    return qobject_cast<RecipientTableModel *>(ui->CSVTable->model());
}

void ListPage::chooseList()
{
    const QString fileName = QFileDialog::getOpenFileName(window(), PageText::chooseListTitle(),
                                                          QString(), PageText::listFilter());
    if (!fileName.isEmpty())
        loadList(fileName);
}

// What the worker hands to landList in one piece. After an error only the error and the quote's
// line are used.
struct ListPage::Loaded
{
    ListFile::Error error = ListFile::Error::None;
    qsizetype quoteLine = 0;
    ListFile list;
    // Where its choices are kept, and whether they came from there.
    QString key;
    bool recalled = false;
    RecipientList::Choices choices;
    std::shared_ptr<const RecipientList::Roster> roster;
};

void ListPage::loadList(const QString &fileName)
{
    load(fileName, false);
}

// The sheet is asked for by name, as its position may have changed in the file since. If it is
// gone, the load reports an error instead of opening another sheet.
void ListPage::reload()
{
    load(m_list.path, true, m_list.sheet >= 0 ? m_list.sheets.value(m_list.sheet) : QString());
}

// Locks the controls, then reads, recalls the choices and resolves on a worker, so that landList
// only has to show the result. `sameList` keeps the current choices, rows left out included, but
// only if the path is that of the list in hand.
void ListPage::load(const QString &fileName, bool sameList, const QString &sheet)
{
    const quint64 generation = ++m_generation;
    m_loading = true;
    // A resolve still running is now out of date and landRoster will not be called for it, so its
    // flag has to be cleared here.
    m_resolving = false;
    setChoicesEnabled(false);
    updateNextButton();
    // Copied on this thread, so the worker does not read members the page may change meanwhile.
    const RecipientList::Choices previous = m_choices;
    const bool sameFile = sameList && hasList() && fileName == m_list.path;
    auto progress = std::make_shared<ListFile::Progress>();
    startProgress(progress);
    // The handler is connected before the future is set, so that a read that ends at once is not
    // missed. The watcher is deleted even when its result is dropped as outdated.
    auto *watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, fileName] {
        watcher->deleteLater();
        if (generation == m_generation)
            landList(watcher->result(), fileName);
    });
    watcher->setFuture(QtConcurrent::run([fileName, previous, sameFile, progress, sheet] {
        Loaded loaded;
        // A workbook opens on the sheet it was last read from, known by its
        // bytes before the read; a CSV file is hashed by the read itself.
        // Only a regular file is looked at (a FIFO would wait for ever).
        const bool workbook = Workbook::formatOf(fileName) != Workbook::Format::None;
        const QString before =
            workbook && QFileInfo(fileName).isFile() ? Sha256::ofFile(fileName) : QString();
        const QString lastSheet =
            sheet.isEmpty() && !sameFile ? ListChoiceStore::sheet(before) : QString();
        loaded.error = ListFile::read(fileName, loaded.list, progress.get(), &loaded.quoteLine,
                                      lastSheet.isEmpty() ? sheet : lastSheet);
        // Only a remembered sheet gets a second try: it is looked up only when the caller named
        // none, so this read falls back to the default sheet. A sheet the caller asked for by name
        // stays an error.
        if (loaded.error == ListFile::Error::NoSuchSheet && !lastSheet.isEmpty())
            loaded.error =
                ListFile::read(fileName, loaded.list, progress.get(), &loaded.quoteLine, sheet);
        if (loaded.error != ListFile::Error::None)
            return loaded;
        // The key joins the file's hash and the sheet, so each sheet of a workbook keeps choices
        // of its own and a renamed file still finds them.
        loaded.key = ListChoiceStore::key(loaded.list.sha256, loaded.list.sheet);
        // The same list again (by its bytes) gets the choices it had, rows
        // left out included; a read of the list in hand keeps the current ones.
        const std::optional<RecipientList::Choices> kept =
            sameFile ? std::nullopt : ListChoiceStore::recall(loaded.key);
        loaded.recalled = kept.has_value();
        // There are three cases: a reload keeps everything, a list known from before gets its
        // stored choices whole, and a new list takes over only what does not depend on the file.
        // In all three, columns the table lacks are dropped.
        loaded.choices =
            carriedOver(kept ? *kept : previous, sameFile || kept.has_value(), *loaded.list.table);
        loaded.roster = std::make_shared<const RecipientList::Roster>(
            RecipientList::resolve(*loaded.list.table, loaded.choices));
        return loaded;
    }));
}

// Runs on the page's thread for the latest load only. The progress tick is stopped first, as it
// would otherwise write over the summary line.
void ListPage::landList(const Loaded &read, const QString &fileName)
{
    m_loading = false;
    stopProgress();
    setChoicesEnabled(true);
    // The list in hand, its choices and its roster stay as they were; showSummary restores the
    // count line that the progress text had replaced.
    if (read.error != ListFile::Error::None) {
        ui->CSVFileMessage->setText(loadError(read.error, read.quoteLine));
        showSummary();
        emit loaded(false);
        return;
    }
    m_list = read.list;
    m_listKey = read.key;
    if (m_list.sheets.size() > 1)
        ListChoiceStore::keepSheet(read.list.sha256, m_list.sheets.value(m_list.sheet));
    // Set directly and not through setChoices, because the roster that came along was already
    // resolved with them.
    m_choices = read.choices;
    m_roster = read.roster;
    showSheets();
    showList();
    QString message = PageText::listSelected(fileName);
    if (read.recalled) {
        // The note must show whole: the file by its name, its folder in the tip.
        message = PageText::listSelected(QFileInfo(fileName).fileName()) + QStringLiteral(". ") +
                  PageText::choicesRecalled(m_roster->summary().leftOut);
    }
    ui->CSVFileMessage->setText(message);
    ui->CSVFileMessage->setToolTip(QDir::toNativeSeparators(fileName));
    emit statusMessage(StatusText::selected(
        read.recalled ? PageText::listSelected(fileName) + QStringLiteral(". ") +
                            PageText::choicesRecalled(m_roster->summary().leftOut)
                      : PageText::listSelected(fileName)));
    // Both signals come last, when the list, the choices, the roster and the controls agree, so
    // that a receiver can ask the page for any of them.
    emit listChanged();
    emit loaded(true);
}

void ListPage::showSheets()
{
    const bool several = m_list.sheets.size() > 1;
    {
        const QSignalBlocker blocker(m_sheetChoice);
        m_sheetChoice->clear();
        m_sheetChoice->addItems(m_list.sheets);
        m_sheetChoice->setCurrentIndex(m_list.sheet);
    }
    m_sheetLabel->setVisible(several);
    m_sheetChoice->setVisible(several);
    // The file's line makes room for the choice.
    QRect line = ui->CSVFileMessage->geometry();
    // With the label at 700 the line ends at 690; without the sheet choice it runs on to 939.
    line.setRight(several ? m_sheetLabel->geometry().left() - 10 : 939);
    ui->CSVFileMessage->setGeometry(line);
}

// Enabling takes two passes: all controls are switched on, then showChoices switches off again
// those that make no sense for the present list, such as adding a name column when there is none.
void ListPage::setChoicesEnabled(bool enabled)
{
    for (QWidget *control :
         {static_cast<QWidget *>(ui->LoadCSVButton), static_cast<QWidget *>(ui->NameColumnChoice),
          static_cast<QWidget *>(ui->AddNameColumn), static_cast<QWidget *>(ui->EmailColumnChoice),
          static_cast<QWidget *>(ui->HeaderFirstLine), static_cast<QWidget *>(ui->IncludeRepeats),
          static_cast<QWidget *>(ui->FixCapitals), static_cast<QWidget *>(ui->StripParentheses),
          static_cast<QWidget *>(ui->RoleOffer), static_cast<QWidget *>(ui->CSVTable),
          static_cast<QWidget *>(m_sheetChoice)})
        control->setEnabled(enabled);
    // The line spin boxes follow whether the list has a header and rows.
    if (enabled) {
        showChoices();
    } else {
        ui->HeaderLineChoice->setEnabled(false);
        ui->TableEndChoice->setEnabled(false);
    }
}

// The counter is shared with the worker, which advances it while the tick reads it. A resolve
// passes null, as it has nothing to count.
void ListPage::startProgress(std::shared_ptr<const ListFile::Progress> progress)
{
    m_progress = std::move(progress);
    m_progressClock.start();
    m_progressTick.start();
}

void ListPage::stopProgress()
{
    m_progressTick.stop();
    m_progress.reset();
}

void ListPage::showList()
{
    // The model is built for the new table and roster together. A change of a row made in the
    // model comes back through setRowKept and so takes the same path as the other choices.
    auto *table = new RecipientTableModel(m_list.table, m_roster, this);
    connect(table, &RecipientTableModel::rowKeptChanged, this, &ListPage::setRowKept);
    QAbstractItemModel *previous = ui->CSVTable->model();
    ui->CSVTable->setModel(table);
    sizeColumns(ui->CSVTable);
    // A list of many lines is a large model; the one it replaces is not kept.
    if (previous && previous->parent() == this)
        previous->deleteLater();
    showChoices();
    showSummary();
}

// Writes m_choices and the roster into the controls. All eight that report changes are silenced
// first: clearing and refilling a box changes its index, which would otherwise reach setChoices
// and replace the user's choice with the automatic one.
void ListPage::showChoices()
{
    const QSignalBlocker quietName(ui->NameColumnChoice);
    const QSignalBlocker quietEmail(ui->EmailColumnChoice);
    const QSignalBlocker quietLine(ui->HeaderLineChoice);
    const QSignalBlocker quietFirst(ui->HeaderFirstLine);
    const QSignalBlocker quietRepeats(ui->IncludeRepeats);
    const QSignalBlocker quietCapitals(ui->FixCapitals);
    const QSignalBlocker quietEnd(ui->TableEndChoice);
    const QSignalBlocker quietStrip(ui->StripParentheses);

    // The same limit as in fillAddMenu, so the boxes and the menu offer the same columns.
    const int columns =
        hasList()
            ? int(qMin<qsizetype>(m_list.table->widestLine(), RecipientTableModel::maxColumns))
            : 0;
    ui->NameColumnChoice->clear();
    ui->NameColumnChoice->addItem(PageText::automaticColumn(), RecipientList::automaticColumn);
    ui->EmailColumnChoice->clear();
    ui->EmailColumnChoice->addItem(PageText::automaticColumn(), RecipientList::automaticColumn);
    ui->EmailColumnChoice->addItem(PageText::noColumn(), RecipientList::noColumn);
    // The fixed items in front shift the positions: column 3 sits at index 4 of the name box,
    // after one item, and at index 5 of the email box, after two. The setCurrentIndex calls below
    // count on this order.
    for (int column = 0; column < columns; ++column) {
        const QString item = columnItem(column, m_roster->label(column));
        ui->NameColumnChoice->addItem(item, column);
        ui->EmailColumnChoice->addItem(item, column);
    }
    const QList<int> &names = m_choices.nameColumns;
    // Several columns have no item of their own, so one is added at the end, such as "A + B:
    // Nombre + Apellidos". It only displays the state: chooseNameColumn ignores it.
    if (names.size() > 1) {
        QStringList letters;
        for (const int column : names)
            letters << ReportText::spreadsheetColumn(column);
        const QStringList labels = m_roster->labels(names);
        QString item = letters.join(QStringLiteral(" + "));
        if (!labels.join(QString()).isEmpty())
            item += QStringLiteral(": ") + labels.join(QStringLiteral(" + "));
        ui->NameColumnChoice->addItem(item, joinedItem);
        ui->NameColumnChoice->setCurrentIndex(ui->NameColumnChoice->count() - 1);
    } else {
        ui->NameColumnChoice->setCurrentIndex(names.isEmpty() ? 0 : names.first() + 1);
    }
    const int email = m_choices.emailColumn;
    ui->EmailColumnChoice->setCurrentIndex(email == RecipientList::automaticColumn ? 0
                                           : email == RecipientList::noColumn      ? 1
                                                                                   : email + 2);
    ui->AddNameColumn->setEnabled(columns > 0);

    const qsizetype lines = hasList() ? m_list.table->lineCount() : 0;
    const qsizetype header = m_roster->headerLine();
    // The maximum comes before the value, as a spin box cuts a value down to its range. Without a
    // list the bounds give 1, the lowest line it can show.
    ui->HeaderLineChoice->setMaximum(int(qBound<qsizetype>(1, lines, qsizetype(INT_MAX))));
    ui->HeaderLineChoice->setValue(int(qMax<qsizetype>(header, 0) + 1));
    ui->HeaderLineChoice->setEnabled(hasList() && header >= 0);
    ui->HeaderFirstLine->setEnabled(hasList());
    ui->HeaderFirstLine->setChecked(!hasList() || header >= 0);
    const qsizetype end = m_roster->tableEnd();
    ui->TableEndChoice->setMaximum(int(qBound<qsizetype>(1, lines, qsizetype(INT_MAX))));
    // The end is held to the last line before it is shown from 1: in a list of 120 lines an end of
    // 120 shows as 120, and an end of 99 as 100.
    ui->TableEndChoice->setValue(lines > 0 ? int(qBound<qsizetype>(0, end, lines - 1) + 1) : 1);
    ui->TableEndChoice->setEnabled(hasList() && lines > 0);
    ui->IncludeRepeats->setChecked(m_choices.includeRepeats);
    ui->FixCapitals->setChecked(m_choices.fixCase);
    ui->StripParentheses->setChecked(m_choices.stripParentheses);

    // The values of a role column that most rows do not share: the first is
    // offered at once, the next after it is taken.
    const RecipientList::Summary &summary = m_roster->summary();
    const bool offer = hasList() && summary.roleColumn >= 0 && !summary.otherRoles.isEmpty();
    if (offer) {
        QString label = m_roster->label(summary.roleColumn).left(maxChoiceLabel);
        ui->RoleOffer->setText(
            PageText::leaveOutRowsWith(summary.otherRoles.first().left(maxChoiceLabel), label));
    }
    ui->RoleOffer->setVisible(offer);
}

// An index below 0 means the box was emptied. The automatic item carries a negative value and
// becomes an empty list, which leaves the search for the name to the resolve.
void ListPage::chooseNameColumn(int index)
{
    if (index < 0)
        return;
    const int column = ui->NameColumnChoice->itemData(index).toInt();
    if (column == joinedItem)
        return;
    setNameColumns(column >= 0 ? QList<int>{column} : QList<int>{});
}

void ListPage::fillAddMenu()
{
    m_addMenu->clear();
    if (!hasList())
        return;
    // While the choice is automatic the columns the resolve found count as taken, so their items
    // are disabled.
    const QList<int> current =
        m_choices.nameColumns.isEmpty() ? m_roster->nameColumns() : m_choices.nameColumns;
    const int columns =
        int(qMin<qsizetype>(m_list.table->widestLine(), RecipientTableModel::maxColumns));
    for (int column = 0; column < columns; ++column) {
        QAction *action = m_addMenu->addAction(columnItem(column, m_roster->label(column)));
        action->setEnabled(!current.contains(column));
        connect(action, &QAction::triggered, this, [this, column] { addNameColumn(column); });
    }
}

// Adding to an automatic choice makes it explicit: if the resolve found column 1 and the user adds
// 2, the choice becomes 1 and 2. New columns go to the end, so the order of adding is kept.
void ListPage::addNameColumn(int column)
{
    QList<int> columns =
        m_choices.nameColumns.isEmpty() ? m_roster->nameColumns() : m_choices.nameColumns;
    if (!columns.contains(column))
        columns << column;
    setNameColumns(columns);
}

void ListPage::setNameColumns(const QList<int> &columns)
{
    RecipientList::Choices choices = m_choices;
    choices.nameColumns = columns;
    setChoices(choices);
}

void ListPage::setEmailColumn(int column)
{
    RecipientList::Choices choices = m_choices;
    choices.emailColumn = column;
    setChoices(choices);
}

// Leaving a row out notes its line. Bringing it back may take more, as a rule on one of its values
// can also exclude it.
void ListPage::setRowKept(qsizetype line, bool kept)
{
    RecipientList::Choices choices = m_choices;
    if (kept) {
        choices.leftOutLines.remove(line);
        // A row a value rule leaves out comes back only with that rule.
        if (line >= 0 && line < m_roster->lineCount() && hasList()) {
            // Goes backwards, because removing a rule shifts those after it. Spaces around the
            // value and capitals do not count: " ponente" matches a rule for "Ponente". Dropping
            // the rule also brings back the other rows it alone left out.
            for (qsizetype i = choices.leftOutValues.size() - 1; i >= 0; --i) {
                const RecipientList::ValueRule &rule = choices.leftOutValues.at(i);
                if (m_list.table->field(line, rule.column)
                        .trimmed()
                        .compare(QStringView(rule.value).trimmed(), Qt::CaseInsensitive) == 0)
                    choices.leftOutValues.removeAt(i);
            }
        }
    } else {
        choices.leftOutLines.insert(line);
    }
    setChoices(choices);
}

void ListPage::leaveOutValue(int column, const QString &value, bool leaveOut)
{
    RecipientList::Choices choices = m_choices;
    const RecipientList::ValueRule rule{column, value.trimmed()};
    // Any equal rule goes first, so that adding twice leaves a single one and the same line serves
    // for taking a rule back.
    choices.leftOutValues.removeAll(rule);
    if (leaveOut)
        choices.leftOutValues << rule;
    setChoices(choices);
}

// Returns a menu in every case, possibly an empty one, and leaves it to the caller to show and
// dispose of it. The actions hold the line number and not the index, so they do not depend on the
// model staying the same.
QMenu *ListPage::cellMenu(const QModelIndex &index)
{
    auto *menu = new QMenu(this);
    const RecipientTableModel *table = model();
    if (!table || !index.isValid())
        return menu;
    // Rows of the view and lines of the list are counted apart; all choices are kept by line.
    const qsizetype line = table->lineOf(index.row());
    const int column = index.column();
    if (line < 0)
        return menu;
    if (line > m_roster->headerLine()) {
        const bool leftOut = m_roster->reason(line) == RecipientList::LineReason::LeftOut;
        menu->addAction(leftOut ? PageText::includeRow() : PageText::leaveOutRow(), this,
                        [this, line, leftOut] { setRowKept(line, leftOut); });
        const QString value = m_list.table->field(line, column).trimmed().toString();
        // Empty cells give no rule, and a value over 80 characters would make the menu item too
        // wide.
        if (!value.isEmpty() && value.size() <= 80) {
            QString label = m_roster->label(column);
            if (label.isEmpty())
                label = PageText::columnNamed(ReportText::spreadsheetColumn(column));
            const bool ruled =
                m_choices.leftOutValues.contains(RecipientList::ValueRule{column, value});
            const QString shown = label.left(maxChoiceLabel);
            menu->addAction(ruled ? PageText::includeRowsWith(value, shown)
                                  : PageText::leaveOutRowsWith(value, shown),
                            this,
                            [this, column, value, ruled] { leaveOutValue(column, value, !ruled); });
        }
    }
    // Not offered on the line where the table already ends, nor at or above the header.
    if (line > m_roster->headerLine() && line != m_roster->tableEnd()) {
        menu->addAction(PageText::tableEndsHere(), this, [this, line] {
            RecipientList::Choices choices = m_choices;
            choices.end = RecipientList::Choices::End::Line;
            choices.endLine = line;
            setChoices(choices);
        });
    }
    if (line != m_roster->headerLine()) {
        menu->addAction(PageText::tableStartsHere(), this, [this, line] {
            RecipientList::Choices choices = m_choices;
            choices.header = RecipientList::Choices::Header::Line;
            choices.headerLine = line;
            setChoices(choices);
        });
    }
    return menu;
}

// All changes the user makes pass through here. m_choices is updated at once, ahead of the roster,
// so a second change made while the first is still being resolved builds on it instead of undoing
// it. Equal choices start no work.
void ListPage::setChoices(const RecipientList::Choices &choices)
{
    // A list being read brings its own choices.
    if (m_loading || choices == m_choices)
        return;
    m_choices = choices;
    resolveChoices();
}

// Starts a resolve on a worker with a copy of the choices and a share in the table, which stays
// alive even if the page moves on to another list. Without a list only the controls are refreshed.
void ListPage::resolveChoices()
{
    if (!hasList()) {
        showChoices();
        return;
    }
    const quint64 generation = ++m_generation;
    // A change during a running resolve does not restart the clock, so a quick series of changes
    // still brings up the progress text after 200 ms.
    if (!m_resolving)
        startProgress(nullptr);
    m_resolving = true;
    updateNextButton();
    auto *watcher = new QFutureWatcher<std::shared_ptr<const RecipientList::Roster>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_generation)
            landRoster(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([table = m_list.table, choices = m_choices] {
        return std::make_shared<const RecipientList::Roster>(
            RecipientList::resolve(*table, choices));
    }));
}

// The table has not changed, so the model stays and only gets the new roster. Since any later
// change would have raised the generation, m_choices is still what this roster was resolved with
// and can be stored under the list's key.
void ListPage::landRoster(std::shared_ptr<const RecipientList::Roster> roster)
{
    m_resolving = false;
    stopProgress();
    m_roster = std::move(roster);
    if (RecipientTableModel *view = model())
        view->setRoster(m_roster);
    // A choice the user made: kept for the next time this list is opened.
    ListChoiceStore::keep(m_listKey, m_choices);
    showChoices();
    showSummary();
    emit listChanged();
}

QString ListPage::firstName() const
{
    return hasList() ? m_roster->summary().firstName : QString();
}

// Taken from the last roster that landed, so while a resolve runs it is the earlier count;
// updateNextButton therefore asks isBusy() as well.
qsizetype ListPage::certificateCount() const
{
    return hasList() ? m_roster->summary().certificates : 0;
}

// Also puts back the count line after progress text has been written over it. Each way out
// refreshes the next button, so callers need not do so.
void ListPage::showSummary()
{
    if (!hasList()) {
        ui->CSVSummary->clear();
        ui->NamePreview->clear();
        ui->ReviewNames->clear();
        updateNextButton();
        return;
    }
    const RecipientTableModel *table = model();
    ui->CSVSummary->setText(
        ReportText::listSummary(*m_list.table, *m_roster, table ? table->hiddenColumns() : 0));
    ui->NamePreview->setText(ReportText::namePreview(m_roster->summary()));
    ui->ReviewNames->setText(ReportText::reviewNames(*m_roster));
    updateNextButton();
}

void ListPage::reset()
{
    // A worker under way is not stopped, but its result no longer matches the generation and is
    // dropped.
    ++m_generation;
    m_loading = false;
    m_resolving = false;
    stopProgress();
    setChoicesEnabled(true);
    m_list = ListFile();
    m_listKey.clear();
    // Back to the defaults except for the two cleanups held in the settings. The choices stored
    // for the list are not touched, so opening it again recalls them.
    m_choices = RecipientList::Choices();
    m_choices.fixCase = QSettings().value(fixCapitalsKey(), false).toBool();
    m_choices.stripParentheses = QSettings().value(stripParenthesesKey(), false).toBool();
    m_roster = std::make_shared<const RecipientList::Roster>();
    QAbstractItemModel *previous = ui->CSVTable->model();
    // The view lets go of the model before it is deleted, and after that model() returns null.
    ui->CSVTable->setModel(nullptr);
    if (previous && previous->parent() == this)
        previous->deleteLater();
    showSheets();
    showChoices();
    ui->CSVFileMessage->setText(PageText::noFileSelected());
    showSummary();
    emit listChanged();
}

// The tip explains why the button is off: no list yet, or a list that yields no certificate. While
// work is under way it stays empty, as the answer is not known yet.
void ListPage::updateNextButton()
{
    const bool ready = !isBusy() && certificateCount() > 0;
    ui->PaginaDosNextPageButton->setEnabled(ready);
    ui->PaginaDosNextPageButton->setToolTip(ready || isBusy() ? QString()
                                            : hasList()       ? PageText::listGivesNone()
                                                              : PageText::listNextTip());
}
