// Faults the real executable meets as it starts, each row in its own sandbox:
// what is already at the scratch name or in the lock, directories it cannot
// use, a disk that fills up, no audio device, a damaged package. What the
// listener is told (the problem messages, also written to stderr), whether
// playback goes on, and what is left on disk afterwards.
#include "desktop/SingleInstance.h"
#include "support/DesktopSession.h"
#include "support/PlayerEnvironment.h"
#include "support/PlayerSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Smaller than any track: a filesystem or file-size limit this small is reached
// in the middle of staging.
constexpr rlim_t TinyLimit = 16 * 1024;

// The player built as this test is: under AddressSanitizer it reserves terabytes
// of address space for its shadow memory before main, so no address-space
// limit can be put on it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif
constexpr char NoAddressLimit[]
    = "an AddressSanitizer build reserves terabytes of address space: no limit on it can be met";

// Longer than two ticks of the player's end-of-track monitor (1.5 s each).
constexpr int TwoMonitorTicks = 4000;

// One start fault: what sets it up before the player starts, what the listener
// must be told and see while it runs, and what must be found once it has ended.
// A row that cannot run here says why in arrange (cannotRunHere); a failed check
// in any step ends the row.
struct StartFault
{
    std::function<void()> arrange;
    std::function<void()> whileRunning;
    std::function<void()> afterwards = [] {};
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int exitCode = 0;
    // False when the row removes the current directory itself.
    bool currentDirectoryStays = true;
};

// Track n whose bytes the file holds exactly; 0 for none.
int stagedTrack(const QString &path)
{
    const QByteArray bytes = readFile(path);
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (!bytes.isEmpty() && bytes == executableTrackBytes(n))
            return n;
    }
    return 0;
}

// A copy of the executable whose playlist resource cannot be found: the
// package is damaged, and the program must say so and end.
bool writeDamagedExecutable(const QString &path)
{
    QByteArray bytes = readFile(QStringLiteral(QUILLFEN_EXECUTABLE));
    // Resource names are stored as a length, a hash and UTF-16BE characters:
    // "112" is 00 03, four bytes, 00 31 00 31 00 32. The hash stays, so the
    // name no longer matches it and the resource is not found.
    const QByteArray name = QByteArray::fromHex("003100310032");
    qsizetype found = -1;
    int count = 0;
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        if (at >= 6 && bytes.at(at - 6) == 0 && bytes.at(at - 5) == 3) {
            found = at;
            ++count;
        }
    }
    if (count != 1)
        return false;
    bytes[found + 5] = '9';
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && file.setPermissions(file.permissions() | QFile::ExeOwner);
}

} // namespace

Q_DECLARE_METATYPE(StartFault)

class StartupFaultsTest : public QObject, private PlayerSandbox
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { removeSandbox(); }

    void startFault_isReported_andPlayerGoesOn_andLeavesNothingBehind_data();
    void startFault_isReported_andPlayerGoesOn_andLeavesNothingBehind();
    void playersWithoutLock_neverShareAScratchFile();
    void lowLimits_areRaisedOrEndTheStartWithAMessage_data();
    void lowLimits_areRaisedOrEndTheStartWithAMessage();
    void limitedAddressSpace_onADesktop_showsTheWindow();

private:
    // What most rows must see: track 1 in a regular file where it belongs, played,
    // and no failure reported.
    void playsTrackOne();
    // The rows where no track can be written anywhere until room comes back.
    void stagingFailsUntilThereIsRoom(const std::function<void()> &makeRoom);
    // The rows without a runtime directory and without TMPDIR.
    void arrangeNoRuntimeNoTemporary();
    // Skips the row, with the reason, once its arrangement returns.
    void cannotRunHere(const QString &why) { m_cannot = why; }

    // Where the row expects the scratch file; what it expects left in the current
    // directory and in TMPDIR once the player has gone.
    QString m_scratch;
    QStringList m_expectedLeft;
    QStringList m_expectedInTemporary;
    QString m_cannot;

    // The private directory the player made for its scratch file; empty until then.
    QString privateDirectory() const;
    int lastFailedTrack() const;
    // Failures to write a track reported so far.
    int stagingFailures() const;
    // The runtime directory Qt makes at the filesystem root when it has no
    // temporary directory to make it in.
    static QString runtimeAtRoot();
};

