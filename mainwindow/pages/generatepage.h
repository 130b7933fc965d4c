#ifndef GENERATEPAGE_H
#define GENERATEPAGE_H

#include "batchcontroller.h"
#include "certificatebatch.h"
#include "certificatedesign.h"
#include "certificaterenderer.h"
#include "certificateresult.h"
#include "designmodel.h"
#include "recipientlist.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class InstitutionSigning;
class JobProgressView;
class QLabel;
class QMenu;
class QPushButton;
class RecipientPreview;

QT_BEGIN_NAMESPACE
namespace Ui {
class GeneratePage;
}
QT_END_NAMESPACE

// Page 3: the certificate beforehand, its fields placed by the user, then the
// batch. The form is wired here; the design, the preview and the batch are
// each kept by a part of their own.
class GeneratePage : public QWidget
{
    Q_OBJECT

public:
    using Inputs = BatchController::Inputs;
    // What the preview shows: the template and the list as pages 1 and 2 hold them.
    struct Sources
    {
        QImage templateImage;
        QString templatePath;
        // The template file's SHA-256, as page 1 worked it out: the key its
        // design is kept by.
        QString templateKey;
        std::shared_ptr<const RecipientList::Table> list;
        // The list read with page 2's choices; resolved here when missing.
        std::shared_ptr<const RecipientList::Roster> roster;
        RecipientList::Choices choices;
    };

    explicit GeneratePage(QWidget *parent = nullptr);
    ~GeneratePage() override;

    // The first recipient's certificate, or nothing without a template and a
    // recipient. A template not seen before brings back the design kept for
    // it. Any change of the inputs also ends the chance to continue a
    // cancelled batch.
    void showPreview(const Sources &sources);
    // Where each template's design is kept; by default the program's settings
    // folder.
    void setDesignFolder(const QString &folder);
    // Empty while the user has placed nothing: the name where the template
    // wants it.
    const CertificateDesign &design() const;
    // The design's fields as they are shown: on an empty design the name as
    // placed by default.
    void setDesign(const CertificateDesign &design);

    // What signs designs with QR or short codes; without it such a design
    // cannot start.
    void setSigning(InstitutionSigning *signing);

    // What makes each batch's job (see BatchController::setJobFactory).
    void setJobFactory(BatchController::JobFactory makeJob);

    // Where batches write (see BatchController::certificateFolder).
    QString certificateFolder() const;
    void setCertificateFolder(const QString &folder);

    // With the page's design. Asks before replacing certificates of any
    // earlier batch in the folder, or its record; false when the user
    // cancels that or nothing can start.
    bool startBatch(const Inputs &inputs);
    // After "Cancelar": the lines not written yet, into the same folder.
    bool continueBatch();
    bool isRunning() const;
    // For the end of the program: the certificates in progress are finished
    // and put in place, no other one is started.
    void stopJob();
    void setInputsEnabled(bool enabled);
    // Forgets the previous batch; what this run wrote stays known.
    void reset();

    QPushButton *generateButton() const;
    QPushButton *backButton() const;
    QPushButton *nextButton() const;
    // A batch wrote certificates that page 4 shows.
    bool hasBatch() const;
    // What the latest batch drew from, so an export at another quality can
    // draw its certificates again.
    CertificateBatch::Options recipe() const;
    // What the latest batch wrote, as it wrote it.
    const CertificateSet &certificates() const;

signals:
    void batchStarted(const QSize &templateSize);
    // Where the running batch put the name: the rule line it found, if any.
    void placementFound(const CertificateRenderer::Placement &placement);
    // A batch that wrote at least one certificate, its record written:
    // `notes` are what the record does not tell (glyphs no font has).
    void batchFinished(const BatchRecord &record, const QStringList &notes);
    void busyChanged(bool busy);

private:
    void showCertificateFolder();
    void updateContinueButton();

    void renderPreview();
    void scheduleRender();
    void showSelected();
    void rebuildAddMenu();
    void addField(const DesignField &field);
    void removeField();
    void showAnother();
    // The next name that prints below 70 % of the list's usual size.
    void showPoorFit();
    void saveDesignAs();
    void openDesign();

    Ui::GeneratePage *ui;
    JobProgressView *m_progress;
    BatchController *m_batch;
    InstitutionSigning *m_signing = nullptr;
    QLabel *m_notice;
    DesignModel m_design;
    std::unique_ptr<RecipientPreview> m_preview;
    // The template whose design is shown, by QImage::cacheKey.
    qint64 m_templateImageKey = 0;
    QTimer m_renderTimer;
    QMenu *m_addMenu;
    // The table lines "No caben bien" names, and the one "Ver" showed last.
    QList<qsizetype> m_poorFits;
    int m_poorFitShown = -1;
};

#endif // GENERATEPAGE_H
