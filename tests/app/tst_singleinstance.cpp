/*
 * Checks that a user has one running instance at a time: the first start serves a socket in the
 * user's runtime folder, and a later start notifies it and ends with exit code 0. Some tests hold
 * guards or locks inside this process, others start the real program, and both kinds meet in the
 * same folders. A counter numbers the simulated users, so no test meets the lock or socket of
 * another. The started programs belong to the test object, which kills those still running after
 * each test.
 */
#include "singleinstancechecker.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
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

    // Keeps the inherited variables, which the program may need to start at all, and replaces only
    // the folders; insert() overwrites an inherited value.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("TMPDIR"), folder(QStringLiteral("tmp")));
        env.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
        return env;
    }
};

// makeUser("alice-1") creates users/alice-1 under the test root with its five folders, so they
// exist before a guard or a program looks for them.
User makeUser(const QString &name)
{
    User user{TestEnvironment::root() + QStringLiteral("/users/") + name};
    for (const char *sub : {"runtime", "tmp", "home", "config", "cache"}) {
        const QString path = user.folder(QLatin1String(sub));
        QDir().mkpath(path);
        // Access for the owner alone (0700) is what the XDG rules ask of a runtime folder;
        // mkpath() leaves the mode to the umask.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return user;
}

// Goes into the names of the lock and the socket. The simulated users share one real account and
// so this value too; only their folders keep them apart.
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
bool primaryAnswers(const User &user, const QString &folder = QString())
{
    QLocalSocket socket;
    // A name that starts with a slash is taken as a full path on Unix. The name is spelled out
    // here rather than asked of SingleInstanceChecker, so a change to it shows up as a failed
    // test.
    socket.connectToServer((folder.isEmpty() ? user.runtime() : folder) +
                           QStringLiteral("/BREVANTO-") + uid() + QStringLiteral(".socket"));
    // The short limit lets callers poll this with QTRY_VERIFY while a program starts. A socket
    // file left by a dead process refuses the connection, which gives false.
    return socket.waitForConnected(200);
}

// The socket in `folder` on which an instance answers, whatever its name;
// empty when none does.
QString answeringSocket(const QString &folder)
{
    // Qt counts Unix sockets as system files, so QDir::Files alone would leave them out.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.socket")}, QDir::System | QDir::Files);
    for (const QFileInfo &entry : entries) {
        QLocalSocket socket;
        socket.connectToServer(entry.filePath());
        // A socket file without a listener fails here and the search goes on with the next entry.
        if (socket.waitForConnected(200))
            return entry.filePath();
    }
    return QString();
}

// Runs `body` with this process's runtime folder set to the user's, so an
// in-process guard belongs to that user.
template <typename Body> void asUser(const User &user, Body body)
{
    // Putting the earlier value back lets calls nest: after the inner call in guardIsPerUser() the
    // variable names alice's folder again. A failed QVERIFY in `body` returns from `body` alone,
    // so the restoring line still runs.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(user.runtime()));
    body();
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace

// Qt Test runs the private slots one after another on a single object, so the members outlive a
// test: cleanup() empties `processes`, while `users` goes on counting.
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
    void leftOrForeignLocksStillGiveAWindow_data();
    void leftOrForeignLocksStillGiveAWindow();
    void unreachablePrimaryDoesNotKeepAWindowAway();
    void strangerInTheLocksPlace_data();
    void strangerInTheLocksPlace();

private:
    // The returned pointer is borrowed and valid until cleanup(). An empty environment stands for
    // the user's own.
    QProcess *startProgram(const User &user,
                           const QProcessEnvironment &environment = QProcessEnvironment());

    // Where the started programs run; deleted together with the test object.
    QTemporaryDir workDir;
    // Holding the processes by pointer keeps the addresses handed out valid when the vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
    // Incremented for each user rather than for each test, so two users of one test differ as
    // well: alice-1 and bruno-2.
    int users = 0;
};

QProcess *tst_SingleInstance::startProgram(const User &user, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(workDir.path());
    process->setProcessEnvironment(environment.isEmpty() ? user.environment() : environment);
    // The program's error output appears in the test's own log, where it helps to explain a
    // failure.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Returns without waiting for the program. The callers wait themselves, which lets
    // simultaneousStartsOpenOneWindow() launch several in a row.
    process->start(QStringLiteral(BREVANTO_EXECUTABLE), QStringList());
    processes.push_back(std::move(process));
    return processes.back().get();
}

void tst_SingleInstance::cleanup()
{
    // A failed check leaves its test early, so programs may still be running here. Waiting after
    // the kill means that no QProcess is destroyed while its program is alive.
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
        // Lives until the end of the lambda, so `second` and `other` are both made while this
        // guard holds alice's lock.
        SingleInstanceChecker first;
        QVERIFY(first.isPrimary());
        QVERIFY(first.lockFilePath().startsWith(alice.runtime()));
        QVERIFY(first.serverName().startsWith(alice.runtime()));
        // The system completes the connection as soon as the guard listens, so this works in one
        // thread without running the event loop.
        QVERIFY(primaryAnswers(alice));

        SingleInstanceChecker second;
        QVERIFY(!second.isPrimary());
        QVERIFY(second.isAnotherInstanceRunning());

        // Nested on purpose: bruno becomes primary while alice's guard is still held, which shows
        // that the two do not exclude each other.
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
        // In place before the program starts, so that no request goes uncounted.
        QSignalSpy requests(&primary, &SingleInstanceChecker::activationRequested);

        QProcess *later = startProgram(user);
        // The guard lives in this thread and needs its event loop to read the request, so a
        // blocking waitForFinished() would stall both sides.
        QVERIFY(later->waitForStarted());
        // It must end by itself while this process keeps serving events.
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 15000);
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        // The sender may be gone before its message has been handled here, so the count is waited
        // for.
        QTRY_COMPARE(requests.size(), 1);

        // Anything else on the socket is no request.
        QLocalSocket stranger;
        stranger.connectToServer(primary.serverName());
        QVERIFY(stranger.waitForConnected(1000));
        stranger.write("hello\n");
        // The primary closes the connection after the wrong text. Once that is seen the text has
        // been dealt with, so the count checked next can be relied on.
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
    // waitForStarted() only tells that the process exists. The socket answers once the program has
    // become the running instance.
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(alice), 15000);

    QProcess *other = startProgram(bruno);
    QVERIFY(other->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(bruno), 15000);
    // Had bruno's start taken alice's program for its own, it would have ended by now.
    QCOMPARE(other->state(), QProcess::Running);

    for (const User &user : {alice, bruno}) {
        QProcess *later = startProgram(user);
        // The primaries are separate processes with event loops of their own, so a blocking wait
        // does no harm here.
        QVERIFY(later->waitForFinished(15000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
    }
    // The later starts must have ended themselves without taking the running instances down.
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(other->state(), QProcess::Running);
}

void tst_SingleInstance::startAfterSigkillRecovers()
{
    const User user = makeUser(QStringLiteral("diego-%1").arg(++users));
    QProcess *crashed = startProgram(user);
    QVERIFY(crashed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user), 15000);
    // On Unix this is SIGKILL: no destructor runs, so the program has no chance to tidy up.
    crashed->kill();
    QVERIFY(crashed->waitForFinished(5000));
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);

    // The lock file and the socket file are left behind; the next start must
    // still become the running instance.
    QVERIFY(!QDir(user.runtime()).isEmpty());
    QProcess *next = startProgram(user);
    QVERIFY(next->waitForStarted());
    // The socket file of the killed program cannot answer, so only the new start can make this
    // true.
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
    // No waiting between the starts, so that they overlap and compete for the same lock.
    for (int i = 0; i < count; ++i)
        started << startProgram(user);
    for (QProcess *process : started)
        QVERIFY(process->waitForStarted());

    // Counts anew at each call; QTRY_COMPARE processes events between its calls, and those update
    // the process states.
    auto finished = [&started] {
        int n = 0;
        for (QProcess *process : started)
            n += process->state() == QProcess::NotRunning ? 1 : 0;
        return n;
    };
    // Of four starts three must end. A fourth ending would leave no window, and a count that stays
    // at two would mean two windows.
    QTRY_COMPARE_WITH_TIMEOUT(finished(), count - 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user), 15000);
    // Counted once more after the socket has answered, in case the remaining program ended in the
    // meantime.
    QCOMPARE(finished(), count - 1);
    for (QProcess *process : started) {
        if (process->state() == QProcess::NotRunning) {
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
    }
}

