// The Media Foundation engine on its own, with an audio device: loading a file by
// any name, the position before, during and after playback, letting go of a file
// so that it can be replaced at once, restarts, garbage, pause, seek and volume,
// and what the sink hears. Without a device: tst_mediafoundationnodevice.
#include "support/MediaFoundationFixture.h"
#include "support/WineSink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <windows.h>

namespace {

enum class Start { AfterStop, AfterEndOfFile };
enum class Replace { DeleteAndWrite, RenameOver, RewriteInPlace };
enum class SeekWhile { Playing, PlayingBackwards, Paused, Opening };

// The fixture's chord at full volume peaks near half of full scale.
constexpr double Audible = 0.2;
constexpr double Silent = 0.01;
// What was on its way to the sink when playback changed still reaches it.
constexpr int SettleMs = 500;

// Replaces the file at `path` with `bytes` the way `how` says; false when the
// system refuses, as it does while another handle holds the file (a delete then
// only marks it, and its name stays taken until the last handle goes).
bool replaceFile(const QString &path, const QByteArray &bytes, Replace how)
{
    switch (how) {
    case Replace::DeleteAndWrite: {
        if (!QFile::remove(path))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            && file.write(bytes) == bytes.size();
    }
    case Replace::RenameOver: {
        const QString staged = path + QStringLiteral(".new");
        QFile file(staged);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return MoveFileExW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(staged).utf16()),
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
            MOVEFILE_REPLACE_EXISTING);
    }
    case Replace::RewriteInPlace: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    }
    }
    return false;
}

QByteArray fixtureBytes()
{
    QFile file(Fixture);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class MediaFoundationPlayerTest : public QObject, private MediaFoundationFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { verifyFixture(); }
    void init() { setUpEngine(); }
    void cleanup() { tearDownEngine(); }

    void position_isMinusOne_beforeAnyLoad();
    void stop_whenIdle_isHarmless();
    void setFileName_playsLocalFile_whateverItsName_data();
    void setFileName_playsLocalFile_whateverItsName();
    void setFileName_missingName_letsGoOfTheFile_data();
    void setFileName_missingName_letsGoOfTheFile();
    void placeholder_fileCanBeReplacedAtOnce_data();
    void placeholder_fileCanBeReplacedAtOnce();
    void setFileName_sameName_restartsFromZero();
    void trackChanges_manyInARow_eachLetsGoAndPlays();
    void starting_fromLoadUntilHeard_notWhileHeldOrStopped();
    void stop_positionBecomesMinusOne_andStays();
    void play_restartsFromZero_whenIdle_data();
    void play_restartsFromZero_whenIdle();
    void endOfFile_positionBecomesMinusOne_andStays();
    void garbageFile_endsWithoutHarm_data();
    void garbageFile_endsWithoutHarm();
    void play_whilePlaying_changesNothing();
    void listenerPause_holdsThePosition_andPlayGoesOnFromThere();
    void listenerStop_holdsUntilPlay_whichStartsAgain_data();
    void listenerStop_holdsUntilPlay_whichStartsAgain();
    void seek_movesThePosition_data();
    void seek_movesThePosition();
    void sink_hearsPlayback_butNotAPause();
    void setVolume_scalesTheSound_cubically_data();
    void setVolume_scalesTheSound_cubically();
    void setVolume_holdsForTheNextFile_fromItsFirstSound();
    void withoutDevice_timeRunsOnTheClock_andEnds();
    void withoutDevice_pauseAndSeekMoveTheClock();
};

void MediaFoundationPlayerTest::position_isMinusOne_beforeAnyLoad()
{
    makePlayer();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QCOMPARE(m_player->duration(), -1.0);
    QVERIFY(!m_player->IsHeldByListener());
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);

    // Play with nothing set has nothing to play.
    m_player->Play();
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
}

void MediaFoundationPlayerTest::stop_whenIdle_isHarmless()
{
    makePlayer();
    m_player->Stop();
    m_player->Stop();
    m_player->listenerStop();
    m_player->seek(2.0);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);

    // The engine is still fit to play.
    playTrack(0.3);
}

