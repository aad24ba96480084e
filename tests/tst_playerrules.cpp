// The play-mode commands, the current-track routine and track staging, over a
// fake player and the real track store in a temporary directory.
#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "support/FilesystemFaults.h"
#include "support/RulesFixture.h"
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Entries as they appear in the list from player().takeCalls(). Placeholder followed by Scratch is
// the trace of a staging: the player is moved off the scratch file and then back onto it.
const QString Placeholder = QStringLiteral("SetFileName:blank.mp3");
const QString Scratch = QStringLiteral("SetFileName:") + QLatin1String(ScratchFile);

// Carried in a data column, so that one test body can run the same checks on all four commands.
enum class Command { PlayAlbum, PlaySingleTrack, RepeatSingleTrack, RepeatAlbum };

} // namespace

// The fixture base supplies the objects the cases share: rules(), the player they drive, the store
// that writes the scratch file, and the directory it lies in. A case usually puts the rules on a
// chosen record with restartRules(), acts once, then checks the record, the signals, the player's
// calls and the bytes on disk.
class PlayerRulesTest : public QObject, private RulesFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void command_setsModeAndTrack_andRestartsWhereItShould_data();
    void command_setsModeAndTrack_andRestartsWhereItShould();
    void SelectTrack_stagesTrackAndPointsPlayerAtIt_data();
    void SelectTrack_stagesTrackAndPointsPlayerAtIt();
    void SelectTrack_ofStagedTrack_rewritesScratchFile();
    void PlayCurrentTrack_outsideAlbum_replaysScratchFileWithoutStaging();
    void PlayAlbum_whenStagingFails_reportsAndLeavesPlayerIdle();
    void stagingFailure_isToldOnce_untilATrackIsStagedAgain();
    void changeSignals_comeAfterTheValueIsStored_data();
    void changeSignals_comeAfterTheValueIsStored();
};

// Qt Test calls this before each test function, and for the data-driven ones before each row;
// cleanup() follows in the same way, also after a failed row.
void PlayerRulesTest::init()
{
    setUpRules();
}

void PlayerRulesTest::cleanup()
{
    tearDownRules();
}

void PlayerRulesTest::command_setsModeAndTrack_andRestartsWhereItShould_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<int>("trackBefore");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("trackAfter");
    // When false, the body expects the opposite of a restart: no player call, no selection and no
    // scratch file.
    QTest::addColumn<bool>("restarted");

    QTest::addRow("A while track 7 repeats the album")
        << Command::PlayAlbum << int(ModeRepeatAlbum) << 7 << "Mode: Single Album Play"
        << int(ModeAlbum) << 1 << true;
    // PlayAlbum goes to track 1 whatever the record held, 0 here and 7 in the row above; the other
    // commands keep a track that lies within the album.
    QTest::addRow("A at start-up")
        << Command::PlayAlbum << 0 << 0 << "Mode: Single Album Play" << int(ModeAlbum) << 1 << true;
    QTest::addRow("1 keeps track 4") << Command::PlaySingleTrack << int(ModeAlbum) << 4
                                     << "Mode: Play Track" << int(ModeSingleTrack) << 4 << true;
    QTest::addRow("1 after the album ended")
        << Command::PlaySingleTrack << int(ModeStopped) << 1 << "Mode: Play Track"
        << int(ModeSingleTrack) << 1 << true;
    // The album has tracks 1 to 11. A number past either end becomes 1, not the nearest end, so 12
    // gives 1 and not 11.
    QTest::addRow("1 clamps 12 to 1") << Command::PlaySingleTrack << int(ModeAlbum) << 12
                                      << "Mode: Play Track" << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1 clamps 0 to 1") << Command::PlaySingleTrack << 0 << 0 << "Mode: Play Track"
                                     << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1 clamps -3 to 1") << Command::PlaySingleTrack << 0 << -3 << "Mode: Play Track"
                                      << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1+ leaves a playing track alone")
        << Command::RepeatSingleTrack << int(ModeAlbum) << 6 << "Mode: Repeat Track"
        << int(ModeRepeatTrack) << 6 << false;
    // The clamp does not depend on a restart: the record goes from 12 to 1 while the player is
    // left alone.
    QTest::addRow("1+ clamps 12 to 1 without starting")
        << Command::RepeatSingleTrack << int(ModeStopped) << 12 << "Mode: Repeat Track"
        << int(ModeRepeatTrack) << 1 << false;
    // Track 11 is the last valid number and must be kept; together with the rows that turn 12 into
    // 1 it pins the upper limit.
    QTest::addRow("A+ restarts track 11")
        << Command::RepeatAlbum << int(ModeSingleTrack) << 11 << "Mode: Repeat Album Play"
        << int(ModeRepeatAlbum) << 11 << true;
    QTest::addRow("A+ clamps 0 to 1")
        << Command::RepeatAlbum << int(ModeStopped) << 0 << "Mode: Repeat Album Play"
        << int(ModeRepeatAlbum) << 1 << true;
}

