#ifndef FIELDSETTINGSPANEL_H
#define FIELDSETTINGSPANEL_H

#include "certificatedesign.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The settings of the field selected on the preview.
class FieldSettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FieldSettingsPanel(QWidget *parent = nullptr);

    // `title` says what the field prints; the folio's pattern and first
    // number show for a folio.
    void setField(const DesignField &field, const QString &title, const QString &folioPattern,
                  int folioStart);
    // No field selected.
    void clearField();
    DesignField field() const { return m_field; }
    QString folioPattern() const;
    int folioStart() const;

    // The installed families, Arial first.
    static QStringList families();

signals:
    void fieldChanged(const DesignField &field);
    void folioPatternChanged(const QString &pattern);
    void folioStartChanged(int start);

private:
    void chooseColor();
    void showColor();
    void read();

    DesignField m_field;
    bool m_filling = false;
    QLabel *m_title;
    QComboBox *m_font;
    QCheckBox *m_bold;
    QCheckBox *m_italic;
    QSpinBox *m_size;
    QComboBox *m_color;
    QPushButton *m_chooseColor;
    QComboBox *m_align;
    QCheckBox *m_twoLines;
    QLabel *m_folioLabel;
    QLineEdit *m_folio;
    QLabel *m_folioStartLabel;
    QSpinBox *m_folioStart;
};

#endif // FIELDSETTINGSPANEL_H
