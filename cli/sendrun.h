#ifndef SENDRUN_H
#define SENDRUN_H

#include "certificatejob.h"
#include "certificatesender.h"
#include "sendoptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

// One `send` run: takes the certificates from a batch record, or reads the
// list as the window does and finds each row's certificate by the names
// `generate` gives, and sends them, telling how it goes on standard error
// (and standard output with --json).
class SendRun final : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus { Done = 0, BadInput = 2, SomeFailed = 3, DailyLimit = 4, Interrupted = 130 };

    explicit SendRun(SendOptions options, QObject *parent = nullptr);
    ~SendRun() override;

    // Checks the inputs and starts sending; false (with the error printed)
    // when they cannot be used. A dry run finishes within it.
    bool start();
    int exitStatus() const { return m_exitStatus; }

signals:
    void finished();

private:
    bool fromRecord(CertificateSender::Options &options);
    bool fromList(CertificateSender::Options &options);
    void dryRun(const CertificateSender::Options &options);
    void onResult(const CertificateResult &result);
    void onFinished(const CertificateReport &report);
    void onInterrupt();
    void printLine(const CertificateResult &result, const QString &status);
    void showProgress();
    // On a terminal, while a connection is being made: with whom, how long.
    void showConnecting();
    // Reads Envios.csv as the send will; repairs it when asked to.
    bool journalUsable(const QString &folder);
    void finish();

    const SendOptions m_options;
    std::unique_ptr<CertificateJob> m_job;
    QSocketNotifier *m_interrupts = nullptr;
    QElapsedTimer m_clock;
    bool m_terminal = false;
    bool m_interrupted = false;
    bool m_stopped = false;
    bool m_dailyLimit = false;
    QTimer *m_connectingTimer = nullptr;
    bool m_connectingShown = false;
    int m_sent = 0;
    int m_skipped = 0;
    int m_failed = 0;
    int m_notTried = 0;
    bool m_unjournaled = false;
    // Every row of the run, so that the ones never reached are reported too.
    QList<MailRecipient> m_recipients;
    QSet<int> m_reported;
    int m_exitStatus = Done;
};

#endif // SENDRUN_H
