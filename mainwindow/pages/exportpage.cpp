#include "exportpage.h"
#include "ui_exportpage.h"

ExportPage::ExportPage(QWidget *parent) : QWidget(parent), ui(new Ui::ExportPage)
{
    ui->setupUi(this);
}

ExportPage::~ExportPage()
{
    delete ui;
}
