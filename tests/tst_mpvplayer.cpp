/*
 * Runs a real MpvPlayer widget against a short audio file and judges it from outside: by the
 * position it reports, the accessible name on its play button, its listener-hold flag and the
 * files this process has open. Before a test, a new temporary directory with a copy of the fixture
 * becomes the current directory; the test then builds a player, starts a track and waits in the
 * event loop for the engine to catch up. Two ways of collecting positions, by timer and after
 * event loop passes, feed helpers that tell a clean restart from a stale or backward value.
 * Cleanup fails a test whose shared player reported an engine failure.
 */
#include "playback/MpvPlayer.h"

#include <QDeadlineTimer>
#include <QDir>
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
#include <clocale>
#include <memory>

namespace {

// Five seconds of a two-tone chord, 44.1 kHz stereo (tools/make-test-fixtures).
const QString Fixture = QStringLiteral(QUILLFEN_TEST_FIXTURES "/short.mp3");
// In seconds. The end-of-file test waits for one second less, 4.0, so that the -1 it then expects
// comes from the track running out and not from a load that failed early.
constexpr double FixtureLength = 5.0;
// Generous: the engine and the machines that run this can both be slow to start.
constexpr int Slow = 20000;

// Reads the position every 10 ms, as the window's elapsed-time display does,
// and keeps every value it saw.
class PositionSampler
{
public:
    // The player is captured by reference, so it must outlive the sampler. Samples arrive only
    // while an event loop runs, which in these tests means inside the QTRY waits: code that blocks
    // the thread collects nothing.
    explicit PositionSampler(const MediaPlayer &player)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this, &player] { values << player.GetCurrentPosition(); });
        m_timer.start();
    }

    // Tests clear this list to start a new phase. It is declared before the timer, so the timer is
    // destroyed first and no tick can append to a list that is already gone.
    QList<double> values;

private:
    QTimer m_timer;
};

// Reads the position after every pass of the event loop, so after every batch
// of engine reports, until it passes `until` seconds; returns every value read.
QList<double> readEveryPassUntil(const MediaPlayer &player, double until)
{
    QList<double> seen;
    // WaitForMoreEvents blocks until something arrives. Without this ticking timer a silent engine
    // would leave the loop asleep and the deadline would not be looked at.
    QTimer keepAwake;
    keepAwake.start(10);
    // When time runs out the values read so far are returned without an error, so callers have to
    // look at the last value to learn whether `until` was passed.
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
    // Entries here are links to what the descriptors refer to, with the path already resolved, so
    // the argument must be canonical: a path through a symbolic link would not match. QDir::System
    // keeps links to pipes and sockets in the listing.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries =
        fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries) {
        // A descriptor closed since the listing was made yields an empty target, which simply does
        // not match.
        if (QFile::symLinkTarget(fds.filePath(fd)) == canonicalPath)
            return true;
    }
    return false;
}

// What a restart looks like to a reader of the position: nothing (-1) at first,
// then a value near zero and below the old position, then steady growth.
QString describeRestartFault(const QList<double> &values, double before)
{
    // Skips the leading run of -1, the time in which the new load has not reported yet. An empty
    // list also ends with i equal to the size and is described as no position in time.
    qsizetype i = 0;
    while (i < values.size() && values[i] == -1)
        ++i;
    if (i == values.size())
        return QStringLiteral("no position was reported in time");
    if (values[i] < 0)
        return QStringLiteral("position %1 read before the new file reported one").arg(values[i]);
    // With `before` at 1.5, a first value of 0.05 is a restart, while 1.52 is a late report of the
    // old playback. The second condition matters when the old position was itself below one
    // second.
    if (values[i] >= 1.0 || values[i] >= before)
        return QStringLiteral("first position %1 is not a restart (was %2)")
            .arg(values[i])
            .arg(before);
    // Equal neighbours pass, because positions are read more often than they change. A return to
    // -1 after playback began, such as 0.2 then -1, counts as going back.
    for (qsizetype j = i + 1; j < values.size(); ++j) {
        if (values[j] < values[j - 1])
            return QStringLiteral("position went back from %1 to %2")
                .arg(values[j - 1])
                .arg(values[j]);
    }
    return {};
}

// True for an empty list, as is allEqual, so callers first make sure that there are values.
bool allAtLeast(const QList<double> &values, double floor)
{
    return std::all_of(values.cbegin(), values.cend(), [floor](double v) { return v >= floor; });
}

