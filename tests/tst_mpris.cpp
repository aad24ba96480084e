// The desktop interface on a private session bus, driven by playerctl as a desktop
// would drive it: over the play-mode rules and the real track store, with a fake
// player that shows what the interface asks of the engine and lets each case say
// what the engine reports. The real engine and executable behind it are in
// tst_mprisapp.
#include "desktop/Mpris.h"
#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "support/MprisClient.h"
#include "support/MprisFixture.h"
#include "support/TestFiles.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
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

namespace {

// What the fake engine reports for the loaded track once it is "decoded", and
// where playback is when a case begins.
constexpr double TrackLength = 200.0;
constexpr double StartPosition = 12.5;

const QString Stage = QStringLiteral("SetFileName:") + QLatin1String(ScratchFile);
const QString Placeholder = QStringLiteral("SetFileName:") + QLatin1String(PlaceholderFile);

// playerctl adds the time since it read the position while the player plays.
bool playingNear(double seconds)
{
    const QString reported = playerctl({ QStringLiteral("position") });
    if (std::abs(reported.toDouble() - seconds) < 0.5)
        return true;
    qWarning("playerctl reports position %s, not %g", qPrintable(reported), seconds);
    return false;
}

QString trackPath(int track)
{
    return QStringLiteral("/org/thequillfen/Amberlight/Track%1").arg(track);
}

} // namespace

class MprisTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void status_andMetadata_describeTheCurrentTrack();
    void lengthAndCanSeek_followWhatTheEngineKnows();
    void canGoNextPrevious_followTrackAndMode_data();
    void canGoNextPrevious_followTrackAndMode();
    void playbackCommands_actLikeThePlayersControls_data();
    void playbackCommands_actLikeThePlayersControls();
    void nextPrevious_selectTheNeighbouringTrack_data();
    void nextPrevious_selectTheNeighbouringTrack();
    void nextPrevious_burst_endsWhereAsManySingleStepsWould_data();
    void nextPrevious_burst_endsWhereAsManySingleStepsWould();
    void position_andSeek_data();
    void position_andSeek();
    void seek_rightAfterNext_waitsForTheLength_data();
    void seek_rightAfterNext_waitsForTheLength();
    void loopStatus_followsTheModeCommands_data();
    void loopStatus_followsTheModeCommands();
    void openUri_isRefused();
    void cover_replacesALinkPlantedAtItsName();
    void nameTaken_isSaidOnce_andTakenWhenItFrees();

private:
    FakePlayer &player() { return m_parts->player; }
    const PlayerState &state() const { return m_parts->rules.state(); }
    QString scratchPath() const { return m_parts->scratchPath(); }
    // A request over the bus, answered by this very process: the event loop runs
    // until it is. Fails the case on an error answer.
    QDBusMessage call(const QDBusMessage &request);
    // A player property, read over the bus.
    QVariant property(const QString &name);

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
    // Track 1 in album play, where the start-up leaves the player, decoded and
    // under way; the interface comes after it, as it does in the program.
    m_parts->rules.PlayAlbum();
    player().setLength(TrackLength);
    player().position = StartPosition;
    QVERIFY(m_parts->startMpris());

    m_listener = std::make_unique<BusListener>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath,
                        QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), m_listener.get(),
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus.connect(Mpris::ServiceName, Mpris::ObjectPath, Mpris::PlayerInterface,
                        QStringLiteral("Seeked"), m_listener.get(), SLOT(seeked(qlonglong))));
    QCOMPARE(player().playback(), MediaPlayer::Playback::Playing);
    player().takeCalls();
}

void MprisTest::cleanup()
{
    m_listener.reset();
    m_parts.reset();
}

QDBusMessage MprisTest::call(const QDBusMessage &request)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(request);
    [&] { QTRY_VERIFY(pending.isFinished()); }();
    [&] { QVERIFY2(!pending.isError(), qPrintable(pending.error().message())); }();
    return pending.reply();
}

