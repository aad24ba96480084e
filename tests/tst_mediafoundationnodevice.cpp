// The Media Foundation engine on a machine where no audio renderer can be made:
// the listener is told once, and the album goes on without sound with its time
// running as it would. Wine's sound drivers are switched off for the prefix the
// test runs in, which only Wine can do.
#include "support/MediaFoundationFixture.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <windows.h>

namespace {

// Where Wine reads which sound drivers to load; an empty list loads none.
const QString WineDrivers = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Drivers");

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

class MediaFoundationNoDeviceTest : public QObject, private MediaFoundationFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { setUpEngine(); }
    void cleanup() { tearDownEngine(); }

    void noDevice_listenerIsToldOnce_andTheTrackPlaysOnTime();
    void noDevice_letsGoOfFiles_andRefusesGarbage();

private:
    QVariant m_drivers; // what the prefix said before, put back at the end
};

void MediaFoundationNoDeviceTest::initTestCase()
{
    verifyFixture();
    if (!underWine())
        QSKIP("needs Wine, whose sound drivers can be switched off: this machine's can't");
    // Read when this process first asks for a sound device, which none of it has yet.
    QSettings drivers(WineDrivers, QSettings::NativeFormat);
    m_drivers = drivers.value(QStringLiteral("Audio"));
    drivers.setValue(QStringLiteral("Audio"), QString());
    drivers.sync();
    QCOMPARE(drivers.status(), QSettings::NoError);
}

void MediaFoundationNoDeviceTest::cleanupTestCase()
{
    if (!underWine())
        return;
    QSettings drivers(WineDrivers, QSettings::NativeFormat);
    if (m_drivers.isValid())
        drivers.setValue(QStringLiteral("Audio"), m_drivers);
    else
        drivers.remove(QStringLiteral("Audio"));
}

void MediaFoundationNoDeviceTest::noDevice_listenerIsToldOnce_andTheTrackPlaysOnTime()
{
    makePlayer();
    QVERIFY(m_player->isSilent());
    // Told once, after start() has returned, so a listener connected then hears it.
    QCOMPARE(m_unavailable->size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_unavailable->size(), 1, Slow);
    QVERIFY2(m_unavailable->first().first().toString().startsWith(
                 QStringLiteral("No audio device could be opened (")),
             qPrintable(m_unavailable->first().first().toString()));

    m_player->SetFileName(QStringLiteral("track.mp3"));
    QVERIFY2(qAbs(m_player->duration() - FixtureLength) < 0.05,
             qPrintable(QString::number(m_player->duration())));
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Playing);
    const QList<double> seen = readEveryPassUntil(*m_player, 1.0);
    QVERIFY(seen.first() >= 0 && seen.first() < 0.2);
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i] >= seen[i - 1]);

    // The monitor's view: it moves while playing, rests while paused.
    m_player->listenerPause();
    const double restingAt = m_player->GetCurrentPosition();
    QVERIFY(m_player->IsHeldByListener());
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 30, Slow);
    QVERIFY(allEqual(sampler.values, restingAt));
    m_player->listenerPlay();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > restingAt + 0.2, Slow);
    QVERIFY(!m_player->IsHeldByListener());

    // It ends at the file's length, and the next track does not tell again.
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    m_player->Play();
    QVERIFY(m_player->GetCurrentPosition() >= 0);
    QTest::qWait(200);
    QCOMPARE(m_unavailable->size(), 1);
    QCOMPARE(m_restored->size(), 0);
    QVERIFY(m_player->isSilent());
}

void MediaFoundationNoDeviceTest::noDevice_letsGoOfFiles_andRefusesGarbage()
{
    makePlayer();
    playTrack(0.3);
    QVERIFY(!isHeldOpen(m_track));
    m_player->SetFileName(QStringLiteral("blank.mp3"));
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QCOMPARE(m_player->duration(), -1.0);
    QVERIFY(QFile::remove(m_track));

    // Without sound a file is still read for its length, and one with no sound
    // in it does not play on a clock either.
    QFile garbage(m_track);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QVERIFY(garbage.write(QByteArray("this is not audio\n").repeated(2000)) > 0);
    garbage.close();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^could not play .*track\\.mp3")));
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QCOMPARE(m_player->playback(), MediaPlayer::Playback::Stopped);
    QVERIFY(!isHeldOpen(m_track));
}

QTEST_MAIN(MediaFoundationNoDeviceTest)
#include "tst_mediafoundationnodevice.moc"
