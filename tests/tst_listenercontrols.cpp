// The listener's controls beside the real engine: pause and stop hold the
// track until the listener plays again, a call from the program ends that
// hold, a pause and a play in quick succession leave the position moving (on
// the fake output and through a sound server), the position slider seeks, and
// every control fits its rectangle.
#include "support/EngineFixture.h"
#include "support/PlayerEnvironment.h"
#include "support/PulseServer.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

enum class Input { Mouse, SpaceKey };
enum class Call { SetFileName, Play, Stop };
enum class Outcome { Restarts, Resumes, Stops };
enum class Output { Fake, SoundServer };

// The most readings in a row, 10 ms or more apart, that found the position unchanged.
qsizetype longestStandstill(const QList<double> &values)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (qsizetype i = 1; i < values.size(); ++i) {
        run = values[i] == values[i - 1] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

class ListenerControlsTest : public QObject, private EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { verifyFixture(); }
    void init() { setUpEngine(); }
    void cleanup();

    void listenerPause_holdsPosition_data();
    void listenerPause_holdsPosition();
    void listenerStop_holds_andPlayStartsAgain();
    void programCall_endsListenerHold_data();
    void programCall_endsListenerHold();
    void quickPausePlay_positionMovesOn_data();
    void quickPausePlay_positionMovesOn();
    void positionSlider_seeks_whenClicked();
    void positionSlider_hasTheLength_fromTheFirstPosition_data();
    void positionSlider_hasTheLength_fromTheFirstPosition();
    void positionSlider_repaintsOnlyWhenItsHandleMoves_data();
    void positionSlider_repaintsOnlyWhenItsHandleMoves();
    void controls_fitTheirRectangle();

private:
    QString makePlayerFor(Output output);

    std::unique_ptr<PulseServer> m_server;
    EnvironmentOverride m_environment;
};

// The engine goes before the sound server it plays to.
void ListenerControlsTest::cleanup()
{
    tearDownEngine();
    m_server.reset();
    m_environment.restore();
}

// The engine on `output`; empty when it plays there, else why it can't.
QString ListenerControlsTest::makePlayerFor(Output output)
{
    if (output == Output::Fake) {
        makePlayer();
        return {};
    }
    m_server = std::make_unique<PulseServer>();
    if (QString why = m_server->start(); !why.isEmpty())
        return why;
    m_environment.set("PULSE_SERVER", m_server->address());
    makePlayer({ { QStringLiteral("pulsesink") }, false });
    return {};
}

void ListenerControlsTest::listenerPause_holdsPosition_data()
{
    QTest::addColumn<Input>("input");

    QTest::addRow("mouse click") << Input::Mouse;
    QTest::addRow("space key") << Input::SpaceKey;
}

void ListenerControlsTest::listenerPause_holdsPosition()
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

void ListenerControlsTest::listenerStop_holds_andPlayStartsAgain()
{
    makePlayer();
    playTrack(1.5);
    const double before = m_player->GetCurrentPosition();

    QTest::mouseClick(button("Stop"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener());
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!holdsOpen(m_canonicalTrack), Slow);
    QVERIFY(playButtonSays("Play"));

    QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener()); // until the reloaded track reports a position
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!m_player->IsHeldByListener());
}

void ListenerControlsTest::programCall_endsListenerHold_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Outcome>("outcome");

    QTest::addRow("SetFileName") << Call::SetFileName << Outcome::Restarts;
    QTest::addRow("Play") << Call::Play << Outcome::Resumes;
    QTest::addRow("Stop") << Call::Stop << Outcome::Stops;
}

void ListenerControlsTest::programCall_endsListenerHold()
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

void ListenerControlsTest::quickPausePlay_positionMovesOn_data()
{
    QTest::addColumn<Output>("output");
    QTest::addColumn<int>("gapMs");

    for (const Output output : { Output::Fake, Output::SoundServer }) {
        const char *name = output == Output::Fake ? "fake output" : "sound server";
        // No gap: two requests handled in one pass, as a pipelined Pause and Play are.
        for (const int gap : { 0, 30, 60 })
            QTest::addRow("%s, %d ms apart", name, gap) << output << gap;
    }
}

// A double-click on play/pause. The sound goes on, and so must the position: one
// that stood still for two monitor ticks would count as the track's end.
void ListenerControlsTest::quickPausePlay_positionMovesOn()
{
    QFETCH(Output, output);
    QFETCH(int, gapMs);
    if (const QString why = makePlayerFor(output); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_player);
    QCOMPARE(m_player->currentAudioOutput(),
             QLatin1String(output == Output::Fake ? "fakesink" : "pulsesink"));

    // A few rounds, since the fault this guards against depends on timing: two
    // in each play of the five-second track.
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0)
            playTrack(0.5);
        const double before = m_player->GetCurrentPosition();
        QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
        if (gapMs > 0)
            QTest::qWait(gapMs);
        QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
        QVERIFY(playButtonSays("Pause"));

        PositionSampler sampler(*m_player);
        QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 150, Slow);
        const QString where = QStringLiteral("round %1, from %2 s: ").arg(round).arg(before);
        QVERIFY2(longestStandstill(sampler.values) < 40,
                 qPrintable(where
                            + QStringLiteral("the position stood at one value for %1 readings")
                                  .arg(longestStandstill(sampler.values))));
        QVERIFY2(sampler.values.last() > before + 1.0,
                 qPrintable(
                     where
                     + QStringLiteral("only %1 s after 1.5 s of play").arg(sampler.values.last())));
        QVERIFY2(allAtLeast(sampler.values, before - 0.3),
                 qPrintable(where + QStringLiteral("the position went back")));
    }
}

