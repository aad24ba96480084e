// The real executable, started in an empty temporary directory as a listener
// would start it, and ended by the signals a desktop session sends; and its
// command line, answered without a player. Each test gets a runtime directory
// of its own, so players started by tests running side by side never meet as
// "the running player", and no session bus.
#include "desktop/SingleInstance.h"
#include "support/PlayerEnvironment.h"
#include "support/ProcessControl.h"
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

// Runs the built executable as a child process and judges it from outside: by the bytes of the
// scratch file in its working directory, its exit status and what it prints. init() makes a fresh
// working directory and runtime directory, startPlayer() launches a player in them, and a test
// then waits until the scratch file equals the first track before it signals, kills or disturbs
// that player. Where a running player must be left alone, its scratch file is compared by inode
// and modification time before and after. cleanup() ends whatever a test left running.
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
    void commandLine_answersWithoutAPlayer_data();
    void commandLine_answersWithoutAPlayer();

private:
    // The caller owns the process returned, so a second player can live in a local variable beside
    // the one in m_player.
    std::unique_ptr<QProcess> startPlayer(const QString &workingDirectory);
    void startPlayer() { m_player = startPlayer(m_dir->path()); }
    QString scratchPath() const { return m_dir->filePath(scratchName()); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by all the players of one test, whatever their working directories: the lock file
    // lies here, so this is where a second start meets the first.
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

// Qt Test calls this even after a failed check has returned early from a test. The player goes
// before the directories, because QTemporaryDir deletes its tree when destroyed and a live player
// could still be writing there. Rows that start no player leave m_player null.
void EndToEndTest::cleanup()
{
    if (m_player)
        killProcess(*m_player);
    m_player.reset();
    m_dir.reset();
    m_runtimeDir.reset();
}

std::unique_ptr<QProcess> EndToEndTest::startPlayer(const QString &workingDirectory)
{
    auto player = std::make_unique<QProcess>();
    player->setWorkingDirectory(workingDirectory);
    player->setProcessEnvironment(playerEnvironment(m_runtimeDir->path()));
    // The player's stderr goes straight to the test's own output, so it cannot be read back from
    // this process; commandLine_answersWithoutAPlayer() sets up a QProcess of its own for that
    // reason.
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTheTest(*player);
    player->start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    // Only a warning: QVERIFY contains a bare return and does not compile in a function that
    // returns a value. A process that failed to start is still returned, and the caller's wait or
    // state check fails on it.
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

    const QByteArray track1 = executableTrackBytes(1);
    // With no bytes to compare against, an empty scratch file would satisfy the wait below.
    QVERIFY(!track1.isEmpty());
    if (staleFile) {
        QFile stale(scratchPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // One mebibyte longer than the track, so overwriting without truncating would show: a
        // track of 3,000,000 bytes meets a stale file of 4,048,576, and the last 1,048,576 bytes
        // would remain as 'x' and spoil the comparison. The file is closed at the end of this
        // block, before the player starts.
        stale.write(QByteArray(track1.size() + 1024 * 1024, 'x'));
    }

    startPlayer();
    // The whole content is compared on each try, so a file that is only partly written just keeps
    // the wait going.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    QCOMPARE(m_player->state(), QProcess::Running);

    const QString ended = endWithSignal(*m_player, signalNumber);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QVERIFY(!QFile::exists(scratchPath()));
}

void EndToEndTest::secondStart_exits0_andLeavesTheRunningPlayerAlone_data()
{
    QTest::addColumn<bool>("sameDirectory");

    // In the same directory a second player that went ahead would write to the first one's scratch
    // file; from another directory the two have only the runtime directory in common.
    QTest::addRow("started from the same directory") << true;
    QTest::addRow("started from another directory") << false;
}

void EndToEndTest::secondStart_exits0_andLeavesTheRunningPlayerAlone()
{
    QFETCH(bool, sameDirectory);

    startPlayer();
    QVERIFY(m_player->state() == QProcess::Running);
    const QByteArray track1 = executableTrackBytes(1);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    struct stat before
    {
    };
    // Taken once the track is completely staged, so that the first player's own writing cannot be
    // mistaken for the second's.
    QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &before), 0);

    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    // Kept apart from m_player, which still holds the first player. Being declared after otherDir,
    // it is destroyed before it, so the process is gone before its directory is removed, even on
    // an early return.
    const auto second = startPlayer(sameDirectory ? m_dir->path() : otherDir.path());
    QVERIFY(second->waitForFinished(20000));
    const QString secondEnded = unexpectedExit(*second);
    QVERIFY2(secondEnded.isEmpty(), qPrintable(secondEnded));

    // The running player was never touched: the same scratch file, unrewritten, still playing on.
    QCOMPARE(m_player->state(), QProcess::Running);
    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &after), 0);
    // A file replaced by a new one would show another inode, one rewritten in place a later
    // modification time; equal bytes alone would reveal neither, as both players stage the same
    // track.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QVERIFY(readFile(scratchPath()) == track1);
    QVERIFY(!QFile::exists(otherDir.filePath(scratchName())));

    const QString ended = endWithSignal(*m_player, SIGTERM);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QVERIFY(!QFile::exists(scratchPath()));
}

