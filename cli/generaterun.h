#ifndef GENERATERUN_H
#define GENERATERUN_H

#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificateresult.h"
#include "generateoptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <atomic>
#include <initializer_list>
#include <memory>

// One `generate` run: takes the template and the list in as the window does,
// runs the batch, and tells how it goes on standard error (and standard output
// with --json).
class GenerateRun final : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus { Done = 0, BadInput = 2, SomeFailed = 3, Interrupted = 130 };

    explicit GenerateRun(GenerateOptions options, QObject *parent = nullptr);
    ~GenerateRun() override;

    // Checks the inputs and starts the batch; false (with the error printed)
    // when they cannot be used, nothing written then.
    bool start();
    // Valid once finished() was emitted.
    int exitStatus() const { return m_exitStatus; }

    // SIGINT and SIGTERM become a cancel; call once the application exists,
    // before start(). Until its event loop handles a first event they end
    // the process at once, with Interrupted.
    static bool catchInterrupts();
    // Readable once SIGINT or SIGTERM came (after catchInterrupts()), else -1;
    // drainInterrupts() empties it. The send command listens to it too.
    static int interruptDescriptor();
    static void drainInterrupts();

signals:
    void finished();

private:
    // What start() reads before the batch: the batch's options, or the one
    // line that refuses them.
    struct Inputs
    {
        CertificateBatch::Options batch;
        bool wholeRun = true;
        QString error;
        // A signal came first: neither, and nothing more read.
        bool stopped = false;
    };
    Inputs readInputs() const;
    void onProgress(int done, int total);
    void onResult(const CertificateResult &result);
    void onBatchFinished(const CertificateReport &report);
    // The PDFs, then the ZIP, then the end.
    void nextStep();
    bool startExport(bool zip);
    void onExportResult(const CertificateResult &result);
    void onExportFinished(const CertificateReport &report);
    void finish();
    // Lote.json beside the certificates, with the PDFs and the ZIP made.
    void writeRecord();
    void onInterrupt();
    void clearBar();
    void emitLine(const QJsonObject &line);

    const GenerateOptions m_options;
    CertificateBatch::Options m_batch;
    // What the record is made of: the batch's results, and what each export wrote.
    QList<CertificateResult> m_results;
    QList<CertificateResult> m_exportResults;
    QList<BatchRecord::Export> m_exports;
    std::unique_ptr<CertificateJob> m_job;
    QString m_phase;
    QElapsedTimer m_phaseClock;
    // The run covers the whole list: Certificados.pdf belongs to it.
    bool m_wholeRun = true;
    CertificateSet m_set;
    bool m_pdfDone = false;
    bool m_zipDone = false;
    bool m_exportFailed = false;
    bool m_folderMissing = false;
    std::unique_ptr<QTemporaryDir> m_zipFolder;
    // With --pdf or --zip the JSON lines wait for the exports, which may
    // still fail a certificate.
    QList<QJsonObject> m_pending;
    QHash<int, qsizetype> m_pendingByLine;
    QSocketNotifier *m_interrupts = nullptr;
    QElapsedTimer m_clock;
    bool m_terminal = false;
    bool m_barShown = false;
    bool m_interrupted = false;
    std::atomic_bool m_stopReading{false};
    // The batch itself stopped before every line was decided (not a stop
    // during the PDFs or the ZIP).
    bool m_batchCancelled = false;
    int m_lastStep = -1;
    int m_written = 0;
    int m_skipped = 0;
    int m_failed = 0;
    int m_exitStatus = Done;
};

// Shared by the commands' --json output: one compact line, its keys in the
// documented order rather than QJsonObject's alphabetical one, so a reader
// sees "line" first.
void printJson(const QJsonObject &object, std::initializer_list<const char *> keys);
// The Spanish words for a typed reason.
QString reasonText(CertificateResult::Reason reason);

#endif // GENERATERUN_H
