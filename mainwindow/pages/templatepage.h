#ifndef TEMPLATEPAGE_H
#define TEMPLATEPAGE_H

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class TemplatePage;
}
QT_END_NAMESPACE

class TemplatePage : public QWidget
{
    Q_OBJECT

public:
    explicit TemplatePage(QWidget *parent = nullptr);
    ~TemplatePage() override;

    Ui::TemplatePage *form() const { return ui; }

private:
    Ui::TemplatePage *ui;
};

#endif // TEMPLATEPAGE_H
