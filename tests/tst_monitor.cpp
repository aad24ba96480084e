// The end-of-track monitor and the elapsed-time text, over a fake player whose
// position the test sets, with ticks called directly.
#include "playback/ElapsedTime.h"
#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "support/RulesFixture.h"
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Steps the play-mode rules through single monitor ticks and checks what each one asks of the
// player, stores in the state and leaves in the scratch file. A case first puts the rules in a
// known mode, track and last position, then sets the fake player's position and calls MonitorTick
// itself, so no timer or real playback is involved. An unchanged position is what a tick takes for
// an ended track, and the listener's hold and a track still starting are the exceptions. The text
// tests at the end are tables of values for ElapsedTime and use no player.
class MonitorTest : public QObject, private RulesFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tick_byModeAndPosition_data();
    void tick_byModeAndPosition();
    void firstTick_afterStartUp_comparesWithMinusOne();
    void stoppedMode_stopsTrackStartedFromItsButton();
    void repeatTrack_afterAlbumEnded_startsTrackOneAtNextTick();
    void tick_readouts_showStartLastAndEndPositions();

    void elapsedText_data();
    void elapsedText();
    void decimalText_data();
    void decimalText();
    void tenthsText_data();
    void tenthsText();

private:
    // Counts whole entries equal to the given text, so "Play" does not match a longer entry that
    // contains it.
    int count(const QString &call) { return int(player().calls.count(call)); }
};

void MonitorTest::init()
{
    // Qt Test runs this before every data row as well as every plain test, so no row inherits
    // calls or state from the one before.
    setUpRules();
}

void MonitorTest::cleanup()
{
    tearDownRules();
}

void MonitorTest::tick_byModeAndPosition_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("starting");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("stops");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("trackAfter");

    // Copied into ints because a data cell must have exactly the type its column was declared
    // with, here int.
    const int album = ModeAlbum, single = ModeSingleTrack, repeat = ModeRepeatTrack,
              stopped = ModeStopped, loop = ModeRepeatAlbum;
    // mode, stalled, held by listener, starting, track -> Stop calls, played, mode, track
    QTest::addRow("album, ended, track 3")
        << album << true << false << false << 3 << 0 << true << album << 4;
    QTest::addRow("album, ended, track 10")
        << album << true << false << false << 10 << 0 << true << album << 11;
    // Track 11 is the last: where track 10 moved on to 11, this tick sends Stop, switches to
    // stopped mode and goes back to track 1.
    QTest::addRow("album, ended, track 11")
        << album << true << false << false << 11 << 1 << false << stopped << 1;
    QTest::addRow("album, moving, track 11")
        << album << false << false << false << 11 << 0 << false << album << 11;
    // Single-track play leaves an ended track as it is: no Stop, no replay, and the mode stays.
    QTest::addRow("single, ended")
        << single << true << false << false << 4 << 0 << false << single << 4;
    QTest::addRow("single, moving")
        << single << false << false << false << 4 << 0 << false << single << 4;
    QTest::addRow("repeat track, ended")
        << repeat << true << false << false << 7 << 0 << true << repeat << 7;
    // Repeat track takes no notice of the album's end, so track 11 starts again instead of
    // stopping or wrapping to 1.
    QTest::addRow("repeat track, ended, track 11")
        << repeat << true << false << false << 11 << 0 << true << repeat << 11;
    QTest::addRow("repeat track, moving")
        << repeat << false << false << false << 7 << 0 << false << repeat << 7;
    QTest::addRow("stopped, resting")
        << stopped << true << false << false << 1 << 1 << false << stopped << 1;
    // In stopped mode the position does not matter: a moving player gets the same single Stop as a
    // resting one.
    QTest::addRow("stopped, moving")
        << stopped << false << false << false << 1 << 1 << false << stopped << 1;
    QTest::addRow("repeat album, ended, track 6")
        << loop << true << false << false << 6 << 0 << true << loop << 7;
    // The wrap from 11 to 1 keeps the mode, unlike album play, which ends here.
    QTest::addRow("repeat album, ended, track 11")
        << loop << true << false << false << 11 << 0 << true << loop << 1;
    QTest::addRow("repeat album, moving, track 11")
        << loop << false << false << false << 11 << 0 << false << loop << 11;
    // A listener's pause or stop with the player's own controls is not an ending.
    QTest::addRow("album, paused by listener")
        << album << true << true << false << 3 << 0 << false << album << 3;
    // The position is as still as at a real ending, so without the hold this row would stop the
    // album and reset it to track 1.
    QTest::addRow("album, paused on track 11")
        << album << true << true << false << 11 << 0 << false << album << 11;
    QTest::addRow("single, paused by listener")
        << single << true << true << false << 4 << 0 << false << single << 4;
    QTest::addRow("repeat track, paused by listener")
        << repeat << true << true << false << 7 << 0 << false << repeat << 7;
    // A hold also suppresses the Stop that stopped mode would otherwise send.
    QTest::addRow("stopped, paused by listener")
        << stopped << true << true << false << 1 << 0 << false << stopped << 1;
    QTest::addRow("repeat album, paused on track 11")
        << loop << true << true << false << 11 << 0 << false << loop << 11;
    // Nor is a track that has not been heard yet, on a machine too busy to start it
    // within two ticks; what a resting position stops is still stopped.
    QTest::addRow("album, track 3 not heard yet")
        << album << true << false << true << 3 << 0 << false << album << 3;
    QTest::addRow("album, track 11 not heard yet")
        << album << true << false << true << 11 << 0 << false << album << 11;
    QTest::addRow("repeat track, not heard yet")
        << repeat << true << false << true << 7 << 0 << false << repeat << 7;
    QTest::addRow("repeat album, track 11 not heard yet")
        << loop << true << false << true << 11 << 0 << false << loop << 11;
    // Unlike a hold, a track still starting does not suppress the Stop of stopped mode.
    QTest::addRow("stopped, not heard yet")
        << stopped << true << false << true << 1 << 1 << false << stopped << 1;
}