QString StartupFaultsTest::privateDirectory() const
{
    const QStringList made
        = QDir(m_temporary)
              .entryList({ QStringLiteral("TheQuillfen-*") }, QDir::Dirs | QDir::Hidden);
    return made.size() == 1 ? m_temporary + u'/' + made.first() : QString();
}

int StartupFaultsTest::lastFailedTrack() const
{
    static const QRegularExpression failure(QStringLiteral("Could not write track (\\d+) "));
    int track = 0;
    for (const QRegularExpressionMatch &match : failure.globalMatch(m_stderr))
        track = match.captured(1).toInt();
    return track;
}

int StartupFaultsTest::stagingFailures() const
{
    return problemCount(QStringLiteral("Could not write track "));
}

QString StartupFaultsTest::runtimeAtRoot()
{
    return QFileInfo(qtFallbackRuntimeDirectory(QString())).absoluteFilePath();
}

void StartupFaultsTest::init()
{
    createSandbox();
    m_scratch = scratchPath();
    m_expectedLeft.clear();
    m_expectedInTemporary.clear();
    m_cannot.clear();
}

void StartupFaultsTest::playsTrackOne()
{
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_scratch) == executableTrackBytes(1), StartTimeout);
    QVERIFY(isRegularFile(m_scratch));
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(m_scratch), StartTimeout);
    QVERIFY2(!m_stderr.contains(QLatin1String("Could not")), qPrintable(m_stderr));
}

void StartupFaultsTest::stagingFailsUntilThereIsRoom(const std::function<void()> &makeRoom)
{
    QCOMPARE(leftovers(m_work), QStringList());
    // The monitor moves on at each tick meanwhile, and says nothing more.
    QTest::qWait(TwoMonitorTicks);
    QCOMPARE(stagingFailures(), 1);
    QCOMPARE(m_player->state(), QProcess::Running);

    // Room comes back; the monitor's next tick stages the following track.
    makeRoom();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(stagedTrack(m_scratch) != 0, StartTimeout);
    QVERIFY2(stagedTrack(m_scratch) > 1, qPrintable(m_stderr));
    QCOMPARE(leftovers(QFileInfo(m_scratch).path()), QStringList { scratchName() });
    QTRY_VERIFY_WITH_TIMEOUT(isPlaying(m_scratch), StartTimeout);
}

void StartupFaultsTest::arrangeNoRuntimeNoTemporary()
{
    if (QFileInfo::exists(runtimeAtRoot()))
        return cannotRunHere(runtimeAtRoot()
                             + QLatin1String(" exists already; it must not be made here"));
    QVERIFY(::chmod(QFile::encodeName(m_work).constData(), 01777) == 0);
    m_unsetEnvironment << QStringLiteral("XDG_RUNTIME_DIR") << QStringLiteral("XDG_CACHE_HOME");
    m_environment.insert(QStringLiteral("TMPDIR"), m_elsewhere + QLatin1String("/missing"));
    m_environment.insert(QStringLiteral("HOME"), m_home);
    m_scratch = qtFallbackRuntimeDirectory(m_home + QLatin1String("/.cache/TheQuillfen"))
        + QLatin1Char('/') + scratchName();
}

