#ifndef JOBPROGRESSVIEW_H
#define JOBPROGRESSVIEW_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class CertificateJob;
class QLabel;
class QProgressBar;
class QPushButton;

// The bar, the "12 de 300 certificados · faltan unos 4 s" line and "Cancelar"
// of a page that runs a job. They show only while the job runs.
class JobProgressView : public QObject
{
    Q_OBJECT

public:
    JobProgressView(QProgressBar *bar, QLabel *text, QPushButton *cancel, const QString &unit,
                    QObject *parent);

    // Follows `job` until hide(); "Cancelar" cancels it.
    void show(CertificateJob *job);
    void hide();

private:
    void showProgress(int done, int total);

    QProgressBar *m_bar;
    QLabel *m_text;
    QPushButton *m_cancel;
    const QString m_unit;
    QPointer<CertificateJob> m_job;
    QElapsedTimer m_clock;
};

#endif // JOBPROGRESSVIEW_H