void MediaFoundationPlayerTest::setFileName_playsLocalFile_whateverItsName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("absolute");

    QTest::addRow("plain relative name") << QStringLiteral("other.mp3") << false;
    QTest::addRow("absolute name") << QStringLiteral("other.mp3") << true;
    QTest::addRow("in a folder") << QStringLiteral("sub/other.mp3") << false;
    // The content decides, not the name.
    QTest::addRow("dash, no extension") << QStringLiteral("-") << false;
    QTest::addRow("other extension") << QStringLiteral("track.wav") << false;
    QTest::addRow("quote, spaces, semicolon") << QStringLiteral("it's a track; del x.mp3") << false;
    QTest::addRow("non-ASCII") << QStringLiteral("Åmberlight – ü.mp3") << false;
}

void MediaFoundationPlayerTest::setFileName_playsLocalFile_whateverItsName()
{
    QFETCH(QString, name);
    QFETCH(bool, absolute);
    const QString path = m_dir->filePath(name);
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(path).path()));
    QVERIFY(copyFixture(path));
    makePlayer();

    m_player->SetFileName(absolute ? path : name);
    // Nothing to report until it plays; its length is known at once.
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY2(qAbs(m_player->duration() - FixtureLength) < 0.05,
             qPrintable(QString::number(m_player->duration())));
    QCOMPARE(m_durations->size(), 1);
    QCOMPARE(m_durations->first().first().toDouble(), m_player->duration());
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Playing);

    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 0.3, Slow);
    const double first = m_player->GetCurrentPosition();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > first + 0.3, Slow);
    QVERIFY(isHeldOpen(path));
    QVERIFY(!m_player->IsHeldByListener());
    QVERIFY(!m_player->isSilent());
    QCOMPARE(m_unavailable->size(), 0);
}

void MediaFoundationPlayerTest::setFileName_missingName_letsGoOfTheFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("placeholder") << QStringLiteral("blank.mp3");
    QTest::addRow("directory") << QStringLiteral("folder.mp3");
    QTest::addRow("empty name") << QString();
}

void MediaFoundationPlayerTest::setFileName_missingName_letsGoOfTheFile()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.mp3")));
    makePlayer();
    playTrack(0.3);
    QVERIFY(isHeldOpen(m_track));
    m_durations->clear();

    // Letting go is expected, not an error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    m_player->SetFileName(name);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    // At once: staging deletes and rewrites the file right after this call.
    QVERIFY(!isHeldOpen(m_track));
    QCOMPARE(m_player->duration(), -1.0);
    QCOMPARE(m_durations->size(), 1);
    QCOMPARE(m_durations->first().first().toDouble(), -1.0);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));

    // Play asks for the name that is missing: still nothing.
    m_player->Play();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
}

void MediaFoundationPlayerTest::placeholder_fileCanBeReplacedAtOnce_data()
{
    QTest::addColumn<Replace>("how");

    QTest::addRow("deleted and written anew") << Replace::DeleteAndWrite;
    QTest::addRow("renamed over") << Replace::RenameOver;
    QTest::addRow("rewritten in place") << Replace::RewriteInPlace;
}

void MediaFoundationPlayerTest::placeholder_fileCanBeReplacedAtOnce()
{
    QFETCH(Replace, how);
    const QByteArray bytes = fixtureBytes();
    QVERIFY(!bytes.isEmpty());
    makePlayer();
    // A few rounds, as the program does at every track change.
    for (int round = 0; round < 3; ++round) {
        playTrack(0.3);
        // While it plays the file is the engine's.
        QVERIFY(isHeldOpen(m_track));

        m_player->SetFileName(QStringLiteral("blank.mp3"));
        QVERIFY2(replaceFile(m_track, bytes, how),
                 qPrintable(QStringLiteral("round %1: the file is still held").arg(round)));
        QCOMPARE(QFileInfo(m_track).size(), bytes.size());
    }
    // And the new file plays from its start.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), FixtureLength);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void MediaFoundationPlayerTest::setFileName_sameName_restartsFromZero()
{
    makePlayer();
    // A few rounds, since the fault this guards against depends on timing.
    for (int round = 0; round < 3; ++round) {
        playTrack(1.5);
        // The reload comes while the UI thread was busy and the session has
        // news of the old file queued for it, as while a track is staged.
        QThread::msleep(60);
        const double before = m_player->GetCurrentPosition();

        m_player->SetFileName(QStringLiteral("track.mp3"));
        QCOMPARE(m_player->GetCurrentPosition(), -1.0);
        const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(fault)));
    }
}

