#include "playback/GStreamerPlayer.h"
#include "playback/PlayerControls.h"
#include "support/PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// Five seconds of a two-tone chord, 44.1 kHz stereo (tools/make-test-fixtures).
const QString Fixture = QStringLiteral(QUILLFEN_TEST_FIXTURES "/short.mp3");
constexpr double FixtureLength = 5.0;
// Generous: the engine and the machines that run this can both be slow to start.
constexpr int Slow = 20000;

// Reads the position every 10 ms, as the window's elapsed-time display does,
// and keeps every value it saw.
class PositionSampler
{
public:
    explicit PositionSampler(const MediaPlayer &player)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this, &player] { values << player.GetCurrentPosition(); });
        m_timer.start();
    }

    QList<double> values;

private:
    QTimer m_timer;
};

// Reads the position after every pass of the event loop, so after every batch
// of engine reports, until it passes `until` seconds; returns every value read.
QList<double> readEveryPassUntil(const MediaPlayer &player, double until)
{
    QList<double> seen;
    QTimer keepAwake;
    keepAwake.start(10);
    const QDeadlineTimer deadline(Slow);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seen << player.GetCurrentPosition();
        if (seen.last() > until)
            break;
    }
    return seen;
}

// Whether this process holds the file open; the engine reads through plain descriptors.
bool processHolds(const QString &canonicalPath)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries
        = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == canonicalPath)
            return true;
    }
    return false;
}

// What a restart looks like to a reader of the position: nothing (-1) at first,
// then a value near zero and below the old position, then steady growth.
QString describeRestartFault(const QList<double> &values, double before)
{
    qsizetype i = 0;
    while (i < values.size() && values[i] == -1)
        ++i;
    if (i == values.size())
        return QStringLiteral("no position was reported in time");
    if (values[i] < 0)
        return QStringLiteral("position %1 read before the new file reported one").arg(values[i]);
    if (values[i] >= 1.0 || values[i] >= before)
        return QStringLiteral("first position %1 is not a restart (was %2)")
            .arg(values[i])
            .arg(before);
    for (qsizetype j = i + 1; j < values.size(); ++j) {
        if (values[j] < values[j - 1])
            return QStringLiteral("position went back from %1 to %2")
                .arg(values[j - 1])
                .arg(values[j]);
    }
    return {};
}

bool allAtLeast(const QList<double> &values, double floor)
{
    return std::all_of(values.cbegin(), values.cend(), [floor](double v) { return v >= floor; });
}

bool allEqual(const QList<double> &values, double expected)
{
    return std::all_of(values.cbegin(), values.cend(),
                       [expected](double v) { return v == expected; });
}

enum class Input { Mouse, SpaceKey };
enum class Start { AfterStop, AfterEndOfFile };
enum class Call { SetFileName, Play, Stop };
enum class Outcome { Restarts, Resumes, Stops };

} // namespace

class GStreamerPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void position_isMinusOne_beforeAnyLoad();
    void stop_whenIdle_isHarmless();
    void setFileName_playsLocalFile_whateverItsName_data();
    void setFileName_playsLocalFile_whateverItsName();
    void setFileName_missingName_letsGoOfTheFile_data();
    void setFileName_missingName_letsGoOfTheFile();
    void setFileName_sameName_restartsFromZero();
    void stop_positionBecomesMinusOne_andStays();
    void play_restartsFromZero_whenIdle_data();
    void play_restartsFromZero_whenIdle();
    void endOfFile_positionBecomesMinusOne_andStays();
    void garbageFile_endsWithoutHarm_data();
    void garbageFile_endsWithoutHarm();

    void listenerPause_holdsPosition_data();
    void listenerPause_holdsPosition();
    void listenerStop_holds_andPlayStartsAgain();
    void programCall_endsListenerHold_data();
    void programCall_endsListenerHold();
    void positionSlider_seeks_whenClicked();
    void controls_fitTheirRectangle();

    void audioUnavailable_emittedOnce_onlyWhenFallingBackToFake_data();
    void audioUnavailable_emittedOnce_onlyWhenFallingBackToFake();
    void seek_beforeFirstPosition_takesEffectOnceLoaded();
    void soundServer_hearsTheTrack_atTheChosenVolume_data();
    void soundServer_hearsTheTrack_atTheChosenVolume();
    void soundServerLost_midTrack_timeGoesOnFromWhereItWas();

private:
    QString startSoundServer();
    void makePlayer(GStreamerPlayer::Options options = { {}, false });
    void playTrack(double untilPosition);
    QToolButton *button(const char *name) const;
    bool playButtonSays(const char *name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    QString m_track;
    QString m_canonicalTrack;
    std::unique_ptr<GStreamerPlayer> m_player;
    std::unique_ptr<PlayerControls> m_controls;
    std::unique_ptr<QSignalSpy> m_failures;
    std::unique_ptr<QSignalSpy> m_unavailable;
    std::unique_ptr<PulseServer> m_server;
};

void GStreamerPlayerTest::initTestCase()
{
    QVERIFY2(QFileInfo(Fixture).isFile(), qPrintable(Fixture + " is missing"));
}

void GStreamerPlayerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_track = m_dir->filePath(QStringLiteral("track.mp3"));
    QVERIFY(QFile::copy(Fixture, m_track));
    m_canonicalTrack = QFileInfo(m_track).canonicalFilePath();
}

void GStreamerPlayerTest::cleanup()
{
    if (m_failures) {
        QVERIFY2(
            m_failures->isEmpty(),
            qPrintable(m_failures->isEmpty() ? QString() : m_failures->first().first().toString()));
    }
    m_failures.reset();
    m_unavailable.reset();
    m_controls.reset();
    m_player.reset();
    m_server.reset();
    qunsetenv("PULSE_SERVER");
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void GStreamerPlayerTest::makePlayer(GStreamerPlayer::Options options)
{
    m_player = std::make_unique<GStreamerPlayer>(nullptr, options);
    m_failures = std::make_unique<QSignalSpy>(m_player.get(), &GStreamerPlayer::engineFailed);
    m_unavailable
        = std::make_unique<QSignalSpy>(m_player.get(), &GStreamerPlayer::audioUnavailable);
    QString error;
    QVERIFY2(m_player->start(&error), qPrintable(error));
    m_controls = std::make_unique<PlayerControls>();
    PlayerControls::Connect(*m_controls, *m_player);
    m_controls->resize(177, 41);
    m_controls->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_controls.get()));
}

// Plays the copied track from its start until it has passed `untilPosition` seconds.
void GStreamerPlayerTest::playTrack(double untilPosition)
{
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > untilPosition, Slow);
}

QToolButton *GStreamerPlayerTest::button(const char *name) const
{
    return m_controls->findChild<QToolButton *>(QLatin1String(name));
}

bool GStreamerPlayerTest::playButtonSays(const char *name) const
{
    return button("PlayPause")->accessibleName() == QLatin1String(name);
}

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
    QVERIFY(processHolds(QFileInfo(m_dir->filePath(name)).canonicalFilePath()));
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
    QVERIFY(processHolds(m_canonicalTrack));

    // Letting go is expected, not an error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    m_player->SetFileName(name);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    // At once: staging deletes and rewrites the file right after this call.
    QVERIFY(!processHolds(m_canonicalTrack));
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

void GStreamerPlayerTest::stop_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(0.5);

    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY(!processHolds(m_canonicalTrack));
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
    QVERIFY(!processHolds(m_canonicalTrack));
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

void GStreamerPlayerTest::listenerPause_holdsPosition_data()
{
    QTest::addColumn<Input>("input");

    QTest::addRow("mouse click") << Input::Mouse;
    QTest::addRow("space key") << Input::SpaceKey;
}

void GStreamerPlayerTest::listenerPause_holdsPosition()
{
    QFETCH(Input, input);
    makePlayer();
    playTrack(0.5);
    QToolButton *playPause = button("PlayPause");
    QVERIFY(playPause);
    auto press = [&] {
        if (input == Input::Mouse) {
            QTest::mouseClick(playPause, Qt::LeftButton);
        } else {
            playPause->setFocus();
            QTest::keyClick(playPause, Qt::Key_Space);
        }
    };

    QVERIFY(playButtonSays("Pause"));
    press();
    QVERIFY(m_player->IsHeldByListener());
    QVERIFY(playButtonSays("Play"));

    // Once the engine has taken the pause, the position rests where it was.
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(
        sampler.values.size() >= 30
            && allEqual(sampler.values.sliced(sampler.values.size() - 30), sampler.values.last()),
        Slow);
    const double held = sampler.values.last();
    QVERIFY(held > 0.5);
    sampler.values.clear();
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, held));
    QVERIFY(m_player->IsHeldByListener());

    // The listener's play goes on from there. Until the engine reports the
    // position moving, the track still counts as held: a monitor tick in between
    // must not take the resting position for an ending.
    press();
    QVERIFY(m_player->IsHeldByListener());
    QVERIFY(playButtonSays("Pause"));
    const QList<double> resumed = readEveryPassUntil(*m_player, held + 0.2);
    QVERIFY(resumed.last() > held + 0.2);
    QVERIFY2(allAtLeast(resumed, held), "playback did not go on from where it was held");
    QVERIFY(!m_player->IsHeldByListener());
}

void GStreamerPlayerTest::listenerStop_holds_andPlayStartsAgain()
{
    makePlayer();
    playTrack(1.5);
    const double before = m_player->GetCurrentPosition();

    QTest::mouseClick(button("Stop"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener());
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!processHolds(m_canonicalTrack), Slow);
    QVERIFY(playButtonSays("Play"));

    QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener()); // until the reloaded track reports a position
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!m_player->IsHeldByListener());
}

void GStreamerPlayerTest::programCall_endsListenerHold_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Outcome>("outcome");

    QTest::addRow("SetFileName") << Call::SetFileName << Outcome::Restarts;
    QTest::addRow("Play") << Call::Play << Outcome::Resumes;
    QTest::addRow("Stop") << Call::Stop << Outcome::Stops;
}

