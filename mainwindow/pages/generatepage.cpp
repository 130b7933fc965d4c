#include "generatepage.h"
#include "ui_generatepage.h"

GeneratePage::GeneratePage(QWidget *parent) : QWidget(parent), ui(new Ui::GeneratePage)
{
    ui->setupUi(this);
}

GeneratePage::~GeneratePage()
{
    delete ui;
}
