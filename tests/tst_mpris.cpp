// The player on a private session bus, driven by playerctl as a desktop would
// drive it: the real window, the real engine on the null audio output.
#include "app/TheQuillfen.h"
#include "desktop/Mpris.h"
#include "support/PlayerEnvironment.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <csignal>

// Records what the player announces on the bus.
class BusListener : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

    // Every value that `property` was announced with, in order.
    QVariantList announced(const QString &property) const
    {
        QVariantList values;
        for (const QVariantMap &change : changes) {
            if (change.contains(property))
                values << change.value(property);
        }
        return values;
    }

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &)
    {
        if (interface == Mpris::PlayerInterface)
            changes << changed;
    }
    void seeked(qlonglong position) { seeks << position; }
};

class MprisTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void status_andMetadata_describeTheCurrentTrack();
    void playbackCommands_actLikeThePlayersControls_data();
    void playbackCommands_actLikeThePlayersControls();
    void nextPrevious_clickTheNeighbouringTrackButton_data();
    void nextPrevious_clickTheNeighbouringTrackButton();
    void nextPrevious_burst_endsWhereAsManyClicksWould_data();
    void nextPrevious_burst_endsWhereAsManyClicksWould();
    void position_andSeek_data();
    void position_andSeek();
    void loopStatus_followsTheModeLabels_data();
    void loopStatus_followsTheModeLabels();
    void quit_closesTheWindowTheNormalWay();
    void raise_bringsBackAMinimisedWindow();
    void executable_offersItselfOnTheBus();
    void openUri_isRefused();
    void cover_replacesALinkPlantedAtItsName();
    void executable_staysResponsive_afterABurstOfNextRequests();

private:
    QString playerctl(const QStringList &arguments);
    // Sends `count` requests of `method` without waiting for any answer, as a
    // held media key or a script does.
    static void sendBurst(const QString &method, int count);
    // The real program in place of the window this test hosts, from the test's
    // directory, with a runtime directory of its own and this test's bus.
    void startExecutable(QProcess &player, const QTemporaryDir &runtimeDir);
    QString scratchPath() const { return m_dir->filePath(QStringLiteral("xxxx.mp3")); }
    void clickLabel(const QString &name);

    QTemporaryDir m_runtimeDir;
    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<TheQuillfen> m_window;
    std::unique_ptr<Mpris> m_mpris;
    std::unique_ptr<BusListener> m_listener;
};

void MprisTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus: run this test under dbus-run-session (package dbus).");
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QSKIP("playerctl is not installed (package playerctl).");
    // The cover handed to the desktop goes into this private runtime directory.
    QVERIFY(m_runtimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
}

void MprisTest::init()
{
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
    const QString error = loadWindow(m_window);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    m_mpris = std::make_unique<Mpris>(*m_window);
    QVERIFY(m_mpris->start());
    m_listener = std::make_unique<BusListener>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath,
                        QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), m_listener.get(),
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface,
                        QStringLiteral("Seeked"), m_listener.get(), SLOT(seeked(qlonglong))));

    QTRY_VERIFY_WITH_TIMEOUT(m_window->player().GetCurrentPosition() > 0.1, 15000);
    // Past the monitor's first tick, which compares with the -1 of start-up: a
    // track change just before it, whose file has not yet started, would be
    // taken for a track that ended, and the album would move on once more.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->rules().state().LastPosition > 0, 15000);
}

void MprisTest::cleanup()
{
    m_listener.reset();
    m_mpris.reset();
    m_window.reset();
    m_dir.reset();
}

// playerctl's answer; the event loop runs meanwhile, so this process can answer it.
QString MprisTest::playerctl(const QStringList &arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral("playerctl"),
                  QStringList { QStringLiteral("--player=TheQuillfen") } + arguments);
    if (!finished.wait(10000))
        return QStringLiteral("<playerctl did not finish: %1>").arg(process.errorString());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void MprisTest::sendBurst(const QString &method, int count)
{
    const QDBusMessage request = QDBusMessage::createMethodCall(
        Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface, method);
    for (int i = 0; i < count; ++i)
        QDBusConnection::sessionBus().send(request);
}

void MprisTest::clickLabel(const QString &name)
{
    auto *label = m_window->findChild<ClickableLabel *>(name);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
}