void MonitorTest::tick_byModeAndPosition()
{
    QFETCH(int, mode);
    QFETCH(bool, stalled);
    QFETCH(bool, held);
    QFETCH(bool, starting);
    QFETCH(int, track);
    QFETCH(int, stops);
    QFETCH(bool, plays);
    QFETCH(int, modeAfter);
    QFETCH(int, trackAfter);

    // The third value is the stored LastPosition that the tick compares with the player's
    // position.
    restartRules({ static_cast<qint16>(mode), static_cast<qint16>(track), 42.0 });
    // A reference, so the checks below read the state as the tick has left it.
    const PlayerState &state = rules().state();
    // 42.0 equals the stored position and reads as ended; 43.5 differs from it and reads as
    // moving.
    player().position = stalled ? 42.0 : 43.5;
    player().heldByListener = held;
    player().starting = starting;

    rules().MonitorTick();

    QCOMPARE(count(QStringLiteral("Stop")), stops);
    QCOMPARE(count(QStringLiteral("Play")), plays ? 1 : 0);
    QCOMPARE(state.PlayMode, modeAfter);
    QCOMPARE(state.TrackNumber, trackAfter);
    // Track resources are numbered from 101, so a row that ends on track 4 expects the bytes of
    // resource 104 in the scratch file.
    if (plays) {
        // The track played is the new TrackNumber, and LastPosition is its first position.
        QVERIFY(readFile(store().scratchPath())
                == TrackStore::resourceBytes(100 + trackAfter).toByteArray());
        QCOMPARE(state.LastPosition, -1.0);
    } else {
        // With no new track, the position seen now becomes the one the next tick compares with,
        // such as 43.5 in a moving row.
        QCOMPARE(state.LastPosition, player().position);
    }
}

