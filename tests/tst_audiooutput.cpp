// The engine's sound output: the fake output when no device can be opened, and
// the listener told so once; a sound server of the test's own that hears the
// track at the chosen volume; that server lost in the middle of a track, back
// again or late to start, and stopped so that it answers nothing.
#include "playback/BoundedCall.h"
#include "support/EngineFixture.h"
#include "support/PipeWireServer.h"
#include "support/PlayerEnvironment.h"
#include "support/PulseServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <glib.h>

class AudioOutputTest : public QObject, private EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { verifyFixture(); }
    void init() { setUpEngine(); }
    void cleanup();

    void audioUnavailable_emittedOnce_onlyWhenFallingBackToFake_data();
    void audioUnavailable_emittedOnce_onlyWhenFallingBackToFake();
    void soundServer_hearsTheTrack_atTheChosenVolume_data();
    void soundServer_hearsTheTrack_atTheChosenVolume();
    void soundServerLost_midTrack_timeGoesOnFromWhereItWas();
    void pipeWireServerLost_midTrack_listenerIsTold_data();
    void pipeWireServerLost_midTrack_listenerIsTold();
    void soundServerBack_soundComesBack_atTheNextStep_data();
    void soundServerBack_soundComesBack_atTheNextStep();
    void soundServerStopped_nothingWaitsOnIt_andTimeRuns_data();
    void soundServerStopped_nothingWaitsOnIt_andTimeRuns();
    void outputThatCannotPlay_failsTheStart_andLeavesNothingBehind();

private:
    QString startSoundServer();

    std::unique_ptr<PulseServer> m_server;
    EnvironmentOverride m_environment;
};

// The engine goes before the sound server it plays to; what was left waiting on
// that server ends with it, before the next case asks a server anything.
void AudioOutputTest::cleanup()
{
    tearDownEngine();
    m_server.reset();
    m_environment.restore();
    QTRY_COMPARE_WITH_TIMEOUT(BoundedCall::Waiting(), 0, Slow);
}

void AudioOutputTest::audioUnavailable_emittedOnce_onlyWhenFallingBackToFake_data()
{
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("expected");

    QTest::addRow("default list, no device") << GStreamerPlayer::DefaultOutputs() << 1;
    QTest::addRow("an output that is not installed")
        << QStringList { QStringLiteral("nosuchsink") } << 0;
    QTest::addRow("fake output asked for") << QStringList() << 0;
}

void AudioOutputTest::audioUnavailable_emittedOnce_onlyWhenFallingBackToFake()
{
    QFETCH(QStringList, outputs);
    QFETCH(int, expected);
    // No sound server or device for this test, whatever the machine has.
    m_environment.set("PULSE_SERVER", "unix:/nonexistent/pulse");
    m_environment.set("PIPEWIRE_REMOTE", "nonexistent-pipewire");
    m_environment.set("ALSA_CONFIG_PATH",
                      QFile::encodeName(m_dir->filePath(QStringLiteral("no-alsa.conf"))));
    makePlayer({ outputs, false });
    QSignalSpy &unavailable = *m_unavailable;
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));

    // Time runs as if the sound were heard, through several loads: the listener is told once.
    playTrack(0.3);
    m_player->Stop();
    QElapsedTimer clock;
    clock.start();
    playTrack(1.0);
    QVERIFY2(clock.elapsed() >= 900, "the fake output ran faster than real time");
    QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), expected, Slow);
    QTest::qWait(100);
    QCOMPARE(unavailable.size(), expected);
    if (expected)
        QVERIFY(unavailable.first().first().toString().contains(QLatin1String("PulseAudio")));
}

// Starts a sound server of the test's own and points the engine at it; empty
// when it runs, else why not.
QString AudioOutputTest::startSoundServer()
{
    m_server = std::make_unique<PulseServer>();
    const QString why = m_server->start();
    if (why.isEmpty())
        m_environment.set("PULSE_SERVER", m_server->address());
    return why;
}

