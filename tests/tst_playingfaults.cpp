// Faults the real executable meets once it plays, each row in its own sandbox:
// signals (one, a flood, one before the player is up), a kill and a new start,
// its current directory deleted or turned read-only under it, silent clients
// on its one-player socket, and its sound server restarted, late or stopped.
// Whether playback goes on, how it closes, and what is left on disk afterwards.
#include "desktop/SingleInstance.h"
#include "playback/BoundedCall.h"
#include "support/IdleClients.h"
#include "support/PlayerSandbox.h"
#include "support/PulseServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

enum class Fault {
    Signal,
    KilledThenRestarted,
    SignalFlood,
    EarlySignal,
    CurrentDirectoryDeletedWhilePlaying,
    ReadOnlyWhilePlaying,
    IdleClients,
    SoundServerRestarted,
    SoundServerLate,
    SoundServerStopped,
    SignalWhileSoundServerStopped,
    MprisNameTaken,
};

} // namespace

class PlayingFaultsTest : public QObject, private PlayerSandbox
{
    Q_OBJECT

private slots:
    void init() { createSandbox(); }
    void cleanup();

    void playingFault_playerGoesOn_andLeavesNothingBehind_data();
    void playingFault_playerGoesOn_andLeavesNothingBehind();
    void testThatDies_leavesNothingRunningOrOnDisk_data();
    void testThatDies_leavesNothingRunningOrOnDisk();
    // The case that dies, run by the one above in a test process of its own.
    void dyingCase();

private:
    void startBus();
    void requestNextTrack();

    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<PulseServer> m_sound;
};

void PlayingFaultsTest::cleanup()
{
    // The player goes before its sound server, also when the server is stopped.
    if (m_player)
        killProcess(*m_player);
    m_sound.reset();
    if (m_bus) {
        killProcess(*m_bus);
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("faults"));
        QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    }
    removeSandbox();
}

// A session bus of the test's own, for the player's desktop interface: the
// only way to change tracks from outside, as a media key does.
void PlayingFaultsTest::startBus()
{
    m_bus = std::make_unique<QProcess>();
    endWithTheTest(*m_bus);
    m_bus->start(QStringLiteral("dbus-daemon"),
                 { QStringLiteral("--config-file=" QUILLFEN_SESSION_BUS_CONFIG),
                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address") });
    if (!m_bus->waitForStarted())
        QSKIP("dbus-daemon is not installed (package dbus)");
    QVERIFY(m_bus->waitForReadyRead(StartTimeout));
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
}

// Asks the player for the next track, once it is on the bus.
void PlayingFaultsTest::requestNextTrack()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("faults"));
    QVERIFY(bus.isConnected());
    const QDBusMessage next = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen"),
        QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
        QStringLiteral("Next"));
    // Once: a request is not a condition to poll, each call moves a track on.
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(next.service()), StartTimeout);
    const QDBusMessage reply = bus.call(next);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

void PlayingFaultsTest::playingFault_playerGoesOn_andLeavesNothingBehind_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("endSignal");

    QTest::addRow("SIGTERM during playback") << Fault::Signal << SIGTERM;
    QTest::addRow("SIGINT during playback") << Fault::Signal << SIGINT;
    QTest::addRow("SIGHUP during playback") << Fault::Signal << SIGHUP;
    QTest::addRow("SIGKILL during playback, then a new start")
        << Fault::KilledThenRestarted << SIGTERM;
    QTest::addRow("SIGHUPs all through the close") << Fault::SignalFlood << SIGHUP;
    QTest::addRow("SIGTERM as soon as the lock is taken") << Fault::EarlySignal << SIGTERM;
    QTest::addRow("current directory deleted while playing")
        << Fault::CurrentDirectoryDeletedWhilePlaying << SIGTERM;
    QTest::addRow("current directory turns read-only while playing, writable at the close")
        << Fault::ReadOnlyWhilePlaying << SIGTERM;
    QTest::addRow("idle clients on the one-player socket") << Fault::IdleClients << SIGTERM;
    QTest::addRow("sound server killed and started again, then the next track")
        << Fault::SoundServerRestarted << SIGTERM;
    QTest::addRow("sound server started after the player, then the next track")
        << Fault::SoundServerLate << SIGTERM;
    QTest::addRow("sound server stopped (SIGSTOP), then the next track and the close")
        << Fault::SoundServerStopped << SIGTERM;
    QTest::addRow("SIGTERM while the sound server is stopped")
        << Fault::SignalWhileSoundServerStopped << SIGTERM;
    QTest::addRow("its name on the session bus held by another program, then freed")
        << Fault::MprisNameTaken << SIGTERM;
}

