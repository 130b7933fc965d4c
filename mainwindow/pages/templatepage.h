#ifndef TEMPLATEPAGE_H
#define TEMPLATEPAGE_H

#include "templateimage.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

class QMenu;
class QPushButton;

QT_BEGIN_NAMESPACE
namespace Ui {
class TemplatePage;
}
QT_END_NAMESPACE

// Page 1: the template, decoded once here and handed on as it is.
class TemplatePage : public QWidget
{
    Q_OBJECT

public:
    explicit TemplatePage(QWidget *parent = nullptr);
    ~TemplatePage() override;

    // The file dialog, then the intake; true when a template was accepted.
    bool chooseTemplate();
    // Takes `fileName` through the same rules as a chosen file; a refusal is
    // told in a box and keeps the template accepted before.
    bool loadTemplate(const QString &fileName);
    // The preview of the accepted template; a file that is not the accepted
    // template is read for it.
    void showPreview(const QString &fileName);

    bool hasTemplate() const { return m_template.isAccepted(); }
    const TemplateImage &templateImage() const { return m_template; }
    // Hex SHA-256 of the accepted template's file, worked out while it was
    // decoded: the key its design is kept by.
    const QString &templateKey() const { return m_templateKey; }
    // Before a batch: a file changed since it was accepted goes through the
    // intake again. False, after telling why, when it no longer passes.
    bool refresh();
    void reset();

    QPushButton *loadButton() const;
    QPushButton *helpButton() const;
    QPushButton *nextButton() const;
    // "Abrir un lote anterior..." and the menu of the latest batches.
    QPushButton *openBatchButton() const;
    QPushButton *recentBatchesButton() const;

    // The latest batches, newest first: each a Lote.json and how it is shown.
    void setRecentBatches(const QList<std::pair<QString, QString>> &batches);
    // The folder dialog, then batchRequested().
    void chooseBatch();

signals:
    void templateChanged();
    // A batch to reopen: its folder or its Lote.json.
    void batchRequested(const QString &path);
    void statusMessage(const QString &text);

private:
    void updateNextButton();

    Ui::TemplatePage *ui;
    QMenu *m_recentMenu;
    TemplateImage m_template;
    QString m_templateKey;
};

#endif // TEMPLATEPAGE_H
