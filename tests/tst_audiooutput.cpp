// The engine's sound output: the fake output when no device can be opened, and
// the listener told so once; a sound server of the test's own that hears the
// track at the chosen volume; and that server lost in the middle of a track.
#include "support/EngineFixture.h"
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
    void outputThatCannotPlay_failsTheStart_andLeavesNothingBehind();

private:
    QString startSoundServer();

    std::unique_ptr<PulseServer> m_server;
    EnvironmentOverride m_environment;
};

// The engine goes before the sound server it plays to.
void AudioOutputTest::cleanup()
{
    tearDownEngine();
    m_server.reset();
    m_environment.restore();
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

QTEST_MAIN(AudioOutputTest)
#include "tst_audiooutput.moc"
