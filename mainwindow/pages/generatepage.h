#ifndef GENERATEPAGE_H
#define GENERATEPAGE_H

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class GeneratePage;
}
QT_END_NAMESPACE

class GeneratePage : public QWidget
{
    Q_OBJECT

public:
    explicit GeneratePage(QWidget *parent = nullptr);
    ~GeneratePage() override;

    Ui::GeneratePage *form() const { return ui; }

private:
    Ui::GeneratePage *ui;
};

#endif // GENERATEPAGE_H