QVariant MprisTest::property(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Mpris::ServiceName, Mpris::ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << Mpris::PlayerInterface << name;
    const QDBusMessage reply = call(get);
    if (reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

void MprisTest::status_andMetadata_describeTheCurrentTrack()
{
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));

    const QStringList fields
        = playerctl({ QStringLiteral("metadata"), QStringLiteral("--format"),
                      QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|"
                                     "{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}") })
              .split(u'|');
    QCOMPARE(fields.size(), 6);
    // playerctl quotes an object path.
    QCOMPARE(fields[0], QStringLiteral("'%1'").arg(trackPath(1)));
    QCOMPARE(fields[1], TrackCatalogue::Title(1));
    QCOMPARE(fields[2], QStringLiteral("The Quillfen"));
    QCOMPARE(fields[3], QStringLiteral("Amberlight"));
    QCOMPARE(fields[4].toLongLong(), qlonglong(TrackLength * 1e6));

    // The cover is a file of the listener's own that the desktop can read.
    const QUrl cover(fields[5]);
    QVERIFY2(cover.isLocalFile(), qPrintable(fields[5]));
    QVERIFY(cover.toLocalFile().startsWith(m_parts->runtimeDir.path() + u'/'));
    QFile front(QStringLiteral(":/album/front.jpg"));
    QVERIFY(front.open(QIODevice::ReadOnly));
    QVERIFY(readFile(cover.toLocalFile()) == front.readAll());
    // Reading asks nothing of the engine.
    QCOMPARE(player().takeCalls(), QStringList());

    // Gone with the interface, so nothing is left behind in the runtime directory.
    m_parts->mpris.reset();
    QVERIFY(!QFile::exists(cover.toLocalFile()));
}

// While a newly loaded file's length is unknown the desktop is told it cannot
// seek and is given no length; both are announced once the engine knows.
void MprisTest::lengthAndCanSeek_followWhatTheEngineKnows()
{
    QCOMPARE(property(QStringLiteral("CanSeek")), QVariant(true));

    player().setLength(-1);
    QTRY_COMPARE(m_listener->announced(QStringLiteral("CanSeek")), QVariantList { false });
    QCOMPARE(property(QStringLiteral("CanSeek")), QVariant(false));
    QVariantMap metadata
        = qdbus_cast<QVariantMap>(m_listener->announced(QStringLiteral("Metadata")).last());
    QVERIFY(!metadata.contains(QStringLiteral("mpris:length")));
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), TrackCatalogue::Title(1));

    player().setLength(187.25);
    QTRY_COMPARE(m_listener->announced(QStringLiteral("CanSeek")), QVariantList({ false, true }));
    metadata = qdbus_cast<QVariantMap>(m_listener->announced(QStringLiteral("Metadata")).last());
    QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), qlonglong(187'250'000));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:length") }),
             QStringLiteral("187250000"));
    // Nothing else changed, so nothing else is announced.
    QCOMPARE(m_listener->changes.size(), 2);
    QVERIFY(m_listener->announced(QStringLiteral("PlaybackStatus")).isEmpty());
}

void MprisTest::canGoNextPrevious_followTrackAndMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("canGoNext");
    QTest::addColumn<bool>("canGoPrevious");

    QTest::addRow("A: track 1") << int(ModeAlbum) << 1 << true << false;
    QTest::addRow("A: track 5") << int(ModeAlbum) << 5 << true << true;
    QTest::addRow("A: track 11") << int(ModeAlbum) << 11 << false << true;
    QTest::addRow("1: track 11") << int(ModeSingleTrack) << 11 << false << true;
    QTest::addRow("1+: track 1") << int(ModeRepeatTrack) << 1 << true << false;
    QTest::addRow("A+: track 1") << int(ModeRepeatAlbum) << 1 << true << true;
    QTest::addRow("A+: track 11") << int(ModeRepeatAlbum) << 11 << true << true;
}

void MprisTest::canGoNextPrevious_followTrackAndMode()
{
    QFETCH(int, mode);
    QFETCH(int, track);
    QFETCH(bool, canGoNext);
    QFETCH(bool, canGoPrevious);

    QVERIFY(m_parts->runModeCommand(mode));
    if (track != 1)
        m_parts->rules.SelectTrack(track);
    QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(canGoNext));
    QCOMPARE(property(QStringLiteral("CanGoPrevious")), QVariant(canGoPrevious));
    // A change is announced, so a panel greys its buttons without asking.
    if (!canGoNext)
        QTRY_COMPARE(m_listener->announced(QStringLiteral("CanGoNext")).value(0), QVariant(false));
    if (canGoPrevious)
        QTRY_COMPARE(m_listener->announced(QStringLiteral("CanGoPrevious")).value(0),
                     QVariant(true));
}

void MprisTest::playbackCommands_actLikeThePlayersControls_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("heldByListener");

    QTest::addRow("play-pause while playing") << ""
                                              << "play-pause"
                                              << "listenerPause"
                                              << "Paused" << true;
    QTest::addRow("play-pause while paused") << "pause"
                                             << "play-pause"
                                             << "listenerPlay"
                                             << "Playing" << false;
    QTest::addRow("pause") << ""
                           << "pause"
                           << "listenerPause"
                           << "Paused" << true;
    QTest::addRow("play after pause") << "pause"
                                      << "play"
                                      << "listenerPlay"
                                      << "Playing" << false;
    QTest::addRow("stop") << ""
                          << "stop"
                          << "listenerStop"
                          << "Stopped" << true;
    QTest::addRow("play after stop") << "stop"
                                     << "play"
                                     << "listenerPlay"
                                     << "Playing" << false;
}

