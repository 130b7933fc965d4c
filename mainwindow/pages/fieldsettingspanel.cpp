/*
 * Edits the look of one certificate field, plus the folio pattern and start number. setField()
 * copies a DesignField into the controls, and a change by the user travels back through read() or
 * the colour handlers into m_field and out as fieldChanged(). Filling the controls fires the same
 * signals as the user does, so m_filling is held true meanwhile and the handlers ignore them. The
 * folio values are not part of the field and have their own signals.
 */
#include "fieldsettingspanel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

FieldSettingsPanel::FieldSettingsPanel(QWidget *parent) : QWidget(parent)
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("FieldTitle"));
    m_title->setWordWrap(true);
    form->addRow(m_title);

    m_font = new QComboBox(this);
    m_font->setObjectName(QStringLiteral("FieldFont"));
    m_font->addItems(families());
    form->addRow(QStringLiteral("Fuente:"), m_font);

    m_bold = new QCheckBox(QStringLiteral("Negrita"), this);
    m_bold->setObjectName(QStringLiteral("FieldBold"));
    m_italic = new QCheckBox(QStringLiteral("Cursiva"), this);
    m_italic->setObjectName(QStringLiteral("FieldItalic"));
    form->addRow(m_bold);
    form->addRow(m_italic);

    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("FieldPointSize"));
    // The box clamps what it is given: a field of 2 pt is shown as 4 pt.
    m_size->setRange(4, 400);
    m_size->setSuffix(QStringLiteral(" pt"));
    form->addRow(QStringLiteral("Tamaño máximo:"), m_size);

    m_color = new QComboBox(this);
    m_color->setObjectName(QStringLiteral("FieldColor"));
    // Entry 0 is permanent and means no fixed colour. showColor() adds the chosen colour, if there
    // is one, as entry 1.
    m_color->addItem(QStringLiteral("Automático"));
    m_chooseColor = new QPushButton(QStringLiteral("Elegir color..."), this);
    m_chooseColor->setObjectName(QStringLiteral("FieldChooseColor"));
    form->addRow(QStringLiteral("Color:"), m_color);
    form->addRow(m_chooseColor);

    m_align = new QComboBox(this);
    m_align->setObjectName(QStringLiteral("FieldAlign"));
    // The order must match DesignField::Align, as setField() and read() cast between the index and
    // the enum.
    m_align->addItems(
        {QStringLiteral("Izquierda"), QStringLiteral("Centro"), QStringLiteral("Derecha")});
    form->addRow(QStringLiteral("Alineación:"), m_align);

    m_twoLines = new QCheckBox(QStringLiteral("Dos líneas si no cabe"), this);
    m_twoLines->setObjectName(QStringLiteral("FieldTwoLines"));
    form->addRow(m_twoLines);

    m_folio = new QLineEdit(this);
    m_folio->setObjectName(QStringLiteral("FolioPattern"));
    m_folio->setToolTip(QStringLiteral("Las cifras entre llaves son el número, con ese ancho: "
                                       "CERT-2026-{0001} da CERT-2026-0001, CERT-2026-0002..."));
    m_folioLabel = new QLabel(QStringLiteral("Patrón:"), this);
    m_folioLabel->setBuddy(m_folio);
    form->addRow(m_folioLabel, m_folio);
    m_folioStart = new QSpinBox(this);
    m_folioStart->setObjectName(QStringLiteral("FolioStart"));
    // The folio is a whole number that the design file keeps as one.
    m_folioStart->setRange(0, 999999999);
    m_folioStart->setToolTip(QStringLiteral("El número del primer certificado del lote"));
    m_folioStartLabel = new QLabel(QStringLiteral("Empieza en:"), this);
    m_folioStartLabel->setBuddy(m_folioStart);
    form->addRow(m_folioStartLabel, m_folioStart);

    // Connected only after the lists are filled, because adding the first item to an empty combo
    // box already changes its index.
    connect(m_font, &QComboBox::currentIndexChanged, this, &FieldSettingsPanel::read);
    connect(m_bold, &QCheckBox::toggled, this, &FieldSettingsPanel::read);
    connect(m_italic, &QCheckBox::toggled, this, &FieldSettingsPanel::read);
    connect(m_size, &QSpinBox::valueChanged, this, &FieldSettingsPanel::read);
    connect(m_align, &QComboBox::currentIndexChanged, this, &FieldSettingsPanel::read);
    connect(m_twoLines, &QCheckBox::toggled, this, &FieldSettingsPanel::read);
    connect(m_color, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling)
            return;
        // Only "Automático" can be picked here; a colour comes from the dialog.
        if (index == 0 && m_field.color.isValid()) {
            // An invalid QColor stands for automatic.
            m_field.color = QColor();
            showColor();
            emit fieldChanged(m_field);
        }
    });
    connect(m_chooseColor, &QPushButton::clicked, this, &FieldSettingsPanel::chooseColor);
    // Sent when the user presses Enter or leaves the box, not at each key, so half-typed patterns
    // stay in the panel.
    connect(m_folio, &QLineEdit::editingFinished, this, [this] {
        if (!m_filling)
            emit folioPatternChanged(m_folio->text());
    });
    connect(m_folioStart, &QSpinBox::valueChanged, this, [this](int start) {
        if (!m_filling)
            emit folioStartChanged(start);
    });
    // The panel starts disabled, until setField() is called.
    clearField();
}

