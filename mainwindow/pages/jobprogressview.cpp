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
    hide();
}

void JobProgressView::show(CertificateJob *job)
{
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = job;
    connect(job, &CertificateJob::progress, this, &JobProgressView::showProgress);
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_text->setText(QStringLiteral("Preparando…"));
    m_cancel->setEnabled(true);
    for (QWidget *widget : QList<QWidget *>{m_bar, m_text, m_cancel})
        widget->show();
    m_clock.start();
}

void JobProgressView::hide()
{
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = nullptr;
    for (QWidget *widget : QList<QWidget *>{m_bar, m_text, m_cancel})
        widget->hide();
}

void JobProgressView::showProgress(int done, int total)
{
    m_bar->setRange(0, total);
    m_bar->setValue(done);
    QString text = QStringLiteral("%1 de %2 %3").arg(done).arg(total).arg(m_unit);
    if (done > 0 && done < total) {
        const qint64 left = m_clock.elapsed() * (total - done) / done;
        text += QStringLiteral(" · faltan unos %1 s").arg((left + 999) / 1000);
    }
    m_text->setText(text);
}
