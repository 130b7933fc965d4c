/*
 * Lets the user pick a certificate template or an earlier batch and reports either choice through
 * signals. A first load and a later reread both go through intake(), which gives an image and its
 * key together; the two replace m_template and m_templateKey as a pair, and only once the image is
 * accepted. The preview and the next button are drawn from those members, so the members are set
 * first. Batches are not opened here: their path goes out in batchRequested().
 */
#include "templatepage.h"
#include "ui_templatepage.h"

#include "designstore.h"
#include "pagetext.h"
#include "reporttext.h"
#include "statustext.h"
#include "usermessage.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPixmap>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The template decoded on this thread and its file's SHA-256 on another
// meanwhile: hashing takes less than decoding, so the key costs no wait.
TemplateImage intake(const QString &fileName, QString *sha256)
{
    const QFuture<QString> key = QtConcurrent::run(&DesignStore::keyOf, fileName);
    // result() waits if the hash is still running. A refused image returns at once with an empty
    // key, and the hash finishes in the thread pool on its own copy of the name.
    TemplateImage loaded = TemplateImage::load(fileName);
    *sha256 = loaded.isAccepted() ? key.result() : QString();
    return loaded;
}

} // namespace

TemplatePage::TemplatePage(QWidget *parent) : QWidget(parent), ui(new Ui::TemplatePage)
{
    ui->setupUi(this);
    // Reads and sets widgets, so it has to come after setupUi().
    updateNextButton();
    connect(ui->OpenBatch, &QPushButton::clicked, this, &TemplatePage::chooseBatch);
    ui->OpenBatch->setToolTip(PageText::openBatchTip());
    m_recentMenu = new QMenu(this);
    m_recentMenu->setObjectName(QStringLiteral("RecentBatchesMenu"));
    ui->RecentBatches->setMenu(m_recentMenu);
    // Needs m_recentMenu, so it comes last; the empty list disables the button until batches are
    // handed over.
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
    // clear() deletes the menu's own actions and their connections with them, so a refill cannot
    // leave an entry that still emits an old path.
    m_recentMenu->clear();
    for (const auto &[path, text] : batches) {
        QAction *action = m_recentMenu->addAction(text);
        action->setToolTip(QDir::toNativeSeparators(path));
        // The lambda keeps its own copy of the path, since the list may be gone when the entry is
        // clicked.
        connect(action, &QAction::triggered, this,
                [this, path = path] { emit batchRequested(path); });
    }
    ui->RecentBatches->setEnabled(!batches.isEmpty());
    ui->RecentBatches->setToolTip(PageText::recentBatchesTip(batches.isEmpty()));
}

void TemplatePage::chooseBatch()
{
    const QString folder = QFileDialog::getExistingDirectory(window(), PageText::openBatchTitle(),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        emit batchRequested(folder);
}

TemplatePage::~TemplatePage()
{
    // Frees the struct of pointers; the widgets in it are children of the page and go with
    // QWidget.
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
    const QString fileName = QFileDialog::getOpenFileName(window(), PageText::chooseTemplateTitle(),
                                                          QString(), PageText::templateFilter());
    if (fileName.isEmpty())
        return false;
    return loadTemplate(fileName);
}

bool TemplatePage::loadTemplate(const QString &fileName)
{
    QString key;
    TemplateImage loaded = intake(fileName, &key);
    if (!loaded.isAccepted()) {
        UserMessage::error(window(), ReportText::templateRefusal(loaded));
        return false;
    }
    // Image and key change together and before any signal, so a slot that asks for both gets a
    // matching pair.
    m_template = std::move(loaded);
    m_templateKey = key;
    showPreview(fileName);
    // Too few dots for its paper: it still makes certificates, soft ones.
    const PaperFormat paper = m_template.paper();
    ui->FileMessage->setText(
        PageText::templateSelected(fileName) +
        (paper.printsBlurred() ? PageText::blurredTemplate(paper) : QString()));
    emit statusMessage(StatusText::selected(PageText::templateSelected(fileName)));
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
    // The whole image fits inside the label: 3000x2000 in a 300x300 label becomes 300x200. A file
    // that cannot be read gives a null image and so an empty preview.
    ui->CertPreview->setPixmap(QPixmap::fromImage(
        image.scaled(ui->CertPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool TemplatePage::refresh()
{
    if (!m_template.isAccepted())
        return false;
    // An unchanged file keeps its decoded image, and templateChanged() is not emitted.
    if (m_template.isCurrent())
        return true;
    QString key;
    TemplateImage again = intake(m_template.path(), &key);
    if (!again.isAccepted()) {
        // The old image and key stay in place, so hasTemplate() still says true; only the return
        // value tells the caller to stop.
        UserMessage::error(window(), ReportText::templateRefusal(again));
        return false;
    }
    m_template = std::move(again);
    m_templateKey = key;
    showPreview(m_template.path());
    emit templateChanged();
    return true;
}

void TemplatePage::reset()
{
    m_template = TemplateImage();
    m_templateKey.clear();
    ui->CertPreview->clear();
    ui->FileMessage->setText(PageText::noFileSelected());
    updateNextButton();
    emit templateChanged();
}

void TemplatePage::updateNextButton()
{
    const bool ready = m_template.isAccepted();
    ui->PaginaUnoNextPageButton->setEnabled(ready);
    ui->PaginaUnoNextPageButton->setToolTip(ready ? QString() : PageText::templateNextTip());
}
