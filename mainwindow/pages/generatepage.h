#ifndef GENERATEPAGE_H
#define GENERATEPAGE_H

#include "certificatebatch.h"
#include "certificatedesign.h"
#include "certificaterenderer.h"
#include "certificateresult.h"
#include "recipientlist.h"

#include <QImage>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <memory>

class JobProgressView;
class QMenu;
class QPushButton;

QT_BEGIN_NAMESPACE
namespace Ui {
class GeneratePage;
}
QT_END_NAMESPACE

// Page 3: the certificate beforehand, its fields placed by the user, then the
// batch.
class GeneratePage : public QWidget
{
    Q_OBJECT

public:
    // What a batch is made from, as pages 1 and 2 took it in.
    struct Inputs
    {
        QImage templateImage;
        QString templatePath;
        std::shared_ptr<const RecipientList::Table> list;
        QString listPath;
        RecipientList::Choices choices;
        int jpegQuality = 0;
        // Filled in by startBatch from the page's design.
        CertificateDesign design;
    };
    // What the preview shows: the template and the list as pages 1 and 2 hold them.
    struct Sources
    {
        QImage templateImage;
        QString templatePath;
        std::shared_ptr<const RecipientList::Table> list;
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
    const CertificateDesign &design() const { return m_design; }
    // The design's fields as they are shown: on an empty design the name as
    // placed by default.
    void setDesign(const CertificateDesign &design);

    // Where batches write: the folder chosen with "Cambiar...", else the
    // one the program was started in, unless that is the home folder or the
    // root (a menu or desktop launch): then ~/BREVANTO.
    QString certificateFolder() const;
    void setCertificateFolder(const QString &folder);
    static QString defaultCertificateFolder();
    // ~/BREVANTO.
    static QString homeCertificateFolder();

    // Asks before replacing certificates of any earlier batch in the folder,
    // or its record; false when the user cancels that or nothing can start.
    bool startBatch(const Inputs &inputs);
    // After "Cancelar": the lines not written yet, into the same folder.
    bool continueBatch();
    bool canContinue() const;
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
    const CertificateSet &certificates() const { return m_report.set; }
    // The latest batch's record, as written beside its certificates.
    const BatchRecord &record() const { return m_record; }

signals:
    void batchStarted(const QSize &templateSize);
    // A batch that wrote at least one certificate, its record written:
    // `notes` are what the record does not tell (glyphs no font has).
    void batchFinished(const BatchRecord &record, const QStringList &notes);
    void busyChanged(bool busy);

private:
    enum class Replace { All, NewFolder, Cancel };
    Replace askBeforeReplacing(const QString &folder, const QStringList &files);
    void chooseCertificateFolder();
    void showCertificateFolder();
    void run(const QSet<int> &doneLines);
    void onResult(const CertificateResult &result);
    void onFinished(const CertificateReport &report);
    void updateContinueButton();

    void renderPreview();
    void scheduleRender();
    // The name placed by default becomes the design's first field.
    void ensureOwnDesign();
    void keepDesign();
    void showSelected();
    QString fieldTitle(const DesignField &field) const;
    QStringList columnLabels() const;
    // The printed name of a table line; empty for a line that gives none.
    QString nameAt(qsizetype line) const;
    void rebuildAddMenu();
    void addField(const DesignField &field);
    void removeField();
    void showAnother();
    void saveDesignAs();
    void openDesign();

    Ui::GeneratePage *ui;
    // Keeps its canvas between previews: a new one is 35 MB to allocate.
    CertificateRenderer m_previewRenderer;
    JobProgressView *m_progress;
    Inputs m_inputs;
    // Where batches go when the user chose it (else the default, as it is
    // when the batch starts), and where the latest one went (a new
    // sub-folder of it when the user asked for one).
    QString m_certificateFolder;
    QString m_folder;
    // Every result of the latest batch, its continued runs included: what
    // its record is made of.
    QList<CertificateResult> m_results;
    BatchRecord m_record;
    // The day the latest batch's date fields print, kept for its redraws.
    QDate m_batchDate;

    // The latest batch, with what earlier parts of it did when it was continued.
    CertificateReport m_report;
    QSet<int> m_doneLines;
    // The running batch continues a cancelled one: its report adds to m_report.
    bool m_continuing = false;
    QStringList m_missingGlyphs;
    bool m_cancelled = false;

    Sources m_sources;
    // The list as the choices read it, for the preview's names and labels.
    RecipientList::Roster m_roster;
    // The template whose design is shown, by QImage::cacheKey.
    qint64 m_templateImageKey = 0;
    QString m_designFolder;
    CertificateDesign m_design;
    // The name's box as placed by default, in fractions of the template.
    QRectF m_defaultBox;
    // The recipients "Ver otro" steps through: list line and how many
    // certificates come before it; the first, the longest name, then the rest.
    QList<std::pair<qsizetype, int>> m_stops;
    bool m_allStops = false;
    int m_stop = 0;
    QTimer m_renderTimer;
    QMenu *m_addMenu;
};

#endif // GENERATEPAGE_H
