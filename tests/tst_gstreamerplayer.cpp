// The engine on its own: loading a file by any name, the position before, during
// and after playback, letting go of a file, restarts, garbage, and a seek asked
// for before the file is open. The listener's controls are tst_listenercontrols;
// the sound output is tst_audiooutput.
#include "support/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

enum class Start { AfterStop, AfterEndOfFile };

} // namespace

class GStreamerPlayerTest : public QObject, private EngineFixture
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
    void setFileName_sameName_restartsFromZero();
    void starting_fromLoadUntilHeard_notWhileHeldOrStopped();
    void stop_positionBecomesMinusOne_andStays();
    void play_restartsFromZero_whenIdle_data();
    void play_restartsFromZero_whenIdle();
    void endOfFile_positionBecomesMinusOne_andStays();
    void garbageFile_endsWithoutHarm_data();
    void garbageFile_endsWithoutHarm();
    void seek_beforeFirstPosition_takesEffectOnceLoaded();
};

void GStreamerPlayerTest::position_isMinusOne_beforeAnyLoad()
{
    makePlayer();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY(!m_player->IsHeldByListener());
    QVERIFY(playButtonSays("Play"));

    // Play with nothing set has nothing to play.
    m_player->Play();
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
}

void GStreamerPlayerTest::stop_whenIdle_isHarmless()
{
    makePlayer();
    m_player->Stop();
    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);

    // The engine is still fit to play.
    playTrack(0.3);
}

void GStreamerPlayerTest::setFileName_playsLocalFile_whateverItsName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("absolute");

    QTest::addRow("plain relative name") << QStringLiteral("other.mp3") << false;
    QTest::addRow("absolute name") << QStringLiteral("other.mp3") << true;
    // Names the engine would otherwise read as standard input or as a protocol.
    QTest::addRow("dash") << QStringLiteral("-") << false;
    QTest::addRow("looks like a protocol") << QStringLiteral("memory://track.mp3") << false;
    QTest::addRow("quotes, spaces, semicolon")
        << QStringLiteral("it's a \"track\"; rm -rf x.mp3") << false;
    QTest::addRow("non-ASCII") << QStringLiteral("Åmberlight – ü.mp3") << false;
}

void GStreamerPlayerTest::setFileName_playsLocalFile_whateverItsName()
{
    QFETCH(QString, name);
    QFETCH(bool, absolute);
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(m_dir->filePath(name)).path()));
    QVERIFY(QFile::copy(Fixture, m_dir->filePath(name)));
    makePlayer();

    m_player->SetFileName(absolute ? m_dir->filePath(name) : name);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 0.3, Slow);
    const double first = m_player->GetCurrentPosition();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > first + 0.3, Slow);
    QVERIFY(holdsOpen(QFileInfo(m_dir->filePath(name)).canonicalFilePath()));
    QVERIFY(playButtonSays("Pause"));
    QVERIFY(!m_player->IsHeldByListener());
}

void GStreamerPlayerTest::setFileName_missingName_letsGoOfTheFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("placeholder") << QStringLiteral("blank.mp3");
    QTest::addRow("directory") << QStringLiteral("folder.mp3");
    QTest::addRow("empty name") << QString();
}

void GStreamerPlayerTest::setFileName_missingName_letsGoOfTheFile()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.mp3")));
    makePlayer();
    playTrack(0.3);
    QVERIFY(holdsOpen(m_canonicalTrack));

    // Letting go is expected, not an error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    m_player->SetFileName(name);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    // At once: staging deletes and rewrites the file right after this call.
    QVERIFY(!holdsOpen(m_canonicalTrack));
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(playButtonSays("Play"));

    // The file can now be replaced, and the new one plays.
    QVERIFY(QFile::remove(m_track));
    QVERIFY(QFile::copy(Fixture, m_track));
    playTrack(0.3);
}

void GStreamerPlayerTest::setFileName_sameName_restartsFromZero()
{
    makePlayer();
    // A few rounds, since the fault this guards against depends on timing.
    for (int round = 0; round < 3; ++round) {
        playTrack(1.5);
        // The reload is set just as the engine has a newer position of the old
        // file to report: the UI thread was busy while the track moved on, as
        // it is while a track is staged, and the next drain asks for it.
        QThread::msleep(60);
        const double before = m_player->GetCurrentPosition();

        m_player->SetFileName(QStringLiteral("track.mp3"));
        QCOMPARE(m_player->GetCurrentPosition(), -1.0);
        const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(fault)));
    }
}

void GStreamerPlayerTest::starting_fromLoadUntilHeard_notWhileHeldOrStopped()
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

void GStreamerPlayerTest::stop_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(0.5);

    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY(!holdsOpen(m_canonicalTrack));
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(playButtonSays("Play"));
    QVERIFY(!m_player->IsHeldByListener());
}

void GStreamerPlayerTest::play_restartsFromZero_whenIdle_data()
{
    QTest::addColumn<Start>("start");

    QTest::addRow("after Stop") << Start::AfterStop;
    QTest::addRow("after end of file") << Start::AfterEndOfFile;
}

void GStreamerPlayerTest::play_restartsFromZero_whenIdle()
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

void GStreamerPlayerTest::endOfFile_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(FixtureLength - 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);

    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(playButtonSays("Play"));
    QVERIFY(!m_player->IsHeldByListener());
    QVERIFY(!holdsOpen(m_canonicalTrack));
}

void GStreamerPlayerTest::garbageFile_endsWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("empty") << QByteArray();
    QTest::addRow("zeros") << QByteArray(64 * 1024, '\0');
    QTest::addRow("text") << QByteArray("this is not audio\n").repeated(2000);
}

void GStreamerPlayerTest::garbageFile_endsWithoutHarm()
{
    QFETCH(QByteArray, bytes);
    QFile garbage(m_dir->filePath(QStringLiteral("garbage.mp3")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QCOMPARE(garbage.write(bytes), bytes.size());
    garbage.close();
    makePlayer();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^could not play .*garbage\\.mp3")));
    m_player->SetFileName(QStringLiteral("garbage.mp3"));
    PositionSampler sampler(*m_player);
    QVERIFY(playButtonSays("Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(playButtonSays("Play"), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));

    // Nothing lasting: the next good file plays.
    playTrack(0.3);
}

void GStreamerPlayerTest::seek_beforeFirstPosition_takesEffectOnceLoaded()
{
    makePlayer();
    QSignalSpy seeked(m_player.get(), &GStreamerPlayer::seeked);
    m_player->SetFileName(QStringLiteral("track.mp3"));
    // Asked for before the engine has opened the file: kept, not lost.
    m_player->seek(3.0);
    QCOMPARE(seeked.size(), 1);
    const QList<double> seen = readEveryPassUntil(*m_player, 3.2);
    QVERIFY(seen.last() > 3.2);
    for (double value : seen)
        QVERIFY2(value == -1 || value >= 3.0,
                 qPrintable(QStringLiteral("position %1 before the seek took effect").arg(value)));
}

QTEST_MAIN(GStreamerPlayerTest)
#include "tst_gstreamerplayer.moc"