void tst_SingleInstance::leftOrForeignLocksStillGiveAWindow_data()
{
    // `lock` is what the lock file contains before the start. The text "dead" is a marker, which
    // the test replaces with content that names a finished process.
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("foreignFolder");

    QTest::newRow("empty lock") << QByteArray() << false;
    QTest::newRow("lock that is no lock") << QByteArray("\x01\x02 basura") << false;
    QTest::newRow("lock of a process that is gone") << QByteArray("dead") << false;
    QTest::newRow("another user's folder in the temporary folder") << QByteArray() << true;
}

void tst_SingleInstance::leftOrForeignLocksStillGiveAWindow()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, foreignFolder);

    const User user = makeUser(QStringLiteral("fabio-%1").arg(++users));
    const QString lockName = QStringLiteral("BREVANTO-") + uid() + QStringLiteral(".lock");
    QProcessEnvironment environment = user.environment();
    QString lockFolder = user.runtime();
    QString socketFolder = user.runtime();
    if (foreignFolder) {
#ifdef Q_OS_UNIX
        if (::getuid() != 0)
            QSKIP("Making a folder of another user needs root.");
        // Without a runtime folder the lock would go to the temporary
        // folder, where someone else made the folder first.
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        lockFolder = user.folder(QStringLiteral("tmp/brevanto-")) + uid();
        QVERIFY(QDir().mkpath(lockFolder));
        // Root could write into this folder whatever its mode, so it has to be the owner that puts
        // the program off.
        QVERIFY(::chown(QFile::encodeName(lockFolder).constData(), 65534, 65534) == 0);
        // With the folder in tmp refused, the program is expected to move to the cache folder, and
        // its socket is looked for there.
        socketFolder = user.folder(QStringLiteral("cache/brevanto-")) + uid();
#else
        QSKIP("Folder owners are checked the Unix way.");
#endif
    }
    // The shell prints its own process id and ends, so the id belonged to a real process that is
    // gone. For id 4711 the content is 4711, BREVANTO and an empty line: process, application and
    // host in QLockFile's order.
    if (lock == "dead") {
        QProcess ended;
        ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(ended.waitForFinished(30000));
        lock = ended.readAllStandardOutput().trimmed() + "\nBREVANTO\n\n";
    }
    const QString lockFile = lockFolder + QLatin1Char('/') + lockName;
    {
        // The block closes the file before the program gets to see it.
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(lock), qint64(lock.size()));
        // Flushed before the time is set, since data written out later would move the modification
        // time to now.
        QVERIFY(file.flush());
        // Left by a start long gone, not one being made right now.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
    }

    QProcess *first = startProgram(user, environment);
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(primaryAnswers(user, socketFolder), 15000);
    QCOMPARE(first->state(), QProcess::Running);
    if (foreignFolder) {
        // Nothing of ours went into the other user's folder.
        QCOMPARE(QDir(lockFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{lockName});
        // In Qt's flags 0x0070 stands for the group and 0x0007 for everyone else. None of these
        // bits may be set, so the folder is open to its owner only.
        QCOMPARE(QFileInfo(socketFolder).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // And that window is the one a later start finds.
    QProcess *later = startProgram(user, environment);
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void tst_SingleInstance::unreachablePrimaryDoesNotKeepAWindowAway()
{
    // The lock is held by a live process (this one) that serves no socket: a
    // later start gives up on it after two seconds and opens its window.
    const User user = makeUser(QStringLiteral("gala-%1").arg(++users));
    // A local of the whole test, so the lock stays held while the program tries to get it.
    QLockFile held(user.runtime() + QStringLiteral("/BREVANTO-") + uid() + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    QProcess *later = startProgram(user);
    QVERIFY(later->waitForStarted());
    // Here a wait that runs out is the success: six seconds are well past the two after which the
    // program gives up on the lock.
    QVERIFY2(!later->waitForFinished(6000), "the later start ended without a window");
    QCOMPARE(later->state(), QProcess::Running);
}

void tst_SingleInstance::strangerInTheLocksPlace_data()
{
    // Where: "lock" or "socket"; what: "folder", "fifo" or "link" (to a
    // file of the user's).
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("what");
    // Put there while a first instance runs, rather than before it starts.
    QTest::addColumn<bool>("whileRunning");

    QTest::newRow("lock path a folder") << "lock"
                                        << "folder" << false;
    QTest::newRow("lock path a FIFO") << "lock"
                                      << "fifo" << false;
    QTest::newRow("lock path a link to a file") << "lock"
                                                << "link" << false;
    QTest::newRow("socket path a folder") << "socket"
                                          << "folder" << false;
    // The lock path no longer leads to the first instance's lock, so the second start has to learn
    // in some other way that one is running.
    QTest::newRow("lock replaced by a folder while the first runs") << "lock"
                                                                    << "folder" << true;
}

// Something that is no lock file or no socket where they go neither keeps
// the first start from its window nor lets a second one open beside it; and
// it is left as it was, nothing written through a link.
void tst_SingleInstance::strangerInTheLocksPlace()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, where);
    QFETCH(QString, what);
    QFETCH(bool, whileRunning);

    const User user = makeUser(QStringLiteral("hugo-%1").arg(++users));
    const QString stranger =
        user.runtime() + QStringLiteral("/BREVANTO-") + uid() +
        (where == QLatin1String("lock") ? QStringLiteral(".lock") : QStringLiteral(".socket"));
    const QString linked = user.folder(QStringLiteral("home/notas.txt"));
    {
        // Gives the target of the link a known content, which is compared at the end of the test.
        QFile notes(linked);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        QCOMPARE(notes.write("notas\n"), qint64(6));
    }
    // None of the three calls replaces something already at the path, so while a first instance
    // runs its lock file is removed before this is called.
    const auto plant = [&] {
        if (what == QLatin1String("folder"))
            return QDir().mkdir(stranger);
        if (what == QLatin1String("fifo"))
            return ::mkfifo(QFile::encodeName(stranger).constData(), 0600) == 0;
        return QFile::link(linked, stranger);
    };
    if (!whileRunning)
        QVERIFY(plant());

    QProcess *first = startProgram(user);
    QVERIFY(first->waitForStarted());
    // The usual socket path may be taken by the stranger, so a socket of any name in the runtime
    // folder counts.
    QTRY_VERIFY_WITH_TIMEOUT(!answeringSocket(user.runtime()).isEmpty(), 15000);
    QCOMPARE(first->state(), QProcess::Running);
    if (whileRunning) {
        QVERIFY(QFile::remove(stranger));
        QVERIFY(plant());
    }

    QProcess *later = startProgram(user);
    QVERIFY2(later->waitForFinished(15000), "the later start opened a window of its own");
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    struct stat info;
    // lstat() describes the entry itself; stat() would follow a link and report the file behind
    // it.
    QCOMPARE(::lstat(QFile::encodeName(stranger).constData(), &info), 0);
    if (what == QLatin1String("folder")) {
        QVERIFY(S_ISDIR(info.st_mode));
        // Hidden and system entries are counted as well, so a dot file or a socket dropped into
        // the folder would be noticed.
        QVERIFY(QDir(stranger).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot));
    } else if (what == QLatin1String("fifo")) {
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        QVERIFY(S_ISLNK(info.st_mode));
        QFile notes(linked);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("notas\n"));
    }
#else
    QSKIP("Folders, FIFOs and links in the lock's place are a Unix matter.");
#endif
}

BREVANTO_TEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