// Exact comparison of doubles is intended: the values are either the literal -1 or one resting
// position read again and again, with no arithmetic in between.
bool allEqual(const QList<double> &values, double expected)
{
    return std::all_of(values.cbegin(), values.cend(),
                       [expected](double v) { return v == expected; });
}

// These four enums are column types for the data-driven tests. A row names an input, a starting
// state, a call or an expected result, and the test body switches on it.
enum class Input { Mouse, SpaceKey };
enum class Start { AfterStop, AfterEndOfFile };
enum class Call { SetFileName, Play, Stop };
enum class Outcome { Restarts, Resumes, Stops };

} // namespace

// Qt Test calls init and cleanup around each data row, not just around each function, so rows
// share no player and no directory. A slot ending in _data supplies the rows for the slot of the
// same name without that ending.
class TestMpvPlayer : public QObject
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

    void audioUnavailable_emittedOnce_onlyWhenFallingBackToNull_data();
    void audioUnavailable_emittedOnce_onlyWhenFallingBackToNull();
    void start_refusesWithReason_whenNumericLocaleIsNotC();

private:
    // The null output is the default so that the tests need no sound device. Until this has run
    // m_player is null, and playTrack, button and playButtonSays all dereference it.
    void makePlayer(MpvPlayer::Options options = {QStringLiteral("null")});
    void playTrack(double untilPosition);
    QToolButton *button(const char *name) const;
    bool playButtonSays(const char *name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    QString m_track;
    // Kept for processHolds, which compares against resolved paths.
    QString m_canonicalTrack;
    std::unique_ptr<MpvPlayer> m_player;
    // Stays null in a test that builds its own player, which cleanup allows for.
    std::unique_ptr<QSignalSpy> m_failures;
};

void TestMpvPlayer::initTestCase()
{
    // QApplication has set the locale from the environment; libmpv needs "C" numbers.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY2(QFileInfo(Fixture).isFile(), qPrintable(Fixture + " is missing"));
}

void TestMpvPlayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    // The tests pass bare names such as "track.mp3" to SetFileName, and these are resolved against
    // the current directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_track = m_dir->filePath(QStringLiteral("track.mp3"));
    QVERIFY(QFile::copy(Fixture, m_track));
    // Taken while the file exists, since canonicalFilePath gives an empty string for a missing
    // one. The temporary directory may itself be reached through a symbolic link.
    m_canonicalTrack = QFileInfo(m_track).canonicalFilePath();
}

void TestMpvPlayer::cleanup()
{
    if (m_failures) {
        // The message may be evaluated even when the check passes, so it has to test for an empty
        // spy again before calling first().
        QVERIFY2(
            m_failures->isEmpty(),
            qPrintable(m_failures->isEmpty() ? QString() : m_failures->first().first().toString()));
    }
    m_failures.reset();
    // The player goes before the directory it plays from is deleted, and the process leaves that
    // directory in between.
    m_player.reset();
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestMpvPlayer::makePlayer(MpvPlayer::Options options)
{
    m_player = std::make_unique<MpvPlayer>(nullptr, options);
    // Attached before start(), so that a failure signalled during start-up is recorded too.
    m_failures = std::make_unique<QSignalSpy>(m_player.get(), &MpvPlayer::engineFailed);
    QString error;
    QVERIFY2(m_player->start(&error), qPrintable(error));
    m_player->resize(177, 41);
    m_player->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_player.get()));
}

// Plays the copied track from its start until it has passed `untilPosition` seconds.
void TestMpvPlayer::playTrack(double untilPosition)
{
    // SetFileName sets the position to -1 at once, so a high position left over from an earlier
    // playback cannot satisfy the wait below.
    m_player->SetFileName(QStringLiteral("track.mp3"));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > untilPosition, Slow);
}

// Finds a control by its object name; the result is null if the player has no such button.
QToolButton *TestMpvPlayer::button(const char *name) const
{
    return m_player->findChild<QToolButton *>(QLatin1String(name));
}

// The name is the action the button offers, not the state: "Pause" while a track is playing or
// loading, "Play" while it is held, stopped or finished.
bool TestMpvPlayer::playButtonSays(const char *name) const
{
    return button("PlayPause")->accessibleName() == QLatin1String(name);
}

void TestMpvPlayer::position_isMinusOne_beforeAnyLoad()
{
    makePlayer();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QVERIFY(!m_player->IsHeldByListener());
    QVERIFY(playButtonSays("Play"));

    // Play with nothing set has nothing to play.
    m_player->Play();
    PositionSampler sampler(*m_player);
    // Fifty samples at 10 ms are about half a second of running event loop, in which a late engine
    // report would show up as a value other than -1.
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
}

