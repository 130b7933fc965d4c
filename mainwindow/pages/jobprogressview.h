#ifndef JOBPROGRESSVIEW_H
#define JOBPROGRESSVIEW_H

#include "certificateresult.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class CertificateJob;
class QLabel;
class QProgressBar;
class QPushButton;

// Runs the job of a page and shows it: the bar, the "12 de 300 certificados ·
// faltan unos 4 s" line and "Cancelar", only while the job runs.
class JobProgressView : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void(const CertificateJob &job, const CertificateReport &)>;

    JobProgressView(QProgressBar *bar, QLabel *text, QPushButton *cancel, const QString &unit,
                    QObject *parent);
    ~JobProgressView() override;

    // Starts `job`; once it has ended the view hides, busyChanged(false)
    // follows and then `finished`, with the job still there to be asked.
    void run(std::unique_ptr<CertificateJob> job, Finished finished);
    bool isRunning() const { return bool(m_job); }
    // The line's words for `done` of `total`, instead of "12 de 300 unit":
    // for a page whose items end in more ways than one.
    void setLine(std::function<QString(int done, int total)> line) { m_line = std::move(line); }
    // For the end of the program: the items in progress are finished and
    // put in place, no other one is started.
    void stop();

signals:
    void busyChanged(bool busy);

private:
    void onProgress(int done, int total);
    void showProgress();
    void setVisible(bool visible);

    QProgressBar *m_bar;
    QLabel *m_text;
    QPushButton *m_cancel;
    const QString m_unit;
    std::function<QString(int, int)> m_line;
    std::unique_ptr<CertificateJob> m_job;
    QElapsedTimer m_clock;
    // The bar and the line change at most ten times a second: a batch
    // reports faster than anyone reads, and each repaint costs the workers.
    QElapsedTimer m_lastShown;
    QTimer m_showTimer;
    int m_done = 0;
    int m_total = 0;
};

#endif // JOBPROGRESSVIEW_H