void StartupFaultsTest::startFault_isReported_andPlayerGoesOn_andLeavesNothingBehind_data()
{
    QTest::addColumn<StartFault>("fault");

    const auto inRuntime = [this] { m_scratch = m_runtime + QLatin1Char('/') + scratchName(); };
    const auto trackOne = [this] { playsTrackOne(); };
    const auto nothing = [] {};
    const QString noReadOnly
        = QStringLiteral("neither a read-only mount nor file modes stop writes here");
    const QString noMount = QStringLiteral(
        "mounting a small filesystem needs root; the file-size limit row covers this");

    QTest::addRow("stale scratch file longer than track 1") << StartFault {
        [this] {
            QVERIFY(writeFile(m_scratch,
                              QByteArray(executableTrackBytes(1).size() + 1024 * 1024, 'x')));
        },
        trackOne,
    };
    QTest::addRow("read-only current directory") << StartFault {
        [this, inRuntime, noReadOnly] {
            inRuntime();
            if (!m_filesystem.makeReadOnly(m_work))
                cannotRunHere(noReadOnly);
        },
        trackOne,
    };
    QTest::addRow("current directory's filesystem fills up while staging") << StartFault {
        [this, inRuntime, noMount] {
            inRuntime();
            if (!m_filesystem.mountTmpfs(m_work, "size=16k"))
                cannotRunHere(noMount);
        },
        trackOne,
    };
    QTest::addRow("every place's filesystem fills up while staging") << StartFault {
        [this, noMount] {
            // Room for the lock and the socket, none for a track.
            if (!m_filesystem.mountTmpfs(m_work, "size=64k"))
                return cannotRunHere(noMount);
            QVERIFY(m_filesystem.mountTmpfs(m_runtime, "size=64k,mode=0700"));
            QVERIFY(m_filesystem.mountTmpfs(m_temporary, "size=64k"));
            QVERIFY(m_filesystem.mountTmpfs(m_home, "size=64k"));
            m_environment.insert(QStringLiteral("HOME"), m_home);
            m_unsetEnvironment << QStringLiteral("XDG_CACHE_HOME");
        },
        [this] {
            // Told about the last place tried: a private one in the home directory.
            QTRY_VERIFY_WITH_TIMEOUT(stagingFailures() == 1, StartTimeout);
            static const QRegularExpression where(
                QStringLiteral("Could not write track 1 to (\\S+): (.*)\n"));
            const QRegularExpressionMatch match = where.match(m_stderr);
            m_scratch = match.captured(1);
            QVERIFY2(m_scratch.startsWith(m_home + QLatin1String("/TheQuillfen-")),
                     qPrintable(m_stderr));
            QCOMPARE(match.captured(2), systemReason(ENOSPC));
            stagingFailsUntilThereIsRoom(
                [this] { QVERIFY(m_filesystem.remount(m_home, 0, "size=64m")); });
        },
        [this] {
            QCOMPARE(leftovers(m_home).filter(QStringLiteral("TheQuillfen")), QStringList());
            QCOMPARE(
                leftovers(m_home + QLatin1String("/.cache")).filter(QStringLiteral("TheQuillfen")),
                QStringList());
        },
    };
    StartFault fileSizeLimit {
        nothing,
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(
                problemCount(QStringLiteral("Could not write track 1 to %1: %2")
                                 .arg(m_scratch, systemReason(EFBIG)))
                    == 1,
                StartTimeout);
            stagingFailsUntilThereIsRoom([this] {
                struct rlimit limit
                {
                };
                const pid_t pid = pid_t(m_player->processId());
                QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
                limit.rlim_cur = limit.rlim_max;
                QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
            });
        },
    };
    fileSizeLimit.fileSizeLimit = TinyLimit;
    QTest::addRow("file-size limit reached while staging") << fileSizeLimit;

    // Someone else's file, and the link to it planted at the scratch name.
    const auto victim = [this] { return m_elsewhere + QLatin1String("/victim.txt"); };
    const QByteArray precious("someone else's file\n");
    QTest::addRow("link planted at the scratch name") << StartFault {
        [this, victim, precious] {
            QVERIFY(writeFile(victim(), precious));
            QVERIFY(QFile::link(victim(), m_scratch));
        },
        trackOne,
        [victim, precious] { QCOMPARE(readFile(victim()), precious); },
    };
    // A directory at the scratch name, with a file in it.
    const auto kept = [this] { return scratchPath() + QLatin1String("/kept.txt"); };
    QTest::addRow("directory at the scratch name") << StartFault {
        [this, kept, inRuntime] {
            QVERIFY(QDir().mkpath(m_scratch));
            QVERIFY(writeFile(kept(), "kept"));
            m_expectedLeft << scratchName();
            inRuntime();
        },
        trackOne,
        [kept] { QCOMPARE(readFile(kept()), QByteArray("kept")); },
    };
    QTest::addRow("no usable audio device") << StartFault {
        nothing,
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(
                problemCount(QStringLiteral("No audio device could be opened (tried PulseAudio, "
                                            "PipeWire, ALSA); playback goes on without sound."))
                    == 1,
                StartTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(m_scratch), StartTimeout);
        },
    };
    // Qt refuses a runtime directory that others may read, and the one it would
    // fall back to belongs to someone else, as does the file at the scratch name.
    const auto planted = [this] { return m_temporary + QLatin1Char('/') + scratchName(); };
    QTest::addRow("no runtime directory, another user's file in a shared TMPDIR") << StartFault {
        [this, planted, noReadOnly] {
            if (::geteuid() != 0)
                return cannotRunHere(QStringLiteral("planting another user's files needs root"));
            if (!m_filesystem.makeReadOnly(m_work))
                return cannotRunHere(QStringLiteral("a read-only mount is refused here"));
            QVERIFY(QFile::setPermissions(m_runtime,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther));
            const QString qtFallback = qtFallbackRuntimeDirectory(m_temporary);
            QVERIFY(QDir().mkpath(qtFallback));
            QVERIFY(::chown(QFile::encodeName(qtFallback).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(m_temporary).constData(), 01777) == 0);
            QVERIFY(writeFile(planted(), executableTrackBytes(2)));
            QVERIFY(::chown(QFile::encodeName(planted()).constData(), 65534, 65534) == 0);
            m_expectedInTemporary << QFileInfo(qtFallback).fileName() << scratchName();
        },
        [this, planted] {
            QTRY_VERIFY_WITH_TIMEOUT(!privateDirectory().isEmpty(), StartTimeout);
            m_scratch = privateDirectory() + QLatin1Char('/') + scratchName();
            QTRY_VERIFY_WITH_TIMEOUT(readFile(m_scratch) == executableTrackBytes(1), StartTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(m_scratch), StartTimeout);
            QVERIFY(readFile(planted()) == executableTrackBytes(2));
        },
        [planted] { QVERIFY(readFile(planted()) == executableTrackBytes(2)); },
    };
    // Nothing at the filesystem root; the private places made are empty.
    QTest::addRow("no runtime directory, TMPDIR missing, current directory mode 1777")
        << StartFault {
               [this] { arrangeNoRuntimeNoTemporary(); },
               [this] {
                   playsTrackOne();
                   if (QTest::currentTestFailed())
                       return;
                   // The one-player lock holds there: a second start only raises the first.
                   const std::unique_ptr<QProcess> second = launchPlayer();
                   second->start(m_executable, {});
                   QVERIFY(second->waitForFinished(StartTimeout));
                   QCOMPARE(unexpectedExit(*second), QString());
                   QCOMPARE(heldScratch(m_player->processId()), m_scratch);
                   QVERIFY(readFile(m_scratch) == executableTrackBytes(1));
               },
               [this] {
                   QVERIFY(!QFileInfo::exists(runtimeAtRoot()));
                   QCOMPARE(leftovers(QFileInfo(m_scratch).path()), QStringList());
               },
           };
    QTest::addRow("no runtime directory, TMPDIR missing, mode 1777, home read-only") << StartFault {
        [this, noReadOnly] {
            if (!m_filesystem.makeReadOnly(m_home))
                return cannotRunHere(noReadOnly);
            arrangeNoRuntimeNoTemporary();
        },
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(
                problemCount(QStringLiteral("There is no private place for the scratch "
                                            "file, so nothing is played: "))
                    == 1,
                StartTimeout);
            QTest::qWait(TwoMonitorTicks);
            QCOMPARE(problemCount(QStringLiteral("There is no private place")), 1);
            QCOMPARE(m_player->state(), QProcess::Running);
            QVERIFY(heldScratch(m_player->processId()).isEmpty());
            QCOMPARE(leftovers(m_work), QStringList());
        },
        [this] { QVERIFY(!QFileInfo::exists(runtimeAtRoot())); },
    };
    // GStreamer's plugin list stays out of the listener's directory and the root.
    const auto noCacheMade = [this] {
        QVERIFY(!QFileInfo::exists(m_work + QLatin1String("/.cache")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.cache")));
    };
    const auto withHome = [this](const QString &home) {
        m_environment.insert(QStringLiteral("HOME"), home);
        m_unsetEnvironment << QStringLiteral("XDG_CACHE_HOME") << QStringLiteral("GST_REGISTRY");
    };
    QTest::addRow("HOME empty") << StartFault {
        [withHome] { withHome(QString()); },
        trackOne,
        noCacheMade,
    };
    QTest::addRow("HOME the filesystem root") << StartFault {
        [this, withHome] {
            if (QFileInfo::exists(QStringLiteral("/.cache")))
                return cannotRunHere(
                    QStringLiteral("/.cache exists already; it must not be made here"));
            withHome(QStringLiteral("/"));
        },
        trackOne,
        noCacheMade,
    };
    QTest::addRow("stderr a pipe that closes") << StartFault {
        [this] { m_stderrBroken = true; },
        [this] {
            // Its messages about the missing audio device now go nowhere.
            QTRY_VERIFY_WITH_TIMEOUT(readFile(m_scratch) == executableTrackBytes(1), StartTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(isPlaying(m_scratch), StartTimeout);
        },
    };
    StartFault deleted {
        [this, inRuntime] {
            m_deleteWorkAtStart = true;
            inRuntime();
        },
        trackOne,
    };
    deleted.currentDirectoryStays = false;
    QTest::addRow("current directory deleted") << deleted;
    QTest::addRow("current directory path near PATH_MAX") << StartFault {
        [this, inRuntime] {
            m_work = directoryNearPathLimit(m_work);
            QVERIFY(QDir().mkpath(m_work));
            inRuntime();
        },
        trackOne,
    };
    QTest::addRow("garbage in the instance lock") << StartFault {
        [this] {
            QVERIFY(
                writeFile(m_runtime + QLatin1Char('/') + QLatin1String(SingleInstance::LockFile),
                          "\x01garbage\n"));
        },
        trackOne,
    };
    StartFault damaged {
        [this] {
            m_executable = QFileInfo(m_work).path() + QLatin1String("/damaged");
            QVERIFY(writeDamagedExecutable(m_executable));
            // Left by an earlier run: removed before the failure is shown.
            QVERIFY(writeFile(m_scratch, "stale"));
        },
        [this] {
            QTRY_VERIFY_WITH_TIMEOUT(
                problemCount(QStringLiteral("The album package inside this program is damaged: "
                                            ":/CUSTOM/112 is missing."))
                    == 1,
                StartTimeout);
            // The failure box is up now; the stale file is already gone.
            QCOMPARE(leftovers(m_work), QStringList());
            QCOMPARE(m_player->state(), QProcess::Running);
        },
    };
    damaged.exitCode = EXIT_FAILURE;
    QTest::addRow("damaged package, SIGTERM at the failure message") << damaged;
}

void StartupFaultsTest::startFault_isReported_andPlayerGoesOn_andLeavesNothingBehind()
{
    QFETCH(StartFault, fault);
    QVERIFY(qsizetype(TinyLimit) < executableTrackBytes(1).size());

    fault.arrange();
    if (QTest::currentTestFailed())
        return;
    if (!m_cannot.isEmpty())
        QSKIP(qPrintable(m_cannot));
    startPlayer(fault.fileSizeLimit);
    if (QTest::currentTestFailed())
        return;
    fault.whileRunning();
    if (QTest::currentTestFailed())
        return;

    const QString ended = endWithSignal(*m_player, SIGTERM, fault.exitCode);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    if (fault.currentDirectoryStays)
        QCOMPARE(leftovers(m_work), m_expectedLeft);
    QCOMPARE(leftovers(m_runtime), QStringList());
    QCOMPARE(leftovers(m_temporary), m_expectedInTemporary);
    fault.afterwards();
}

// With the runtime directory on a read-only mount there is no one-player lock:
// players started together in one directory must still keep apart, and the
// first to close must not delete the file another one plays.
void StartupFaultsTest::playersWithoutLock_neverShareAScratchFile()
{
    // A private runtime directory, as Qt accepts it, that cannot be written.
    if (!m_filesystem.mountTmpfs(m_runtime, "size=1m,mode=0700")
        || !m_filesystem.makeReadOnly(m_runtime))
        QSKIP("a read-only mount needs root");
    struct stat runtime
    {
    };
    QCOMPARE(::stat(QFile::encodeName(m_runtime).constData(), &runtime), 0);
    QCOMPARE(runtime.st_mode & 07777, mode_t(0700));

    std::vector<std::unique_ptr<QProcess>> players;
    for (int i = 0; i < 3; ++i) {
        players.push_back(launchPlayer());
        players.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        players.back()->start(m_executable, {});
        QVERIFY2(players.back()->waitForStarted(), qPrintable(players.back()->errorString()));
    }
    QStringList scratches;
    for (const auto &player : players) {
        QTRY_VERIFY_WITH_TIMEOUT(!heldScratch(player->processId()).isEmpty(), StartTimeout);
        QVERIFY2(!scratches.contains(heldScratch(player->processId())),
                 qPrintable(heldScratch(player->processId())));
        scratches << heldScratch(player->processId());
    }
    QVERIFY2(scratches.contains(scratchPath()), qPrintable(scratches.join(u' ')));

    // The one in the current directory closes first; the others play on.
    const qsizetype first = scratches.indexOf(scratchPath());
    const QString firstEnded = endWithSignal(*players.at(std::size_t(first)), SIGTERM);
    QVERIFY2(firstEnded.isEmpty(), qPrintable(firstEnded));
    QTest::qWait(500);
    for (qsizetype i = 0; i < 3; ++i) {
        if (i == first)
            continue;
        const auto &player = players.at(std::size_t(i));
        QCOMPARE(player->state(), QProcess::Running);
        QCOMPARE(heldScratch(player->processId()), scratches.at(i));
        QVERIFY(readFile(scratches.at(i)) == executableTrackBytes(1));
    }

    for (const auto &player : players) {
        if (player->state() == QProcess::NotRunning)
            continue;
        const QString ended = endWithSignal(*player, SIGTERM);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }
    QCOMPARE(leftovers(m_work), QStringList());
    QCOMPARE(leftovers(m_temporary), QStringList());
}

void StartupFaultsTest::lowLimits_areRaisedOrEndTheStartWithAMessage_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<qulonglong>("soft");
    QTest::addColumn<qulonglong>("hard");
    // Empty: the player plays; else the start of the message it ends with.
    QTest::addColumn<QString>("message");

    const QString files = QStringLiteral("The limit on open files (%1, see ulimit -n) is too low");
    for (const int limit : { 16, 24, 28 })
        QTest::addRow("ulimit -n %d", limit)
            << int(RLIMIT_NOFILE) << qulonglong(limit) << qulonglong(limit) << files.arg(limit);
    QTest::addRow("ulimit -Sn 16, hard limit 4096")
        << int(RLIMIT_NOFILE) << qulonglong(16) << qulonglong(4096) << QString();
    QTest::addRow("ulimit -v 600000")
        << int(RLIMIT_AS) << qulonglong(600000) * 1024 << qulonglong(600000) * 1024 << QString();
    QTest::addRow("ulimit -v 300000")
        << int(RLIMIT_AS) << qulonglong(300000) * 1024 << qulonglong(300000) * 1024
        << QStringLiteral("The limit on virtual memory (300000 KiB, see ulimit -v) is too low");
}

// Too few descriptors or too little address space would crash, abort or hang
// the player deep in Qt or the sound libraries, with the lock, the socket and
// the scratch file left behind. What can be raised is; what cannot ends the
// start with a message before anything is made.
void StartupFaultsTest::lowLimits_areRaisedOrEndTheStartWithAMessage()
{
    QFETCH(int, resource);
    QFETCH(qulonglong, soft);
    QFETCH(qulonglong, hard);
    QFETCH(QString, message);
    struct rlimit now
    {
    };
    QCOMPARE(::getrlimit(resource, &now), 0);
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < hard)
        QSKIP("the hard limit here is below the row's");
    if (resource == RLIMIT_AS && AddressSanitized)
        QSKIP(NoAddressLimit);
    m_limits.append({ resource, { rlim_t(soft), rlim_t(hard) } });

    startPlayer();
    if (QTest::currentTestFailed())
        return;
    if (message.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratchPath()), StartTimeout);
        if (resource == RLIMIT_NOFILE) {
            struct rlimit raised
            {
            };
            QCOMPARE(::prlimit(pid_t(m_player->processId()), RLIMIT_NOFILE, nullptr, &raised), 0);
            QCOMPARE(qulonglong(raised.rlim_cur), hard);
        }
        const QString ended = endWithSignal(*m_player, SIGTERM);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    } else {
        QVERIFY(m_player->waitForFinished(StartTimeout));
        const QString ended = unexpectedExit(*m_player, EXIT_FAILURE);
        QVERIFY2(ended.isEmpty(), qPrintable(ended + u'\n' + m_stderr));
        QVERIFY2(problemCount(message) == 1, qPrintable(m_stderr));
    }
    QCOMPARE(leftovers(m_work), QStringList());
    QCOMPARE(leftovers(m_runtime), QStringList());
    QCOMPARE(leftovers(m_temporary), QStringList());
}

