/*
 * Shows a parsed recipient list as a table whose rows are the list's lines without the header
 * line, which becomes the column titles. lineOf() and rowOf() convert between the two numberings,
 * and cells, flags, ticks and row titles go through lineOf() before they ask the table or the
 * roster. The table stays the same for the model's life; a new reading comes in as a new roster
 * through setRoster(), which resets or repaints the view. Ticking a box changes nothing here:
 * setData() emits rowKeptChanged(), and the box follows when a roster with that choice is set.
 */
#include "recipienttablemodel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <climits>

namespace {

// The warm tones of the side bar, light enough to read black text on.
const QColor nameTint(255, 226, 196);
// A paler shade of the name tint, for columns printed only where the name column is empty.
const QColor fallbackTint(255, 241, 226);
// The e-mail column: a cool tone beside them.
const QColor emailTint(222, 236, 250);
// Lines that give no certificate.
const QColor greyText(150, 150, 150);
const QColor outsideTint(240, 240, 240);

// One line of at most `length` characters: each line break shows as a
// return arrow, so a cell of several lines reads as such in a one-line row.
QString shown(QStringView text, qsizetype length)
{
    // Cut before the arrows go in, so `length` counts characters of the source; the ellipsis comes
    // on top of it.
    const QStringView head = text.left(length);
    QString result;
    result.reserve(head.size() + 1);
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QChar c = head[i];
        // A \r\n pair gives one arrow, from its \n. When the cut falls between the two, the \r is
        // last in `head` and gives the arrow itself.
        if (c == u'\r' && i + 1 < head.size() && head[i + 1] == u'\n')
            continue;
        const bool lineBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
        result += lineBreak ? QChar(0x21B5) : c;
    }
    if (text.size() > length)
        result += QChar(0x2026);
    return result;
}

QString reasonTip(const RecipientList::Roster &roster, qsizetype line)
{
    using Reason = RecipientList::LineReason;
    switch (roster.reason(line)) {
    case Reason::None:
        return QString();
    case Reason::EmptyLine:
        return QStringLiteral("Línea vacía: no da certificado");
    case Reason::TooFewFields:
        return QStringLiteral("Menos de 6 columnas: no da certificado");
    case Reason::MissingColumn:
        return QStringLiteral("No llega a la columna del nombre: no da certificado");
    case Reason::NoName:
        return QStringLiteral("Sin nombre: no da certificado");
    case Reason::BeforeTable:
        return QStringLiteral("Antes de la tabla: no se lee");
    case Reason::AfterTable:
        return QStringLiteral("Después de la tabla: no se lee");
    case Reason::HeaderLine:
        return QStringLiteral("Encabezado");
    case Reason::LeftOut:
        return QStringLiteral("Omitida: no da certificado");
    case Reason::Repeat:
        return QStringLiteral("Repetida de la línea %1: un solo certificado")
            .arg(roster.repeatOf(line) + 1);
    }
    return QString();
}

} // namespace

RecipientTableModel::RecipientTableModel(RecipientList::Table table, QObject *parent)
    : QAbstractTableModel(parent),
      m_table(std::make_shared<const RecipientList::Table>(std::move(table)))
{
    // Reads *m_table, because `table` has been moved from by now.
    m_roster = std::make_shared<const RecipientList::Roster>(
        RecipientList::resolve(*m_table, RecipientList::Choices()));
}

RecipientTableModel::RecipientTableModel(std::shared_ptr<const RecipientList::Table> table,
                                         std::shared_ptr<const RecipientList::Roster> roster,
                                         QObject *parent)
    : QAbstractTableModel(parent), m_table(std::move(table)), m_roster(std::move(roster))
{
    // From here on m_roster is not null, and setRoster() turns null away, so the other methods use
    // it unchecked. The table has no such fallback: the caller must give one.
    if (!m_roster)
        m_roster = std::make_shared<const RecipientList::Roster>(
            RecipientList::resolve(*m_table, RecipientList::Choices()));
}

qsizetype RecipientTableModel::hiddenColumns() const
{
    // A widest line of 250 fields hides 50; one of 80 hides none.
    return qMax<qsizetype>(0, m_table->widestLine() - maxColumns);
}

void RecipientTableModel::setRoster(std::shared_ptr<const RecipientList::Roster> roster)
{
    if (!roster)
        return;
    // The header line has no row of its own, so when it moves, rows stand for other lines and
    // their number may change. Views must drop their indexes, and the swap has to happen between
    // the begin and end calls.
    if (roster->headerLine() != m_roster->headerLine()) {
        beginResetModel();
        m_roster = std::move(roster);
        endResetModel();
        return;
    }
    // With the header in place, rows and columns are as before, since both counts otherwise depend
    // on the table alone. A repaint is enough and leaves selection and scrolling as they are.
    m_roster = std::move(roster);
    const int columns = columnCount();
    // Without columns there is no valid section or cell to name in the signals.
    if (columns == 0)
        return;
    emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
}

void RecipientTableModel::setNameColumn(int nameColumn)
{
    if (nameColumn == m_nameColumn)
        return;
    m_nameColumn = nameColumn;
    RecipientList::Choices choices;
    // A negative column leaves the choices at their defaults, the same automatic reading the
    // constructors make.
    if (nameColumn >= 0)
        choices.nameColumns = {nameColumn};
    setRoster(
        std::make_shared<const RecipientList::Roster>(RecipientList::resolve(*m_table, choices)));
}