void AudioOutputTest::soundServer_hearsTheTrack_atTheChosenVolume_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("atLeast");
    QTest::addColumn<double>("atMost");

    // The fixture's chord peaks near half of full scale.
    QTest::addRow("full") << 100 << 0.2 << 1.0;
    QTest::addRow("half: an eighth of the amplitude") << 50 << 0.02 << 0.1;
    QTest::addRow("muted") << 0 << 0.0 << 0.001;
}

void AudioOutputTest::soundServer_hearsTheTrack_atTheChosenVolume()
{
    QFETCH(int, volume);
    QFETCH(double, atLeast);
    QFETCH(double, atMost);
    if (const QString why = startSoundServer(); !why.isEmpty())
        QSKIP(qPrintable(why));
    makePlayer({ { QStringLiteral("pulsesink") }, false });
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));

    m_player->setVolume(volume);
    playTrack(0.3);
    const double loudest = m_server->loudestOf(500);
    QVERIFY2(loudest >= atLeast && loudest <= atMost,
             qPrintable(QStringLiteral("loudest sample %1").arg(loudest)));
    QVERIFY(m_unavailable->isEmpty());
}

void AudioOutputTest::soundServerLost_midTrack_timeGoesOnFromWhereItWas()
{
    if (const QString why = startSoundServer(); !why.isEmpty())
        QSKIP(qPrintable(why));
    makePlayer({ { QStringLiteral("pulsesink") }, false });
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));
    playTrack(1.0);
    const double before = m_player->GetCurrentPosition();

    m_server->kill();
    QTRY_COMPARE_WITH_TIMEOUT(m_unavailable->size(), 1, Slow);
    QVERIFY(m_unavailable->first().first().toString().contains(QLatin1String("PulseAudio")));
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));
    const QList<double> seen = readEveryPassUntil(*m_player, before + 1.0);
    QVERIFY(seen.last() > before + 1.0);
    for (double value : seen)
        QVERIFY2(value == -1 || value >= before - 0.5,
                 qPrintable(QStringLiteral("went back to %1 from %2").arg(value).arg(before)));
    QVERIFY(playButtonSays("Pause"));
    QCOMPARE(m_unavailable->size(), 1);
}

// An "output" that opens but takes no sound (a source has no sink pad): the
// start fails with a message, and what is left answers as an engine that
// never started, with nothing of the torn-down pipeline still in reach.
void AudioOutputTest::outputThatCannotPlay_failsTheStart_andLeavesNothingBehind()
{
    // A touch of a torn-down element shows as a GLib critical; make it fail the test.
    const GLogLevelFlags previous = g_log_set_always_fatal(
        GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
    const auto restore = qScopeGuard([previous] { g_log_set_always_fatal(previous); });
    GStreamerPlayer player(nullptr, { { QStringLiteral("audiotestsrc") }, false });
    QString error;

    QVERIFY(!player.start(&error));
    QVERIFY2(error.contains(QLatin1String("linked")), qPrintable(error));
    QCOMPARE(player.currentAudioOutput(), QString());
    player.setVolume(50);
    player.SetFileName(Fixture);
    player.Play();
    player.seek(1.0);
    QCOMPARE(player.GetCurrentPosition(), -1.0);
    QCOMPARE(player.duration(), -1.0);
}

void AudioOutputTest::pipeWireServerLost_midTrack_listenerIsTold_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("told");

    // Its PulseAudio service ends with it, and the output says so.
    QTest::addRow("through its PulseAudio service")
        << QStringLiteral("pulsesink") << QStringLiteral("PulseAudio");
    // PipeWire's own output drops the sound and says nothing.
    QTest::addRow("through its own output")
        << QStringLiteral("pipewiresink") << QStringLiteral("PipeWire");
}