void EndToEndTest::startAfterKill_isNotBlockedByTheStaleLock()
{
    startPlayer();
    const QByteArray track1 = executableTrackBytes(1);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    // SIGKILL: no clean-up at all, the lock and the socket stay behind.
    QCOMPARE(m_player->state(), QProcess::Running);
    killProcess(*m_player);
    // The premise of the test: without a lock left behind, the second start would prove nothing.
    QVERIFY(QFile::exists(m_runtimeDir->filePath(QLatin1String(SingleInstance::LockFile))));
    // The killed player's scratch file already holds track 1 and would satisfy the next wait at
    // once. With it removed, only the new player can.
    QVERIFY(QFile::remove(scratchPath()));

    startPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    const QString ended = endWithSignal(*m_player, SIGTERM);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
}

void EndToEndTest::commandLine_answersWithoutAPlayer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("playerRunning"); // a player of this user plays already
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // what stdout must match, whole
    QTest::addColumn<QString>("err"); // what stderr must match, whole

    // The options group accepts further non-empty lines up to the blank one before "Options:", and
    // " +" leaves the column width free, so rewording the description does not break the match.
    const QString help
        = QStringLiteral("Usage: \\S*TheQuillfen \\[options\\]\n"
                         "Plays the album Amberlight by The Quillfen [^\n]*\n(?:[^\n]+\n)*\n"
                         "Options:\n"
                         "  -h, --help +Print this help and exit\\.\n"
                         "  -v, --version +Print the version and exit\\.\n");
    const QString version = QStringLiteral("TheQuillfen 1\\.00\n");
    // The reason is inserted into a regular expression, so callers escape its full stops
    // themselves.
    const auto refused = [](const QString &reason) {
        return QStringLiteral("TheQuillfen: %1\nTry 'TheQuillfen --help' for more information\\.\n")
            .arg(reason);
    };

    // An empty pattern is anchored like the others and matches only empty output: help must leave
    // stderr silent, and a refusal must leave stdout silent.
    QTest::addRow("--help") << QStringList { "--help" } << false << 0 << help << QString();
    QTest::addRow("-h") << QStringList { "-h" } << false << 0 << help << QString();
    QTest::addRow("--help while a player runs")
        << QStringList { "--help" } << true << 0 << help << QString();
    QTest::addRow("--version") << QStringList { "--version" } << false << 0 << version << QString();
    QTest::addRow("-v") << QStringList { "-v" } << false << 0 << version << QString();
    QTest::addRow("--version while a player runs")
        << QStringList { "--version" } << true << 0 << version << QString();
    QTest::addRow("unknown long option") << QStringList { "--shuffle" } << false << 2 << QString()
                                         << refused(QStringLiteral("Unknown option 'shuffle'\\."));
    QTest::addRow("unknown short option") << QStringList { "-x" } << false << 2 << QString()
                                          << refused(QStringLiteral("Unknown option 'x'\\."));
    // QGuiApplication would normally take this option for itself. The refusal names the whole
    // word, so a single dash followed by several letters is read as one long option.
    QTest::addRow("Qt's own option")
        << QStringList { "-platform", "offscreen" } << false << 2 << QString()
        << refused(QStringLiteral("Unknown option 'platform'\\."));
    // A valid option does not win over a bad one after it: the answer is exit code 2 and no help
    // text at all.
    QTest::addRow("unknown option after --help")
        << QStringList { "--help", "--shuffle" } << false << 2 << QString()
        << refused(QStringLiteral("Unknown option 'shuffle'\\."));
    QTest::addRow("unknown option while a player runs")
        << QStringList { "--shuffle" } << true << 2 << QString()
        << refused(QStringLiteral("Unknown option 'shuffle'\\."));
    QTest::addRow("a value for --version")
        << QStringList { "--version=2" } << false << 2 << QString()
        << refused(QStringLiteral("Unexpected value after '--version'\\."));
    QTest::addRow("an argument") << QStringList { "track.mp3" } << false << 2 << QString()
                                 << refused(QStringLiteral("Unexpected argument 'track\\.mp3'\\."));
}

