// The desktop interface on a private session bus, driven by playerctl as a desktop
// would drive it: over the play-mode rules and the real engine on the fake output,
// without a window.
#include "desktop/Mpris.h"
#include "playback/GStreamerPlayer.h"
#include "playback/PlayerRules.h"
#include "support/MprisClient.h"
#include "support/MprisFixture.h"
#include "support/TestFiles.h"
#include "tracks/TrackCatalogue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>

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
    void nextPrevious_selectTheNeighbouringTrack_data();
    void nextPrevious_selectTheNeighbouringTrack();
    void nextPrevious_burst_endsWhereAsManySingleStepsWould_data();
    void nextPrevious_burst_endsWhereAsManySingleStepsWould();
    void position_andSeek_data();
    void position_andSeek();
    void seek_rightAfterNext_isHonoured_data();
    void seek_rightAfterNext_isHonoured();
    void loopStatus_followsTheModeCommands_data();
    void loopStatus_followsTheModeCommands();
    void openUri_isRefused();
    void cover_replacesALinkPlantedAtItsName();
    void nameTaken_isSaidOnce_andTakenWhenItFrees();

private:
    GStreamerPlayer &player() { return m_parts->player; }
    const PlayerState &state() const { return m_parts->rules.state(); }
    QString scratchPath() const { return m_parts->scratchPath(); }

    std::unique_ptr<InterfaceParts> m_parts;
    std::unique_ptr<BusListener> m_listener;
};

void MprisTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus: run this test under dbus-run-session (package dbus).");
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QSKIP("playerctl is not installed (package playerctl).");
}

void MprisTest::init()
{
    m_parts = std::make_unique<InterfaceParts>();
    QVERIFY(m_parts->runtimeDir.isValid());
    QVERIFY(m_parts->dir.isValid());
    QString error;
    QVERIFY2(player().start(&error), qPrintable(error));
    // Track 1 in album play, where the start-up leaves the player; the interface
    // comes after it, as it does in the program.
    m_parts->rules.PlayAlbum();
    QVERIFY(m_parts->startMpris());

    m_listener = std::make_unique<BusListener>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath,
                        QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), m_listener.get(),
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface,
                        QStringLiteral("Seeked"), m_listener.get(), SLOT(seeked(qlonglong))));

    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() > 0.1, 15000);
}

void MprisTest::cleanup()
{
    m_listener.reset();
    m_parts.reset();
}

void MprisTest::status_andMetadata_describeTheCurrentTrack()
{
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    QTRY_VERIFY(player().duration() > 0);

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
    QCOMPARE(fields[4].toLongLong(), std::llround(player().duration() * 1e6));

    // The cover is a file of the listener's own that the desktop can read.
    const QUrl cover(fields[5]);
    QVERIFY2(cover.isLocalFile(), qPrintable(fields[5]));
    QVERIFY(cover.toLocalFile().startsWith(m_parts->runtimeDir.path() + u'/'));
    QFile front(QStringLiteral(":/album/front.jpg"));
    QVERIFY(front.open(QIODevice::ReadOnly));
    QVERIFY(readFile(cover.toLocalFile()) == front.readAll());

    // Gone with the interface, so nothing is left behind in the runtime directory.
    m_parts->mpris.reset();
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
        QTRY_VERIFY(player().playback() != GStreamerPlayer::Playback::Playing);
    }
    playerctl({ command });
    QCOMPARE(playerctl({ QStringLiteral("status") }), status);
    // Held by the listener, a resting position is no end of track for the monitor;
    // after play the hold ends once the position moves again.
    QTRY_COMPARE(player().IsHeldByListener(), heldByListener);
    QTRY_VERIFY(!m_listener->announced(QStringLiteral("PlaybackStatus")).isEmpty());
    QCOMPARE(m_listener->announced(QStringLiteral("PlaybackStatus")).last().toString(), status);
    if (status == QLatin1String("Playing")) {
        const double from = player().GetCurrentPosition();
        QTRY_VERIFY(player().GetCurrentPosition() > from);
    }
}

void MprisTest::nextPrevious_selectTheNeighbouringTrack_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("expected");

    QTest::addRow("next from 1") << int(ModeAlbum) << 1 << "next" << 2;
    QTest::addRow("previous from 5") << int(ModeAlbum) << 5 << "previous" << 4;
    QTest::addRow("no previous before 1") << int(ModeAlbum) << 1 << "previous" << 1;
    QTest::addRow("no next after 11") << int(ModeSingleTrack) << 11 << "next" << 11;
    QTest::addRow("A+: next after 11 is 1") << int(ModeRepeatAlbum) << 11 << "next" << 1;
    QTest::addRow("A+: previous before 1 is 11") << int(ModeRepeatAlbum) << 1 << "previous" << 11;
}

