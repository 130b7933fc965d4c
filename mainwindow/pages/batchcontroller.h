#ifndef BATCHCONTROLLER_H
#define BATCHCONTROLLER_H

#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificaterenderer.h"
#include "certificateresult.h"
#include "recipientlist.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CertificateJob;
class JobProgressView;
class QWidget;

// Page 3's batches: where they write, the question before replacing earlier
// certificates, the run, its cancel and continuation with one report for the
// whole list, and the record it leaves beside the certificates.
class BatchController : public QObject
{
    Q_OBJECT

public:
    // What a batch is made from, as pages 1 and 2 took it in.
    struct Inputs
    {
        QImage templateImage;
        QString templatePath;
        // Its SHA-256, computed once by page 1.
        QString templateSha256;
        std::shared_ptr<const RecipientList::Table> list;
        // `list` read with `choices`, as page 2 resolved it.
        std::shared_ptr<const RecipientList::Roster> roster;
        QString listPath;
        // A workbook's sheet; empty for CSV.
        QString listSheet;
        // As the list's reader found them (ListFile).
        QString listSha256;
        QString listEncoding;
        RecipientList::Choices choices;
        int jpegQuality = 0;
        CertificateDesign design;
        // For a design with signed codes; the key stays in memory only.
        CertificateBatch::Options::Signer signer;
    };

    // Makes the job of each run, the first one and every continuation.
    using JobFactory =
        std::function<std::unique_ptr<CertificateJob>(const CertificateBatch::Options &)>;
    // A job with the engine's own limits.
    static std::unique_ptr<CertificateJob> defaultJob(const CertificateBatch::Options &options);

    // `progress` runs the jobs and shows them; boxes open over `window`.
    BatchController(JobProgressView *progress, QWidget *window, QObject *parent = nullptr);
    // What makes the jobs from now on; by default defaultJob.
    void setJobFactory(JobFactory makeJob);

    // Where batches write: the folder chosen with "Cambiar...", else the
    // one the program was started in, unless that is the home folder or the
    // root (a menu or desktop launch): then ~/BREVANTO.
    QString certificateFolder() const;
    void setCertificateFolder(const QString &folder);
    // The folder dialog; the folder chosen is remembered.
    void chooseCertificateFolder();
    static QString defaultCertificateFolder();
    // ~/BREVANTO.
    static QString homeCertificateFolder();

    // Asks before replacing certificates of any earlier batch in the folder,
    // or its record; false when the user cancels that or nothing can start.
    bool start(const Inputs &inputs);
    // After "Cancelar": the lines not written yet, into the same folder.
    bool continueBatch();
    bool canContinue() const;
    bool isRunning() const;
    // For the end of the program: the certificates in progress are finished
    // and put in place, no other one is started.
    void stop();
    // Forgets the previous batch; what this run wrote stays known.
    void reset();
    // A new template or list: the cancelled batch can no longer be continued.
    void forgetCancel();

    bool hasBatch() const { return !m_report.set.certificates.isEmpty(); }
    // What the latest batch drew from, so an export at another quality can
    // draw its certificates again.
    CertificateBatch::Options recipe() const;
    const CertificateSet &certificates() const { return m_report.set; }
    const BatchRecord &record() const { return m_record; }

signals:
    void started(const QSize &templateSize);
    // Where the running batch puts the name, once it has looked: the rule
    // line it found, if any.
    void placementFound(const CertificateRenderer::Placement &placement);
    // A batch that wrote at least one certificate, its record written:
    // `notes` are what the record does not tell (glyphs no font has).
    void finished(const BatchRecord &record, const QStringList &notes);
    // Running or not, or whether it can be continued, changed.
    void stateChanged();

private:
    enum class Replace { All, NewFolder, Cancel };
    Replace askBeforeReplacing(const QString &folder, const QStringList &files);
    void run(const QSet<int> &doneLines);
    void onResult(const CertificateBatch &batch, const CertificateResult &result);
    void onFinished(const CertificateReport &report);
    // One report for a batch and the runs that continued it.
    void merge(const CertificateReport &report);

    JobProgressView *m_progress;
    QWidget *m_window;
    JobFactory m_makeJob = &BatchController::defaultJob;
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
    bool m_placementTold = false;
    QStringList m_missingGlyphs;
    bool m_cancelled = false;
};

#endif // BATCHCONTROLLER_H
