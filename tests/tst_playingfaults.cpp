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
#include <QDBusVariant>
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
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// Seconds of play in which the player's end-of-track monitor ticks at least twice
// (every 1.5 s): a track played that far has been seen to move on by it.
constexpr double TwoMonitorTicks = 3.2;

// One fault while the player plays: what is set up before it starts, and what
// is done to it and must be seen while it runs; then it is ended with a signal
// and must leave nothing behind. A row that cannot run here says why in arrange
// (cannotRunHere); a failed check in either step ends the row.
struct PlayingFault
{
    std::function<void()> arrange;
    std::function<void()> whilePlaying;
    int endSignal = SIGTERM;
    // True when the fault itself has ended the player.
    bool endedByTheFault = false;
    // False when the row removes the current directory itself.
    bool currentDirectoryStays = true;
};

} // namespace

Q_DECLARE_METATYPE(PlayingFault)

class PlayingFaultsTest : public QObject, private PlayerSandbox
{
    Q_OBJECT

private slots:
    void init();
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
    double busPosition();
    bool startSoundServer(bool late);
    bool soundIsHeard() const;
    void nextTrackMovesToTheRuntimeDirectory(const std::function<void()> &fault);
    void nextTrackIsHeardAgain();
    // Skips the row, with the reason, once its arrangement returns.
    void cannotRunHere(const QString &why) { m_cannot = why; }

    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<PulseServer> m_sound;
    QString m_cannot;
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
        return cannotRunHere(QStringLiteral("dbus-daemon is not installed (package dbus)"));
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

// The position the player offers the desktop, in seconds; -1 when there is none.
double PlayingFaultsTest::busPosition()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen"),
        QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Position");
    const QDBusMessage reply = QDBusConnection(QStringLiteral("faults")).call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return double(reply.arguments().first().value<QDBusVariant>().variant().toLongLong()) / 1e6;
}

void PlayingFaultsTest::init()
{
    createSandbox();
    m_cannot.clear();
}

// A sound server of the test's own for the player; started now unless `late`.
// False when there is none to be had, or it failed to start (the row fails).
bool PlayingFaultsTest::startSoundServer(bool late)
{
    if (const QString missing = PulseServer::missingTools(); !missing.isEmpty()) {
        cannotRunHere(missing);
        return false;
    }
    m_sound = std::make_unique<PulseServer>();
    m_soundServer = QString::fromLocal8Bit(m_sound->address());
    const QString why = late ? QString() : m_sound->start();
    if (!why.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("the sound server did not start: ") + why), __FILE__,
                     __LINE__);
    return why.isEmpty();
}

bool PlayingFaultsTest::soundIsHeard() const
{
    return !m_sound->listShort("sink-inputs").trimmed().isEmpty();
}

// The player loses its current directory's use and is asked for track 2: track 2
// plays from the runtime directory, and only track 2.
void PlayingFaultsTest::nextTrackMovesToTheRuntimeDirectory(const std::function<void()> &fault)
{
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
    fault();
    if (QTest::currentTestFailed())
        return;
    requestNextTrack();
    const QString moved = m_runtime + QLatin1Char('/') + scratchName();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(moved) == executableTrackBytes(2), StartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(moved), StartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(busPosition() > TwoMonitorTicks, StartTimeout);
    QVERIFY(readFile(moved) == executableTrackBytes(2));
    QVERIFY2(!m_stderr.contains(QLatin1String("Could not")), qPrintable(m_stderr));
}

// After the sound came back: the next track is asked for and heard.
void PlayingFaultsTest::nextTrackIsHeardAgain()
{
    const QString why = m_sound->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    requestNextTrack();
    QTRY_VERIFY_WITH_TIMEOUT(soundIsHeard(), StartTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("Sound is back")), 1, StartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == executableTrackBytes(2), StartTimeout);
    watchAgain();
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
}