void TestMpvPlayer::stop_whenIdle_isHarmless()
{
    makePlayer();
    m_player->Stop();
    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);

    // The engine is still fit to play.
    playTrack(0.3);
}

void TestMpvPlayer::setFileName_playsLocalFile_whateverItsName_data()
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

void TestMpvPlayer::setFileName_playsLocalFile_whateverItsName()
{
    QFETCH(QString, name);
    QFETCH(bool, absolute);
    // The protocol-like name contains slashes, so a folder called "memory:" must exist before the
    // copy. For the plain names the directory is already there and mkpath just succeeds.
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(m_dir->filePath(name)).path()));
    QVERIFY(QFile::copy(Fixture, m_dir->filePath(name)));
    makePlayer();

    m_player->SetFileName(absolute ? m_dir->filePath(name) : name);
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 0.3, Slow);
    // The second wait starts from a value already read, so the test needs a position that
    // advances, not just one report above 0.3.
    const double first = m_player->GetCurrentPosition();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > first + 0.3, Slow);
    // Shows that the named file itself was opened; for "-", a position alone would not rule out
    // another source.
    QVERIFY(processHolds(QFileInfo(m_dir->filePath(name)).canonicalFilePath()));
    QVERIFY(playButtonSays("Pause"));
    QVERIFY(!m_player->IsHeldByListener());
}

void TestMpvPlayer::setFileName_missingName_letsGoOfTheFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("placeholder") << QStringLiteral("blank.mp3");
    // This name exists, but as a directory made by the test, whereas blank.mp3 is not created at
    // all. Both must act as nothing to play.
    QTest::addRow("directory") << QStringLiteral("folder.mp3");
    QTest::addRow("empty name") << QString();
}

void TestMpvPlayer::setFileName_missingName_letsGoOfTheFile()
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
    PositionSampler sampler(*m_player);
    // The position drops to -1 within the call, but the engine closes the file in its own time, so
    // this is polled. The sampler is already running and covers that interval.
    QTRY_VERIFY_WITH_TIMEOUT(!processHolds(m_canonicalTrack), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(playButtonSays("Play"));

    // The file can now be replaced, and the new one plays.
    QVERIFY(QFile::remove(m_track));
    // QFile::copy does not overwrite, so the old track has to be removed first.
    QVERIFY(QFile::copy(Fixture, m_track));
    playTrack(0.3);
}

void TestMpvPlayer::setFileName_sameName_restartsFromZero()
{
    makePlayer();
    // A few rounds, since the fault this guards against depends on timing.
    for (int round = 0; round < 3; ++round) {
        // Past the 1.0 limit in describeRestartFault, so a leftover position of the old playback
        // cannot pass for a fresh start.
        playTrack(1.5);
        // The reload is set just as the engine has a newer position of the old
        // file to report: the UI thread was busy while the track moved on, as
        // it is while a track is staged, and the next drain asks for it.
        QThread::msleep(60);
        const double before = m_player->GetCurrentPosition();

        m_player->SetFileName(QStringLiteral("track.mp3"));
        QCOMPARE(m_player->GetCurrentPosition(), -1.0);
        // Reading after each pass, not on a timer, catches a stale value that lasts for a single
        // batch of reports.
        const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(fault)));
    }
}

void TestMpvPlayer::stop_positionBecomesMinusOne_andStays()
{
    makePlayer();
    playTrack(0.5);

    m_player->Stop();
    QCOMPARE(m_player->GetCurrentPosition(), -1.0);
    PositionSampler sampler(*m_player);
    QTRY_VERIFY_WITH_TIMEOUT(!processHolds(m_canonicalTrack), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 100, Slow);
    QVERIFY(allEqual(sampler.values, -1));
    QVERIFY(playButtonSays("Play"));
    QVERIFY(!m_player->IsHeldByListener());
}

void TestMpvPlayer::play_restartsFromZero_whenIdle_data()
{
    QTest::addColumn<Start>("start");

    QTest::addRow("after Stop") << Start::AfterStop;
    QTest::addRow("after end of file") << Start::AfterEndOfFile;
}

void TestMpvPlayer::play_restartsFromZero_whenIdle()
{
    QFETCH(Start, start);
    makePlayer();
    playTrack(1.5);
    const double before = m_player->GetCurrentPosition();
    // Both branches leave the position at -1 before Play: Stop does so immediately, while the
    // other waits for the rest of the track to run out.
    if (start == Start::AfterStop)
        m_player->Stop();
    else
        QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);

    m_player->Play();
    const QString fault = describeRestartFault(readEveryPassUntil(*m_player, 0.5), before);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestMpvPlayer::endOfFile_positionBecomesMinusOne_andStays()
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