void ListenerControlsTest::positionSlider_seeks_whenClicked()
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

void ListenerControlsTest::positionSlider_hasTheLength_fromTheFirstPosition_data()
{
    QTest::addColumn<bool>("lengthHeader");

    QTest::addRow("with a length header") << true;
    // As the album's tracks are: the parser measures the length only after a
    // second and a half of play.
    QTest::addRow("without one") << false;
}

void ListenerControlsTest::positionSlider_hasTheLength_fromTheFirstPosition()
{
    QFETCH(bool, lengthHeader);
    if (!lengthHeader) {
        // The fixture's first frame holds its length header and nothing else:
        // 313 bytes at 96 kbit/s and 44.1 kHz.
        QFile track(m_track);
        QVERIFY(track.open(QIODevice::ReadOnly));
        const QByteArray bytes = track.readAll();
        QCOMPARE(bytes.mid(36, 4), QByteArray("Info"));
        QCOMPARE(bytes.mid(313, 2), QByteArray("\xff\xfb"));
        track.close();
        QVERIFY(writeFile(m_track, bytes.mid(313)));
    }
    makePlayer();
    auto *slider = m_controls->findChild<QSlider *>(QStringLiteral("Position"));
    QVERIFY(slider);

    m_player->SetFileName(QStringLiteral("track.mp3"));
    const QDeadlineTimer deadline(Slow);
    while (m_player->GetCurrentPosition() < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QVERIFY(m_player->GetCurrentPosition() >= 0);
    QVERIFY2(m_player->GetCurrentPosition() < 0.2, "the first position came late");
    QVERIFY(slider->isEnabled());
    // Quarter seconds of a track of about five seconds.
    QVERIFY2(slider->maximum() >= 20 && slider->maximum() <= 21,
             qPrintable(QString::number(slider->maximum())));
    QCOMPARE(m_player->duration() > 4.9 && m_player->duration() < 5.1, true);

    // Dragged from the handle to four fifths along the groove: four seconds in.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, y));
    for (int x = 2; x <= slider->width() * 4 / 5; x += 10)
        QTest::mouseMove(slider, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 4 / 5, y));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 3.4, Slow);
}

void ListenerControlsTest::positionSlider_repaintsOnlyWhenItsHandleMoves_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("everyStepPaints");

    // A quarter second moves the handle several pixels on a five-second track,
    // a fraction of one on a ten-minute one.
    QTest::addRow("short track") << 5.0 << true;
    QTest::addRow("long track") << 600.0 << false;
}

void ListenerControlsTest::positionSlider_repaintsOnlyWhenItsHandleMoves()
{
    QFETCH(double, length);
    QFETCH(bool, everyStepPaints);
    PlayerControls controls;
    controls.resize(PlayerControls::DesignSize);
    controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&controls));
    auto *slider = controls.findChild<QSlider *>(QStringLiteral("Position"));
    QVERIFY(slider);
    controls.setDuration(length);
    controls.setPosition(0);
    QTRY_VERIFY(slider->isEnabled());
    QCoreApplication::processEvents();

    auto *counter = new PaintCounter(slider);
    const auto handleAt = [slider] {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.pageStep = slider->pageStep();
        option.singleStep = slider->singleStep();
        return slider->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
            .x();
    };
    int steps = 0;
    int moves = 0;
    int drawnAt = handleAt();
    // Four seconds of the short track; ten of the long one, two pixels or so.
    const double until = std::min(length * 0.8, 10.0);
    for (double seconds = 0.25; seconds <= until; seconds += 0.25) {
        controls.setPosition(seconds);
        ++steps;
        // The value follows every quarter second, whatever is drawn.
        QCOMPARE(slider->value(), int(seconds * PlayerControls::StepsPerSecond));
        QCoreApplication::processEvents();
        if (handleAt() != drawnAt) {
            ++moves;
            drawnAt = handleAt();
            // Where the handle moves, the slider is drawn again.
            QCOMPARE(counter->paints, moves);
        }
    }
    QVERIFY(moves > 0);
    QCOMPARE(counter->paints, moves);
    QCOMPARE(moves == steps, everyStepPaints);
}

void ListenerControlsTest::controls_fitTheirRectangle()
{
    makePlayer();
    const QRect area(QPoint(), PlayerControls::DesignSize);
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

QTEST_MAIN(ListenerControlsTest)
#include "tst_listenercontrols.moc"