void MonitorTest::firstTick_afterStartUp_comparesWithMinusOne()
{
    // Start-up leaves LastPosition at -1; a player that still reports nothing
    // counts as finished, so album play moves on to track 2.
    rules().ResetMonitor();
    const PlayerState &state = rules().state();
    rules().PlayAlbum();
    // Drops whatever PlayAlbum asked for, so the single Play counted below belongs to the tick.
    player().takeCalls();
    QCOMPARE(player().position, -1.0);

    rules().MonitorTick();
    QCOMPARE(state.TrackNumber, 2);
    QCOMPARE(count(QStringLiteral("Play")), 1);

    // A player that has begun to move is left alone.
    player().takeCalls();
    // Starting track 2 left LastPosition at -1, so 0.8 counts as movement.
    player().position = 0.8;
    rules().MonitorTick();
    QCOMPARE(state.TrackNumber, 2);
    QCOMPARE(player().calls, QStringList());
}

// Selecting a track does not leave stopped mode, so the next tick stops the track just picked,
// while the selection itself stays at 4.
void MonitorTest::stoppedMode_stopsTrackStartedFromItsButton()
{
    restartRules({ ModeStopped, 1, -1 });
    const PlayerState &state = rules().state();

    rules().SelectTrack(4); // the listener picks a track after the album ended
    player().position = 1.2;
    // Must come after SelectTrack, whose own calls would otherwise break the exact comparison
    // below.
    player().takeCalls();
    rules().MonitorTick();

    QCOMPARE(player().calls, QStringList({ "Stop" }));
    QCOMPARE(state.PlayMode, ModeStopped);
    QCOMPARE(state.TrackNumber, 4);
}

void MonitorTest::repeatTrack_afterAlbumEnded_startsTrackOneAtNextTick()
{
    restartRules({ ModeStopped, 1, -1 });
    const PlayerState &state = rules().state();
    // Matches the stored -1; with another value the tick would see a moving player and start
    // nothing.
    player().position = -1;

    rules().RepeatSingleTrack();
    // The command changes the mode but asks nothing of the player; the tick does the starting.
    QCOMPARE(player().calls, QStringList());

    rules().MonitorTick();
    QCOMPARE(count(QStringLiteral("Play")), 1);
    QCOMPARE(state.PlayMode, ModeRepeatTrack);
    QCOMPARE(state.TrackNumber, 1);
    QVERIFY(readFile(store().scratchPath()) == TrackStore::resourceBytes(101).toByteArray());
}

void MonitorTest::tick_readouts_showStartLastAndEndPositions()
{
    restartRules({ ModeRepeatTrack, 5, 30.25 });
    const PlayerState &state = rules().state();
    player().position = 30.25;

    // The start and last readouts date from before the replay and the end readout from after it,
    // so one tick shows 30.25, 30.25 and -1.
    const MonitorReadouts ended = rules().MonitorTick();
    QCOMPARE(ended.startPosition, 30.25);
    QCOMPARE(ended.lastPosition, 30.25);
    QCOMPARE(ended.endPosition, -1.0); // the replayed track has not begun yet

    player().position = 1.5;
    const MonitorReadouts moving = rules().MonitorTick();
    QCOMPARE(moving.startPosition, 1.5);
    // The -1 was stored by the replay in the tick before, and it differs from 1.5, so nothing is
    // restarted.
    QCOMPARE(moving.lastPosition, -1.0);
    QCOMPARE(moving.endPosition, 1.5);
    QCOMPARE(state.LastPosition, 1.5);
}

