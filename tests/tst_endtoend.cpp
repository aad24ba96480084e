// The real executable, started in an empty temporary directory as a listener
// would start it, and ended by the signals a desktop session sends. Each test
// gets a runtime directory of its own, so players started by tests running side
// by side never meet as "the running player", and no session bus.
#include "support/PlayerEnvironment.h"
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void start_stagesTrackOne_andSignalClosesCleanly_data();
    void start_stagesTrackOne_andSignalClosesCleanly();
    void secondStart_exits0_andLeavesTheRunningPlayerAlone_data();
    void secondStart_exits0_andLeavesTheRunningPlayerAlone();
    void startAfterKill_isNotBlockedByTheStaleLock();

private:
    std::unique_ptr<QProcess> startPlayer(const QString &workingDirectory);
    void startPlayer() { m_player = startPlayer(m_dir->path()); }
    QString scratchPath() const { return m_dir->filePath(QStringLiteral("xxxx.mp3")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_runtimeDir;
    std::unique_ptr<QProcess> m_player;
};

void EndToEndTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_runtimeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtimeDir->isValid());
}

void EndToEndTest::cleanup()
{
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->kill();
        m_player->waitForFinished();
    }
    m_player.reset();
    m_dir.reset();
    m_runtimeDir.reset();
}

std::unique_ptr<QProcess> EndToEndTest::startPlayer(const QString &workingDirectory)
{
    auto player = std::make_unique<QProcess>();
    player->setWorkingDirectory(workingDirectory);
    player->setProcessEnvironment(playerEnvironment(m_runtimeDir->path()));
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    if (!player->waitForStarted())
        qWarning("%s", qPrintable(player->errorString()));
    return player;
}

void EndToEndTest::start_stagesTrackOne_andSignalClosesCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("staleFile");

    QTest::addRow("SIGTERM") << int(SIGTERM) << false;
    QTest::addRow("SIGINT") << int(SIGINT) << false;
    QTest::addRow("SIGHUP") << int(SIGHUP) << false;
    QTest::addRow("stale scratch file, SIGTERM") << int(SIGTERM) << true;
}

void EndToEndTest::start_stagesTrackOne_andSignalClosesCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, staleFile);

    const QByteArray track1 = TrackStore::resourceBytes(101).toByteArray();
    QVERIFY(!track1.isEmpty());
    if (staleFile) {
        QFile stale(scratchPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(track1.size() + 1024 * 1024, 'x'));
    }

    startPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    QCOMPARE(m_player->state(), QProcess::Running);

    QCOMPARE(::kill(static_cast<pid_t>(m_player->processId()), signalNumber), 0);
    QVERIFY(m_player->waitForFinished(20000));
    QCOMPARE(m_player->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_player->exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
}

void EndToEndTest::secondStart_exits0_andLeavesTheRunningPlayerAlone_data()
{
    QTest::addColumn<bool>("sameDirectory");

    QTest::addRow("started from the same directory") << true;
    QTest::addRow("started from another directory") << false;
}

void EndToEndTest::secondStart_exits0_andLeavesTheRunningPlayerAlone()
{
    QFETCH(bool, sameDirectory);

    startPlayer();
    QVERIFY(m_player->state() == QProcess::Running);
    const QByteArray track1 = TrackStore::resourceBytes(101).toByteArray();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    struct stat before
    {
    };
    QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &before), 0);

    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    const auto second = startPlayer(sameDirectory ? m_dir->path() : otherDir.path());
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    // The running player was never touched: the same scratch file, unrewritten, still playing on.
    QCOMPARE(m_player->state(), QProcess::Running);
    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QVERIFY(readFile(scratchPath()) == track1);
    QVERIFY(!QFile::exists(otherDir.filePath(QStringLiteral("xxxx.mp3"))));

    QCOMPARE(::kill(static_cast<pid_t>(m_player->processId()), SIGTERM), 0);
    QVERIFY(m_player->waitForFinished(20000));
    QCOMPARE(m_player->exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
}

void EndToEndTest::startAfterKill_isNotBlockedByTheStaleLock()
{
    startPlayer();
    const QByteArray track1 = TrackStore::resourceBytes(101).toByteArray();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    // SIGKILL: no clean-up at all, the lock and the socket stay behind.
    m_player->kill();
    QVERIFY(m_player->waitForFinished(20000));
    QVERIFY(QFile::exists(m_runtimeDir->filePath(QStringLiteral("TheQuillfen.lock"))));
    QVERIFY(QFile::remove(scratchPath()));

    startPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    QCOMPARE(m_player->state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(m_player->processId()), SIGTERM), 0);
    QVERIFY(m_player->waitForFinished(20000));
    QCOMPARE(m_player->exitCode(), 0);
}

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