// Each command asks the engine for what the player's own button would, and what
// the engine then reports is announced.
void MprisTest::playbackCommands_actLikeThePlayersControls()
{
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, asked);
    QFETCH(QString, status);
    QFETCH(bool, heldByListener);

    if (!before.isEmpty()) {
        playerctl({ before });
        QCOMPARE(player().playback() == MediaPlayer::Playback::Playing, false);
        QTRY_COMPARE(m_listener->changes.size(), 1);
        player().takeCalls();
    }
    playerctl({ command });
    QCOMPARE(player().takeCalls(), QStringList { asked });
    QCOMPARE(playerctl({ QStringLiteral("status") }), status);
    QCOMPARE(player().IsHeldByListener(), heldByListener);
    QTRY_COMPARE(m_listener->announced(QStringLiteral("PlaybackStatus")).size(),
                 before.isEmpty() ? 1 : 2);
    QCOMPARE(m_listener->announced(QStringLiteral("PlaybackStatus")).last().toString(), status);
    // The track stays where it was.
    QCOMPARE(state().TrackNumber, 1);
    QVERIFY(m_listener->announced(QStringLiteral("Metadata")).isEmpty());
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
    QVERIFY(readFile(scratchPath()) == trackBytes(track));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(track));
    player().takeCalls();
    const int announcedBefore = m_listener->announced(QStringLiteral("Metadata")).size();

    QSignalSpy selected(&m_parts->rules, &PlayerRules::trackSelected);
    playerctl({ command });
    QTRY_COMPARE(state().TrackNumber, expected);
    QVERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }),
             TrackCatalogue::Title(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // Selected and played once; with no neighbour, nothing at all.
    QCOMPARE(selected.size(), expected == track ? 0 : 1);
    if (expected == track) {
        QCOMPARE(player().takeCalls(), QStringList());
        return;
    }
    QCOMPARE(selected.first().first().toInt(), expected);
    QCOMPARE(player().takeCalls().count(Stage), 1);
    // Announced, so a panel shows the new track without asking.
    QTRY_VERIFY(m_listener->announced(QStringLiteral("Metadata")).size() > announcedBefore);
    const QVariantMap announced
        = qdbus_cast<QVariantMap>(m_listener->announced(QStringLiteral("Metadata")).last());
    QCOMPARE(announced.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
             trackPath(expected));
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
// where they lead, and the engine is asked to load only that.
void MprisTest::nextPrevious_burst_endsWhereAsManySingleStepsWould()
{
    QFETCH(int, mode);
    QFETCH(int, nexts);
    QFETCH(int, previouses);
    QFETCH(int, expected);

    QVERIFY(m_parts->runModeCommand(mode));
    QVERIFY(readFile(scratchPath()) == trackBytes(1));
    player().takeCalls();
    QSignalSpy selected(&m_parts->rules, &PlayerRules::trackSelected);
    sendBurst(QStringLiteral("Next"), nexts);
    sendBurst(QStringLiteral("Previous"), previouses);
    const QDBusPendingCall afterTheBurst = askAfterTheRest();
    QTRY_VERIFY_WITH_TIMEOUT(afterTheBurst.isFinished(), 20000);

    QTRY_COMPARE(state().TrackNumber, expected);
    QVERIFY(readFile(scratchPath()) == trackBytes(expected));
    QCOMPARE(playerctl({ QStringLiteral("status") }), QStringLiteral("Playing"));
    // Staged where the requests lead, not once for each of them.
    QVERIFY(!selected.isEmpty());
    QVERIFY2(selected.size() * 10 <= nexts + previouses,
             qPrintable(QString::number(selected.size())));
    QCOMPARE(selected.last().first().toInt(), expected);
    const QStringList calls = player().takeCalls();
    QVERIFY2(calls.count(Stage) <= selected.size(), qPrintable(calls.join(u' ')));
}

void MprisTest::position_andSeek_data()
{
    QTest::addColumn<QString>("argument");
    // What the engine is asked for; empty: nothing.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("track");

    // From 12.5 s into a 200 s track.
    QTest::addRow("set position") << "10"
                                  << "seek:10" << 1;
    QTest::addRow("seek forward") << "8+"
                                  << "seek:20.5" << 1;
    QTest::addRow("seek back past the start") << "30-"
                                              << "seek:0" << 1;
    QTest::addRow("seek to just before the end") << "187.4+"
                                                 << "seek:199.9" << 1;
    QTest::addRow("seek past the end") << "5000+"
                                       << "" << 2;
    // Straight over the bus: playerctl cannot express these.
    QTest::addRow("seek by the largest offset") << "Seek 9223372036854775807"
                                                << "" << 2;
    QTest::addRow("seek by the smallest offset") << "Seek -9223372036854775808"
                                                 << "seek:0" << 1;
    QTest::addRow("set position past the end") << "SetPosition 1 200000001"
                                               << "" << 1;
    QTest::addRow("set position before the start") << "SetPosition 1 -1"
                                                   << "" << 1;
    QTest::addRow("set position for another track") << "SetPosition 2 10000000"
                                                    << "" << 1;
}

void MprisTest::position_andSeek()
{
    QFETCH(QString, argument);
    QFETCH(QString, asked);
    QFETCH(int, track);

    QVERIFY(playingNear(StartPosition));
    const QStringList words = argument.split(u' ');
    if (words.first() == QLatin1String("Seek")) {
        QDBusMessage seek = playerRequest(QStringLiteral("Seek"));
        seek << words[1].toLongLong();
        call(seek);
    } else if (words.first() == QLatin1String("SetPosition")) {
        QDBusMessage setPosition = playerRequest(QStringLiteral("SetPosition"));
        setPosition << QVariant::fromValue(QDBusObjectPath(trackPath(words[1].toInt())))
                    << words[2].toLongLong();
        call(setPosition);
    } else {
        playerctl({ QStringLiteral("position"), argument });
    }
    QTRY_COMPARE(state().TrackNumber, track);
    const QStringList calls = player().takeCalls();
    QCOMPARE(calls.filter(QStringLiteral("seek:")),
             asked.isEmpty() ? QStringList() : QStringList { asked });
    if (track != 1) {
        // Past the end is where the next track begins: staged and played, no seek.
        QVERIFY(readFile(scratchPath()) == trackBytes(track));
        QCOMPARE(calls.count(Stage), 1);
        QVERIFY(m_listener->seeks.isEmpty());
        return;
    }
    if (asked.isEmpty()) {
        QVERIFY(calls.isEmpty());
        QVERIFY(playingNear(StartPosition));
        QVERIFY(m_listener->seeks.isEmpty());
        return;
    }
    // The engine's new position goes out as a Seeked signal and is there to read.
    const double target = asked.mid(5).toDouble();
    QTRY_COMPARE(m_listener->seeks, QList<qlonglong> { qlonglong(target * 1e6 + 0.5) });
    QVERIFY(playingNear(target));
    // The position is asked for, never announced.
    QVERIFY(m_listener->announced(QStringLiteral("Position")).isEmpty());
}

void MprisTest::seek_rightAfterNext_waitsForTheLength_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qlonglong>("microseconds");
    // What comes between the request and the new track's length: nothing or a
    // further Next.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("honoured");

    QTest::addRow("Seek") << "Seek" << qlonglong(20'000'000) << "" << true;
    QTest::addRow("SetPosition") << "SetPosition" << qlonglong(30'000'000) << "" << true;
    QTest::addRow("Seek, then Next") << "Seek" << qlonglong(20'000'000) << "Next" << false;
    QTest::addRow("SetPosition, then Next")
        << "SetPosition" << qlonglong(30'000'000) << "Next" << false;
}

