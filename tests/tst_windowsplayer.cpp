// TheQuillfen.exe, the Windows build, under Wine on a desktop of its own (Xvfb,
// openbox and a PulseAudio null sink): the window and the plea come up, the
// album plays from track 1 through the sound server, a track button plays its
// track, the end of a track brings the next one in album mode, and closing the
// window removes the scratch file and ends the program with status 0.
//
// QUILLFEN_WINDOWS_BUILD names the Windows build tree (tools/dev test sets it):
// its TheQuillfen.exe, and its Wine prefix, which every player here gets a copy
// of, made first if the tree has none yet.
#include "support/DesktopSession.h"
#include "support/ProcessControl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const QString MainTitle = QStringLiteral("^The Quillfen - Amberlight");
const QString PleaTitle = QStringLiteral("^Please consider buying");
const QString Wine = QStringLiteral("/usr/lib/wine/wine64");
const QString WineServer = QStringLiteral("/usr/lib/wine/wineserver");
// Wine starts its own services in a fresh prefix before the program.
constexpr int StartTimeout = 60000;
// Louder than silence and dither.
constexpr double Audible = 0.01;

// Where the position slider's groove lies in the window: the top row of the
// player's controls, at (504, 80), 177 pixels wide and 18 high.
constexpr QPoint PositionNearEnd { 504 + 174, 80 + 9 };
// The plea's button, "Preview Amberlight", in the plea.
constexpr QPoint PleaButton { 184 + 40, 168 + 16 };
// The radio button of track n: 24 pixels apart from (512, 152).
QPoint trackButton(int n)
{
    return { 512 + 8, 152 + 24 * (n - 1) + 8 };
}

QByteArray albumTrack(int n)
{
    QFile file(
        QStringLiteral(QUILLFEN_ALBUM_SOURCE "/tracks/%1.mp3").arg(n, 2, 10, QLatin1Char('0')));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the null sink plays, recorded from the moment this starts: when sound
// first arrived, in milliseconds on the clock given (a suspended sink sends no
// samples, so their count is no clock; the arrival is late by the recording's
// latency at most, 20 ms, and by how often it is asked).
class SinkRecorder
{
public:
    SinkRecorder(const PulseServer &sound, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(sound.address()));
        m_recorder.setProcessEnvironment(environment);
        endWithTheTest(m_recorder);
        m_recorder.start(QStringLiteral("parec"),
                         { "--device=out.monitor", "--latency-msec=20", "--raw", "--format=s16le",
                           "--rate=44100", "--channels=2" });
        m_recorder.waitForStarted(5000);
    }
    ~SinkRecorder() { stopProcess(m_recorder); }

    // -1 while nothing audible has come.
    qint64 firstSoundAt()
    {
        const QByteArray bytes = m_recorder.readAllStandardOutput();
        for (qsizetype i = 0; m_firstSound < 0 && i + 1 < bytes.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.constData() + i, sizeof sample);
            if (std::abs(int(sample)) > Audible * 32768)
                m_firstSound = m_clock.elapsed();
        }
        return m_firstSound;
    }

private:
    const QElapsedTimer &m_clock;
    QProcess m_recorder;
    qint64 m_firstSound = -1;
};

// One TheQuillfen.exe under Wine, with a runtime directory of its own (mode
// 0700) that holds its copy of the Wine prefix (its own wineserver, profile and
// temporary folder) and the directory it is started from. Whatever it leaves
// running is ended, and all of it removed, when it goes.
class WinePlayer
{
public:
    WinePlayer(const DesktopSession &desktop, const QString &build)
    {
        if (!m_runtime.isValid())
            return;
        m_prefix = m_runtime.filePath(QStringLiteral("prefix"));
        m_start = m_runtime.filePath(QStringLiteral("start"));
        const QString templatePrefix = build + QStringLiteral("/wineprefix");
        QDir().mkpath(m_start);
        // The prefix's files are linked; the registry, which Wine rewrites, copied.
        if (QProcess::execute(QStringLiteral("cp"), { "-al", templatePrefix, m_prefix }) != 0
            && QProcess::execute(QStringLiteral("cp"), { "-a", templatePrefix, m_prefix }) != 0)
            return;
        for (const char *file : { "system.reg", "user.reg", "userdef.reg" })
            QProcess::execute(QStringLiteral("cp"),
                              { "--remove-destination", templatePrefix + u'/' + QLatin1String(file),
                                m_prefix + u'/' + QLatin1String(file) });
        QProcessEnvironment environment = desktop.playerEnvironment(m_runtime.path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        // Qt on Windows logs to the debugger, not stderr, when there is no console;
        // Wine hands QT_ variables to Windows programs only under a WINE prefix.
        environment.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        m_environment = environment;
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(m_start);
        endWithTheTest(m_process);
        m_clock.start();
        if (desktop.sound())
            m_recorder = std::make_unique<SinkRecorder>(*desktop.sound(), m_clock);
        m_process.start(Wine, { build + QStringLiteral("/TheQuillfen.exe") });
        m_process.waitForStarted();
    }
    WinePlayer(const WinePlayer &) = delete;
    WinePlayer &operator=(const WinePlayer &) = delete;

    ~WinePlayer()
    {
        stopProcess(m_process, 10000);
        QProcess server;
        server.setProcessEnvironment(m_environment);
        server.start(WineServer, { QStringLiteral("-k") });
        server.waitForFinished(10000);
    }

    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString scratchPath() const { return m_start + QStringLiteral("/xxxx.mp3"); }
    // Milliseconds since the program was started, and that clock.
    qint64 elapsed() const { return m_clock.elapsed(); }
    const QElapsedTimer &clock() const { return m_clock; }
    QString output() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    // Runs another Windows program beside the player, in its prefix; its exit status.
    int runBeside(const QString &program, const QStringList &arguments)
    {
        QProcess other;
        other.setProcessEnvironment(m_environment);
        other.setWorkingDirectory(m_start);
        endWithTheTest(other);
        other.start(Wine, QStringList { program } + arguments);
        if (!other.waitForFinished(30000)) {
            killProcess(other);
            return -1;
        }
        return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
    }
    // When the sink first heard something of this player; -1 while it has not.
    qint64 firstSoundAt() { return m_recorder ? m_recorder->firstSoundAt() : -1; }

private:
    QTemporaryDir m_runtime; // made 0700
    QString m_prefix;
    QString m_start;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QElapsedTimer m_clock;
    std::unique_ptr<SinkRecorder> m_recorder;
};

} // namespace

class WindowsPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startUp_showsWindowAndPlea_andPlaysTrackOne();
    void trackButton_stagesAndPlaysItsTrack();
    void endOfTrack_bringsTheNext_inAlbumMode();
    void mediaKeys_playPauseStopNextAndPrevious();
    void secondStart_endsAtOnce_andLeavesTheFirstPlaying();
    void close_removesScratchFile_andExitsZero();
    void sessionEnd_removesScratchFile_beforeWindowsEndsTheProgram();

private:
    // The player's main window once it and the plea are up; 0 when they did not come.
    quint32 waitForWindows(WinePlayer &player);
    // Presses the plea's button, as a listener does before using the window the
    // plea lies over; false when the plea did not close.
    bool dismissPlea();
    bool sounds() { return m_desktop.sound()->loudestOf(500) > Audible; }
    bool silent() { return m_desktop.sound()->loudestOf(300) <= Audible; }

    DesktopSession m_desktop;
    QString m_build;
};

void WindowsPlayerTest::initTestCase()
{
    m_build = qEnvironmentVariable("QUILLFEN_WINDOWS_BUILD");
    if (m_build.isEmpty())
        QSKIP("No Windows build to test: QUILLFEN_WINDOWS_BUILD names none (tools/dev test "
              "builds one and sets it)");
    QVERIFY2(QFile::exists(m_build + QStringLiteral("/TheQuillfen.exe")), qPrintable(m_build));
    if (!QFile::exists(Wine))
        QSKIP("Wine is not installed (package wine64; tools/dev installs it)");
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QCOMPARE(QProcess::execute(QStringLiteral(QUILLFEN_TEST_SUPPORT "/wine-prefix"),
                               { m_build + QStringLiteral("/wineprefix") }),
             0);
    QVERIFY2(m_desktop.start({ 1280, 1024 }, true), qPrintable(m_desktop.error()));
}

quint32 WindowsPlayerTest::waitForWindows(WinePlayer &player)
{
    quint32 main = 0;
    const bool ended = QTest::qWaitFor(
        [&] {
            const QList<quint32> mains = m_desktop.windows(MainTitle);
            main = mains.isEmpty() || m_desktop.windows(PleaTitle).isEmpty() ? 0 : mains.first();
            return main != 0 || !player.isRunning();
        },
        StartTimeout);
    return ended ? main : 0;
}

bool WindowsPlayerTest::dismissPlea()
{
    const QList<quint32> pleas = m_desktop.windows(PleaTitle);
    if (pleas.isEmpty())
        return false;
    m_desktop.click(pleas.first(), PleaButton);
    return QTest::qWaitFor([this] { return m_desktop.windows(PleaTitle).isEmpty(); }, 10000);
}

void WindowsPlayerTest::startUp_showsWindowAndPlea_andPlaysTrackOne()
{
    WinePlayer player(m_desktop, m_build);
    QVERIFY2(waitForWindows(player) != 0, qPrintable(player.output()));
    const qint64 windowAt = player.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);
    QElapsedTimer waited;
    waited.start();
    while (player.firstSoundAt() < 0 && waited.elapsed() < 10000)
        QTest::qWait(5);
    QVERIFY2(player.firstSoundAt() >= 0, "the sound server hears nothing of track 1");
    QVERIFY(sounds());
    // The figures the README reports: the window after the start (Wine's own
    // start included), the first sound the sink heard after the window.
    qInfo("window after %lld ms, first sound %lld ms after the window", windowAt,
          player.firstSoundAt() - windowAt);
}