void PlayingFaultsTest::playingFault_playerGoesOn_andLeavesNothingBehind()
{
    QFETCH(Fault, fault);
    QFETCH(int, endSignal);

    const QByteArray track1 = executableTrackBytes(1);
    const QString scratch = scratchPath();

    switch (fault) {
    case Fault::CurrentDirectoryDeletedWhilePlaying:
        startBus();
        break;
    case Fault::ReadOnlyWhilePlaying:
        if (!m_filesystem.mountTmpfs(m_work, "size=64m"))
            QSKIP("turning a directory read-only under a running player needs root");
        startBus();
        break;
    case Fault::SoundServerRestarted:
    case Fault::SoundServerLate:
    case Fault::SoundServerStopped:
    case Fault::SignalWhileSoundServerStopped:
        if (const QString missing = PulseServer::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_sound = std::make_unique<PulseServer>();
        m_soundServer = QString::fromLocal8Bit(m_sound->address());
        if (fault != Fault::SoundServerLate) {
            const QString why = m_sound->start();
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        if (fault != Fault::SignalWhileSoundServerStopped)
            startBus();
        break;
    case Fault::MprisNameTaken: {
        startBus();
        if (QTest::currentTestFailed())
            return;
        QDBusConnection holder
            = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("holder"));
        QVERIFY(holder.registerService(QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen")));
        break;
    }
    case Fault::Signal:
    case Fault::KilledThenRestarted:
    case Fault::SignalFlood:
    case Fault::EarlySignal:
    case Fault::IdleClients:
        break;
    }

    startPlayer();
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = m_player->processId();

    switch (fault) {
    case Fault::SignalFlood: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        // Signals keep coming all through the close, until the process is gone
        // (and reaped, so that its id cannot belong to another process yet).
        int sent = 0;
        for (QDeadlineTimer deadline(StartTimeout);
             !m_player->waitForFinished(0) && !deadline.hasExpired(); ++sent) {
            ::kill(pid_t(pid), endSignal);
            QThread::usleep(200);
        }
        QVERIFY2(sent > 1, qPrintable(QString::number(sent)));
        break;
    }
    case Fault::EarlySignal: {
        // The moment the lock exists, there is something to clean up.
        const QString lock = m_runtime + QLatin1Char('/') + QLatin1String(SingleInstance::LockFile);
        for (QDeadlineTimer deadline(StartTimeout); !QFile::exists(lock);)
            QVERIFY(!deadline.hasExpired());
        break;
    }
    case Fault::CurrentDirectoryDeletedWhilePlaying:
    case Fault::ReadOnlyWhilePlaying: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        if (fault == Fault::ReadOnlyWhilePlaying)
            QVERIFY(m_filesystem.makeReadOnly(m_work));
        else
            QVERIFY(QDir(m_work).removeRecursively());
        requestNextTrack();
        // Track 2 plays from the runtime directory, and only track 2.
        const QString moved = m_runtime + QLatin1Char('/') + scratchName();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(moved) == executableTrackBytes(2), StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(moved), StartTimeout);
        QTest::qWait(3000);
        QVERIFY(readFile(moved) == executableTrackBytes(2));
        QVERIFY2(!m_stderr.contains(QLatin1String("Could not")), qPrintable(m_stderr));
        if (fault == Fault::ReadOnlyWhilePlaying) {
            // The copy of track 1 could not go; it goes at the close.
            QVERIFY(readFile(scratch) == track1);
            QVERIFY(m_filesystem.makeWritable(m_work));
        }
        break;
    }
    case Fault::IdleClients: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        const int before = openDescriptors(pid);
        IdleClients clients;
        QVERIFY(clients.connect(
            m_runtime + QLatin1Char('/') + QLatin1String(SingleInstance::SocketFile), 200));
        QTest::qWait(500);
        QVERIFY2(openDescriptors(pid) <= before + 16,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(openDescriptors(pid))));
        // Silent clients are dropped, and the player plays on.
        QTRY_VERIFY_WITH_TIMEOUT(clients.allDropped(), StartTimeout);
        QVERIFY(openDescriptors(pid) <= before + 2);
        watchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::KilledThenRestarted: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(m_player->waitForFinished(StartTimeout));
        QCOMPARE(m_player->exitStatus(), QProcess::CrashExit);
        const ino_t staleInode = entryOf(scratch).st_ino;
        QVERIFY(staleInode != 0);
        // A second name keeps the stale file's inode in use, so that a new file
        // cannot be given the same number, and shows it is never written through.
        const QString staleCopy = m_elsewhere + QLatin1String("/stale.mp3");
        QCOMPARE(::link(QFile::encodeName(scratch).constData(),
                        QFile::encodeName(staleCopy).constData()),
                 0);

        startPlayer();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(
            entryOf(scratch).st_ino != staleInode && readFile(scratch) == track1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QCOMPARE(entryOf(staleCopy).st_ino, staleInode);
        QVERIFY(readFile(staleCopy) == track1);
        break;
    }
    case Fault::SoundServerRestarted:
    case Fault::SoundServerLate: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        const auto heard
            = [this] { return !m_sound->listShort("sink-inputs").trimmed().isEmpty(); };
        if (fault == Fault::SoundServerRestarted) {
            QTRY_VERIFY_WITH_TIMEOUT(heard(), StartTimeout);
            m_sound->kill();
            QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("The audio device stopped")), 1,
                                      StartTimeout);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("No audio device")), 1,
                                      StartTimeout);
        }
        const QString why = m_sound->start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        requestNextTrack();
        QTRY_VERIFY_WITH_TIMEOUT(heard(), StartTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("Sound is back")), 1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(2), StartTimeout);
        watchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::SoundServerStopped: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sound->listShort("sink-inputs").trimmed().isEmpty(),
                                 StartTimeout);
        QVERIFY(m_sound->pause());
        // The desktop's call is answered, and a later track plays, silently (the
        // end-of-track monitor may have moved on too, seeing the time stand still).
        QElapsedTimer answered;
        answered.start();
        requestNextTrack();
        QVERIFY2(answered.elapsed() < BoundedCall::LimitMs + 3000,
                 qPrintable(QString::number(answered.elapsed())));
        // Told once: as the call waited on it, or as its sound stopped, whichever came first.
        QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("The sound server (PulseAudio) "
                                                              "stopped")),
                                  1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isRegularFile(scratch) && readFile(scratch) != track1,
                                 StartTimeout);
        watchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::SignalWhileSoundServerStopped:
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sound->listShort("sink-inputs").trimmed().isEmpty(),
                                 StartTimeout);
        // The server stays stopped through the close.
        QVERIFY(m_sound->pause());
        break;
    case Fault::MprisNameTaken: {
        const QString taken
            = QStringLiteral("another program holds "
                             "org.mpris.MediaPlayer2.TheQuillfen on the session bus");
        QTRY_VERIFY_WITH_TIMEOUT(problemCount(taken) == 1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        // The other program lets go; the desktop reaches the player from then on.
        QDBusConnection holder(QStringLiteral("holder"));
        QVERIFY(holder.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen")));
        requestNextTrack();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == executableTrackBytes(2), StartTimeout);
        QCOMPARE(problemCount(taken), 1);
        break;
    }
    case Fault::Signal:
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == track1, StartTimeout);
        QVERIFY(isRegularFile(scratch));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }

    // The flood has ended the player already.
    const QString ended = fault == Fault::SignalFlood ? unexpectedExit(*m_player)
                                                      : endWithSignal(*m_player, endSignal);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    if (fault != Fault::CurrentDirectoryDeletedWhilePlaying)
        QCOMPARE(leftovers(m_work), QStringList());
    QCOMPARE(leftovers(m_runtime), QStringList());
    QCOMPARE(leftovers(m_temporary), QStringList());
}

