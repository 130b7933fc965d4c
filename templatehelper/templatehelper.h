#ifndef TEMPLATEHELPER_H
#define TEMPLATEHELPER_H

#include <QMainWindow>

class QPropertyAnimation;

namespace Ui {
class TemplateHelper;
}

// Shows an example of a finished certificate template and saves its layered,
// editable version where the user chooses.
class TemplateHelper : public QMainWindow
{
    Q_OBJECT

public:
    explicit TemplateHelper(QWidget *parent = nullptr);
    ~TemplateHelper() override;

private slots:
    void downloadFile();

private:
    Ui::TemplateHelper *ui;
    QPropertyAnimation *downloadTemplateAnimation;
};

#endif // TEMPLATEHELPER_H
