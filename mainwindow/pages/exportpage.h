#ifndef EXPORTPAGE_H
#define EXPORTPAGE_H

#include "certificateexporter.h"
#include "certificatesender.h"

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

    // The batch to export, the lines that tell what it did, and what it drew
    // from, for copies at another quality.
    void showBatch(const CertificateSet &certificates, const QStringList &reportLines,
                   std::optional<CertificateBatch::Options> recipe = std::nullopt);
    const CertificateSet &certificates() const { return m_certificates; }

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

public slots:
    // The send dialog for the batch's folder; what it sent joins the report.
    void sendByMail(const QList<MailRecipient> &recipients);

signals:
    void busyChanged(bool busy);
    // Once an export has ended, whatever came of it.
    void exportEnded();
    void statusMessage(const QString &text);

private:
    void onFinished(const CertificateReport &report, const QString &folder,
                    bool maximizeCompression, const CertificateExporter::Options &options,
                    const CertificateExporter::Extras &extras);
    void showRunning(bool running);
    // The finished texts, or the page ready for another try.
    void showFinished(bool finished);

    Ui::ExportPage *ui;
    JobProgressView *m_progress;
    QPushButton *m_sendButton;
    CertificateSet m_certificates;
    std::optional<CertificateBatch::Options> m_recipe;
    // The copies the running export could not write, each with its reason.
    QList<CertificateResult> m_failures;
};

#endif // EXPORTPAGE_H