void MprisTest::status_andMetadata_describeTheCurrentTrack()
{
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    QTRY_VERIFY(m_window->player().duration() > 0);

    const QStringList fields
        = playerctl({ QStringLiteral("metadata"), QStringLiteral("--format"),
                      QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|"
                                     "{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}") })
              .split(u'|');
    QCOMPARE(fields.size(), 6);
    // playerctl quotes an object path.
    QCOMPARE(fields[0], QStringLiteral("'/org/thequillfen/Amberlight/Track1'"));
    QCOMPARE(fields[1], TrackCatalogue::Title(1));
    QCOMPARE(fields[2], QStringLiteral("The Quillfen"));
    QCOMPARE(fields[3], QStringLiteral("Amberlight"));
    QCOMPARE(fields[4].toLongLong(), std::llround(m_window->player().duration() * 1e6));

    // The cover is a file of the listener's own that the desktop can read.
    const QUrl cover(fields[5]);
    QVERIFY2(cover.isLocalFile(), qPrintable(fields[5]));
    QVERIFY(cover.toLocalFile().startsWith(m_runtimeDir.path() + u'/'));
    QFile front(QStringLiteral(":/album/front.jpg"));
    QVERIFY(front.open(QIODevice::ReadOnly));
    QVERIFY(readFile(cover.toLocalFile()) == front.readAll());

    // Gone with the player, so nothing is left behind in the runtime directory.
    m_mpris.reset();
    QVERIFY(!QFile::exists(cover.toLocalFile()));
}

void MprisTest::playbackCommands_actLikeThePlayersControls_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("heldByListener");

    QTest::addRow("play-pause while playing") << ""
                                              << "play-pause"
                                              << "Paused" << true;
    QTest::addRow("play-pause while paused") << "pause"
                                             << "play-pause"
                                             << "Playing" << false;
    QTest::addRow("pause") << ""
                           << "pause"
                           << "Paused" << true;
    QTest::addRow("play after pause") << "pause"
                                      << "play"
                                      << "Playing" << false;
    QTest::addRow("stop") << ""
                          << "stop"
                          << "Stopped" << true;
    QTest::addRow("play after stop") << "stop"
                                     << "play"
                                     << "Playing" << false;
}

void MprisTest::playbackCommands_actLikeThePlayersControls()
{
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, status);
    QFETCH(bool, heldByListener);

    if (!before.isEmpty()) {
        playerctl({ before });
        QTRY_VERIFY(m_window->player().playback() != GStreamerPlayer::Playback::Playing);
    }
    playerctl({ command });
    QCOMPARE(playerctl({ QStringLiteral("status") }), status);
    // Held by the listener, a resting position is no end of track for the monitor;
    // after play the hold ends once the position moves again.
    QTRY_COMPARE(m_window->player().IsHeldByListener(), heldByListener);
    QTRY_VERIFY(!m_listener->announced(QStringLiteral("PlaybackStatus")).isEmpty());
    QCOMPARE(m_listener->announced(QStringLiteral("PlaybackStatus")).last().toString(), status);
    if (status == QLatin1String("Playing")) {
        const double from = m_window->player().GetCurrentPosition();
        QTRY_VERIFY(m_window->player().GetCurrentPosition() > from);
    }
}

void MprisTest::nextPrevious_clickTheNeighbouringTrackButton_data()
{
    QTest::addColumn<QString>("modeLabel");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("expected");

    QTest::addRow("next from 1") << "Label8" << 1 << "next" << 2;
    QTest::addRow("previous from 5") << "Label8" << 5 << "previous" << 4;
    QTest::addRow("no previous before 1") << "Label8" << 1 << "previous" << 1;
    QTest::addRow("no next after 11") << "Label6" << 11 << "next" << 11;
    QTest::addRow("A+: next after 11 is 1") << "Label9" << 11 << "next" << 1;
    QTest::addRow("A+: previous before 1 is 11") << "Label9" << 1 << "previous" << 11;
}

void MprisTest::nextPrevious_clickTheNeighbouringTrackButton()
{
    QFETCH(QString, modeLabel);
    QFETCH(int, track);
    QFETCH(QString, command);
    QFETCH(int, expected);

    clickLabel(modeLabel);
    if (track != 1)
        m_window->trackButton(track)->click();
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(track));

    playerctl({ command });
    QTRY_VERIFY(m_window->trackButton(expected)->isChecked());
    QCOMPARE(m_window->rules().state().TrackNumber, expected);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // Announced, so a panel shows the new track without asking.
    QTRY_VERIFY(!m_listener->announced(QStringLiteral("Metadata")).isEmpty());
    const QVariantMap announced
        = qdbus_cast<QVariantMap>(m_listener->announced(QStringLiteral("Metadata")).last());
    QCOMPARE(announced.value(QStringLiteral("xesam:title")).toString(),
             TrackCatalogue::Title(expected));
}

