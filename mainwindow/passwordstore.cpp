/*
 * Reads, writes and removes passwords in the system's keyring. Each call starts its own job and
 * returns at once; the outcome arrives later in readDone() or writeDone(). The signals do not name
 * the key they answer for, and write() and remove() share writeDone().
 */
#include "passwordstore.h"

#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("BREVANTO");

template <typename Job> Job *prepared(const QString &key, QObject *parent)
{
    auto *job = new Job(service, parent);
    // The job deletes itself once finished, so no pointer is kept; if the store goes first, it
    // takes the job along as its child.
    job->setAutoDelete(true);
    // A keyring or nothing: never a plain-text file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

PasswordStore::PasswordStore(QObject *parent) : QObject(parent) {}

QString PasswordStore::key(const QString &user, const QString &host)
{
    // Host names ignore case but user names may not: Ana on MAIL gives smtp:Ana@mail.
    return QStringLiteral("smtp:%1@%2").arg(user.trimmed(), host.trimmed().toLower());
}

void PasswordStore::read(const QString &key)
{
    auto *job = prepared<QKeychain::ReadPasswordJob>(key, this);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() == QKeychain::NoError)
            emit readDone(job->textData(), QString());
        else
            emit readDone(QString(), job->errorString());
    });
    job->start();
}

void PasswordStore::write(const QString &key, const QString &password)
{
    auto *job = prepared<QKeychain::WritePasswordJob>(key, this);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        emit writeDone(job->error() == QKeychain::NoError ? QString() : job->errorString());
    });
    job->start();
}

void PasswordStore::remove(const QString &key)
{
    auto *job = prepared<QKeychain::DeletePasswordJob>(key, this);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // An entry that was not there counts as removed.
        const bool gone =
            job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        emit writeDone(gone ? QString() : job->errorString());
    });
    job->start();
}
