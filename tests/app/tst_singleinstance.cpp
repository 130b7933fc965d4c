#include "mainwindow.h"
#include "runninginstancechannel.h"
#include "singleinstancechecker.h"
#include "testenvironment.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Every process here shares this test's isolated temporary folder, so the
// segment and the socket are private to the test run.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void laterStartEndsAndRaisesRunningWindow();
    void laterStartOfRealProcessesEndsWithStatusZero();
    void startAfterSigkillRecovers();
    void simultaneousStartsOpenOneWindow();

private:
    QProcess *startProgram();
    static bool channelAnswers();

    QTemporaryDir workDir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

QProcess *tst_SingleInstance::startProgram()
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(workDir.path());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(BREVANTO_EXECUTABLE), QStringList());
    processes.push_back(std::move(process));
    return processes.back().get();
}

bool tst_SingleInstance::channelAnswers()
{
    QLocalSocket socket;
    socket.connectToServer(RunningInstanceChannel::serverName());
    return socket.waitForConnected(200);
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

void tst_SingleInstance::laterStartEndsAndRaisesRunningWindow()
{
    SingleInstanceChecker guard;
    QVERIFY(!guard.isAnotherInstanceRunning());
    MainWindow window;
    window.showMinimized();
    QVERIFY(window.isMinimized());
    RunningInstanceChannel channel(&window);
    QVERIFY(channel.isListening());

    QProcess *later = startProgram();
    QVERIFY(later->waitForStarted());
    // The later process must end by itself while this one keeps serving events.
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 15000);
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());

    // A later instance of our own finds the segment held as well.
    SingleInstanceChecker second;
    QVERIFY(second.isAnotherInstanceRunning());
}

void tst_SingleInstance::laterStartOfRealProcessesEndsWithStatusZero()
{
    QProcess *first = startProgram();
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(channelAnswers(), 15000);

    QProcess *second = startProgram();
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void tst_SingleInstance::startAfterSigkillRecovers()
{
    QProcess *crashed = startProgram();
    QVERIFY(crashed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(channelAnswers(), 15000);
    crashed->kill();
    QVERIFY(crashed->waitForFinished(5000));
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);

    // The segment and the socket file are left behind; the next start must
    // still become the running instance.
    QProcess *next = startProgram();
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(channelAnswers(), 15000);
    QCOMPARE(next->state(), QProcess::Running);

    QProcess *later = startProgram();
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(next->state(), QProcess::Running);
}

void tst_SingleInstance::simultaneousStartsOpenOneWindow()
{
    const int count = 6;
    QList<QProcess *> started;
    for (int i = 0; i < count; ++i)
        started << startProgram();
    for (QProcess *process : started)
        QVERIFY(process->waitForStarted());

    auto finished = [&started] {
        int n = 0;
        for (QProcess *process : started)
            n += process->state() == QProcess::NotRunning ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(finished(), count - 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(channelAnswers(), 15000);
    QTest::qWait(1000);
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