void WindowsPlayerTest::trackButton_stagesAndPlaysItsTrack()
{
    WinePlayer player(m_desktop, m_build);
    const quint32 main = waitForWindows(player);
    QVERIFY2(main != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);

    QVERIFY(dismissPlea());
    m_desktop.click(main, trackButton(5));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(5), 10000);
    QVERIFY2(QTest::qWaitFor([this] { return sounds(); }, 10000),
             "the sound server hears nothing of track 5");
}

void WindowsPlayerTest::endOfTrack_bringsTheNext_inAlbumMode()
{
    WinePlayer player(m_desktop, m_build);
    const quint32 main = waitForWindows(player);
    QVERIFY2(main != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);
    QVERIFY(QTest::qWaitFor([this] { return sounds(); }, 10000));

    // A click on the groove jumps there: a second or two before the end.
    m_desktop.click(main, PositionNearEnd);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(2), 20000);
    QVERIFY2(QTest::qWaitFor([this] { return sounds(); }, 10000),
             "the sound server hears nothing of track 2");
}

// As the desktop's media controls do on Linux: next and previous as a click on
// the neighbouring track's button, play/pause and stop as the player's own.
void WindowsPlayerTest::mediaKeys_playPauseStopNextAndPrevious()
{
    WinePlayer player(m_desktop, m_build);
    const quint32 main = waitForWindows(player);
    QVERIFY2(main != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);
    QVERIFY(QTest::qWaitFor([this] { return sounds(); }, 10000));
    // Windows hands the player its keys whichever window has the focus; Wine
    // hears keys only while one of its own windows has it.
    m_desktop.run(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::number(main) });

    m_desktop.key(QStringLiteral("XF86AudioNext"));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(2), 10000);
    m_desktop.key(QStringLiteral("XF86AudioPrev"));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);
    QVERIFY(QTest::qWaitFor([this] { return sounds(); }, 10000));

    m_desktop.key(QStringLiteral("XF86AudioPlay"));
    QVERIFY2(QTest::qWaitFor([this] { return silent(); }, 10000), "play/pause did not pause");
    m_desktop.key(QStringLiteral("XF86AudioPlay"));
    QVERIFY2(QTest::qWaitFor([this] { return sounds(); }, 10000), "play/pause did not play");
    m_desktop.key(QStringLiteral("XF86AudioStop"));
    QVERIFY2(QTest::qWaitFor([this] { return silent(); }, 10000), "stop did not stop");
    QVERIFY(player.isRunning());
}

// One player per user: a second start asks the first to raise its window and
// ends; the first plays on with its scratch file.
void WindowsPlayerTest::secondStart_endsAtOnce_andLeavesTheFirstPlaying()
{
    WinePlayer player(m_desktop, m_build);
    QVERIFY2(waitForWindows(player) != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(player.scratchPath()) == albumTrack(1), 10000);
    QVERIFY(QTest::qWaitFor([this] { return sounds(); }, 10000));

    QCOMPARE(player.runBeside(m_build + QStringLiteral("/TheQuillfen.exe"), {}), 0);
    QVERIFY(player.isRunning());
    QCOMPARE(m_desktop.windows(MainTitle).size(), 1);
    QVERIFY(readAll(player.scratchPath()) == albumTrack(1));
    QVERIFY(sounds());
}

void WindowsPlayerTest::close_removesScratchFile_andExitsZero()
{
    WinePlayer player(m_desktop, m_build);
    const quint32 main = waitForWindows(player);
    QVERIFY2(main != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(player.scratchPath()), 10000);
    QVERIFY(QTest::qWaitFor([this] { return sounds(); }, 10000));

    // The close box, at the right end of the title bar the window manager draws.
    const QRect frame = m_desktop.frame(main);
    const QRect client = m_desktop.clientArea(main);
    m_desktop.run(QStringLiteral("xdotool"),
                  { "mousemove", QString::number(frame.right() - 10),
                    QString::number(frame.top() + (client.top() - frame.top()) / 2), "click",
                    "1" });
    QVERIFY2(player.process().waitForFinished(20000), "the player did not end");
    QCOMPARE(player.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.process().exitCode(), 0);
    QVERIFY(!QFile::exists(player.scratchPath()));
}

// At log-off and shut-down Windows ends a program as soon as it has answered
// WM_ENDSESSION: by then the scratch file must be gone.
void WindowsPlayerTest::sessionEnd_removesScratchFile_beforeWindowsEndsTheProgram()
{
    WinePlayer player(m_desktop, m_build);
    const quint32 main = waitForWindows(player);
    QVERIFY2(main != 0, qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(player.scratchPath()), 10000);
    const QString title
        = QString::fromUtf8(
              m_desktop.run(QStringLiteral("xdotool"), { "getwindowname", QString::number(main) }))
              .trimmed();

    QCOMPARE(player.runBeside(m_build + QStringLiteral("/tests/end-session.exe"), { title }), 0);
    QVERIFY(!QFile::exists(player.scratchPath()));
    QVERIFY2(player.process().waitForFinished(20000), "the player did not end");
    QCOMPARE(player.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(WindowsPlayerTest)
#include "tst_windowsplayer.moc"