void MprisTest::nextPrevious_burst_endsWhereAsManyClicksWould_data()
{
    QTest::addColumn<QString>("modeLabel");
    QTest::addColumn<int>("nexts");
    QTest::addColumn<int>("previouses");
    QTest::addColumn<int>("expected");

    QTest::addRow("A: 1000 next, then 3 previous") << "Label8" << 1000 << 3 << 8;
    QTest::addRow("A+: 1000 next") << "Label9" << 1000 << 0 << (1000 % 11) + 1;
    QTest::addRow("1: 50 next, then 200 previous") << "Label6" << 50 << 200 << 1;
}

// A burst is taken as that many clicks on the neighbouring button, but the
// player stages only where they lead and stays responsive.
void MprisTest::nextPrevious_burst_endsWhereAsManyClicksWould()
{
    QFETCH(QString, modeLabel);
    QFETCH(int, nexts);
    QFETCH(int, previouses);
    QFETCH(int, expected);

    clickLabel(modeLabel);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(1));
    int clicks = 0;
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n)
        connect(m_window->trackButton(n), &QRadioButton::clicked, this, [&clicks] { ++clicks; });
    sendBurst(QStringLiteral("Next"), nexts);
    sendBurst(QStringLiteral("Previous"), previouses);

    QTRY_VERIFY_WITH_TIMEOUT(m_window->trackButton(expected)->isChecked(), 20000);
    // Staged where the requests lead, not once for each of them.
    QTRY_VERIFY(clicks > 0);
    QVERIFY2(clicks * 10 <= nexts + previouses, qPrintable(QString::number(clicks)));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    QCOMPARE(m_window->rules().state().TrackNumber, expected);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(expected));
    const double from = m_window->player().GetCurrentPosition();
    QTRY_VERIFY(m_window->player().GetCurrentPosition() > from);
}

void MprisTest::position_andSeek_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<double>("target"); // seconds; -1: the next track begins
    QTest::addColumn<int>("track");

    QTest::addRow("set position") << "10" << 10.0 << 1;
    QTest::addRow("seek forward") << "8+" << 8.0 << 1;
    QTest::addRow("seek back past the start") << "30-" << 0.0 << 1;
    QTest::addRow("seek past the end") << "5000+" << -1.0 << 2;
    // Straight over the bus: playerctl cannot express these offsets.
    QTest::addRow("seek by the largest offset") << "Seek 9223372036854775807" << -1.0 << 2;
    QTest::addRow("seek by the smallest offset") << "Seek -9223372036854775808" << 0.0 << 1;
}

void MprisTest::position_andSeek()
{
    QFETCH(QString, argument);
    QFETCH(double, target);
    QFETCH(int, track);

    const double reported = playerctl({ QStringLiteral("position") }).toDouble();
    QVERIFY(reported > 0);
    QVERIFY(std::abs(reported - m_window->player().GetCurrentPosition()) < 1.0);
    QTRY_VERIFY(m_window->player().duration() > 0);

    if (argument.startsWith(QLatin1String("Seek "))) {
        QDBusMessage seek = QDBusMessage::createMethodCall(
            Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface, QStringLiteral("Seek"));
        seek << argument.mid(5).toLongLong();
        QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(seek);
        QTRY_VERIFY(call.isFinished());
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    } else {
        playerctl({ QStringLiteral("position"), argument });
    }
    QTRY_VERIFY(m_window->trackButton(track)->isChecked());
    if (target < 0) {
        QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));
        QVERIFY(m_listener->seeks.isEmpty());
        return;
    }
    // Relative seeks start from wherever playback was: allow for that.
    QTRY_COMPARE(m_listener->seeks.size(), 1);
    QTRY_VERIFY(m_window->player().GetCurrentPosition() >= target);
    QVERIFY(m_window->player().GetCurrentPosition() < target + 3);
    // The position is asked for, never announced.
    QVERIFY(m_listener->announced(QStringLiteral("Position")).isEmpty());
    QVERIFY(m_listener->seeks.first() >= qlonglong(target * 1e6));
    QVERIFY(m_listener->seeks.first() < qlonglong((target + 3) * 1e6));
}

void MprisTest::loopStatus_followsTheModeLabels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QString>("loop");

    QTest::addRow("1") << "Label6"
                       << "Mode: Play Track"
                       << "None";
    QTest::addRow("1+") << "Label7"
                        << "Mode: Repeat Track"
                        << "Track";
    QTest::addRow("A") << "Label8"
                       << "Mode: Single Album Play"
                       << "None";
    QTest::addRow("A+") << "Label9"
                        << "Mode: Repeat Album Play"
                        << "Playlist";
}