void GStreamerPlayerTest::programCall_endsListenerHold()
{
    QFETCH(Call, call);
    QFETCH(Outcome, outcome);
    makePlayer();
    playTrack(1.2);
    QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener());
    const double held = m_player->GetCurrentPosition();

    switch (call) {
    case Call::SetFileName:
        m_player->SetFileName(QStringLiteral("track.mp3"));
        break;
    case Call::Play:
        m_player->Play();
        break;
    case Call::Stop:
        m_player->Stop();
        break;
    }
    QVERIFY(!m_player->IsHeldByListener());
    QCOMPARE(playButtonSays("Pause"), outcome != Outcome::Stops);
    switch (outcome) {
    case Outcome::Restarts: {
        const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), held);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        break;
    }
    case Outcome::Resumes: {
        const QList<double> resumed = readEveryPassUntil(*m_player, held + 0.3);
        QVERIFY(resumed.last() > held + 0.3);
        QVERIFY2(allAtLeast(resumed, held), "playback did not go on from where it was held");
        break;
    }
    case Outcome::Stops:
        QCOMPARE(m_player->GetCurrentPosition(), -1.0);
        break;
    }
}

void GStreamerPlayerTest::positionSlider_seeks_whenClicked()
{
    makePlayer();
    playTrack(0.2);
    auto *slider = m_controls->findChild<QSlider *>(QStringLiteral("Position"));
    QVERIFY(slider);
    QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), Slow);
    QVERIFY(slider->maximum() > 0);

    // Four fifths along the groove is four seconds into the five-second track.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 4 / 5, slider->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 3.4, Slow);
    QVERIFY(slider->value() >= slider->maximum() / 2);
    QVERIFY(!m_player->IsHeldByListener());
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);
}

void GStreamerPlayerTest::controls_fitTheirRectangle()
{
    makePlayer();
    const QRect area(0, 0, 177, 41);
    QCOMPARE(m_controls->rect(), area);

    const struct
    {
        const char *name;
        const char *accessibleName;
    } controls[] = {
        { "PlayPause", "Play" },
        { "Stop", "Stop" },
        { "Position", "Position" },
        { "Volume", "Volume" },
    };
    QList<QRect> taken;
    for (const auto &[name, accessibleName] : controls) {
        auto *control = m_controls->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control, name);
        QVERIFY2(control->isVisible(), name);
        QCOMPARE(control->accessibleName(), QLatin1String(accessibleName));
        const QRect placed(control->mapTo(m_controls.get(), QPoint(0, 0)), control->size());
        QVERIFY2(area.contains(placed),
                 qPrintable(QStringLiteral("%1 lies outside the player").arg(QLatin1String(name))));
        QVERIFY2(placed.width() >= 16 && placed.height() >= 16, name);
        for (const QRect &other : std::as_const(taken))
            QVERIFY2(
                !other.intersects(placed),
                qPrintable(QStringLiteral("%1 overlaps another control").arg(QLatin1String(name))));
        taken << placed;
    }
    QVERIFY(!button("PlayPause")->icon().isNull());
    QVERIFY(!button("Stop")->icon().isNull());
}

void GStreamerPlayerTest::audioUnavailable_emittedOnce_onlyWhenFallingBackToFake_data()
{
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("expected");

    QTest::addRow("default list, no device") << GStreamerPlayer::DefaultOutputs() << 1;
    QTest::addRow("an output that is not installed")
        << QStringList { QStringLiteral("nosuchsink") } << 0;
    QTest::addRow("fake output asked for") << QStringList() << 0;
}

void GStreamerPlayerTest::audioUnavailable_emittedOnce_onlyWhenFallingBackToFake()
{
    QFETCH(QStringList, outputs);
    QFETCH(int, expected);
    // No sound server or device for this test, whatever the machine has.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    qputenv("PIPEWIRE_REMOTE", "nonexistent-pipewire");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(m_dir->filePath(QStringLiteral("no-alsa.conf"))));
    auto restore = qScopeGuard([] {
        qunsetenv("PULSE_SERVER");
        qunsetenv("PIPEWIRE_REMOTE");
        qunsetenv("ALSA_CONFIG_PATH");
    });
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

// Starts a sound server of the test's own and points the engine at it; empty
// when it runs, else why not.
QString GStreamerPlayerTest::startSoundServer()
{
    m_server = std::make_unique<PulseServer>();
    const QString why = m_server->start();
    if (why.isEmpty())
        qputenv("PULSE_SERVER", m_server->address());
    return why;
}

void GStreamerPlayerTest::soundServer_hearsTheTrack_atTheChosenVolume_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("atLeast");
    QTest::addColumn<double>("atMost");

    // The fixture's chord peaks near half of full scale.
    QTest::addRow("full") << 100 << 0.2 << 1.0;
    QTest::addRow("half: an eighth of the amplitude") << 50 << 0.02 << 0.1;
    QTest::addRow("muted") << 0 << 0.0 << 0.001;
}

void GStreamerPlayerTest::soundServer_hearsTheTrack_atTheChosenVolume()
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

void GStreamerPlayerTest::soundServerLost_midTrack_timeGoesOnFromWhereItWas()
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

QTEST_MAIN(GStreamerPlayerTest)
#include "tst_gstreamerplayer.moc"