// The same loss through the other sound server, which may say nothing of it:
// noticed and told all the same, and time goes on.
void AudioOutputTest::pipeWireServerLost_midTrack_listenerIsTold()
{
    QFETCH(QString, output);
    QFETCH(QString, told);
    PipeWireServer server;
    if (const QString why = server.start(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_environment.set("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(server.runtimeDirectory()));
    m_environment.unset("PIPEWIRE_REMOTE");
    m_environment.set("PULSE_SERVER", server.pulseAddress());
    makePlayer({ { output }, false });
    QCOMPARE(m_player->currentAudioOutput(), output);
    playTrack(1.0);
    QVERIFY2(!server.streams().isEmpty(), "the track does not play into the server");
    const double before = m_player->GetCurrentPosition();

    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(m_unavailable->size(), 1, Slow);
    const QString message = m_unavailable->first().first().toString();
    QVERIFY2(message.contains(told), qPrintable(message));
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));
    const QList<double> seen = readEveryPassUntil(*m_player, before + 1.0);
    QVERIFY(seen.last() > before + 1.0);
    QVERIFY(playButtonSays("Pause"));
}

namespace {

// What the engine is asked to do once its sound server has gone or stopped.
enum class Step { Nothing, NextFile, PauseThenPlay, StopThenPlay, Seek, Close };

} // namespace

void AudioOutputTest::soundServerBack_soundComesBack_atTheNextStep_data()
{
    QTest::addColumn<bool>("lateStart");
    QTest::addColumn<Step>("step");

    QTest::addRow("killed, a new server; the next file") << false << Step::NextFile;
    QTest::addRow("killed, a new server; pause, then play") << false << Step::PauseThenPlay;
    QTest::addRow("killed, a new server; stop, then play") << false << Step::StopThenPlay;
    QTest::addRow("starts after the player; the next file") << true << Step::NextFile;
    QTest::addRow("starts after the player; pause, then play") << true << Step::PauseThenPlay;
}

// The engine falls back to its silent output when the server is gone, and
// tries the real one again at the next file or Play: the sound is heard again,
// and the listener is told once.
void AudioOutputTest::soundServerBack_soundComesBack_atTheNextStep()
{
    QFETCH(bool, lateStart);
    QFETCH(Step, step);
    if (const QString missing = PulseServer::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_server = std::make_unique<PulseServer>();
    m_environment.set("PULSE_SERVER", m_server->address());
    if (!lateStart) {
        if (const QString why = m_server->start(); !why.isEmpty())
            QFAIL(qPrintable(why));
    }
    makePlayer({ { QStringLiteral("pulsesink") }, false });
    QSignalSpy restored(m_player.get(), &GStreamerPlayer::audioRestored);
    playTrack(0.5);
    if (!lateStart) {
        QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));
        m_server->kill();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_unavailable->size(), 1, Slow);
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));
    if (step == Step::PauseThenPlay)
        m_player->listenerPause();
    else if (step == Step::StopThenPlay)
        m_player->Stop();
    const double before = m_player->GetCurrentPosition();

    if (const QString why = m_server->start(); !why.isEmpty())
        QFAIL(qPrintable(why));
    // Nothing changes by itself while the track goes on.
    QTest::qWait(300);
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));
    switch (step) {
    case Step::NextFile:
        m_player->SetFileName(QStringLiteral("track.mp3"));
        break;
    case Step::PauseThenPlay:
        m_player->listenerPlay();
        break;
    default:
        m_player->Play();
        break;
    }
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));
    QCOMPARE(restored.size(), 1);
    QVERIFY(restored.first().first().toString().contains(QLatin1String("PulseAudio")));
    QVERIFY(playButtonSays("Pause"));
    // A paused track goes on where it rested; the others start again.
    const double from = step == Step::PauseThenPlay ? before : 0.0;
    QVERIFY2(from < 3.0, qPrintable(QString::number(from)));
    const QList<double> seen = readEveryPassUntil(*m_player, from + 0.3);
    QVERIFY2(seen.last() > from + 0.3, qPrintable(QString::number(seen.last())));
    for (double value : seen)
        QVERIFY2(value == -1 || value >= from - 0.5,
                 qPrintable(QStringLiteral("%1 from %2").arg(value).arg(from)));
    QVERIFY(!m_server->listShort("sink-inputs").trimmed().isEmpty());
    const double loudest = m_server->loudestOf(300);
    QVERIFY2(loudest >= 0.2, qPrintable(QStringLiteral("loudest sample %1").arg(loudest)));
    QCOMPARE(m_unavailable->size(), 1);
    QCOMPARE(restored.size(), 1);
}

