/*
 * Owns the running job, passes its progress to a bar and a text line, and gives the job back to
 * the caller when it ends. run() starts the job, onProgress stores each report and limits how
 * often showProgress paints, and the handler in run() hides the widgets and calls `finished`.
 */
#include "jobprogressview.h"

#include "certificatejob.h"

#include <QLabel>
#include <QList>
#include <QProgressBar>
#include <QPushButton>

JobProgressView::JobProgressView(QProgressBar *bar, QLabel *text, QPushButton *cancel,
                                 const QString &unit, QObject *parent)
    : QObject(parent), m_bar(bar), m_text(text), m_cancel(cancel), m_unit(unit)
{
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_job)
            m_job->cancel();
    });
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &JobProgressView::showProgress);
    setVisible(false);
}

namespace {
constexpr qint64 showEveryMs = 100;
}

// The workers finish before what they report to goes.
JobProgressView::~JobProgressView() = default;

void JobProgressView::run(std::unique_ptr<CertificateJob> job, Finished finished)
{
    m_job = std::move(job);
    CertificateJob *running = m_job.get();
    connect(running, &CertificateJob::progress, this, &JobProgressView::onProgress);
    // m_job is emptied before busyChanged and `finished`, so isRunning() is already false for both
    // and either may start another job.
    connect(running, &CertificateJob::finished, this,
            [this, finished = std::move(finished)](const CertificateReport &report) {
                // Deleted once this signal has been delivered.
                std::unique_ptr<CertificateJob> ended = std::move(m_job);
                m_showTimer.stop();
                setVisible(false);
                emit busyChanged(false);
                finished(*ended, report);
                ended.release()->deleteLater();
            });
    // A range of 0 to 0 makes the bar show activity without a percentage until the first report
    // sets the total.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_text->setText(QStringLiteral("Preparando…"));
    m_cancel->setEnabled(true);
    setVisible(true);
    m_clock.start();
    m_lastShown.invalidate();
    emit busyChanged(true);
    running->start();
}

void JobProgressView::stop()
{
    if (m_job) {
        m_job->cancel();
        m_job->waitForWorkers();
    }
}

void JobProgressView::setVisible(bool visible)
{
    for (QWidget *widget : QList<QWidget *>{m_bar, m_text, m_cancel})
        widget->setVisible(visible);
}

void JobProgressView::onProgress(int done, int total)
{
    m_done = done;
    m_total = total;
    if (m_showTimer.isActive())
        return;
    // With the last paint 30 ms ago the timer waits the other 70 and then paints the newest
    // counts.
    const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : showEveryMs;
    if (since >= showEveryMs)
        showProgress();
    else
        m_showTimer.start(int(showEveryMs - since));
}

void JobProgressView::showProgress()
{
    m_lastShown.start();
    const int done = m_done;
    const int total = m_total;
    m_bar->setRange(0, total);
    m_bar->setValue(done);
    QString text = m_line ? m_line(done, total)
                          : QStringLiteral("%1 de %2 %3").arg(done).arg(total).arg(m_unit);
    if (done > 0 && done < total) {
        // Assumes the rest goes at the same pace: 30 of 120 done in 3000 ms leaves 9000. Seconds
        // round up, so 4100 ms reads 5.
        const qint64 left = m_clock.elapsed() * (total - done) / done;
        text += QStringLiteral(" · faltan unos %1 s").arg((left + 999) / 1000);
    }
    m_text->setText(text);
}