// Puts Arial first and exactly once, even where the system does not list it: Calibri, Arial,
// Verdana becomes Arial, Calibri, Verdana.
QStringList FieldSettingsPanel::families()
{
    QStringList all = QFontDatabase::families();
    all.removeAll(QStringLiteral("Arial"));
    all.prepend(QStringLiteral("Arial"));
    return all;
}

// Shows a field without emitting anything. m_field takes a full copy first, so what the panel has
// no control for goes back unchanged with the next edit.
void FieldSettingsPanel::setField(const DesignField &field, const QString &title,
                                  const QString &folioPattern, int folioStart)
{
    m_filling = true;
    m_field = field;
    m_title->setText(title);
    // A name added below stays in the list, so the next field that uses it finds it here.
    int font = m_font->findText(field.font);
    if (font < 0) {
        // A family the design names but this computer lacks stays chosen.
        m_font->addItem(field.font);
        font = m_font->count() - 1;
    }
    m_font->setCurrentIndex(font);
    m_bold->setChecked(field.bold);
    m_italic->setChecked(field.italic);
    m_size->setValue(field.pointSize);
    m_align->setCurrentIndex(static_cast<int>(field.align));
    // Any count from 2 up shows as checked; read() gives back 2 or 1.
    m_twoLines->setChecked(field.lines >= 2);
    showColor();
    const bool folio = field.source == DesignField::Source::Folio;
    m_folio->setText(folioPattern);
    m_folioStart->setValue(folioStart);
    // The casts give the braced list a single element type, which the loop needs. The labels are
    // separate widgets and must be hidden along with their boxes.
    for (QWidget *widget :
         {static_cast<QWidget *>(m_folio), static_cast<QWidget *>(m_folioLabel),
          static_cast<QWidget *>(m_folioStart), static_cast<QWidget *>(m_folioStartLabel)})
        widget->setVisible(folio);
    setEnabled(true);
    m_filling = false;
}

void FieldSettingsPanel::clearField()
{
    // Hiding or disabling a folio box that has the focus can end its editing; the flag keeps that
    // from being sent out as a change.
    m_filling = true;
    m_field = DesignField();
    m_title->setText(QStringLiteral("Elija un campo en la vista previa."));
    for (QWidget *widget :
         {static_cast<QWidget *>(m_folio), static_cast<QWidget *>(m_folioLabel),
          static_cast<QWidget *>(m_folioStart), static_cast<QWidget *>(m_folioStartLabel)})
        widget->setVisible(false);
    setEnabled(false);
    m_filling = false;
}

QString FieldSettingsPanel::folioPattern() const
{
    return m_folio->text();
}

int FieldSettingsPanel::folioStart() const
{
    return m_folioStart->value();
}

void FieldSettingsPanel::chooseColor()
{
    const QColor start = m_field.color.isValid() ? m_field.color : QColor(Qt::black);
    const QColor chosen =
        QColorDialog::getColor(start, window(), QStringLiteral("Color del campo"));
    // Cancelling the dialog returns an invalid colour, and the field keeps what it had.
    if (!chosen.isValid())
        return;
    m_field.color = chosen;
    // Needed because showColor() removes entry 1. If that was selected, the index drops to 0, and
    // the handler would take it for a pick of "Automático" and wipe the colour just chosen.
    m_filling = true;
    showColor();
    m_filling = false;
    emit fieldChanged(m_field);
}

// Brings the list in line with m_field.color. Call it with m_filling set, unless entry 0 is
// already selected, as it is in the "Automático" handler.
void FieldSettingsPanel::showColor()
{
    while (m_color->count() > 1)
        m_color->removeItem(1);
    if (m_field.color.isValid()) {
        // The entry is the colour as #rrggbb, so pure red reads #ff0000.
        m_color->addItem(m_field.color.name());
        m_color->setCurrentIndex(1);
    } else {
        m_color->setCurrentIndex(0);
    }
}

// Copies all the controls at once, whichever of them changed, and sends the whole field. The
// colour is left out because its handlers write m_field.color themselves.
void FieldSettingsPanel::read()
{
    if (m_filling)
        return;
    m_field.font = m_font->currentText();
    m_field.bold = m_bold->isChecked();
    m_field.italic = m_italic->isChecked();
    m_field.pointSize = m_size->value();
    m_field.align = static_cast<DesignField::Align>(m_align->currentIndex());
    m_field.lines = m_twoLines->isChecked() ? 2 : 1;
    emit fieldChanged(m_field);
}
