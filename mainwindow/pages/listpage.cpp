#include "listpage.h"
#include "ui_listpage.h"

#include "recipienttablemodel.h"
#include "reporttext.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QSignalBlocker>

namespace {

// Characters of a column label in the name column choice.
constexpr int maxChoiceLabel = 40;
// No column grows wider than this however long its texts.
constexpr int maxColumnWidth = 320;

// "A", "B", ... "Z", "AA": the column as a spreadsheet names it.
QString spreadsheetColumn(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Sized from the first rows only: a list of a million lines must not be
// measured line by line.
void sizeColumns(QTableView *view)
{
    view->horizontalHeader()->setResizeContentsPrecision(RecipientTableModel::sizingRows);
    view->resizeColumnsToContents();
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->columnWidth(column) > maxColumnWidth)
            view->setColumnWidth(column, maxColumnWidth);
    }
}

} // namespace

ListPage::ListPage(QWidget *parent) : QWidget(parent), ui(new Ui::ListPage)
{
    ui->setupUi(this);
    connect(ui->NameColumnChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setNameColumn(ui->NameColumnChoice->itemData(index).toInt());
    });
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

RecipientTableModel *ListPage::model() const
{
    return qobject_cast<RecipientTableModel *>(ui->CSVTable->model());
}

bool ListPage::chooseList()
{
    const QString fileName = QFileDialog::getOpenFileName(window(), tr("Seleccionar archivo CSV"),
                                                          QString(), tr("Archivos CSV (*.csv)"));
    if (fileName.isEmpty())
        return false;
    return loadList(fileName);
}

bool ListPage::loadList(const QString &fileName)
{
    ListFile loaded;
    if (!ListFile::load(fileName, loaded)) {
        ui->CSVFileMessage->setText(QStringLiteral("Error al abrir el archivo CSV"));
        return false;
    }
    m_list = std::move(loaded);
    // A column chosen for an earlier list that this one lacks cannot stand.
    if (m_nameColumn >= m_list.table->widestLine())
        m_nameColumn = RecipientList::automaticColumn;
    showList();
    ui->CSVFileMessage->setText(QStringLiteral("Archivo seleccionado: ") + fileName);
    emit statusMessage(QStringLiteral("ORVI LIVE V1.0.2025 - Archivo seleccionado: ") + fileName);
    emit listChanged();
    return true;
}

void ListPage::showList()
{
    auto *table = new RecipientTableModel(m_list.table, this);
    table->setNameColumn(m_nameColumn);
    QAbstractItemModel *previous = ui->CSVTable->model();
    ui->CSVTable->setModel(table);
    sizeColumns(ui->CSVTable);
    // A list of many lines is a large model; the one it replaces is not kept.
    if (previous && previous->parent() == this)
        previous->deleteLater();

    const QSignalBlocker quiet(ui->NameColumnChoice);
    ui->NameColumnChoice->clear();
    ui->NameColumnChoice->addItem(QStringLiteral("Automática"), RecipientList::automaticColumn);
    for (int column = 0; column < table->columnCount(); ++column) {
        const QString label = table->headerData(column, Qt::Horizontal).toString();
        ui->NameColumnChoice->addItem(
            QStringLiteral("%1 (%2): %3")
                .arg(column + 1)
                .arg(spreadsheetColumn(column), label.left(maxChoiceLabel).simplified()),
            column);
    }
    ui->NameColumnChoice->setCurrentIndex(m_nameColumn + 1);
    showSummary();
}

void ListPage::setNameColumn(int column)
{
    if (column == m_nameColumn)
        return;
    m_nameColumn = column;
    if (RecipientTableModel *table = model())
        table->setNameColumn(column);
    {
        const QSignalBlocker quiet(ui->NameColumnChoice);
        ui->NameColumnChoice->setCurrentIndex(column + 1);
    }
    showSummary();
    emit listChanged();
}

QString ListPage::firstName() const
{
    return m_summary.firstName;
}

qsizetype ListPage::certificateCount() const
{
    return hasList() ? m_summary.certificates : 0;
}

void ListPage::showSummary()
{
    if (!hasList()) {
        m_summary = RecipientList::Summary();
        ui->CSVSummary->clear();
        updateNextButton();
        return;
    }
    m_summary = RecipientList::summarize(*m_list.table, m_nameColumn);
    const RecipientTableModel *table = model();
    ui->CSVSummary->setText(ReportText::listSummary(*m_list.table, m_summary, m_nameColumn,
                                                    table ? table->hiddenColumns() : 0));
    updateNextButton();
}

bool ListPage::refresh()
{
    if (!hasList())
        return false;
    if (m_list.isCurrent())
        return true;
    return loadList(m_list.path);
}

void ListPage::reset()
{
    m_list = ListFile();
    m_nameColumn = RecipientList::automaticColumn;
    QAbstractItemModel *previous = ui->CSVTable->model();
    ui->CSVTable->setModel(nullptr);
    if (previous && previous->parent() == this)
        previous->deleteLater();
    {
        const QSignalBlocker quiet(ui->NameColumnChoice);
        ui->NameColumnChoice->clear();
        ui->NameColumnChoice->addItem(QStringLiteral("Automática"), RecipientList::automaticColumn);
    }
    ui->CSVFileMessage->setText(QStringLiteral("Ningún archivo seleccionado"));
    showSummary();
    emit listChanged();
}

void ListPage::updateNextButton()
{
    const bool ready = certificateCount() > 0;
    ui->PaginaDosNextPageButton->setEnabled(ready);
    ui->PaginaDosNextPageButton->setToolTip(
        ready ? QString()
        : hasList()
            ? QStringLiteral("La lista no da ningún certificado: revisa la columna del nombre.")
            : QStringLiteral("Primero elige la lista con «Cargar archivo...»."));
}