// Next and Previous select a track as a click on its button does: the rules
// stage it, the player plays it, and whatever shows the selection is told.
void MprisTest::nextPrevious_selectTheNeighbouringTrack()
{
    QFETCH(int, mode);
    QFETCH(int, track);
    QFETCH(QString, command);
    QFETCH(int, expected);

    QVERIFY(m_parts->runModeCommand(mode));
    if (track != 1)
        m_parts->rules.SelectTrack(track);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(track));

    QSignalSpy selected(&m_parts->rules, &PlayerRules::trackSelected);
    playerctl({ command });
    QTRY_COMPARE(state().TrackNumber, expected);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // Selected once; with no neighbour, not at all.
    QCOMPARE(selected.size(), expected == track ? 0 : 1);
    if (!selected.isEmpty())
        QCOMPARE(selected.first().first().toInt(), expected);
    // Announced, so a panel shows the new track without asking.
    QTRY_VERIFY(!m_listener->announced(QStringLiteral("Metadata")).isEmpty());
    const QVariantMap announced
        = qdbus_cast<QVariantMap>(m_listener->announced(QStringLiteral("Metadata")).last());
    QCOMPARE(announced.value(QStringLiteral("xesam:title")).toString(),
             TrackCatalogue::Title(expected));
}

void MprisTest::nextPrevious_burst_endsWhereAsManySingleStepsWould_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("nexts");
    QTest::addColumn<int>("previouses");
    QTest::addColumn<int>("expected");

    QTest::addRow("A: 1000 next, then 3 previous") << int(ModeAlbum) << 1000 << 3 << 8;
    QTest::addRow("A+: 1000 next") << int(ModeRepeatAlbum) << 1000 << 0 << (1000 % 11) + 1;
    QTest::addRow("1: 50 next, then 200 previous") << int(ModeSingleTrack) << 50 << 200 << 1;
}

// A burst is taken as that many single steps, but the rules select and stage only
// where they lead, and the player stays responsive.
void MprisTest::nextPrevious_burst_endsWhereAsManySingleStepsWould()
{
    QFETCH(int, mode);
    QFETCH(int, nexts);
    QFETCH(int, previouses);
    QFETCH(int, expected);

    QVERIFY(m_parts->runModeCommand(mode));
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(1));
    QSignalSpy selected(&m_parts->rules, &PlayerRules::trackSelected);
    sendBurst(QStringLiteral("Next"), nexts);
    sendBurst(QStringLiteral("Previous"), previouses);
    const QDBusPendingCall afterTheBurst = askAfterTheRest();
    QTRY_VERIFY_WITH_TIMEOUT(afterTheBurst.isFinished(), 20000);

    QTRY_COMPARE(state().TrackNumber, expected);
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // Staged where the requests lead, not once for each of them.
    QVERIFY(!selected.isEmpty());
    QVERIFY2(selected.size() * 10 <= nexts + previouses,
             qPrintable(QString::number(selected.size())));
    QCOMPARE(selected.last().first().toInt(), expected);
    const double from = player().GetCurrentPosition();
    QTRY_VERIFY(player().GetCurrentPosition() > from);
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
    QVERIFY(std::abs(reported - player().GetCurrentPosition()) < 1.0);
    QTRY_VERIFY(player().duration() > 0);

    if (argument.startsWith(QLatin1String("Seek "))) {
        QDBusMessage seek = playerRequest(QStringLiteral("Seek"));
        seek << argument.mid(5).toLongLong();
        QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(seek);
        QTRY_VERIFY(call.isFinished());
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
    } else {
        playerctl({ QStringLiteral("position"), argument });
    }
    QTRY_COMPARE(state().TrackNumber, track);
    if (target < 0) {
        QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));
        QVERIFY(m_listener->seeks.isEmpty());
        return;
    }
    // Relative seeks start from wherever playback was: allow for that.
    QTRY_COMPARE(m_listener->seeks.size(), 1);
    QTRY_VERIFY(player().GetCurrentPosition() >= target);
    QVERIFY(player().GetCurrentPosition() < target + 3);
    // The position is asked for, never announced.
    QVERIFY(m_listener->announced(QStringLiteral("Position")).isEmpty());
    QVERIFY(m_listener->seeks.first() >= qlonglong(target * 1e6));
    QVERIFY(m_listener->seeks.first() < qlonglong((target + 3) * 1e6));
}

void MprisTest::seek_rightAfterNext_isHonoured_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qlonglong>("microseconds");

    QTest::addRow("Seek") << "Seek" << qlonglong(20'000'000);
    QTest::addRow("SetPosition") << "SetPosition" << qlonglong(30'000'000);
}

// The new track's length is known before it is heard, so a seek that follows
// Next at once is not dropped for want of it.
void MprisTest::seek_rightAfterNext_isHonoured()
{
    QFETCH(QString, method);
    QFETCH(qlonglong, microseconds);
    QDBusConnection bus = QDBusConnection::sessionBus();

    QDBusPendingCall next = bus.asyncCall(playerRequest(QStringLiteral("Next")));
    QTRY_VERIFY(next.isFinished());
    QVERIFY2(!next.isError(), qPrintable(next.error().message()));
    QDBusMessage seek = playerRequest(method);
    if (method == QLatin1String("SetPosition"))
        seek << QVariant::fromValue(
            QDBusObjectPath(QStringLiteral("/org/thequillfen/Amberlight/Track2")));
    seek << microseconds;
    QDBusPendingCall call = bus.asyncCall(seek);
    QTRY_VERIFY(call.isFinished());
    QVERIFY2(!call.isError(), qPrintable(call.error().message()));

    const double target = double(microseconds) / 1e6;
    QTRY_COMPARE(m_listener->seeks.size(), 1);
    QVERIFY(m_listener->seeks.first() >= microseconds);
    QVERIFY(m_listener->seeks.first() < microseconds + 3'000'000);
    QCOMPARE(state().TrackNumber, 2);
    QVERIFY(readFile(scratchPath()) == trackBytes(2));
    QTRY_VERIFY(player().GetCurrentPosition() >= target);
    QVERIFY(player().GetCurrentPosition() < target + 3);
}