qsizetype RecipientTableModel::lineOf(int row) const
{
    if (row < 0)
        return -1;
    const qsizetype header = m_roster->headerLine();
    const qsizetype line = header >= 0 && row >= header ? qsizetype(row) + 1 : row;
    return line < m_table->lineCount() ? line : -1;
}

int RecipientTableModel::rowOf(qsizetype line) const
{
    const qsizetype header = m_roster->headerLine();
    if (line < 0 || line >= m_table->lineCount() || line == header)
        return -1;
    const qsizetype row = header >= 0 && line > header ? line - 1 : line;
    return row <= INT_MAX ? int(row) : -1;
}

int RecipientTableModel::rowCount(const QModelIndex &parent) const
{
    // Qt also asks for the children of a cell; a flat table must answer 0.
    if (parent.isValid())
        return 0;
    // Ten lines with a header give nine rows. The count is held between 0 and INT_MAX before the
    // cast, as Qt's rows are int.
    const qsizetype rows = m_table->lineCount() - (m_roster->headerLine() >= 0 ? 1 : 0);
    return int(qMin(qMax<qsizetype>(rows, 0), qsizetype(INT_MAX)));
}

int RecipientTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(qMin<qsizetype>(m_table->widestLine(), maxColumns));
}

// The first match wins, so a column that is both printed and the e-mail column is marked as a
// name. Under the six-field rule a table of five columns gets no name or fallback mark, but its
// e-mail column is still marked.
RecipientTableModel::Mark RecipientTableModel::markOf(int column) const
{
    const RecipientList::NameRule &rule = m_roster->nameRule();
    // The usual layout prints only on lines that reach the sixth column.
    if (!rule.sixFields || columnCount() > 5) {
        if (rule.columns.contains(column))
            return Mark::Name;
        if (rule.fallback.contains(column))
            return Mark::Fallback;
    }
    if (column == m_roster->emailColumn())
        return Mark::Email;
    return Mark::None;
}

Qt::ItemFlags RecipientTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const qsizetype line = lineOf(index.row());
    if (index.column() == 0 && line > m_roster->headerLine())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant RecipientTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const qsizetype line = lineOf(index.row());
    if (line < 0)
        return QVariant();
    const RecipientList::LineReason reason = m_roster->reason(line);
    const bool outside = reason == RecipientList::LineReason::BeforeTable ||
                         reason == RecipientList::LineReason::AfterTable;
    const bool givesNone = reason != RecipientList::LineReason::None;
    switch (role) {
    case Qt::DisplayRole:
        // Lines may be shorter than the widest one; the cells past their end stay blank.
        if (index.column() >= m_table->fieldCount(line))
            return QVariant();
        return shown(m_table->field(line, index.column()), maxCellLength);
    case Qt::ToolTipRole: {
        const QStringView text = m_table->field(line, index.column());
        // Text that fits its cell needs no tip, which leaves the first column free to say why the
        // line gives no certificate. Cut or multi-line text comes before that reason.
        if (text.size() <= maxCellLength && !text.contains(u'\n') && !text.contains(u'\r')) {
            if (index.column() == 0 && givesNone && reason != RecipientList::LineReason::EmptyLine)
                return reasonTip(*m_roster, line);
            return QVariant();
        }
        // At most 1200 characters, so a huge field does not make a huge tip.
        return text.left(4 * maxCellLength).toString();
    }
    case Qt::CheckStateRole:
        if (index.column() != 0 || line <= m_roster->headerLine())
            return QVariant();
        // Only a line left out is unticked. A repeat or a line without a name stays ticked, though
        // it gives no certificate.
        return reason == RecipientList::LineReason::LeftOut ? Qt::Unchecked : Qt::Checked;
    case Qt::ForegroundRole:
        if (outside || reason == RecipientList::LineReason::LeftOut ||
            reason == RecipientList::LineReason::Repeat)
            return QBrush(greyText);
        return QVariant();
    case Qt::BackgroundRole:
        // Comes before the column marks, so a line outside the table is not tinted as if its name
        // were printed.
        if (outside)
            return QBrush(outsideTint);
        switch (markOf(index.column())) {
        case Mark::Name:
            return QBrush(nameTint);
        case Mark::Fallback:
            return QBrush(fallbackTint);
        case Mark::Email:
            return QBrush(emailTint);
        case Mark::None:
            break;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool RecipientTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const qsizetype line = lineOf(index.row());
    // The line is worked out before the signal, since a slot may set a new roster and make `index`
    // stale. Nothing is stored, so the box keeps its state until then.
    emit rowKeptChanged(line, value.toInt() == Qt::Checked);
    return true;
}

QVariant RecipientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // The line as a spreadsheet or a text editor numbers it.
        const qsizetype line = lineOf(section);
        if (role == Qt::DisplayRole && line >= 0)
            return QString::number(line + 1);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const qsizetype header = m_roster->headerLine();
    switch (role) {
    case Qt::DisplayRole:
        // Without a header, or past its last label, Qt's own column number stands in.
        if (header < 0 || section >= m_table->fieldCount(header))
            return QAbstractTableModel::headerData(section, orientation, role);
        return shown(m_table->field(header, section), maxCellLength);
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
            return m_roster->nameRule().sixFields
                       ? QStringLiteral("Se imprime cuando la columna 6 está vacía")
                       : QStringLiteral("Se imprime cuando la columna del nombre está vacía");
        case Mark::Email:
            return QStringLiteral("Correo de cada persona");
        case Mark::None:
            break;
        }
        return QVariant();
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}