void MediaFoundationPlayerTest::trackChanges_manyInARow_eachLetsGoAndPlays()
{
    const QByteArray bytes = fixtureBytes();
    makePlayer();
    // As the program changes tracks, quickly, each after a moment of play: a
    // fault in taking a playing session apart shows only now and then.
    QRandomGenerator chance(22);
    for (int round = 0; round < 100; ++round) {
        m_player->SetFileName(QStringLiteral("blank.mp3"));
        QVERIFY2(replaceFile(m_track, bytes, Replace::DeleteAndWrite),
                 qPrintable(QStringLiteral("round %1: the file is still held").arg(round)));
        m_player->SetFileName(QStringLiteral("track.mp3"));
        QCOMPARE(m_player->GetCurrentPosition(), -1.0);
        QTest::qWait(int(chance.bounded(100, 300)));
        QVERIFY(m_player->GetCurrentPosition() < 1.0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 0.3, Slow);
}

void MediaFoundationPlayerTest::starting_fromLoadUntilHeard_notWhileHeldOrStopped()
{
    makePlayer();
    QVERIFY(!m_player->IsStarting());

    // From the load until the position has moved on from where it was first seen.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY(m_player->IsStarting());
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > TrackStart::HeardSeconds + 0.2, Slow);
    QVERIFY(!m_player->IsStarting());

    // A listener's pause before the first sound is a hold, not a start.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY(m_player->IsStarting());
    m_player->listenerPause();
    QVERIFY(!m_player->IsStarting());
    QVERIFY(m_player->IsHeldByListener());

    // Nothing loaded, nothing starting.
    m_player->Play();
    QVERIFY(m_player->IsStarting());
    m_player->Stop();
    QVERIFY(!m_player->IsStarting());
}

void MediaFoundationPlayerTest::stop_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(0.5);

    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY(!isHeldOpen(m_track));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(!m_player->IsHeldByListener());
}

void MediaFoundationPlayerTest::play_restartsFromZero_whenIdle_data()
{
    QTest::addColumn<Start>("start");

    QTest::addRow("after Stop") << Start::AfterStop;
    QTest::addRow("after end of file") << Start::AfterEndOfFile;
}

void MediaFoundationPlayerTest::play_restartsFromZero_whenIdle()
{
    QFETCH(Start, start);
    makePlayer();
    playTrack(1.5);
    const double before = m_player->GetCurrentPosition();
    if (start == Start::AfterStop)
        m_player->Stop();
    else
        QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);

    m_player->Play();
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void MediaFoundationPlayerTest::endOfFile_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(FixtureLength - 1.0);
    QList<double> seen = readEveryPassUntil(*m_player, FixtureLength);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);
    // Never past the end on the way there.
    for (double value : seen)
        QVERIFY2(value <= FixtureLength, qPrintable(QString::number(value)));

    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    QVERIFY(!m_player->IsHeldByListener());
    QVERIFY(!isHeldOpen(m_track));
}

void MediaFoundationPlayerTest::garbageFile_endsWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("empty") << QByteArray();
    QTest::addRow("zeros") << QByteArray(64 * 1024, '\0');
    QTest::addRow("text") << QByteArray("this is not audio\n").repeated(2000);
}

void MediaFoundationPlayerTest::garbageFile_endsWithoutHarm()
{
    QFETCH(QByteArray, bytes);
    const QString garbage = m_dir->filePath(QStringLiteral("garbage.mp3"));
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    makePlayer();
    playTrack(0.3);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^could not play .*garbage\\.mp3")));
    m_player->SetFileName(QStringLiteral("garbage.mp3"));
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    QCOMPARE(m_player->duration(), -1.0);
    // Not held: the program can put the next track in its place.
    QVERIFY(!isHeldOpen(garbage));
    QVERIFY(!isHeldOpen(m_track));

    // Nothing lasting: the next good file plays.
    playTrack(0.3);
}

void MediaFoundationPlayerTest::play_whilePlaying_changesNothing()
{
    makePlayer();
    // As the program starts a track: the name set, and set again, then Play.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    m_player->SetFileName(QStringLiteral("track.mp3"));
    m_player->Play();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 1.0, Slow);
    const double before = m_player->GetCurrentPosition();

    m_player->Play();
    const QList<double> seen = readEveryPassUntil(*m_player, before + 0.5);
    QVERIFY(allAtLeast(seen, before));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Playing);
}

