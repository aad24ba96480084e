// The play-mode commands, the current-track routine and track staging, over a
// fake player and the real track store in a temporary directory.
#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "support/FilesystemFaults.h"
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Placeholder = QStringLiteral("SetFileName:blank.mp3");
const QString Scratch = QStringLiteral("SetFileName:xxxx.mp3");

enum class Command { PlayAlbum, PlaySingleTrack, RepeatSingleTrack, RepeatAlbum };

} // namespace

class PlayerRulesTest : public QObject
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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_fallback;
    std::unique_ptr<FakePlayer> m_player;
    std::unique_ptr<TrackStore> m_store;
    std::unique_ptr<PlayerRules> m_rules;
};

void PlayerRulesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_fallback = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_fallback->isValid());
    m_player = std::make_unique<FakePlayer>();
    m_store = std::make_unique<TrackStore>(m_dir->path(), m_fallback->path());
    m_rules = std::make_unique<PlayerRules>(*m_player, *m_store);
}

void PlayerRulesTest::cleanup()
{
    m_rules.reset();
    m_store.reset();
    m_player.reset();
    m_fallback.reset();
    m_dir.reset();
}

void PlayerRulesTest::command_setsModeAndTrack_andRestartsWhereItShould_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<int>("trackBefore");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("trackAfter");
    QTest::addColumn<bool>("restarted");

    QTest::addRow("A while track 7 repeats the album")
        << Command::PlayAlbum << int(ModeRepeatAlbum) << 7 << "Mode: Single Album Play"
        << int(ModeAlbum) << 1 << true;
    QTest::addRow("A at start-up")
        << Command::PlayAlbum << 0 << 0 << "Mode: Single Album Play" << int(ModeAlbum) << 1 << true;
    QTest::addRow("1 keeps track 4") << Command::PlaySingleTrack << int(ModeAlbum) << 4
                                     << "Mode: Play Track" << int(ModeSingleTrack) << 4 << true;
    QTest::addRow("1 after the album ended")
        << Command::PlaySingleTrack << int(ModeStopped) << 1 << "Mode: Play Track"
        << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1 clamps 12 to 1") << Command::PlaySingleTrack << int(ModeAlbum) << 12
                                      << "Mode: Play Track" << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1 clamps 0 to 1") << Command::PlaySingleTrack << 0 << 0 << "Mode: Play Track"
                                     << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1 clamps -3 to 1") << Command::PlaySingleTrack << 0 << -3 << "Mode: Play Track"
                                      << int(ModeSingleTrack) << 1 << true;
    QTest::addRow("1+ leaves a playing track alone")
        << Command::RepeatSingleTrack << int(ModeAlbum) << 6 << "Mode: Repeat Track"
        << int(ModeRepeatTrack) << 6 << false;
    QTest::addRow("1+ clamps 12 to 1 without starting")
        << Command::RepeatSingleTrack << int(ModeStopped) << 12 << "Mode: Repeat Track"
        << int(ModeRepeatTrack) << 1 << false;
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

    PlayerState &state = m_rules->state();
    state.PlayMode = static_cast<qint16>(modeBefore);
    state.TrackNumber = static_cast<qint16>(trackBefore);
    state.LastPosition = 42.5;
    QSignalSpy modeTexts(m_rules.get(), &PlayerRules::modeTextChanged);
    QSignalSpy selections(m_rules.get(), &PlayerRules::trackSelected);

    switch (command) {
    case Command::PlayAlbum:
        m_rules->PlayAlbum();
        break;
    case Command::PlaySingleTrack:
        m_rules->PlaySingleTrack();
        break;
    case Command::RepeatSingleTrack:
        m_rules->RepeatSingleTrack();
        break;
    case Command::RepeatAlbum:
        m_rules->RepeatAlbum();
        break;
    }

    QCOMPARE(modeTexts.size(), 1);
    QCOMPARE(modeTexts.at(0).at(0).toString(), modeText);
    QCOMPARE(state.PlayMode, modeAfter);
    QCOMPARE(state.TrackNumber, trackAfter);
    QCOMPARE(state.LastPosition, 42.5); // commands never touch it

    if (restarted) {
        // The track's button is selected, which stages it, then it starts from 0.
        QCOMPARE(m_player->takeCalls(), QStringList({ Placeholder, Scratch, Scratch, "Play" }));
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.at(0).at(0).toInt(), trackAfter);
        QVERIFY(readFile(m_store->scratchPath()) == trackBytes(trackAfter));
    } else {
        QCOMPARE(m_player->takeCalls(), QStringList());
        QCOMPARE(selections.size(), 0);
        QVERIFY(!QFile::exists(m_store->scratchPath()));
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
    m_rules->state().PlayMode = ModeRepeatTrack;

    m_rules->SelectTrack(track);

    QCOMPARE(m_rules->state().TrackNumber, track);
    QCOMPARE(m_rules->state().PlayMode, ModeRepeatTrack);
    // Let go of the old file first, then hold the new one; no Play of its own.
    QCOMPARE(m_player->takeCalls(), QStringList({ Placeholder, Scratch }));
    const QByteArray staged = readFile(m_store->scratchPath());
    QVERIFY(!staged.isEmpty());
    QVERIFY(staged == trackBytes(track));
}

void PlayerRulesTest::SelectTrack_ofStagedTrack_rewritesScratchFile()
{
    m_rules->SelectTrack(3);
    {
        QFile scratch(m_store->scratchPath());
        QVERIFY(scratch.open(QIODevice::ReadWrite));
        scratch.write("scribbled over");
    }
    m_rules->SelectTrack(3);
    QVERIFY(readFile(m_store->scratchPath()) == trackBytes(3));
}

void PlayerRulesTest::PlayCurrentTrack_outsideAlbum_replaysScratchFileWithoutStaging()
{
    m_rules->SelectTrack(2);
    m_player->takeCalls();
    QSignalSpy selections(m_rules.get(), &PlayerRules::trackSelected);
    m_rules->state().TrackNumber = 12;

    m_rules->PlayCurrentTrack();

    QCOMPARE(selections.size(), 0);
    QCOMPARE(m_player->takeCalls(), QStringList({ Scratch, "Play" }));
    QCOMPARE(m_rules->state().TrackNumber, 12);
    QVERIFY(readFile(m_store->scratchPath()) == trackBytes(2));
}

void PlayerRulesTest::PlayAlbum_whenStagingFails_reportsAndLeavesPlayerIdle()
{
    // Out of space: no other directory would help.
    FilesystemFaults faults;
    QVERIFY(faults.limitFileSize(16 * 1024));
    QSignalSpy problems(m_rules.get(), &PlayerRules::problem);

    m_rules->PlayAlbum();
    faults.restore();

    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).at(0).toString().contains(m_store->scratchPath()),
             qPrintable(problems.at(0).at(0).toString()));
    QCOMPARE(m_rules->state().PlayMode, ModeAlbum);
    QCOMPARE(m_rules->state().TrackNumber, 1);
    // The player let go and is left with nothing it could play.
    QCOMPARE(m_player->takeCalls(), QStringList({ Placeholder, Scratch, "Play" }));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(PlayerRulesTest)
#include "tst_playerrules.moc"