// The new track's length is not known the moment Next has loaded it: a seek that
// follows at once is kept until it is, not dropped for want of it; meant for that
// track, it is dropped when another track comes first.
void MprisTest::seek_rightAfterNext_waitsForTheLength()
{
    QFETCH(QString, method);
    QFETCH(qlonglong, microseconds);
    QFETCH(QString, between);
    QFETCH(bool, honoured);

    call(playerRequest(QStringLiteral("Next")));
    QDBusMessage seek = playerRequest(method);
    if (method == QLatin1String("SetPosition"))
        seek << QVariant::fromValue(QDBusObjectPath(trackPath(2)));
    seek << microseconds;
    call(seek);
    QCOMPARE(state().TrackNumber, 2);
    QVERIFY(readFile(scratchPath()) == trackBytes(2));
    QCOMPARE(player().takeCalls().filter(QStringLiteral("seek:")), QStringList());

    if (!between.isEmpty()) {
        call(playerRequest(between));
        QTRY_COMPARE(state().TrackNumber, 3);
    }
    player().setLength(TrackLength);
    const double target = double(microseconds) / 1e6;
    QCOMPARE(player().takeCalls().filter(QStringLiteral("seek:")),
             honoured ? QStringList { QStringLiteral("seek:%1").arg(target) } : QStringList());
    // Once only: a later length does not run it again.
    player().setLength(TrackLength + 1);
    QCOMPARE(player().takeCalls().filter(QStringLiteral("seek:")), QStringList());
    if (honoured)
        QTRY_COMPARE(m_listener->seeks, QList<qlonglong> { microseconds });
    else
        QVERIFY(m_listener->seeks.isEmpty());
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
    QCOMPARE(player().takeCalls(), QStringList());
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