void PlayerRulesTest::command_setsModeAndTrack_andRestartsWhereItShould()
{
    QFETCH(Command, command);
    QFETCH(int, modeBefore);
    QFETCH(int, trackBefore);
    QFETCH(QString, modeText);
    QFETCH(int, modeAfter);
    QFETCH(int, trackAfter);
    QFETCH(bool, restarted);

    // Comes before the spies are attached, so that they count only what the command emits. The
    // position is not zero, so a command that reset it would be noticed.
    restartRules({ static_cast<qint16>(modeBefore), static_cast<qint16>(trackBefore), 42.5 });
    // Read again after the command, so this has to refer to the live record; a copy would still
    // show the old mode and track.
    const PlayerState &state = rules().state();
    QSignalSpy modeTexts(&rules(), &PlayerRules::modeTextChanged);
    QSignalSpy selections(&rules(), &PlayerRules::trackSelected);

    switch (command) {
    case Command::PlayAlbum:
        rules().PlayAlbum();
        break;
    case Command::PlaySingleTrack:
        rules().PlaySingleTrack();
        break;
    case Command::RepeatSingleTrack:
        rules().RepeatSingleTrack();
        break;
    case Command::RepeatAlbum:
        rules().RepeatAlbum();
        break;
    }

    QCOMPARE(modeTexts.size(), 1);
    QCOMPARE(modeTexts.at(0).at(0).toString(), modeText);
    QCOMPARE(state.PlayMode, modeAfter);
    QCOMPARE(state.TrackNumber, trackAfter);
    QCOMPARE(state.LastPosition, 42.5); // commands never touch it

    if (restarted) {
        // The track's button is selected, which stages it, then it starts from 0.
        QCOMPARE(player().takeCalls(), QStringList({ Placeholder, Scratch, Scratch, "Play" }));
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.at(0).at(0).toInt(), trackAfter);
        QVERIFY(readFile(store().scratchPath()) == trackBytes(trackAfter));
    } else {
        QCOMPARE(player().takeCalls(), QStringList());
        QCOMPARE(selections.size(), 0);
        // Holds only if the row began without a scratch file, so each row needs a directory of its
        // own.
        QVERIFY(!QFile::exists(store().scratchPath()));
    }
}

void PlayerRulesTest::SelectTrack_stagesTrackAndPointsPlayerAtIt_data()
{
    QTest::addColumn<int>("track");
    for (int n = 1; n <= 11; ++n)
        QTest::addRow("track %d", n) << n;
}

void PlayerRulesTest::SelectTrack_stagesTrackAndPointsPlayerAtIt()
{
    QFETCH(int, track);
    // Starts from track 0, so that selecting track 1 is a change too, and from a repeating mode,
    // which a selection must leave as it is.
    restartRules({ ModeRepeatTrack, 0, 0 });

    rules().SelectTrack(track);

    QCOMPARE(rules().state().TrackNumber, track);
    QCOMPARE(rules().state().PlayMode, ModeRepeatTrack);
    // Let go of the old file first, then hold the new one; no Play of its own.
    QCOMPARE(player().takeCalls(), QStringList({ Placeholder, Scratch }));
    const QByteArray staged = readFile(store().scratchPath());
    // Without this, a missing scratch file and empty expected bytes would compare as equal.
    QVERIFY(!staged.isEmpty());
    QVERIFY(staged == trackBytes(track));
}

