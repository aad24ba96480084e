// The end-of-track monitor over the real engine, when the audio output is slow
// to start each track, as a sound server on a busy machine is: a track that has
// not been heard yet is not taken for one that has ended, however many ticks
// find it resting, until the engine's patience runs out.
#include "playback/GStreamerPlayer.h"
#include "playback/PlayerRules.h"
#include "support/SlowStartSink.h"
#include "support/TemporaryCurrentDir.h"
#include "tracks/TrackStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SlowStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slowOutput_ticksWhileUnheard_data();
    void slowOutput_ticksWhileUnheard();
};

void SlowStartTest::initTestCase()
{
    QString error;
    QVERIFY2(GStreamerPlayer::InitialiseEngine(&error), qPrintable(error));
    QVERIFY(SlowStartSink::registerFactory());
}

void SlowStartTest::slowOutput_ticksWhileUnheard_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("patienceMs");
    QTest::addColumn<int>("trackAfterTwoTicks");
    QTest::addColumn<bool>("heard");

    // Two ticks, 0.3 s and 1.0 s after the track was started, both find it at -1.
    QTest::addRow("output starts after 1.6 s: track 1 is heard")
        << 1600 << TrackStart::DefaultPatienceMs << 1 << true;
    QTest::addRow("no output hold: track 1 is heard")
        << 0 << TrackStart::DefaultPatienceMs << 1 << true;
    // Past the engine's patience (here half a second) a resting track counts as
    // ended again, so a track that never sounds is still moved past: not at the
    // first tick, at the second.
    QTest::addRow("output silent past the patience: on to track 2") << 5000 << 500 << 2 << false;
}

void SlowStartTest::slowOutput_ticksWhileUnheard()
{
    QFETCH(int, holdMs);
    QFETCH(int, patienceMs);
    QFETCH(int, trackAfterTwoTicks);
    QFETCH(bool, heard);

    SlowStartSink::holdMs = holdMs;
    TemporaryCurrentDir current;
    QTemporaryDir fallback;
    QVERIFY(current.isValid() && fallback.isValid());
    GStreamerPlayer::Options options;
    options.audioOutputs = { QString::fromLatin1(SlowStartSink::Factory) };
    options.startPatienceMs = patienceMs;
    GStreamerPlayer player(nullptr, options);
    QSignalSpy unavailable(&player, &GStreamerPlayer::audioUnavailable);
    QString error;
    QVERIFY2(player.start(&error), qPrintable(error));
    QCOMPARE(player.currentAudioOutput(), QString::fromLatin1(SlowStartSink::Factory));
    TrackStore store(current.path(), fallback.path());
    PlayerRules rules(player, store);
    rules.ResetMonitor();
    rules.PlayAlbum();
    QCOMPARE(rules.state().TrackNumber, 1);

    QTest::qWait(300);
    const MonitorReadouts first = rules.MonitorTick();
    QTest::qWait(700);
    const MonitorReadouts second = rules.MonitorTick();
    const QString told = QStringLiteral("positions %1, %2 -> %3")
                             .arg(first.startPosition)
                             .arg(second.startPosition)
                             .arg(second.endPosition);
    QVERIFY2(rules.state().TrackNumber == trackAfterTwoTicks, qPrintable(told));
    if (holdMs > 1000) {
        // Both ticks found it resting: without the wait for its first sound, that
        // would have been an ending.
        QVERIFY2(first.startPosition == -1 && second.startPosition == -1, qPrintable(told));
    }
    if (!heard)
        return;

    // Once heard it plays on through later ticks.
    QTRY_VERIFY_WITH_TIMEOUT(player.GetCurrentPosition() > 1.0, 5000);
    QTest::qWait(400);
    rules.MonitorTick();
    QCOMPARE(rules.state().TrackNumber, 1);
    QVERIFY(!player.IsStarting());
    QCOMPARE(unavailable.count(), 0);
}

QTEST_GUILESS_MAIN(SlowStartTest)
#include "tst_slowstart.moc"