// Under an address-space limit that used to leave the window unpainted on a
// real display: the listener sees the cover, and the player closes cleanly.
void StartupFaultsTest::limitedAddressSpace_onADesktop_showsTheWindow()
{
    if (AddressSanitized)
        QSKIP(NoAddressLimit);
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    DesktopSession desktop;
    QVERIFY2(desktop.start({ 1280, 800 }, true), qPrintable(desktop.error()));
    DesktopPlayer player(desktop, {}, {}, 0, { { RLIMIT_AS, rlim_t(600000) * 1024 } });
    quint32 window = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (window = desktop.windows(QStringLiteral("^The Quillfen - Amberlight")).value(0)) != 0,
        qPrintable(player.state()), StartTimeout);

    // A patch of the cover clear of the plea, as the screen shows it.
    const QRect patch(20, 380, 80, 80);
    const QImage front = QImage(QStringLiteral(":/album/front.jpg"))
                             .copy(patch)
                             .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!front.isNull());
    const auto shown = [&] {
        return QImage::fromData(
                   desktop.screenshot(patch.translated(desktop.clientArea(window).topLeft())))
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto showsFront = [&] {
        const QImage screen = shown();
        if (screen.size() != front.size())
            return false;
        for (int y = 0; y < front.height(); ++y) {
            if (std::memcmp(screen.constScanLine(y), front.constScanLine(y),
                            size_t(front.width()) * 4)
                != 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(showsFront(), StartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(player.filePath(scratchName())), StartTimeout);

    const QString ended = endWithSignal(player.process(), SIGTERM);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    QCOMPARE(leftovers(player.directory()), QStringList());
}

QTEST_GUILESS_MAIN(StartupFaultsTest)
#include "tst_startupfaults.moc"