void MprisTest::loopStatus_followsTheModeLabels()
{
    QFETCH(QString, label);
    QFETCH(QString, modeText);
    QFETCH(QString, loop);

    QCOMPARE(playerctl({ QStringLiteral("loop") }), QStringLiteral("None"));
    clickLabel(label);
    QCOMPARE(m_window->Label5->text(), modeText);
    QCOMPARE(playerctl({ QStringLiteral("loop") }), loop);
    if (loop != QLatin1String("None")) {
        QTRY_COMPARE(m_listener->announced(QStringLiteral("LoopStatus")), QVariantList { loop });
    }
}

void MprisTest::quit_closesTheWindowTheNormalWay()
{
    QVERIFY(QFile::exists(scratchPath()));
    QDBusMessage quit = QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath,
                                                       QStringLiteral("org.mpris.MediaPlayer2"),
                                                       QStringLiteral("Quit"));
    QVERIFY(QDBusConnection::sessionBus().send(quit));
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(!QFile::exists(scratchPath()));
}

void MprisTest::raise_bringsBackAMinimisedWindow()
{
    m_window->showMinimized();
    QTRY_VERIFY(m_window->isMinimized());
    QDBusMessage raise = QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath,
                                                        QStringLiteral("org.mpris.MediaPlayer2"),
                                                        QStringLiteral("Raise"));
    QVERIFY(QDBusConnection::sessionBus().send(raise));
    QTRY_VERIFY(!m_window->isMinimized());
    QVERIFY(m_window->isVisible());
}

void MprisTest::startExecutable(QProcess &player, const QTemporaryDir &runtimeDir)
{
    m_mpris.reset();
    m_window.reset();
    QVERIFY(runtimeDir.isValid());
    player.setWorkingDirectory(m_dir->path());
    player.setProcessEnvironment(playerEnvironment(runtimeDir.path(), true));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(player.waitForStarted(), qPrintable(player.errorString()));
}

void MprisTest::executable_offersItselfOnTheBus()
{
    QTemporaryDir runtimeDir;
    QProcess player;
    startExecutable(player, runtimeDir);
    if (QTest::currentTestFailed())
        return;

    QTRY_COMPARE_WITH_TIMEOUT(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"),
                              20000);
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(1));
    QVERIFY(readFile(scratchPath()) == trackBytes(1));

    QDBusMessage quit = QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath,
                                                       QStringLiteral("org.mpris.MediaPlayer2"),
                                                       QStringLiteral("Quit"));
    QVERIFY(QDBusConnection::sessionBus().send(quit));
    QVERIFY(player.waitForFinished(20000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
    // The cover and the instance lock go with it.
    QCOMPARE(QDir(runtimeDir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void MprisTest::openUri_isRefused()
{
    QDBusMessage open = QDBusMessage::createMethodCall(
        Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface, QStringLiteral("OpenUri"));
    open << QStringLiteral("file:///elsewhere.mp3");
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(open);
    QTRY_VERIFY(call.isFinished());
    QVERIFY(call.isError());
    QCOMPARE(call.error().type(), QDBusError::NotSupported);
    QVERIFY(readFile(scratchPath()) == trackBytes(1));
}

void MprisTest::cover_replacesALinkPlantedAtItsName()
{
    const QString coverPath = m_mpris->coverPath();
    QVERIFY(!coverPath.isEmpty());
    m_mpris.reset();
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "precious"));
    QVERIFY(QFile::link(victim, coverPath));

    m_mpris = std::make_unique<Mpris>(*m_window);
    QVERIFY(m_mpris->start());
    QCOMPARE(m_mpris->coverPath(), coverPath);
    QVERIFY(!QFileInfo(coverPath).isSymLink());
    QFile front(QStringLiteral(":/album/front.jpg"));
    QVERIFY(front.open(QIODevice::ReadOnly));
    QVERIFY(readFile(coverPath) == front.readAll());
    QCOMPARE(readFile(victim), QByteArray("precious"));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(QFileInfo(coverPath).path())
                 .entryList({ QStringLiteral("TheQuillfen-front*") }, QDir::Files),
             QStringList { QStringLiteral("TheQuillfen-front.jpg") });
}

// Against the real program: a burst that once overflowed the engine's queue
// leaves it playing the track that as many clicks reach, and closing cleanly.
void MprisTest::executable_staysResponsive_afterABurstOfNextRequests()
{
    QTemporaryDir runtimeDir;
    QProcess player;
    startExecutable(player, runtimeDir);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"),
                              20000);

    sendBurst(QStringLiteral("Next"), 1000);
    sendBurst(QStringLiteral("Previous"), 3);

    QTRY_COMPARE_WITH_TIMEOUT(
        playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
        TrackCatalogue::Title(8), 20000);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(8));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));

    QCOMPARE(::kill(pid_t(player.processId()), SIGTERM), 0);
    QVERIFY(player.waitForFinished(20000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
}

QTEST_MAIN(MprisTest)
#include "tst_mpris.moc"