void AudioOutputTest::soundServerStopped_nothingWaitsOnIt_andTimeRuns_data()
{
    QTest::addColumn<Step>("step");

    QTest::addRow("nothing asked: noticed as the sound stops") << Step::Nothing;
    QTest::addRow("the next file") << Step::NextFile;
    QTest::addRow("pause, then play") << Step::PauseThenPlay;
    QTest::addRow("stop, then play") << Step::StopThenPlay;
    QTest::addRow("seek") << Step::Seek;
    QTest::addRow("the player closes") << Step::Close;
}

// A stopped server takes connections and answers nothing. No call waits on it
// past a short limit: the output counts as failed, time runs on silently, the
// file is let go whenever it is asked to be, and the next steps do not wait
// again. Once the server goes on, the sound comes back at the next file.
void AudioOutputTest::soundServerStopped_nothingWaitsOnIt_andTimeRuns()
{
    QFETCH(Step, step);
    if (const QString why = startSoundServer(); !why.isEmpty())
        QSKIP(qPrintable(why));
    makePlayer({ { QStringLiteral("pulsesink") }, false });
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));
    QSignalSpy restored(m_player.get(), &GStreamerPlayer::audioRestored);
    playTrack(0.5);

    QVERIFY(m_server->pause());
    const auto resume = qScopeGuard([this] { m_server->resume(); });
    // Time for what is queued in the server to run out: the output now waits.
    QTest::qWait(500);
    const int bound = BoundedCall::LimitMs + 1000;
    QElapsedTimer took;
    took.start();
    switch (step) {
    case Step::Nothing:
        QTRY_COMPARE_WITH_TIMEOUT(m_unavailable->size(), 1, Slow);
        took.restart();
        break;
    case Step::NextFile:
        m_player->SetFileName(QStringLiteral("track.mp3"));
        break;
    case Step::PauseThenPlay:
        m_player->listenerPause();
        break;
    case Step::StopThenPlay:
        m_player->Stop();
        break;
    case Step::Seek:
        m_player->seek(2.0);
        break;
    case Step::Close:
        tearDownEngine();
        QVERIFY2(took.elapsed() < bound, qPrintable(QString::number(took.elapsed())));
        return;
    }
    QVERIFY2(took.elapsed() < bound, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));
    QCOMPARE(m_unavailable->size(), 1);
    QVERIFY(m_unavailable->first().first().toString().contains(QLatin1String("PulseAudio")));

    switch (step) {
    case Step::PauseThenPlay:
        QVERIFY(playButtonSays("Play"));
        m_player->listenerPlay();
        break;
    case Step::StopThenPlay:
        // Let go of at once, though the pipeline that held it can't be stopped yet.
        QVERIFY(!holdsOpen(m_canonicalTrack));
        m_player->Play();
        break;
    default:
        break;
    }
    // Time runs in real time from where the step left it.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() >= 0, Slow);
    const double start = std::max(0.0, m_player->GetCurrentPosition());
    QElapsedTimer clock;
    clock.start();
    const QList<double> seen = readEveryPassUntil(*m_player, start + 1.0);
    QVERIFY2(seen.last() > start + 1.0, qPrintable(QString::number(seen.last())));
    QVERIFY2(clock.elapsed() >= 800, qPrintable(QString::number(clock.elapsed())));
    if (step == Step::Seek)
        QVERIFY2(start >= 1.5, qPrintable(QString::number(start)));

    // Still stopped: the next file does not wait on the server again.
    took.restart();
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("fakesink"));

    // Going on, the server lets the waiting calls finish; the next file is heard.
    QVERIFY(m_server->resume());
    QTRY_COMPARE_WITH_TIMEOUT(BoundedCall::Waiting(), 0, Slow);
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QCOMPARE(m_player->currentAudioOutput(), QStringLiteral("pulsesink"));
    QCOMPARE(restored.size(), 1);
    playTrack(0.3);
    QCOMPARE(m_unavailable->size(), 1);
}

QTEST_MAIN(AudioOutputTest)
#include "tst_audiooutput.moc"
