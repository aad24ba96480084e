// How the album plays through with the real engine on the null audio output:
// the monitor moving on, stopping after the last track, wrapping round and
// repeating, a listener's pause, and the elapsed-time display. Tracks are sought
// to near their end so that each ending comes within seconds, and the monitor
// ticks faster than the program's, so that a test counts ticks instead of waiting.
#include "app/Application.h"
#include "app/TheQuillfen.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"
#include "ui/PlayerControls.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Long enough for the engine to see a seek through before the next tick.
constexpr int MonitorMs = 400;
// An ending is noticed one to two ticks after the position stops, once the
// engine has played out the track's last second; allow for slow machines.
constexpr int EndingTimeout = 15000;

} // namespace

class AlbumPlayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void album_fromTrack10_playsTo11_thenStops();
    void repeatAlbum_afterTrack11_wrapsToTrack1();
    void repeatTrack_replaysSameTrackFromStart();
    void listenersPause_isNotAnEnding_andPlayResumes();
    void display_showsElapsedTime_andOverwritesTypedText();

private:
    const PlayerState &state() const { return m_app->rules().state(); }
    GStreamerPlayer &player() { return m_app->player(); }
    void click(const char *name);
    void seekNearEnd();
    void waitForMonitorTicks(int count);

    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
};

void AlbumPlayTest::init()
{
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
    Application::Options options = silentOptions();
    options.ticks.monitorMs = MonitorMs;
    const QString error = loadApplication(m_app, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void AlbumPlayTest::cleanup()
{
    m_app.reset();
    m_dir.reset();
}

void AlbumPlayTest::click(const char *name)
{
    auto *widget = m_app->window().findChild<QWidget *>(QLatin1String(name));
    QVERIFY2(widget, name);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void AlbumPlayTest::seekNearEnd()
{
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() >= 0 && player().duration() > 10,
                             EndingTimeout);
    player().seek(player().duration() - 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() > player().duration() - 2.0,
                             EndingTimeout);
}

// Returns once the monitor has ticked `count` more times, its work done.
void AlbumPlayTest::waitForMonitorTicks(int count)
{
    QSignalSpy ticks(control<QTimer>(*m_app, "Timer1"), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= count, EndingTimeout);
}

void AlbumPlayTest::album_fromTrack10_playsTo11_thenStops()
{
    click("Option11");
    QCOMPARE(state().TrackNumber, 10);
    QCOMPARE(state().PlayMode, ModeAlbum);
    seekNearEnd();

    QTRY_COMPARE_WITH_TIMEOUT(state().TrackNumber, 11, EndingTimeout);
    QVERIFY(control<QRadioButton>(*m_app, "Option12")->isChecked());
    QVERIFY(readFile(m_app->store().scratchPath()) == trackBytes(11));
    seekNearEnd();

    QTRY_COMPARE_WITH_TIMEOUT(state().PlayMode, ModeStopped, EndingTimeout);
    QCOMPARE(state().TrackNumber, 1);
    // The button stays on the last track and the display keeps its text.
    QVERIFY(control<QRadioButton>(*m_app, "Option12")->isChecked());
    QCOMPARE(control<ClickableLabel>(*m_app, "Label5")->text(),
             QStringLiteral("Mode: Single Album Play"));
    QCOMPARE(player().GetCurrentPosition(), -1.0);
    // Nothing starts again at the following ticks.
    waitForMonitorTicks(2);
    QCOMPARE(player().GetCurrentPosition(), -1.0);
    QCOMPARE(state().PlayMode, ModeStopped);
}

void AlbumPlayTest::repeatAlbum_afterTrack11_wrapsToTrack1()
{
    click("Option12");
    click("Label9");
    QCOMPARE(state().PlayMode, ModeRepeatAlbum);
    QCOMPARE(state().TrackNumber, 11);
    seekNearEnd();

    QTRY_COMPARE_WITH_TIMEOUT(state().TrackNumber, 1, EndingTimeout);
    QCOMPARE(state().PlayMode, ModeRepeatAlbum);
    QVERIFY(control<QRadioButton>(*m_app, "Option1")->isChecked());
    QVERIFY(readFile(m_app->store().scratchPath()) == trackBytes(1));
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() > 0.2, EndingTimeout);
}

void AlbumPlayTest::repeatTrack_replaysSameTrackFromStart()
{
    click("Option4");
    click("Label7");
    QCOMPARE(state().PlayMode, ModeRepeatTrack);
    seekNearEnd();

    // The track ends, then the same track begins again from its start.
    QTRY_COMPARE_WITH_TIMEOUT(player().GetCurrentPosition(), -1.0, EndingTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() >= 0, EndingTimeout);
    QVERIFY(player().GetCurrentPosition() < 5.0);
    QCOMPARE(state().TrackNumber, 4);
    QCOMPARE(state().PlayMode, ModeRepeatTrack);
    QVERIFY(control<QRadioButton>(*m_app, "Option4")->isChecked());
    QVERIFY(readFile(m_app->store().scratchPath()) == trackBytes(4));
}

void AlbumPlayTest::listenersPause_isNotAnEnding_andPlayResumes()
{
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() > 0.5, EndingTimeout);
    const int track = state().TrackNumber;
    auto *playPause = control<PlayerControls>(*m_app, "MediaPlayer1")
                          ->findChild<QToolButton *>(QStringLiteral("PlayPause"));
    QVERIFY(playPause);

    QTest::mouseClick(playPause, Qt::LeftButton);
    QTRY_VERIFY(player().IsHeldByListener());
    // The last position report of the engine may still be on its way.
    waitForMonitorTicks(1);
    const double pausedAt = player().GetCurrentPosition();
    // Two monitor ticks see the same position: a paused track, not a finished one.
    waitForMonitorTicks(2);
    QCOMPARE(state().TrackNumber, track);
    QCOMPARE(player().GetCurrentPosition(), pausedAt);

    QTest::mouseClick(playPause, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(player().GetCurrentPosition() > pausedAt + 0.3, EndingTimeout);
    QCOMPARE(state().TrackNumber, track);
}

void AlbumPlayTest::display_showsElapsedTime_andOverwritesTypedText()
{
    const QRegularExpression elapsed(QStringLiteral("^\\d+:\\d\\d$"));
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(*m_app, "Text3")->text(), QStringLiteral("0:02"),
                              EndingTimeout);

    // Typed text lasts only until the next display tick.
    control<QLineEdit>(*m_app, "Text3")->setText(QStringLiteral("typed"));
    QTRY_VERIFY(elapsed.match(control<QLineEdit>(*m_app, "Text3")->text()).hasMatch());
    QVERIFY(control<QLineEdit>(*m_app, "Text4")->text().toDouble() >= 1.5);

    // The monitor's read-outs are written at its ticks.
    QTRY_VERIFY_WITH_TIMEOUT(control<QLineEdit>(*m_app, "Text1")->text() != QLatin1String("Text1"),
                             EndingTimeout);
    QVERIFY(control<ClickableLabel>(*m_app, "Label3")->text() != QLatin1String("Label3"));
    bool isNumber = false;
    control<QLineEdit>(*m_app, "Text2")->text().toDouble(&isNumber);
    QVERIFY(isNumber);
}

QTEST_MAIN(AlbumPlayTest)
#include "tst_albumplay.moc"