// Selecting the track that is already staged must write it again rather than take a shortcut
// because the number is the same.
void PlayerRulesTest::SelectTrack_ofStagedTrack_rewritesScratchFile()
{
    rules().SelectTrack(3);
    {
        // ReadWrite does not truncate, so only the first 14 bytes are replaced. The block closes
        // the file, which flushes the text to disk before the second selection.
        QFile scratch(store().scratchPath());
        QVERIFY(scratch.open(QIODevice::ReadWrite));
        scratch.write("scribbled over");
    }
    rules().SelectTrack(3);
    QVERIFY(readFile(store().scratchPath()) == trackBytes(3));
}

void PlayerRulesTest::PlayCurrentTrack_outsideAlbum_replaysScratchFileWithoutStaging()
{
    rules().SelectTrack(2);
    // Takes away the calls made by SelectTrack(2), so that the list checked below belongs to the
    // replay.
    player().takeCalls();
    // Rules that go on from a record whose track lies past the album.
    restartRules({ 0, 12, 0 });
    QSignalSpy selections(&rules(), &PlayerRules::trackSelected);

    rules().PlayCurrentTrack();

    QCOMPARE(selections.size(), 0);
    QCOMPARE(player().takeCalls(), QStringList({ Scratch, "Play" }));
    // Track 12 is neither clamped nor staged here: the record keeps it, and the scratch file still
    // holds track 2 from before the restart.
    QCOMPARE(rules().state().TrackNumber, 12);
    QVERIFY(readFile(store().scratchPath()) == trackBytes(2));
}

void PlayerRulesTest::PlayAlbum_whenStagingFails_reportsAndLeavesPlayerIdle()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file-size limit per process to make a disk look full");
#else
    // Out of space: no other directory would help.
    FilesystemFaults faults;
    // A write past 16384 bytes fails, so a longer track cannot be stored whole.
    QVERIFY(faults.limitFileSize(16 * 1024));
    QSignalSpy problems(&rules(), &PlayerRules::problem);

    rules().PlayAlbum();
    // The limit holds for the whole process, the test's own output included, so it is lifted
    // before the checks.
    faults.restore();

    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).at(0).toString().contains(store().scratchPath()),
             qPrintable(problems.at(0).at(0).toString()));
    // The command's mode and track stay stored although the staging failed.
    QCOMPARE(rules().state().PlayMode, ModeAlbum);
    QCOMPARE(rules().state().TrackNumber, 1);
    // The player let go and is left with nothing it could play.
    QCOMPARE(player().takeCalls(), QStringList({ Placeholder, Scratch, "Play" }));
    // Hidden entries are listed as well, so a partly written file would show under any name.
    QCOMPARE(QDir(directory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
#endif
}

// The monitor selects the next track at every tick while nothing plays, for
// ever in a repeating mode: the same fault must not be told each time.
void PlayerRulesTest::stagingFailure_isToldOnce_untilATrackIsStagedAgain()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file-size limit per process to make a disk look full");
#else
    FilesystemFaults faults;
    QSignalSpy problems(&rules(), &PlayerRules::problem);
    QVERIFY(faults.limitFileSize(16 * 1024));
    // This command and the five selections after it make six failed stagings in a row, for which
    // one problem is expected.
    rules().RepeatAlbum();
    for (int track = 2; track <= 6; ++track)
        rules().SelectTrack(track);
    faults.restoreFileSizeLimit();
    QCOMPARE(problems.size(), 1);

    // A successful staging makes the next failure news again: track 8 then brings the second
    // report, and its text must name that track.
    rules().SelectTrack(7);
    QVERIFY(readFile(store().scratchPath()) == trackBytes(7));
    QVERIFY(faults.limitFileSize(16 * 1024));
    rules().SelectTrack(8);
    faults.restoreFileSizeLimit();
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems.at(1).at(0).toString().contains(QLatin1String("track 8")),
             qPrintable(problems.at(1).at(0).toString()));