void EndToEndTest::commandLine_answersWithoutAPlayer()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, playerRunning);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const QByteArray track1 = executableTrackBytes(1);
    struct stat before
    {
    };
    if (playerRunning) {
        startPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
        QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &before), 0);
    }
    // Hidden and System bring in dot files and sockets, which a plain listing would leave out.
    const QDir::Filters everything
        = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // The player's own files there; the audio libraries of a running one add theirs.
    const QDir runtimeDir(m_runtimeDir->path());
    const QStringList ownNames { QStringLiteral("TheQuillfen*") };
    // Compared with a second listing after the run, so the same check serves with and without a
    // running player.
    const QStringList runtimeBefore = runtimeDir.entryList(ownNames, everything);
    const QString lockPath = runtimeDir.filePath(QLatin1String(SingleInstance::LockFile));
    const QByteArray lockBefore = readFile(lockPath);

    // No display at all, and no platform to fall back on: a window could not open.
    QProcessEnvironment environment = playerEnvironment(m_runtimeDir->path());
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    QProcess answer;
    answer.setWorkingDirectory(m_dir->path());
    answer.setProcessEnvironment(environment);
    answer.start(QStringLiteral(QUILLFEN_EXECUTABLE), arguments);
    QVERIFY(answer.waitForFinished(20000));
    const QString stdOut = QString::fromUtf8(answer.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(answer.readAllStandardError());
    QCOMPARE(answer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(answer.exitCode() == exitCode, qPrintable(stdOut + stdErr));
    // anchoredPattern() makes the expression cover the whole output, so one stray line before or
    // after the expected text fails the row.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdOut).hasMatch(),
             qPrintable(stdOut));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stdErr).hasMatch(),
             qPrintable(stdErr));

    // Neither a scratch file nor a lock of its own; a running player left as it was.
    QCOMPARE(runtimeDir.entryList(ownNames, everything), runtimeBefore);
    QCOMPARE(readFile(lockPath), lockBefore);
    // Without a player the working directory must still be empty. With one it holds the scratch
    // file, so that file's identity is checked below instead.
    if (!playerRunning) {
        QCOMPARE(QDir(m_dir->path()).entryList(everything), QStringList());
        return;
    }
    QCOMPARE(m_player->state(), QProcess::Running);
    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(scratchPath()).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const QString ended = endWithSignal(*m_player, SIGTERM);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
}

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
