// The desktop interface as part of the whole player, on a private session bus: the
// window it raises and closes, the track buttons that show its Next and Previous,
// the real engine under its requests, and the real executable offering itself.
#include "app/Application.h"
#include "desktop/Mpris.h"
#include "support/MprisClient.h"
#include "support/PlayerEnvironment.h"
#include "support/ProcessControl.h"
#include "support/TemporaryRuntimeDir.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "tracks/TrackCatalogue.h"
#include "ui/ClickableLabel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>

class MprisAppTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quit_closesTheWindowTheNormalWay();
    void raise_bringsBackAMinimisedWindow();
    void nextPrevious_showTheSelectionOnTheTrackButton_data();
    void nextPrevious_showTheSelectionOnTheTrackButton();
    void playbackAndLength_reachTheRealEngine();
    void seek_rightAfterNext_reachesTheRealEngine_data();
    void seek_rightAfterNext_reachesTheRealEngine();
    void executable_offersItselfOnTheBus();
    void executable_staysResponsive_afterABurstOfNextRequests();

private:
    // The whole player in this process, started as main starts it, on the bus.
    void startApplication();
    // The real program, from the test's directory, with a runtime directory of
    // its own and this test's bus, once it says it is playing.
    void startExecutable(QProcess &player, const QTemporaryDir &runtimeDir);
    QString scratchPath() const { return m_dir->filePath(scratchName()); }

    std::unique_ptr<TemporaryRuntimeDir> m_runtimeDir;
    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
};

void MprisAppTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus: run this test under dbus-run-session (package dbus).");
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QSKIP("playerctl is not installed (package playerctl).");
}

void MprisAppTest::init()
{
    m_runtimeDir = std::make_unique<TemporaryRuntimeDir>();
    QVERIFY(m_runtimeDir->isValid());
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
}

void MprisAppTest::cleanup()
{
    m_app.reset();
    m_dir.reset();
    m_runtimeDir.reset();
}

void MprisAppTest::startApplication()
{
    const QString error = loadApplication(m_app);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    QVERIFY(m_app->startMediaControls());
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 0.1, 15000);
    // Past the monitor's first tick, which compares with the -1 of start-up: a
    // track change just before it, whose file has not yet started, would be
    // taken for a track that ended, and the album would move on once more.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->rules().state().LastPosition > 0, 15000);
}

void MprisAppTest::quit_closesTheWindowTheNormalWay()
{
    startApplication();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::exists(scratchPath()));
    QVERIFY(QDBusConnection::sessionBus().send(rootRequest(QStringLiteral("Quit"))));
    QTRY_VERIFY(!m_app->window().isVisible());
    QVERIFY(!QFile::exists(scratchPath()));
}

void MprisAppTest::raise_bringsBackAMinimisedWindow()
{
    startApplication();
    if (QTest::currentTestFailed())
        return;
    m_app->window().showMinimized();
    QTRY_VERIFY(m_app->window().isMinimized());
    QVERIFY(QDBusConnection::sessionBus().send(rootRequest(QStringLiteral("Raise"))));
    QTRY_VERIFY(!m_app->window().isMinimized());
    QVERIFY(m_app->window().isVisible());
}

void MprisAppTest::nextPrevious_showTheSelectionOnTheTrackButton_data()
{
    QTest::addColumn<QString>("modeLabel");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    QTest::addRow("next from 1") << "Label8" << 1 << "Next" << 1 << 2;
    QTest::addRow("previous from 5") << "Label8" << 5 << "Previous" << 1 << 4;
    QTest::addRow("A+: previous before 1 is 11") << "Label9" << 1 << "Previous" << 1 << 11;
    QTest::addRow("A: a burst of 1000 next") << "Label8" << 1 << "Next" << 1000 << 11;
}

// The engine's own part under the interface: the decoded length it reports, its
// listener's hold on pause, and playback moving on again after play.
void MprisAppTest::playbackAndLength_reachTheRealEngine()
{
    startApplication();
    if (QTest::currentTestFailed())
        return;
    GStreamerPlayer &player = m_app->player();
    QTRY_VERIFY(player.duration() > 0);
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:length") }),
             QString::number(std::llround(player.duration() * 1e6)));

    playerctl({ QStringLiteral("pause") });
    QTRY_COMPARE(player.playback(), MediaPlayer::Playback::Paused);
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Paused"));
    // Held by the listener, a resting position is no end of track for the monitor.
    QVERIFY(player.IsHeldByListener());

    playerctl({ QStringLiteral("play") });
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // The hold ends once the position moves again.
    const double from = player.GetCurrentPosition();
    QTRY_VERIFY(player.GetCurrentPosition() > from);
    QTRY_VERIFY(!player.IsHeldByListener());
}

