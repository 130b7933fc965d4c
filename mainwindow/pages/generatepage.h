#ifndef GENERATEPAGE_H
#define GENERATEPAGE_H

#include "certificaterenderer.h"
#include "certificateresult.h"
#include "recipientlist.h"

#include <QImage>
#include <QSet>
#include <QWidget>

#include <memory>

class JobProgressView;
class QPushButton;

QT_BEGIN_NAMESPACE
namespace Ui {
class GeneratePage;
}
QT_END_NAMESPACE

// Page 3: the first recipient's certificate beforehand, then the batch.
class GeneratePage : public QWidget
{
    Q_OBJECT

public:
    // What a batch is made from, as pages 1 and 2 took it in.
    struct Inputs
    {
        QImage templateImage;
        std::shared_ptr<const RecipientList::Table> list;
        QString listPath;
        RecipientList::Choices choices;
        int jpegQuality = 0;
    };

    explicit GeneratePage(QWidget *parent = nullptr);
    ~GeneratePage() override;

    // The certificate of `name` on `templateImage`, or nothing when either is
    // missing. Any change of the inputs also ends the chance to continue a
    // cancelled batch.
    void showPreview(const QImage &templateImage, const QString &name);

    // Asks before replacing certificates that this run of the program did not
    // write; false when the user cancels that or nothing can start.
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

signals:
    void batchStarted(const QSize &templateSize);
    // A batch that wrote at least one certificate: `reportLines` tell what it did.
    void batchFinished(const CertificateSet &certificates, const QStringList &reportLines);
    void busyChanged(bool busy);

private:
    enum class Replace { All, NewFolder, Cancel };
    Replace askBeforeReplacing(const QStringList &files);
    void run(const QSet<int> &doneLines);
    void onResult(const CertificateResult &result);
    void onFinished(const CertificateReport &report);
    void updateContinueButton();

    Ui::GeneratePage *ui;
    // Keeps its canvas between previews: a new one is 35 MB to allocate.
    CertificateRenderer m_previewRenderer;
    JobProgressView *m_progress;
    Inputs m_inputs;
    // Where the batch writes; empty for the working folder.
    QString m_folder;
    // Every certificate this run of the program wrote (absolute paths): writing
    // over them again asks nothing.
    QSet<QString> m_writtenThisRun;

    // The latest batch, with what earlier parts of it did when it was continued.
    CertificateReport m_report;
    QSet<int> m_doneLines;
    // The running batch continues a cancelled one: its report adds to m_report.
    bool m_continuing = false;
    QStringList m_missingGlyphs;
    // Rows the list choices left out, and repeats joined: named in the report.
    QStringList m_leftOut;
    QStringList m_repeats;
    bool m_cancelled = false;
};

#endif // GENERATEPAGE_H
