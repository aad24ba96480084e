// The real executable on a desktop of its own, playing into a sound server,
// while the listener pauses and plays again in quick succession (a double-click
// on the play button through the X server, a Pause and a Play sent together on
// the session bus) and while tracks start on a loaded machine: the track that
// plays is never taken for finished and skipped.
#include "support/DesktopSession.h"
#include "support/ProcessControl.h"
#include "support/TestFiles.h"
#include "tracks/TrackCatalogue.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QString MainTitle = QStringLiteral("^The Quillfen - Amberlight");
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen");
// The play/pause button of the player's controls, in the window's client area.
const QPoint PlayPause(515, 110);
// Longer than two ticks of the end-of-track monitor: a position that stood
// still meanwhile would have been taken for a finished track.
constexpr int TwoTicksAndSome = 3500;
constexpr int StartTimeout = 20000;

enum class Action { DoubleClick, PausePlayOnTheBus };

} // namespace

class DesktopPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { killProcess(m_listener); }
    void init();
    void cleanup();

    void quickPausePlay_neverSkipsTheTrack_data();
    void quickPausePlay_neverSkipsTheTrack();
    void trackStart_underLoad_neverSkipsTheTrack();

private:
    void startPlayer();
    // The track whose bytes the scratch file holds; 0 for none.
    int stagedTrack() const;
    QDBusMessage playerCall(const QString &method) const;

    DesktopSession m_desktop;
    std::unique_ptr<QProcess> m_bus;
    QString m_busAddress;
    std::unique_ptr<DesktopPlayer> m_player;
    quint32 m_main = 0;
    std::unique_ptr<QProcess> m_load;
    QProcess m_listener;
};

void DesktopPlaybackTest::initTestCase()
{
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed (package dbus)");
    QVERIFY2(m_desktop.start({ 1280, 800 }, true), qPrintable(m_desktop.error()));
    // The null sink is recorded all the while, as the sound goes on to be heard:
    // one that nobody records from takes a new stream's sound only after a second
    // or more, which no sound card does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QString::fromLocal8Bit(m_desktop.sound()->address()));
    m_listener.setProcessEnvironment(environment);
    m_listener.setStandardOutputFile(QProcess::nullDevice());
    m_listener.start(QStringLiteral("parec"),
                     { QStringLiteral("--device=out.monitor"), QStringLiteral("--latency-msec=20"),
                       QStringLiteral("--raw") });
    QVERIFY(m_listener.waitForStarted());
    QTRY_VERIFY(!m_desktop.sound()->listShort("source-outputs").trimmed().isEmpty());
}

// A session bus of the test's own, for the player's desktop interface.
void DesktopPlaybackTest::init()
{
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"),
                 { QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address"),
                   // Its socket in the test's own temporary directory, not in /tmp.
                   QStringLiteral("--address=unix:dir=") + QDir::tempPath() });
    QVERIFY(m_bus->waitForStarted());
    QVERIFY(m_bus->waitForReadyRead(StartTimeout));
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
}

void DesktopPlaybackTest::cleanup()
{
    if (m_load)
        killProcess(*m_load);
    m_load.reset();
    m_player.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("playback"));
    if (m_bus)
        killProcess(*m_bus);
    m_bus.reset();
}

void DesktopPlaybackTest::startPlayer()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    m_player = std::make_unique<DesktopPlayer>(m_desktop, environment);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     m_main = m_desktop.windows(MainTitle).value(0);
                     return m_main != 0 || !m_player->isRunning();
                 },
                 StartTimeout)
                 && m_main,
             qPrintable(m_player->state()));
    QTRY_COMPARE_WITH_TIMEOUT(stagedTrack(), 1, StartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.sound()->listShort("sink-inputs").trimmed().isEmpty(),
                             StartTimeout);
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("playback"));
    QVERIFY(bus.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(Service), StartTimeout);
}