#endif
}

void PlayerRulesTest::changeSignals_comeAfterTheValueIsStored_data()
{
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<int>("trackBefore");
    QTest::addColumn<QString>("action");
    // What each signal carried, and what the record held when it came, in order.
    QTest::addColumn<QStringList>("seen");

    // In each entry the first number is the signal's argument and the one in brackets is the
    // stored value. The track is reported before the mode, and the selection comes last.
    QTest::addRow("A from start-up")
        << 0 << 0 << "A"
        << QStringList { "track 1 (1)", "mode 1 (1)", "text (mode 1)", "selected 1 (1)" };
    QTest::addRow("1+ clamping 12") << int(ModeAlbum) << 12 << "1+"
                                    << QStringList { "track 1 (1)", "mode 3 (3)", "text (mode 3)" };
    // Mode 5 and track 4 are already stored, so neither change signal comes, but the mode text and
    // the selection are still announced.
    QTest::addRow("A+ again: no change, no change signal")
        << int(ModeRepeatAlbum) << 4 << "A+" << QStringList { "text (mode 5)", "selected 4 (4)" };
    QTest::addRow("a track button")
        << int(ModeAlbum) << 2 << "select 7" << QStringList { "track 7 (7)", "selected 7 (7)" };
    // The tick steps past the end before it decides: 11 becomes 12, the mode changes to 4, and the
    // track returns to 1 without being selected.
    QTest::addRow("the monitor ending the album")
        << int(ModeAlbum) << 11 << "tick"
        << QStringList { "track 12 (12)", "mode 4 (4)", "track 1 (1)" };
    // The same step to 12, but in this mode track 1 is selected and the mode stays.
    QTest::addRow("the monitor wrapping round")
        << int(ModeRepeatAlbum) << 11 << "tick"
        << QStringList { "track 12 (12)", "track 1 (1)", "selected 1 (1)" };
}

void PlayerRulesTest::changeSignals_comeAfterTheValueIsStored()
{
    QFETCH(int, modeBefore);
    QFETCH(int, trackBefore);
    QFETCH(QString, action);
    QFETCH(QStringList, seen);

    restartRules({ static_cast<qint16>(modeBefore), static_cast<qint16>(trackBefore), 42 });
    // Equal to the position in the record above, so the tick sees no progress since the last one.
    player().position = 42; // a tick finds the track over
    PlayerRules &r = rules();
    QStringList got;
    // Runs inside the emit, as sender and receiver share a thread, so it sees the record as it is
    // at that moment. A signal sent too early would give "track 7 (2)" instead of "track 7 (7)".
    connect(&r, &PlayerRules::trackNumberChanged, this, [&](qint16 track) {
        got << QStringLiteral("track %1 (%2)").arg(track).arg(r.state().TrackNumber);
    });
    connect(&r, &PlayerRules::playModeChanged, this, [&](qint16 mode) {
        got << QStringLiteral("mode %1 (%2)").arg(mode).arg(r.state().PlayMode);
    });
    connect(&r, &PlayerRules::modeTextChanged, this,
            [&] { got << QStringLiteral("text (mode %1)").arg(r.state().PlayMode); });
    connect(&r, &PlayerRules::trackSelected, this, [&](int track) {
        got << QStringLiteral("selected %1 (%2)").arg(track).arg(r.state().TrackNumber);
    });

    // Actions not named in this chain reach the last branch, which takes the number after the
    // space: "select 7" gives 7. A misspelt action without a space would become SelectTrack(0).
    if (action == QLatin1String("A"))
        r.PlayAlbum();
    else if (action == QLatin1String("1+"))
        r.RepeatSingleTrack();
    else if (action == QLatin1String("A+"))
        r.RepeatAlbum();
    else if (action == QLatin1String("tick"))
        r.MonitorTick();
    else
        r.SelectTrack(action.section(QLatin1Char(' '), 1).toInt());

    // Comparing the whole list catches a missing, extra or reordered signal as well as a wrong
    // value.
    QCOMPARE(got, seen);
}

// Creates a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(PlayerRulesTest)
#include "tst_playerrules.moc"