void MediaFoundationPlayerTest::listenerPause_holdsThePosition_andPlayGoesOnFromThere()
{
    makePlayer();
    playTrack(1.0);

    m_player->listenerPause();
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Paused);
    QVERIFY(m_player->IsHeldByListener());
    const double restingAt = m_player->GetCurrentPosition();
    QVERIFY(restingAt > 1.0);
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, restingAt));
    // Paused, the file is still the engine's.
    QVERIFY(isHeldOpen(m_track));

    // Play goes on from where it rests, and the hold ends once it moves.
    m_player->listenerPlay();
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Playing);
    const QList<double> seen = readEveryPassUntil(*m_player, restingAt + 0.3);
    QVERIFY(allAtLeast(seen, restingAt));
    QVERIFY(seen.last() > restingAt && seen.last() < restingAt + 1.0);
    QVERIFY(!m_player->IsHeldByListener());
}

void MediaFoundationPlayerTest::listenerStop_holdsUntilPlay_whichStartsAgain_data()
{
    QTest::addColumn<bool>("byListener");

    QTest::addRow("the listener's play") << true;
    QTest::addRow("the program's play") << false;
}

void MediaFoundationPlayerTest::listenerStop_holdsUntilPlay_whichStartsAgain()
{
    QFETCH(bool, byListener);
    makePlayer();
    playTrack(1.5);
    const double before = m_player->GetCurrentPosition();

    m_player->listenerStop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    QVERIFY(m_player->IsHeldByListener());
    QVERIFY(!isHeldOpen(m_track));
    QTest::qWait(300);
    QVERIFY(m_player->IsHeldByListener());

    if (byListener)
        m_player->listenerPlay();
    else
        m_player->Play();
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!m_player->IsHeldByListener());
}

void MediaFoundationPlayerTest::seek_movesThePosition_data()
{
    QTest::addColumn<SeekWhile>("when");
    QTest::addColumn<double>("target");

    QTest::addRow("forward while playing") << SeekWhile::Playing << 3.0;
    QTest::addRow("backward while playing") << SeekWhile::PlayingBackwards << 0.5;
    QTest::addRow("while paused") << SeekWhile::Paused << 3.0;
    QTest::addRow("before the file first plays") << SeekWhile::Opening << 3.0;
}

void MediaFoundationPlayerTest::seek_movesThePosition()
{
    QFETCH(SeekWhile, when);
    QFETCH(double, target);
    makePlayer();
    QSignalSpy seeked(m_player.get(), &MediaPlayer::seeked);
    if (when == SeekWhile::Opening)
        m_player->SetFileName(QStringLiteral("track.mp3"));
    else
        playTrack(when == SeekWhile::PlayingBackwards ? 2.0 : 0.5);
    if (when == SeekWhile::Paused)
        m_player->listenerPause();

    m_player->seek(target);
    QCOMPARE(seeked.size(), 1);
    QCOMPARE(seeked.first().first().toDouble(), target);
    if (when == SeekWhile::Paused) {
        // It rests where it was sent until the listener plays again.
        PositionSampler sampler(*m_player);
        QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 30, Slow);
        QVERIFY(allEqual(sampler.values, target));
        m_player->listenerPlay();
    }
    const QList<double> seen = readEveryPassUntil(*m_player, target + 0.3);
    QVERIFY(seen.last() > target + 0.3);
    for (qsizetype i = 0; i < seen.size(); ++i) {
        // Nothing from before the seek, nor from a start that has not moved yet.
        QVERIFY2(
            seen[i] >= target && seen[i] < target + 1.0,
            qPrintable(QStringLiteral("position %1 after a seek to %2").arg(seen[i]).arg(target)));
        QVERIFY(i == 0 || seen[i] >= seen[i - 1]);
    }
}

