#ifndef EXPORTPAGE_H
#define EXPORTPAGE_H

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class ExportPage;
}
QT_END_NAMESPACE

class ExportPage : public QWidget
{
    Q_OBJECT

public:
    explicit ExportPage(QWidget *parent = nullptr);
    ~ExportPage() override;

    Ui::ExportPage *form() const { return ui; }

private:
    Ui::ExportPage *ui;
};

#endif // EXPORTPAGE_H
