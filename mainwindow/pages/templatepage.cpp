#include "templatepage.h"
#include "ui_templatepage.h"

TemplatePage::TemplatePage(QWidget *parent) : QWidget(parent), ui(new Ui::TemplatePage)
{
    ui->setupUi(this);
}

TemplatePage::~TemplatePage()
{
    delete ui;
}