void MonitorTest::elapsedText_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<QString>("text");

    QTest::addRow("nothing to report") << -1.0 << "0:00";
    QTest::addRow("0") << 0.0 << "0:00";
    // Halves go to the even second: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    QTest::addRow("0.5 rounds to even 0") << 0.5 << "0:00";
    QTest::addRow("0.51") << 0.51 << "0:01";
    QTest::addRow("1.5 rounds to even 2") << 1.5 << "0:02";
    QTest::addRow("2.5 rounds to even 2") << 2.5 << "0:02";
    QTest::addRow("9.4") << 9.4 << "0:09";
    QTest::addRow("9.6") << 9.6 << "0:10";
    // Rounding comes before the split into minutes and seconds: 59.5 becomes 60 and then 1:00,
    // never 0:60.
    QTest::addRow("59.5") << 59.5 << "1:00";
    QTest::addRow("69.4") << 69.4 << "1:09";
    QTest::addRow("70") << 70.0 << "1:10";
    QTest::addRow("125.2") << 125.2 << "2:05";
    QTest::addRow("600") << 600.0 << "10:00";
    // Minutes run on past 60 with no hours field: 3725 is 62 * 60 + 5.
    QTest::addRow("62 minutes 5 seconds") << 3725.0 << "62:05";
    QTest::addRow("slightly before the start") << -0.3 << "0:00";
}

void MonitorTest::elapsedText()
{
    QFETCH(double, position);
    QFETCH(QString, text);
    QCOMPARE(ElapsedTime::Text(position), text);
    // The whole seconds a display compares from tick to tick give the same text.
    QCOMPARE(ElapsedTime::WholeSecondsText(ElapsedTime::WholeSeconds(position)), text);
}

void MonitorTest::decimalText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::addRow("-1") << -1.0 << 6 << "-1";
    QTest::addRow("0") << 0.0 << 6 << "0";
    QTest::addRow("fraction") << 12.5 << 6 << "12.5";
    QTest::addRow("tiny, no exponent") << 0.00001 << 6 << "0.00001";
    // Rounded at the sixth decimal, not cut off: 125.123456789 ends in 457.
    QTest::addRow("many digits") << 125.123456789 << 6 << "125.123457";
    QTest::addRow("long track") << 3725.0 << 6 << "3725";
    QTest::addRow("tenths: -1") << -1.0 << 1 << "-1";
    // 12.02 rounds to 12.0 at one decimal, and the trailing zero and the point are dropped.
    QTest::addRow("tenths: whole") << 12.02 << 1 << "12";
    QTest::addRow("tenths: many digits") << 125.123456789 << 1 << "125.1";
    QTest::addRow("tenths: below one tenth") << 0.04 << 1 << "0";
}

void MonitorTest::decimalText()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(ElapsedTime::DecimalText(value, decimals), text);
}

void MonitorTest::tenthsText_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<qint64>("tenths");
    QTest::addColumn<QString>("text");

    // Here -1 stays visible, whereas the elapsed text shows it as 0:00.
    QTest::addRow("nothing to report") << -1.0 << qint64(-10) << "-1";
    QTest::addRow("0") << 0.0 << qint64(0) << "0";
    QTest::addRow("below one tenth") << 0.04 << qint64(0) << "0";
    // -0.4 tenths round to 0, and the text must carry no minus sign.
    QTest::addRow("just before the start") << -0.04 << qint64(0) << "0";
    // The sign has to survive although the whole part is 0: -3 tenths read -0.3.
    QTest::addRow("before the start") << -0.3 << qint64(-3) << "-0.3";
    QTest::addRow("whole") << 12.02 << qint64(120) << "12";
    QTest::addRow("many digits") << 125.123456789 << qint64(1251) << "125.1";
    // 599.6 tenths round to 600, which carries into the whole seconds and reads 60.
    QTest::addRow("rounded up to a whole") << 59.96 << qint64(600) << "60";
    QTest::addRow("long track") << 3725.0 << qint64(37250) << "3725";
    // Converting NaN to an integer is undefined in C++, so this row fixes the result at 0.
    QTest::addRow("not a number") << qQNaN() << qint64(0) << "0";
}

void MonitorTest::tenthsText()
{
    QFETCH(double, position);
    QFETCH(qint64, tenths);
    QFETCH(QString, text);
    QCOMPARE(ElapsedTime::Tenths(position), tenths);
    // Takes the expected tenths from the row, not the result of Tenths, so this checks the text
    // independently of the rounding.
    QCOMPARE(ElapsedTime::TenthsText(tenths), text);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(MonitorTest)
#include "tst_monitor.moc"
