#include "templatehelper.h"
#include "ui_templatehelper.h"

#include "buttonpulse.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QSaveFile>

namespace {

// A modal box with a single Ok button and, unlike QMessageBox's static
// helpers, no default button.
void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

TemplateHelper::TemplateHelper(QWidget *parent) : QMainWindow(parent), ui(new Ui::TemplateHelper)
{
    ui->setupUi(this);

    connect(ui->DownloadTemplate, &QAbstractButton::clicked, this, &TemplateHelper::downloadFile);

    downloadTemplateAnimation = startButtonPulse(ui->DownloadTemplate);

    // Nobody keeps a pointer to a helper window once it is shown; closing it
    // is the only way it can be released.
    setAttribute(Qt::WA_DeleteOnClose);
}

TemplateHelper::~TemplateHelper()
{
    delete ui;
}

void TemplateHelper::downloadFile()
{
    const QString filter = tr("Archivos PSD (*.psd)");
    const QString proposedPath = QDir::homePath() + QStringLiteral("/PlantillaCert.psd");
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Guardar Plantilla"), proposedPath, filter);
    if (fileName.isEmpty())
        return;

    QFile source(QStringLiteral(":/downloadable/PlantillaCert.psd"));
    if (!source.open(QIODevice::ReadOnly)) {
        tell(this, QMessageBox::Warning, QStringLiteral("Error"),
             QStringLiteral("No se pudo abrir el archivo de plantilla."));
        return;
    }

    // Written beside the target and renamed into place only when complete, so
    // a full disk or a crash never leaves half a PSD under the chosen name.
    QSaveFile destination(fileName);
    const bool opened = destination.open(QIODevice::WriteOnly);
    // The resource is stored compressed; readAll() hands back the real bytes.
    const QByteArray content = opened ? source.readAll() : QByteArray();
    source.close();
    if (!opened || destination.write(content) != content.size() || !destination.commit()) {
        tell(this, QMessageBox::Warning, QStringLiteral("Error"),
             QStringLiteral("No se pudo guardar el archivo en la ubicación seleccionada.\n") +
                 destination.errorString());
        return;
    }

    tell(this, QMessageBox::Information, QStringLiteral("Éxito"),
         QStringLiteral("La plantilla se ha guardado correctamente."));
    close();
}