void TestMpvPlayer::garbageFile_endsWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("empty") << QByteArray();
    QTest::addRow("zeros") << QByteArray(64 * 1024, '\0');
    QTest::addRow("text") << QByteArray("this is not audio\n").repeated(2000);
}

void TestMpvPlayer::garbageFile_endsWithoutHarm()
{
    QFETCH(QByteArray, bytes);
    QFile garbage(m_dir->filePath(QStringLiteral("garbage.mp3")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QCOMPARE(garbage.write(bytes), bytes.size());
    // Closing writes out buffered bytes, so the engine sees the whole file.
    garbage.close();
    makePlayer();

    // Beyond silencing the warning, this makes the test fail if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^could not play .*garbage\\.mp3")));
    m_player->SetFileName(QStringLiteral("garbage.mp3"));
    PositionSampler sampler(*m_player);
    // The button changes as soon as a file is set, before the engine has looked at its contents.
    // That makes the later change back to "Play" the sign that the engine gave up.
    QVERIFY(playButtonSays("Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(playButtonSays("Play"), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(sampler.values.size() >= 50, Slow);
    QVERIFY(allEqual(sampler.values, -1));

    // Nothing lasting: the next good file plays.
    playTrack(0.3);
}

void TestMpvPlayer::listenerPause_holdsPosition_data()
{
    QTest::addColumn<Input>("input");

    QTest::addRow("mouse click") << Input::Mouse;
    QTest::addRow("space key") << Input::SpaceKey;
}

void TestMpvPlayer::listenerPause_holdsPosition()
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
    // The position may still creep on after the press, so this waits until the last 30 readings,
    // about 0.3 seconds, are identical. The size check comes first because sliced() and last()
    // need enough elements.
    QTRY_VERIFY_WITH_TIMEOUT(
        sampler.values.size() >= 30
            && allEqual(sampler.values.sliced(sampler.values.size() - 30), sampler.values.last()),
        Slow);
    const double held = sampler.values.last();
    QVERIFY(held > 0.5);
    // Dropping the readings from before the rest lets the next hundred be compared with the held
    // value alone.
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
    // A track that was reloaded instead of resumed would show -1 or values near zero here, all
    // below the held position.
    QVERIFY2(allAtLeast(resumed, held), "playback did not go on from where it was held");
    QVERIFY(!m_player->IsHeldByListener());
}

// Stopping by the button counts as a listener hold although the position is -1, whereas the
// program's Stop() leaves no hold. The flag is what tells the two apart.
void TestMpvPlayer::listenerStop_holds_andPlayStartsAgain()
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

void TestMpvPlayer::programCall_endsListenerHold_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Outcome>("outcome");

    QTest::addRow("SetFileName") << Call::SetFileName << Outcome::Restarts;
    QTest::addRow("Play") << Call::Play << Outcome::Resumes;
    QTest::addRow("Stop") << Call::Stop << Outcome::Stops;
}

// A program call ends the hold at once, unlike the listener's own play press, which keeps it until
// the position moves.
void TestMpvPlayer::programCall_endsListenerHold()
{
    QFETCH(Call, call);
    QFETCH(Outcome, outcome);
    makePlayer();
    playTrack(1.2);
    QTest::mouseClick(button("PlayPause"), Qt::LeftButton);
    QVERIFY(m_player->IsHeldByListener());
    // Read right after the click, possibly before the engine has paused, so it is a lower bound
    // for where playback rests. Resuming may begin slightly later but not earlier.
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
    // Restarting and resuming both leave the button offering "Pause"; after Stop it must not.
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

void TestMpvPlayer::positionSlider_seeks_whenClicked()
{
    makePlayer();
    playTrack(0.2);
    auto *slider = m_player->findChild<QSlider *>(QStringLiteral("Position"));
    QVERIFY(slider);
    QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), Slow);
    QVERIFY(slider->maximum() > 0);

    // Four fifths along the groove is four seconds into the five-second track.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 4 / 5, slider->height() / 2));
    // The limit is below the four seconds aimed at, so a seek that lands somewhat early still
    // passes.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > 3.4, Slow);
    QVERIFY(slider->value() >= slider->maximum() / 2);
    QVERIFY(!m_player->IsHeldByListener());
    // Seeking is not a hold, so the rest of the track plays out and ends in -1 as usual.
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetCurrentPosition(), -1.0, Slow);
}