void PlayingFaultsTest::playingFault_playerGoesOn_andLeavesNothingBehind_data()
{
    QTest::addColumn<PlayingFault>("fault");

    const auto nothing = [] {};
    const auto withBus = [this] { startBus(); };
    const auto playsTrackOne = [this] {
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == executableTrackBytes(1), StartTimeout);
        QVERIFY(isRegularFile(scratchPath()));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
    };

    for (const auto &[name, endSignal] :
         { std::pair { "SIGTERM", SIGTERM }, std::pair { "SIGINT", SIGINT },
           std::pair { "SIGHUP", SIGHUP } }) {
        PlayingFault signal { nothing, playsTrackOne };
        signal.endSignal = endSignal;
        QTest::addRow("%s during playback", name) << signal;
    }
    QTest::addRow("SIGKILL during playback, then a new start") << PlayingFault {
        nothing,
        [this] {
            const QString scratch = scratchPath();
            const QByteArray track1 = executableTrackBytes(1);
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
            QCOMPARE(::kill(pid_t(m_player->processId()), SIGKILL), 0);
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
        },
    };
    PlayingFault flood {
        nothing,
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
            // Signals keep coming all through the close, until the process is gone
            // (and reaped, so that its id cannot belong to another process yet).
            const pid_t pid = pid_t(m_player->processId());
            int sent = 0;
            for (QDeadlineTimer deadline(StartTimeout);
                 !m_player->waitForFinished(0) && !deadline.hasExpired(); ++sent) {
                ::kill(pid, SIGHUP);
                QThread::usleep(200);
            }
            QVERIFY2(sent > 1, qPrintable(QString::number(sent)));
        },
    };
    flood.endedByTheFault = true;
    QTest::addRow("SIGHUPs all through the close") << flood;
    QTest::addRow("SIGTERM as soon as the lock is taken") << PlayingFault {
        nothing,
        [this] {
            // The moment the lock exists, there is something to clean up.
            const QString lock
                = m_runtime + QLatin1Char('/') + QLatin1String(SingleInstance::LockFile);
            for (QDeadlineTimer deadline(StartTimeout); !QFile::exists(lock);)
                QVERIFY(!deadline.hasExpired());
        },
    };
    PlayingFault deleted {
        withBus,
        [this] {
            nextTrackMovesToTheRuntimeDirectory(
                [this] { QVERIFY(QDir(m_work).removeRecursively()); });
        },
    };
    deleted.currentDirectoryStays = false;
    QTest::addRow("current directory deleted while playing") << deleted;
    QTest::addRow("current directory turns read-only while playing, writable at the close")
        << PlayingFault {
               [this] {
                   if (!m_filesystem.mountTmpfs(m_work, "size=64m"))
                       return cannotRunHere(QStringLiteral(
                           "turning a directory read-only under a running player needs root"));
                   startBus();
               },
               [this] {
                   nextTrackMovesToTheRuntimeDirectory(
                       [this] { QVERIFY(m_filesystem.makeReadOnly(m_work)); });
                   if (QTest::currentTestFailed())
                       return;
                   // The copy of track 1 could not go; it goes at the close.
                   QVERIFY(readFile(scratchPath()) == executableTrackBytes(1));
                   QVERIFY(m_filesystem.makeWritable(m_work));
               },
           };
    QTest::addRow("idle clients on the one-player socket") << PlayingFault {
        nothing,
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
            const qint64 pid = m_player->processId();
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
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
        },
    };
    QTest::addRow("sound server killed and started again, then the next track") << PlayingFault {
        [this] {
            if (startSoundServer(false))
                startBus();
        },
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(soundIsHeard(), StartTimeout);
            m_sound->kill();
            QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("The audio device stopped")), 1,
                                      StartTimeout);
            nextTrackIsHeardAgain();
        },
    };
    QTest::addRow("sound server started after the player, then the next track") << PlayingFault {
        [this] {
            if (startSoundServer(true))
                startBus();
        },
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(problemCount(QStringLiteral("No audio device")), 1,
                                      StartTimeout);
            nextTrackIsHeardAgain();
        },
    };
    QTest::addRow("sound server stopped (SIGSTOP), then the next track and the close")
        << PlayingFault {
               [this] {
                   if (startSoundServer(false))
                       startBus();
               },
               [this] {
                   QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
                   QTRY_VERIFY_WITH_TIMEOUT(soundIsHeard(), StartTimeout);
                   QVERIFY(m_sound->pause());
                   // The desktop's call is answered, and a later track plays, silently
                   // (the end-of-track monitor may have moved on too, seeing the time
                   // stand still).
                   QElapsedTimer answered;
                   answered.start();
                   requestNextTrack();
                   QVERIFY2(answered.elapsed() < BoundedCall::LimitMs + 3000,
                            qPrintable(QString::number(answered.elapsed())));
                   // Told once: as the call waited on it, or as its sound stopped,
                   // whichever came first.
                   QTRY_COMPARE_WITH_TIMEOUT(
                       problemCount(QStringLiteral("The sound server (PulseAudio) stopped")), 1,
                       StartTimeout);
                   QTRY_VERIFY_WITH_TIMEOUT(isRegularFile(scratchPath())
                                                && readFile(scratchPath())
                                                    != executableTrackBytes(1),
                                            StartTimeout);
                   watchAgain();
                   QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
               },
           };
    QTest::addRow("SIGTERM while the sound server is stopped") << PlayingFault {
        [this] { startSoundServer(false); },
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(soundIsHeard(), StartTimeout);
            // The server stays stopped through the close.
            QVERIFY(m_sound->pause());
        },
    };
    QTest::addRow("its name on the session bus held by another program, then freed")
        << PlayingFault {
               [this] {
                   startBus();
                   if (QTest::currentTestFailed())
                       return;
                   QDBusConnection holder
                       = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("holder"));
                   QVERIFY(holder.registerService(
                       QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen")));
               },
               [this] {
                   const QString taken
                       = QStringLiteral("another program holds "
                                        "org.mpris.MediaPlayer2.TheQuillfen on the session bus");
                   QTRY_VERIFY_WITH_TIMEOUT(problemCount(taken) == 1, StartTimeout);
                   QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
                   // The other program lets go; the desktop reaches the player from then on.
                   QDBusConnection holder(QStringLiteral("holder"));
                   QVERIFY(holder.unregisterService(
                       QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen")));
                   requestNextTrack();
                   QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == executableTrackBytes(2),
                                            StartTimeout);
                   QCOMPARE(problemCount(taken), 1);
               },
           };
}

void PlayingFaultsTest::playingFault_playerGoesOn_andLeavesNothingBehind()
{
    QFETCH(PlayingFault, fault);

    fault.arrange();
    if (QTest::currentTestFailed())
        return;
    if (!m_cannot.isEmpty())
        QSKIP(qPrintable(m_cannot));
    startPlayer();
    if (QTest::currentTestFailed())
        return;
    fault.whilePlaying();
    if (QTest::currentTestFailed())
        return;

    const QString ended = fault.endedByTheFault ? unexpectedExit(*m_player)
                                                : endWithSignal(*m_player, fault.endSignal);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    if (fault.currentDirectoryStays)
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
    if (!m_cannot.isEmpty())
        QSKIP(qPrintable(m_cannot));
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
