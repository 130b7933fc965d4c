#ifndef LISTPAGE_H
#define LISTPAGE_H

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class ListPage;
}
QT_END_NAMESPACE

class ListPage : public QWidget
{
    Q_OBJECT

public:
    explicit ListPage(QWidget *parent = nullptr);
    ~ListPage() override;

    Ui::ListPage *form() const { return ui; }

private:
    Ui::ListPage *ui;
};

#endif // LISTPAGE_H