void TestMpvPlayer::controls_fitTheirRectangle()
{
    makePlayer();
    // The same size makePlayer gives the widget, so a change there must be made here too.
    const QRect area(0, 0, 177, 41);
    QCOMPARE(m_player->rect(), area);

    const struct
    {
        const char *name;
        const char *accessibleName;
    } controls[] = {
        {"PlayPause", "Play"},
        {"Stop", "Stop"},
        {"Position", "Position"},
        {"Volume", "Volume"},
    };
    QList<QRect> taken;
    for (const auto &[name, accessibleName] : controls) {
        auto *control = m_player->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control, name);
        QVERIFY2(control->isVisible(), name);
        QCOMPARE(control->accessibleName(), QLatin1String(accessibleName));
        // Positions are translated to the player's own coordinates, since a control may sit inside
        // a nested widget.
        const QRect placed(control->mapTo(m_player.get(), QPoint(0, 0)), control->size());
        QVERIFY2(area.contains(placed),
                 qPrintable(QStringLiteral("%1 lies outside the player").arg(QLatin1String(name))));
        QVERIFY2(placed.width() >= 16 && placed.height() >= 16, name);
        // Comparing with the controls already placed covers every pair once.
        for (const QRect &other : std::as_const(taken))
            QVERIFY2(
                !other.intersects(placed),
                qPrintable(QStringLiteral("%1 overlaps another control").arg(QLatin1String(name))));
        taken << placed;
    }
    QVERIFY(!button("PlayPause")->icon().isNull());
    QVERIFY(!button("Stop")->icon().isNull());
}

void TestMpvPlayer::audioUnavailable_emittedOnce_onlyWhenFallingBackToNull_data()
{
    QTest::addColumn<QString>("outputs");
    QTest::addColumn<int>("expected");

    QTest::addRow("default list, no device") << MpvPlayer::Options().audioOutputs << 1;
    QTest::addRow("null output asked for") << QStringLiteral("null") << 0;
}

void TestMpvPlayer::audioUnavailable_emittedOnce_onlyWhenFallingBackToNull()
{
    QFETCH(QString, outputs);
    QFETCH(int, expected);
    makePlayer({outputs});
    QSignalSpy unavailable(m_player.get(), &MpvPlayer::audioUnavailable);

    playTrack(0.3);
    // The output name is empty until the engine has opened one, and becomes empty again after
    // Stop. Waiting for both changes ensures that the second playback really sets up the output
    // anew.
    QTRY_VERIFY_WITH_TIMEOUT(!m_player->currentAudioOutput().isEmpty(), Slow);
    if (m_player->currentAudioOutput() != QLatin1String("null"))
        QSKIP("A real audio device works here, so there is no fallback to observe.");

    // Twice through the engine's output set-up: the listener is told once.
    m_player->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->currentAudioOutput().isEmpty(), Slow);
    playTrack(0.3);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->currentAudioOutput(), QStringLiteral("null"), Slow);
    QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), expected, Slow);
    QCOMPARE(unavailable.size(), expected);
    // The row that asks for null expects no signal, so first() would have nothing to return there.
    if (expected)
        QVERIFY(unavailable.first().first().toString().contains(QLatin1String("pulse")));
}

void TestMpvPlayer::start_refusesWithReason_whenNumericLocaleIsNotC()
{
    // Even a locale that writes numbers with the same decimal point as "C" has to be refused.
    // setlocale returns null, and changes nothing, when the locale is not installed.
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8"))
        QSKIP("This machine lacks the C.UTF-8 locale.");
    // The locale belongs to the whole process, and a failed check returns early; without the
    // guard, players started later would be refused as well.
    auto restoreLocale = qScopeGuard([] { std::setlocale(LC_NUMERIC, "C"); });

    // A local player keeps m_player and m_failures null, so cleanup has no spy to examine.
    MpvPlayer player(nullptr, {QStringLiteral("null")});
    QSignalSpy failures(&player, &MpvPlayer::engineFailed);
    QString error;
    QVERIFY(!player.start(&error));
    QVERIFY2(error.contains(QLatin1String("numeric locale")), qPrintable(error));

    // A player that did not start stays silent and harmless.
    player.SetFileName(QStringLiteral("track.mp3"));
    player.Play();
    player.Stop();
    QCOMPARE(player.GetCurrentPosition(), -1.0);
    QVERIFY(!player.IsHeldByListener());
    // The refusal is reported through the return value and the error text, not through the
    // engineFailed signal.
    QVERIFY(failures.isEmpty());
}

QTEST_MAIN(TestMpvPlayer)
#include "tst_mpvplayer.moc"