void MprisAppTest::seek_rightAfterNext_reachesTheRealEngine_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qlonglong>("microseconds");

    QTest::addRow("Seek") << "Seek" << qlonglong(6'000'000);
    QTest::addRow("SetPosition") << "SetPosition" << qlonglong(9'000'000);
}

// The new track's length comes from its decoding, after Next has returned: the
// seek asked for at once still lands in the new track where it was asked to.
void MprisAppTest::seek_rightAfterNext_reachesTheRealEngine()
{
    QFETCH(QString, method);
    QFETCH(qlonglong, microseconds);

    startApplication();
    if (QTest::currentTestFailed())
        return;
    QDBusMessage seek = playerRequest(method);
    if (method == QLatin1String("SetPosition"))
        seek << QVariant::fromValue(
            QDBusObjectPath(QStringLiteral("/org/thequillfen/Amberlight/Track2")));
    seek << microseconds;
    // Both answered before the next is sent: a call this process makes to itself
    // may not wait behind one it sent over the bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusPendingCall next = bus.asyncCall(playerRequest(QStringLiteral("Next")));
    QTRY_VERIFY(next.isFinished());
    QVERIFY2(!next.isError(), qPrintable(next.error().message()));
    QDBusPendingCall call = bus.asyncCall(seek);
    QTRY_VERIFY(call.isFinished());
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));

    QCOMPARE(m_app->rules().state().TrackNumber, 2);
    QVERIFY(readFile(scratchPath()) == trackBytes(2));
    const double target = double(microseconds) / 1e6;
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() >= target, 10000);
    QVERIFY(m_app->player().GetCurrentPosition() < target + 3);
}

// The window shows what the desktop selected on the track buttons, as it shows a
// click; the staged track follows.
void MprisAppTest::nextPrevious_showTheSelectionOnTheTrackButton()
{
    QFETCH(QString, modeLabel);
    QFETCH(int, track);
    QFETCH(QString, request);
    QFETCH(int, count);
    QFETCH(int, expected);

    startApplication();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(control<ClickableLabel>(*m_app, modeLabel), Qt::LeftButton);
    if (track != 1)
        trackButton(*m_app, track)->click();
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));

    sendBurst(request, count);
    const QDBusPendingCall afterTheRequests = askAfterTheRest();
    QTRY_VERIFY_WITH_TIMEOUT(afterTheRequests.isFinished(), 20000);
    QTRY_VERIFY(trackButton(*m_app, expected)->isChecked());
    QCOMPARE(m_app->rules().state().TrackNumber, expected);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
}

void MprisAppTest::startExecutable(QProcess &player, const QTemporaryDir &runtimeDir)
{
    QVERIFY(runtimeDir.isValid());
    player.setWorkingDirectory(m_dir->path());
    player.setProcessEnvironment(playerEnvironment(runtimeDir.path(), true));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTheTest(player);
    player.start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(player.waitForStarted(), qPrintable(player.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"),
                              20000);
}

void MprisAppTest::executable_offersItselfOnTheBus()
{
    QTemporaryDir runtimeDir;
    QProcess player;
    startExecutable(player, runtimeDir);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(1));
    QVERIFY(readFile(scratchPath()) == executableTrackBytes(1));

    QVERIFY(QDBusConnection::sessionBus().send(rootRequest(QStringLiteral("Quit"))));
    QVERIFY(player.waitForFinished(20000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
    // The cover and the instance lock go with it.
    QCOMPARE(QDir(runtimeDir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// Against the real program: a burst that once overflowed the engine's queue
// leaves it playing the track that as many single steps reach, and closing cleanly.
void MprisAppTest::executable_staysResponsive_afterABurstOfNextRequests()
{
    QTemporaryDir runtimeDir;
    QProcess player;
    startExecutable(player, runtimeDir);
    if (QTest::currentTestFailed())
        return;

    sendBurst(QStringLiteral("Next"), 1000);
    sendBurst(QStringLiteral("Previous"), 3);
    const QDBusPendingCall afterTheBurst = askAfterTheRest();
    QTRY_VERIFY_WITH_TIMEOUT(afterTheBurst.isFinished(), 20000);

    QTRY_COMPARE_WITH_TIMEOUT(
        playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
        TrackCatalogue::Title(8), 20000);
    QTRY_VERIFY(readFile(scratchPath()) == executableTrackBytes(8));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));

    QCOMPARE(::kill(pid_t(player.processId()), SIGTERM), 0);
    QVERIFY(player.waitForFinished(20000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
}

QTEST_MAIN(MprisAppTest)
#include "tst_mprisapp.moc"