int DesktopPlaybackTest::stagedTrack() const
{
    const QByteArray staged = readFile(m_player->filePath(scratchName()));
    for (int track = 1; track <= TrackCatalogue::TrackCount; ++track) {
        if (staged == executableTrackBytes(track))
            return track;
    }
    return 0;
}

QDBusMessage DesktopPlaybackTest::playerCall(const QString &method) const
{
    return QDBusMessage::createMethodCall(Service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                          QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
}

void DesktopPlaybackTest::quickPausePlay_neverSkipsTheTrack_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("gapMs");

    QTest::addRow("double-click, 30 ms apart") << Action::DoubleClick << 30;
    QTest::addRow("double-click, 45 ms apart") << Action::DoubleClick << 45;
    QTest::addRow("double-click, 60 ms apart") << Action::DoubleClick << 60;
    QTest::addRow("Pause and Play sent together on the bus") << Action::PausePlayOnTheBus << 0;
}

void DesktopPlaybackTest::quickPausePlay_neverSkipsTheTrack()
{
    QFETCH(Action, action);
    QFETCH(int, gapMs);
    startPlayer();
    if (QTest::currentTestFailed())
        return;
    QDBusConnection bus(QStringLiteral("playback"));
    // Well into the track, as a listener would be.
    QTest::qWait(2000);

    for (int round = 0; round < 6; ++round) {
        if (action == Action::DoubleClick) {
            bool clicked = false;
            m_desktop.run(QStringLiteral("xdotool"),
                          { "mousemove", "--window", QString::number(m_main),
                            QString::number(PlayPause.x()), QString::number(PlayPause.y()), "click",
                            "--repeat", "2", "--delay", QString::number(gapMs), "1" },
                          &clicked);
            QVERIFY(clicked);
        } else {
            // Both on their way before either is answered.
            QDBusPendingCall pause = bus.asyncCall(playerCall(QStringLiteral("Pause")));
            QDBusPendingCall play = bus.asyncCall(playerCall(QStringLiteral("Play")));
            pause.waitForFinished();
            play.waitForFinished();
            QVERIFY2(!pause.isError(), qPrintable(pause.error().message()));
            QVERIFY2(!play.isError(), qPrintable(play.error().message()));
        }
        QTest::qWait(TwoTicksAndSome);
        QVERIFY2(stagedTrack() == 1,
                 qPrintable(QStringLiteral("round %1: track %2 plays instead of track 1")
                                .arg(round)
                                .arg(stagedTrack())));
    }
    // And it still plays, aloud.
    QVERIFY(m_desktop.sound()->loudestOf(500) > 0.05);
    QVERIFY(m_player->isRunning());
}

void DesktopPlaybackTest::trackStart_underLoad_neverSkipsTheTrack()
{
    const QString stress = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
    if (stress.isEmpty())
        QSKIP("stress-ng is not installed (package stress-ng; tools/dev installs it)");
    startPlayer();
    if (QTest::currentTestFailed())
        return;
    QDBusConnection bus(QStringLiteral("playback"));

    // Every processor busy, at a lower priority than the player only by default.
    m_load = std::make_unique<QProcess>();
    m_load->start(stress,
                  { QStringLiteral("--cpu"), QString::number(QThread::idealThreadCount()),
                    QStringLiteral("--quiet") });
    QVERIFY(m_load->waitForStarted());

    for (int track = 2; track <= 7; ++track) {
        const QDBusMessage reply = bus.call(playerCall(QStringLiteral("Next")));
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QTRY_COMPARE_WITH_TIMEOUT(stagedTrack(), track, StartTimeout);
        QTest::qWait(TwoTicksAndSome);
        QVERIFY2(
            stagedTrack() == track,
            qPrintable(
                QStringLiteral("track %1 was skipped for track %2").arg(track).arg(stagedTrack())));
    }
}

QTEST_GUILESS_MAIN(DesktopPlaybackTest)
#include "tst_desktopplayback.moc"