void MprisTest::loopStatus_followsTheModeCommands_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QString>("loop");

    QTest::addRow("1") << int(ModeSingleTrack) << false << "Mode: Play Track"
                       << "None";
    QTest::addRow("1+") << int(ModeRepeatTrack) << false << "Mode: Repeat Track"
                        << "Track";
    // Nothing else changes then to carry the new loop status along.
    QTest::addRow("1+ while paused") << int(ModeRepeatTrack) << true << "Mode: Repeat Track"
                                     << "Track";
    QTest::addRow("A") << int(ModeAlbum) << false << "Mode: Single Album Play"
                       << "None";
    QTest::addRow("A+") << int(ModeRepeatAlbum) << false << "Mode: Repeat Album Play"
                        << "Playlist";
}

void MprisTest::loopStatus_followsTheModeCommands()
{
    QFETCH(int, mode);
    QFETCH(bool, paused);
    QFETCH(QString, modeText);
    QFETCH(QString, loop);

    if (paused) {
        playerctl({ QStringLiteral("pause") });
        QTRY_COMPARE(m_listener->announced(QStringLiteral("PlaybackStatus")).value(0),
                     QVariant(QStringLiteral("Paused")));
    }
    QCOMPARE(playerctl({ QStringLiteral("loop") }), QStringLiteral("None"));
    QSignalSpy modeTexts(&m_parts->rules, &PlayerRules::modeTextChanged);
    QVERIFY(m_parts->runModeCommand(mode));
    QCOMPARE(state().PlayMode, mode);
    QCOMPARE(modeTexts.size(), 1);
    QCOMPARE(modeTexts.first().first().toString(), modeText);
    QCOMPARE(playerctl({ QStringLiteral("loop") }), loop);
    if (loop != QLatin1String("None")) {
        QTRY_COMPARE(m_listener->announced(QStringLiteral("LoopStatus")), QVariantList { loop });
    }
}

void MprisTest::openUri_isRefused()
{
    QDBusMessage open = playerRequest(QStringLiteral("OpenUri"));
    open << QStringLiteral("file:///elsewhere.mp3");
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(open);
    QTRY_VERIFY(call.isFinished());
    QVERIFY(call.isError());
    QCOMPARE(call.error().type(), QDBusError::NotSupported);
    QVERIFY(readFile(scratchPath()) == trackBytes(1));
}

void MprisTest::cover_replacesALinkPlantedAtItsName()
{
    const QString coverPath = m_parts->mpris->coverPath();
    QVERIFY(!coverPath.isEmpty());
    m_parts->mpris.reset();
    const QString victim = m_parts->dir.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "precious"));
    QVERIFY(QFile::link(victim, coverPath));

    QVERIFY(m_parts->startMpris());
    QCOMPARE(m_parts->mpris->coverPath(), coverPath);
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

// No window: the interface needs none.
// Another program holding the name first: the player says so once, waits in
// the bus's queue, and is there for the desktop as soon as the name frees.
void MprisTest::nameTaken_isSaidOnce_andTakenWhenItFrees()
{
    m_listener.reset();
    m_parts->mpris.reset();
    const QString holderName = QStringLiteral("holder");
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(holderName); });
    {
        QDBusConnection holder
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, holderName);
        QVERIFY(holder.isConnected());
        QVERIFY(holder.registerService(Mpris::ServiceName));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^TheQuillfen: another program holds "
                                 "org\\.mpris\\.MediaPlayer2\\.TheQuillfen on the session bus")));
        m_parts->mpris = std::make_unique<Mpris>(m_parts->rules, player());
        QSignalSpy registered(m_parts->mpris.get(), &Mpris::registered);
        QVERIFY(!m_parts->mpris->start());
        // Asked again, nothing more is said and nothing changes.
        QVERIFY(!m_parts->mpris->start());
        QVERIFY(!m_parts->mpris->isRegistered());
        QCOMPARE(
            QDBusConnection::sessionBus().interface()->serviceOwner(Mpris::ServiceName).value(),
            holder.baseService());

        QVERIFY(holder.unregisterService(Mpris::ServiceName));
        QVERIFY(registered.wait(10000));
    }
    QVERIFY(m_parts->mpris->isRegistered());
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(Mpris::ServiceName).value(),
             QDBusConnection::sessionBus().baseService());
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(1));
}

QTEST_GUILESS_MAIN(MprisTest)
#include "tst_mpris.moc"
