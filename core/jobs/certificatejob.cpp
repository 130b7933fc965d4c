#include "certificatejob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>

Q_LOGGING_CATEGORY(lcCertificates, "brevanto.certificates")

QString CertificateResult::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::None:
        return QString();
    case Reason::EmptyLine:
        return QStringLiteral("líneas vacías");
    case Reason::TooFewFields:
        return QStringLiteral("líneas con menos de 6 columnas");
    case Reason::MissingColumn:
        return QStringLiteral("líneas sin la columna del nombre");
    case Reason::NoName:
        return QStringLiteral("líneas sin nombre");
    case Reason::FolderMissing:
        return QStringLiteral("la carpeta ya no existe");
    case Reason::FolderNotWritable:
        return QStringLiteral("la carpeta no permite escribir");
    case Reason::DiskFull:
        return QStringLiteral("disco lleno");
    case Reason::SourceUnreadable:
        return QStringLiteral("el certificado ya no se puede leer");
    case Reason::EncodeFailed:
        return QStringLiteral("no se pudo codificar la imagen");
    case Reason::SystemError:
        return QStringLiteral("error del sistema");
    }
    return QString();
}

int CertificateReport::skippedCount() const
{
    int count = 0;
    for (int n : skipped)
        count += n;
    return count;
}

int CertificateReport::failedCount() const
{
    int count = 0;
    for (int n : failed)
        count += n;
    return count;
}

CertificateJob::CertificateJob(int workers, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(workers > 0 ? workers : QThread::idealThreadCount());
    // The same threads for the whole job, so per-thread state (a canvas) is
    // made once per worker.
    m_pool.setExpiryTimeout(-1);
}

CertificateJob::~CertificateJob()
{
    stopWorkers();
}

int CertificateJob::workerCount() const
{
    return m_pool.maxThreadCount();
}

void CertificateJob::stopWorkers()
{
    cancel();
    m_pool.waitForDone();
}

void CertificateJob::waitForWorkers()
{
    m_pool.waitForDone();
}

void CertificateJob::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_steps.clear();
    m_done.clear();
    m_next = m_reported = m_inFlight = m_progress = 0;
    m_wrappingUp = false;
    m_report = CertificateReport();
    m_pool.start([this] {
        const Plan decided = plan();
        QMetaObject::invokeMethod(
            this, [this, decided] { onPlanned(decided); }, Qt::QueuedConnection);
    });
}

void CertificateJob::cancel()
{
    m_cancelled = true;
}

void CertificateJob::onPlanned(const Plan &plan)
{
    if (plan.refusal != CertificateReport::Outcome::Done) {
        m_running = false;
        m_report.outcome = plan.refusal;
        emit finished(m_report);
        return;
    }
    m_steps = plan.steps;
    for (const Step &step : std::as_const(m_steps)) {
        if (step.work)
            ++m_report.total;
    }
    planned();
    dispatch();
    flush();
}

void CertificateJob::dispatch()
{
    // Two per worker keep every worker busy while the results travel back,
    // and keep memory flat: nothing is rendered far ahead of the report.
    const int limit = 2 * workerCount();
    while (!isCancelled() && m_next < m_steps.size() && m_inFlight < limit) {
        const int index = m_next++;
        const std::function<CertificateResult()> work = m_steps.at(index).work;
        if (!work)
            continue;
        ++m_inFlight;
        m_pool.start([this, index, work] {
            CertificateResult outcome;
            if (!isCancelled())
                outcome = work();
            QMetaObject::invokeMethod(
                this, [this, index, outcome] { onStepDone(index, outcome); }, Qt::QueuedConnection);
        });
    }
}

void CertificateJob::onStepDone(int index, const CertificateResult &result)
{
    --m_inFlight;
    m_done.insert(index, result);
    dispatch();
    flush();
}

void CertificateJob::flush()
{
    while (m_reported < m_next) {
        const Step &step = m_steps.at(m_reported);
        CertificateResult outcome;
        if (!step.work) {
            outcome = step.ready;
        } else if (m_done.contains(m_reported)) {
            outcome = m_done.take(m_reported);
        } else {
            break;
        }
        outcome.index = step.ready.index;
        ++m_reported;

        switch (outcome.status) {
        case CertificateResult::Status::Cancelled:
            continue;
        case CertificateResult::Status::Skipped:
            ++m_report.skipped[outcome.reason];
            emit result(outcome);
            continue;
        case CertificateResult::Status::Written:
            ++m_report.written;
            break;
        case CertificateResult::Status::Failed:
            ++m_report.failed[outcome.reason];
            if (m_report.detail.isEmpty())
                m_report.detail = outcome.detail;
            break;
        }
        emit result(outcome);
        emit progress(++m_progress, m_report.total);
    }

    if (!m_running || m_inFlight > 0 || m_wrappingUp)
        return;
    if (isCancelled()) {
        finish();
    } else if (m_reported == m_steps.size()) {
        // wrapUp() may take a while (closing an archive): not on this thread.
        m_wrappingUp = true;
        m_pool.start([this] {
            wrapUp();
            QMetaObject::invokeMethod(this, &CertificateJob::finish, Qt::QueuedConnection);
        });
    }
}

void CertificateJob::finish()
{
    m_running = false;
    m_wrappingUp = false;
    if (isCancelled() && m_reported < m_steps.size())
        m_report.outcome = CertificateReport::Outcome::Cancelled;
    qCDebug(lcCertificates) << "job ended:" << m_report.written << "written of" << m_report.total
                            << "," << m_report.skippedCount() << "skipped,"
                            << m_report.failedCount() << "failed," << workerCount() << "workers";
    emit finished(m_report);
}

CertificateResult::Reason CertificateJob::failureReason(const QString &path, qint64 bytesNeeded)
{
    // A working directory that was removed still answers to "." but has no
    // path any more.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return CertificateResult::Reason::FolderMissing;
    if (!QFileInfo(folder).isWritable())
        return CertificateResult::Reason::FolderNotWritable;
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < bytesNeeded)
        return CertificateResult::Reason::DiskFull;
    return CertificateResult::Reason::SystemError;
}

void CertificateJob::saveFile(const QString &path, const QByteArray &bytes,
                              CertificateResult &result)
{
    result.fileName = path;
    auto fail = [&](const QString &detail) {
        result.status = CertificateResult::Status::Failed;
        result.reason = failureReason(path, bytes.size());
        result.detail = detail;
    };

    // QSaveFile writes through a symbolic link into whatever it points at.
    // The link is taken away instead, so the file takes its place and nothing
    // outside the folder changes.
    if (QFileInfo(path).isSymLink()) {
        QFile link(path);
        if (!link.remove()) {
            fail(link.errorString());
            return;
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
        return;
    }
    // On a full disk write() stops short without an error and commit() would
    // still put the truncated file in place: the count is what tells.
    if (file.write(bytes) != bytes.size()) {
        fail(file.error() == QFileDevice::NoError ? QString() : file.errorString());
        file.cancelWriting();
        return;
    }
    if (!file.commit()) {
        fail(file.errorString());
        return;
    }
    const QFileInfo written(path);
    result.status = CertificateResult::Status::Written;
    result.reason = CertificateResult::Reason::None;
    result.size = written.size();
    result.modified = written.lastModified();
}
