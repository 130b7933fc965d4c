#include "templatepage.h"
#include "ui_templatepage.h"

#include "reporttext.h"
#include "usermessage.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPixmap>

namespace {

QString paperName(const PaperFormat &paper)
{
    const QString orientation =
        paper.landscape ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    switch (paper.paper) {
    case PaperFormat::Paper::A4:
        return QStringLiteral("A4 ") + orientation;
    case PaperFormat::Paper::Carta:
        return QStringLiteral("Carta ") + orientation;
    case PaperFormat::Paper::Oficio:
        return QStringLiteral("Oficio ") + orientation;
    case PaperFormat::Paper::Legal:
        return QStringLiteral("Legal ") + orientation;
    case PaperFormat::Paper::Other:
        break;
    }
    return QStringLiteral("de su tamaño");
}

} // namespace

TemplatePage::TemplatePage(QWidget *parent) : QWidget(parent), ui(new Ui::TemplatePage)
{
    ui->setupUi(this);
    updateNextButton();
    connect(ui->OpenBatch, &QPushButton::clicked, this, &TemplatePage::chooseBatch);
    ui->OpenBatch->setToolTip(QStringLiteral("Abre la carpeta de un lote ya generado para "
                                             "exportarlo o enviarlo otra vez."));
    m_recentMenu = new QMenu(this);
    m_recentMenu->setObjectName(QStringLiteral("RecentBatchesMenu"));
    ui->RecentBatches->setMenu(m_recentMenu);
    setRecentBatches({});
}

QPushButton *TemplatePage::openBatchButton() const
{
    return ui->OpenBatch;
}

QPushButton *TemplatePage::recentBatchesButton() const
{
    return ui->RecentBatches;
}

void TemplatePage::setRecentBatches(const QList<std::pair<QString, QString>> &batches)
{
    m_recentMenu->clear();
    for (const auto &[path, text] : batches) {
        QAction *action = m_recentMenu->addAction(text);
        action->setToolTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this,
                [this, path = path] { emit batchRequested(path); });
    }
    ui->RecentBatches->setEnabled(!batches.isEmpty());
    ui->RecentBatches->setToolTip(batches.isEmpty()
                                      ? QStringLiteral("Aún no se ha generado ningún lote.")
                                      : QStringLiteral("Los últimos lotes generados."));
}

void TemplatePage::chooseBatch()
{
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("Abrir un lote anterior"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        emit batchRequested(folder);
}

TemplatePage::~TemplatePage()
{
    delete ui;
}

QPushButton *TemplatePage::loadButton() const
{
    return ui->LoadCertButton;
}

QPushButton *TemplatePage::helpButton() const
{
    return ui->HelpTemplate;
}

QPushButton *TemplatePage::nextButton() const
{
    return ui->PaginaUnoNextPageButton;
}

bool TemplatePage::chooseTemplate()
{
    const QString fileName =
        QFileDialog::getOpenFileName(window(), tr("Seleccionar Certificado"), QString(),
                                     tr("Archivos de imagen (*.jpg *.jpeg *.png)"));
    if (fileName.isEmpty())
        return false;
    return loadTemplate(fileName);
}

bool TemplatePage::loadTemplate(const QString &fileName)
{
    TemplateImage loaded = TemplateImage::load(fileName);
    if (!loaded.isAccepted()) {
        UserMessage::error(window(), ReportText::templateRefusal(loaded));
        return false;
    }
    m_template = std::move(loaded);
    showPreview(fileName);
    // Too few dots for its paper: it still makes certificates, soft ones.
    const PaperFormat paper = m_template.paper();
    ui->FileMessage->setText(
        QStringLiteral("Plantilla seleccionada: ") + fileName +
        (paper.printsBlurred()
             ? QStringLiteral("\nCon %1 ppp en hoja %2, los certificados se imprimirán borrosos.")
                   .arg(paper.dpi)
                   .arg(paperName(paper))
             : QString()));
    emit statusMessage(QStringLiteral("ORVI LIVE V1.0.2025 - Plantilla seleccionada: ") + fileName);
    updateNextButton();
    emit templateChanged();
    return true;
}

void TemplatePage::showPreview(const QString &fileName)
{
    // Scaled while still an image: a pixmap of the whole template would be a
    // copy of tens of megabytes for a label a few hundred pixels wide.
    const QImage image = m_template.isAccepted() && fileName == m_template.path()
                             ? m_template.image()
                             : QImage(fileName);
    ui->CertPreview->setPixmap(QPixmap::fromImage(
        image.scaled(ui->CertPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool TemplatePage::refresh()
{
    if (!m_template.isAccepted())
        return false;
    if (m_template.isCurrent())
        return true;
    TemplateImage again = TemplateImage::load(m_template.path());
    if (!again.isAccepted()) {
        UserMessage::error(window(), ReportText::templateRefusal(again));
        return false;
    }
    m_template = std::move(again);
    showPreview(m_template.path());
    emit templateChanged();
    return true;
}

void TemplatePage::reset()
{
    m_template = TemplateImage();
    ui->CertPreview->clear();
    ui->FileMessage->setText(QStringLiteral("Ningún archivo seleccionado"));
    updateNextButton();
    emit templateChanged();
}

void TemplatePage::updateNextButton()
{
    const bool ready = m_template.isAccepted();
    ui->PaginaUnoNextPageButton->setEnabled(ready);
    ui->PaginaUnoNextPageButton->setToolTip(
        ready ? QString() : QStringLiteral("Primero elige una plantilla con «Cargar archivo...»."));
}