namespace {

// Set for the test process that runs dyingCase(): how it is to end.
constexpr char DyingCaseVariable[] = "QUILLFEN_DYING_CASE";

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

void PlayingFaultsTest::testThatDies_leavesNothingRunningOrOnDisk_data()
{
    QTest::addColumn<QString>("death");
    QTest::addRow("a case that aborts") << QStringLiteral("abort");
    QTest::addRow("a case killed by SIGKILL") << QStringLiteral("kill");
}

// A test process that dies in the middle of a case runs no clean-up of its
// own: the player, the bus and the mount it made, and its temporary tree, must
// still go, as the test command ctest runs it through ends.
void PlayingFaultsTest::testThatDies_leavesNothingRunningOrOnDisk()
{
    QFETCH(QString, death);
    QProcess test;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(DyingCaseVariable), death);
    test.setProcessEnvironment(environment);
    endWithTheTest(test);
    test.start(QStringLiteral(QUILLFEN_TEST_FIXTURES "/../support/private-runtime"),
               { QCoreApplication::applicationFilePath(), QStringLiteral("dyingCase") });
    QVERIFY(test.waitForFinished(StartTimeout * 2));
    const QString output = QString::fromUtf8(test.readAllStandardOutput());
    static const QRegularExpression left(
        QStringLiteral("^left: player (\\d+) bus (\\d+) in (\\S+)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = left.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output + QString::fromUtf8(test.readAllStandardError())));
    QVERIFY2(test.exitStatus() != QProcess::NormalExit || test.exitCode() != 0, qPrintable(output));

    for (const int process : { 1, 2 }) {
        const qint64 pid = match.captured(process).toLongLong();
        QTRY_VERIFY2_WITH_TIMEOUT(!processExists(pid), qPrintable(QString::number(pid)), 5000);
    }
    QVERIFY2(!QFileInfo::exists(match.captured(3)), qPrintable(match.captured(3)));
}

void PlayingFaultsTest::dyingCase()
{
    const QString death = qEnvironmentVariable(DyingCaseVariable);
    if (death.isEmpty())
        QSKIP("run by testThatDies_leavesNothingRunningOrOnDisk in a test process of its own");
    startBus();
    if (QTest::currentTestFailed())
        return;
    // A mount in its tree too, where one can be made.
    m_filesystem.mountTmpfs(m_work, "size=64m");
    startPlayer();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
    std::printf("left: player %lld bus %lld in %s\n", m_player->processId(), m_bus->processId(),
                qPrintable(QFileInfo(m_work).path()));
    std::fflush(stdout);
    if (death == QLatin1String("kill"))
        ::kill(::getpid(), SIGKILL);
    std::abort();
}

QTEST_GUILESS_MAIN(PlayingFaultsTest)
#include "tst_playingfaults.moc"
