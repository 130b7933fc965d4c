#include "singleinstancechecker.h"
#include "testenvironment.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A user as the program sees one: own runtime, temporary, home and settings
// folders. Two of them on one machine stand for two user accounts.
struct User
{
    QString root;

    QString folder(const QString &name) const { return root + QLatin1Char('/') + name; }
    QString runtime() const { return folder(QStringLiteral("runtime")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("TMPDIR"), folder(QStringLiteral("tmp")));
        env.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
        return env;
    }
};

User makeUser(const QString &name)
{
    User user{TestEnvironment::root() + QStringLiteral("/users/") + name};
    for (const char *sub : {"runtime", "tmp", "home", "config"}) {
        const QString path = user.folder(QLatin1String(sub));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return user;
}

QString uid()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// True when a running instance of this user answers on its socket, which
// must live in the user's own runtime folder.
bool primaryAnswers(const User &user)
{
    QLocalSocket socket;
    socket.connectToServer(user.runtime() + QStringLiteral("/BREVANTO-") + uid() +
                           QStringLiteral(".socket"));
    return socket.waitForConnected(200);
}

// Runs `body` with this process's runtime folder set to the user's, so an
// in-process guard belongs to that user.
template <typename Body> void asUser(const User &user, Body body)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(user.runtime()));
    body();
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void guardIsPerUser();
    void laterStartNotifiesPrimaryAndEnds();
    void twoUsersEachGetTheirOwnWindow();
    void startAfterSigkillRecovers();
    void simultaneousStartsOpenOneWindow();

private:
    QProcess *startProgram(const User &user);

    QTemporaryDir workDir;
    std::vector<std::unique_ptr<QProcess>> processes;
    int users = 0;
};

QProcess *tst_SingleInstance::startProgram(const User &user)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(workDir.path());
    process->setProcessEnvironment(user.environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(BREVANTO_EXECUTABLE), QStringList());
    processes.push_back(std::move(process));
    return processes.back().get();
}

void tst_SingleInstance::cleanup()
{
    for (auto &process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    processes.clear();
}

void tst_SingleInstance::guardIsPerUser()
{
    const User alice = makeUser(QStringLiteral("alice-%1").arg(++users));
    const User bruno = makeUser(QStringLiteral("bruno-%1").arg(++users));
    asUser(alice, [&] {
        SingleInstanceChecker first;
        QVERIFY(first.isPrimary());
        QVERIFY(first.lockFilePath().startsWith(alice.runtime()));
        QVERIFY(first.serverName().startsWith(alice.runtime()));
        QVERIFY(primaryAnswers(alice));

        SingleInstanceChecker second;
        QVERIFY(!second.isPrimary());
        QVERIFY(second.isAnotherInstanceRunning());

        asUser(bruno, [&] {
            SingleInstanceChecker other;
            QVERIFY(other.isPrimary());
            QVERIFY(primaryAnswers(bruno));
        });
    });
    // Released with its guard: the next start of the same user is primary.
    asUser(alice, [&] {
        SingleInstanceChecker again;
        QVERIFY(again.isPrimary());
    });
}

void tst_SingleInstance::laterStartNotifiesPrimaryAndEnds()
{
    const User user = makeUser(QStringLiteral("carla-%1").arg(++users));
    asUser(user, [&] {
        SingleInstanceChecker primary;
        QVERIFY(primary.isPrimary());
        QSignalSpy requests(&primary, &SingleInstanceChecker::activationRequested);

        QProcess *later = startProgram(user);
        QVERIFY(later->waitForStarted());
        // It must end by itself while this process keeps serving events.
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 15000);
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE(requests.size(), 1);

        // Anything else on the socket is no request.
        QLocalSocket stranger;
        stranger.connectToServer(primary.serverName());
        QVERIFY(stranger.waitForConnected(1000));
        stranger.write("hello\n");
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(requests.size(), 1);
    });
}

void tst_SingleInstance::twoUsersEachGetTheirOwnWindow()
{
    const User alice = makeUser(QStringLiteral("alice-%1").arg(++users));
    const User bruno = makeUser(QStringLiteral("bruno-%1").arg(++users));

    QProcess *first = startProgram(alice);
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(alice), 15000);

    QProcess *other = startProgram(bruno);
    QVERIFY(other->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(bruno), 15000);
    QCOMPARE(other->state(), QProcess::Running);

    for (const User &user : {alice, bruno}) {
        QProcess *later = startProgram(user);
        QVERIFY(later->waitForFinished(15000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
    }
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(other->state(), QProcess::Running);
}

void tst_SingleInstance::startAfterSigkillRecovers()
{
    const User user = makeUser(QStringLiteral("diego-%1").arg(++users));
    QProcess *crashed = startProgram(user);
    QVERIFY(crashed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user), 15000);
    crashed->kill();
    QVERIFY(crashed->waitForFinished(5000));
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);

    // The lock file and the socket file are left behind; the next start must
    // still become the running instance.
    QVERIFY(!QDir(user.runtime()).isEmpty());
    QProcess *next = startProgram(user);
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user), 15000);
    QCOMPARE(next->state(), QProcess::Running);

    QProcess *later = startProgram(user);
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(next->state(), QProcess::Running);
}

void tst_SingleInstance::simultaneousStartsOpenOneWindow()
{
    const User user = makeUser(QStringLiteral("elena-%1").arg(++users));
    const int count = 4;
    QList<QProcess *> started;
    for (int i = 0; i < count; ++i)
        started << startProgram(user);
    for (QProcess *process : started)
        QVERIFY(process->waitForStarted());

    auto finished = [&started] {
        int n = 0;
        for (QProcess *process : started)
            n += process->state() == QProcess::NotRunning ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(finished(), count - 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user), 15000);
    QCOMPARE(finished(), count - 1);
    for (QProcess *process : started) {
        if (process->state() == QProcess::NotRunning) {
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
    }
}

BREVANTO_TEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
