#ifndef EXPORTPAGE_H
#define EXPORTPAGE_H

#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificateexporter.h"

#include <QWidget>

#include <optional>

class JobProgressView;
class QLabel;
class QPushButton;

QT_BEGIN_NAMESPACE
namespace Ui {
class ExportPage;
}
QT_END_NAMESPACE

// Page 4: what the batch did, then "GENERAR TODO" into a folder the user picks,
// as often as wanted.
class ExportPage : public QWidget
{
    Q_OBJECT

public:
    explicit ExportPage(QWidget *parent = nullptr);
    ~ExportPage() override;

    // The batch as its record tells it, with `notes` the record does not
    // keep. `fresh`: the certificates as the batch just wrote them, and what
    // it drew them from; without it (a batch reopened from its record) each
    // certificate is checked against the record first, off the window's
    // thread, and its template and list are read again when needed.
    void showBatch(const BatchRecord &record, const QStringList &notes = {},
                   const std::optional<CertificateBatch::Options> &recipe = std::nullopt,
                   const CertificateSet *fresh = nullptr);
    const BatchRecord &record() const { return m_record; }
    const CertificateSet &certificates() const { return m_certificates; }
    // The certificates missing or changed since the batch, by row; valid
    // once checked() was emitted.
    const QList<int> &missingRows() const { return m_missing; }
    const QList<int> &changedRows() const { return m_changed; }
    // Writes the missing and changed certificates again from the record's
    // template and list.
    void rewriteCertificates();

    // The folder dialog, then exportTo().
    void createZip();
    void exportTo(const QString &folder);
    bool isRunning() const;
    void stopJob();
    void setInputsEnabled(bool enabled);
    void reset();

    QPushButton *exportButton() const;
    // The spinner beside "Preparando todo...".
    QLabel *activityLabel() const;
    QPushButton *backButton() const;
    QPushButton *newBatchButton() const;
    // "Enviar por correo".
    QPushButton *sendButton() const { return m_sendButton; }
    // "Escribir de nuevo".
    QPushButton *rewriteButton() const;

public slots:
    // The send dialog for the batch's record; what it sent joins the report.
    void sendByMail();

signals:
    // The certificates of a reopened batch were compared with its record.
    void checked();
    void busyChanged(bool busy);
    // Once an export has ended, whatever came of it.
    void exportEnded();
    void statusMessage(const QString &text);

private:
    struct Check;
    void startCheck();
    void onChecked(const Check &check);
    void showReport();
    void keepRecord();
    void onRewritten(const CertificateReport &report);
    void onFinished(const CertificateReport &report, const QString &folder,
                    bool maximizeCompression, const CertificateExporter::Options &options,
                    const CertificateExporter::Extras &extras);
    void showRunning(bool running);
    // The finished texts, or the page ready for another try.
    void showFinished(bool finished);

    Ui::ExportPage *ui;
    JobProgressView *m_progress;
    QPushButton *m_sendButton;
    BatchRecord m_record;
    QStringList m_notes;
    QStringList m_sendLines;
    CertificateSet m_certificates;
    std::optional<CertificateBatch::Options> m_recipe;
    // Whether the record's template and list can draw its certificates again.
    CertificateBatch::Sources m_sources = CertificateBatch::Sources::Ready;
    QList<int> m_missing;
    QList<int> m_changed;
    // Counts checks, so one that ends after another batch was shown is dropped.
    int m_checkGeneration = 0;
    bool m_checking = false;
    bool m_inputsEnabled = true;
    // Every result of the running export, and the copies it could not
    // write, each with its reason.
    QList<CertificateResult> m_results;
    QList<CertificateResult> m_failures;
};

#endif // EXPORTPAGE_H