void MediaFoundationPlayerTest::sink_hearsPlayback_butNotAPause()
{
    if (const QString missing = WineSink::unavailable(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WineSink sink;
    QVERIFY(sink.start());
    makePlayer();
    playTrack(0.5);
    QVERIFY(sink.loudestOf(500) > Audible);

    m_player->listenerPause();
    QTest::qWait(SettleMs);
    QVERIFY(sink.loudestOf(500) < Silent);
    m_player->listenerPlay();
    QTest::qWait(SettleMs);
    QVERIFY(sink.loudestOf(500) > Audible);

    m_player->Stop();
    QTest::qWait(SettleMs);
    QVERIFY(sink.loudestOf(500) < Silent);
}

void MediaFoundationPlayerTest::setVolume_scalesTheSound_cubically_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // Relative to full volume: the slider's middle is an eighth of the level.
    QTest::addRow("half") << 50 << 0.09 << 0.16;
    QTest::addRow("a fifth") << 20 << 0.004 << 0.016;
    QTest::addRow("none") << 0 << 0.0 << 0.002;
}

void MediaFoundationPlayerTest::setVolume_scalesTheSound_cubically()
{
    QFETCH(int, percent);
    QFETCH(double, low);
    QFETCH(double, high);
    if (const QString missing = WineSink::unavailable(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WineSink sink;
    QVERIFY(sink.start());
    makePlayer();
    playTrack(0.3);
    const double full = sink.loudestOf(500);
    QVERIFY(full > Audible);

    m_player->setVolume(percent);
    QTest::qWait(SettleMs);
    const double ratio = sink.loudestOf(500) / full;
    QVERIFY2(ratio >= low && ratio <= high, qPrintable(QString::number(ratio)));
}

void MediaFoundationPlayerTest::setVolume_holdsForTheNextFile_fromItsFirstSound()
{
    if (const QString missing = WineSink::unavailable(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WineSink sink;
    QVERIFY(sink.start());
    makePlayer();
    m_player->setVolume(50);
    for (int round = 0; round < 2; ++round) {
        // Quiet from the first sound of each file: a new session must not start loud.
        const qint64 from = sink.size();
        playTrack(1.0);
        QTRY_VERIFY_WITH_TIMEOUT(sink.size() >= from + 44100 * 4, Slow);
        const double loudest = sink.loudestBetween(from, sink.size());
        QVERIFY2(loudest > 0.02 && loudest < 0.1,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(loudest)));
    }
}

void MediaFoundationPlayerTest::withoutDevice_timeRunsOnTheClock_andEnds()
{
    makePlayer({ false });
    QVERIFY(m_player->isSilent());
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY2(qAbs(m_player->duration() - FixtureLength) < 0.05,
             qPrintable(QString::number(m_player->duration())));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Playing);
    // Only its length was read: the file is free.
    QVERIFY(!isHeldOpen(m_track));

    QElapsedTimer wall;
    wall.start();
    const double started = m_player->GetCurrentPosition();
    QVERIFY(started >= 0 && started < 0.2);
    QList<double> seen = readEveryPassUntil(*m_player, 2.0);
    // About as fast as the wall clock, and steady.
    const double ran = seen.last() - started;
    QVERIFY2(ran > 0.8 * wall.elapsed() / 1000.0 && ran < 1.2 * wall.elapsed() / 1000.0 + 0.1,
             qPrintable(QStringLiteral("%1 s of position in %2 ms").arg(ran).arg(wall.elapsed())));
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i] >= seen[i - 1]);

    seen = readEveryPassUntil(*m_player, FixtureLength);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);
    for (double value : seen)
        QVERIFY(value <= FixtureLength);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    // Asked for: no one is told.
    QCOMPARE(m_unavailable->size(), 0);

    // And the same name plays again from its start.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY(m_player->GetCurrentPosition() < 0.2);
}

void MediaFoundationPlayerTest::withoutDevice_pauseAndSeekMoveTheClock()
{
    makePlayer({ false });
    playTrack(0.5);

    m_player->listenerPause();
    const double restingAt = m_player->GetCurrentPosition();
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 30, Slow);
    QVERIFY(allEqual(sampler.values, restingAt));

    m_player->seek(4.0);
    QCOMPARE(m_player->GetCurrentPosition(), 4.0);
    m_player->listenerPlay();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 4.3, Slow);
    // The end comes at the file's length, counted from where it was sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);

    m_player->SetFileName(QStringLiteral("track.mp3"));
    m_player->seek(1.0);
    QVERIFY(m_player->GetCurrentPosition() >= 1.0);
    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
}

QTEST_MAIN(MediaFoundationPlayerTest)
#include "tst_mediafoundationplayer.moc"
