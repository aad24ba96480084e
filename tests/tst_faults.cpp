// Faults injected around the real executable, each row in its own temporary
// directory: what the listener is told (the problem messages, also written to
// stderr), whether playback goes on, and what is left on disk afterwards.
//
// Playback is seen from outside through the scratch file the engine holds open:
// its read offset in /proc/<pid>/fdinfo moves forward as the track is decoded,
// which happens only while the position advances.
#include "support/FilesystemFaults.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Smaller than any track: a filesystem or file-size limit this small is reached
// in the middle of staging.
constexpr rlim_t TinyLimit = 16 * 1024;
constexpr int StartTimeout = 20000;

enum class Fault {
    StaleLargerFile,
    ReadOnlyDirectory,
    DiskFullTmpfs,
    FileSizeLimit,
    PlantedLink,
    DirectoryAtScratchName,
    NoAudioDevice,
    Signal,
    KilledThenRestarted,
};

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Track n whose bytes the file holds exactly; 0 for none.
int stagedTrack(const QString &path)
{
    const QByteArray bytes = readFile(path);
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (!bytes.isEmpty() && bytes == trackBytes(n))
            return n;
    }
    return 0;
}

// The read offset of the descriptor through which `pid` holds `path` open; -1
// when it does not hold it.
qint64 readOffset(qint64 pid, const QString &path)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    static const QRegularExpression offset(QStringLiteral("^pos:\\s*(\\d+)"),
                                           QRegularExpression::MultilineOption);
    const QStringList fds =
        QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        if (QFile::symLinkTarget(fdDir + u'/' + fd) != path)
            continue;
        const QByteArray info = readFile(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        const QRegularExpressionMatch match = offset.match(QString::fromLatin1(info));
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return -1;
}

} // namespace

class FaultTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fault_isReported_andPlayerGoesOn_andLeavesNothingBehind_data();
    void fault_isReported_andPlayerGoesOn_andLeavesNothingBehind();

private:
    void startPlayer(rlim_t fileSizeLimit = RLIM_INFINITY);
    // True once the player's read offset in `path` has moved forward from the
    // lowest one seen, short of the end of the file (the engine looks at the
    // end once when it opens a file).
    bool isPlaying(const QString &path);
    int problemCount(const QString &message) const;
    int lastFailedTrack() const;
    QString scratchPath() const { return m_work + QLatin1String("/xxxx.mp3"); }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_work;    // the current directory of the player
    QString m_runtime; // its XDG_RUNTIME_DIR, the fallback directory
    QString m_elsewhere;
    std::unique_ptr<QProcess> m_player;
    QString m_stderr;
    FilesystemFaults m_filesystem;
    QString m_watchedPath;
    qint64 m_lowestOffset = -1;
};

void FaultTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
    // The player reports paths as getcwd() gives them: canonical.
    const QString root = QFileInfo(m_root->path()).canonicalFilePath();
    m_work = root + QLatin1String("/current");
    m_runtime = root + QLatin1String("/runtime");
    m_elsewhere = root + QLatin1String("/elsewhere");
    for (const QString &dir : {m_work, m_runtime, m_elsewhere})
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner
                                                 | QFile::ExeOwner));
    // No sound server, no sound card and no JACK: the same on a desktop as on CI.
    QVERIFY(writeFile(root + QLatin1String("/alsa.conf"), QByteArray()));
    m_stderr.clear();
}

void FaultTest::cleanup()
{
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->kill();
        m_player->waitForFinished();
    }
    if (QTest::currentTestFailed())
        qInfo("player's stderr:\n%s", qUtf8Printable(m_stderr));
    m_player.reset();
    m_filesystem.restore();
    m_root.reset();
}

void FaultTest::startPlayer(rlim_t fileSizeLimit)
{
    m_watchedPath.clear();
    m_player = std::make_unique<QProcess>();
    m_player->setWorkingDirectory(m_work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QFileInfo(m_work).path();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"), QLatin1String("unix:") + root + "/none");
    environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), root + QLatin1String("/none"));
    environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), root + QLatin1String("/alsa.conf"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("none"));
    m_player->setProcessEnvironment(environment);
    if (fileSizeLimit != RLIM_INFINITY) {
        m_player->setChildProcessModifier([fileSizeLimit] {
            struct rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    connect(m_player.get(), &QProcess::readyReadStandardError, this,
            [this] { m_stderr += QString::fromUtf8(m_player->readAllStandardError()); });
    m_player->start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(m_player->waitForStarted(), qPrintable(m_player->errorString()));
}

bool FaultTest::isPlaying(const QString &path)
{
    if (m_watchedPath != path) {
        m_watchedPath = path;
        m_lowestOffset = -1;
    }
    const qint64 offset = readOffset(m_player->processId(), path);
    if (offset < 0)
        return false;
    if (m_lowestOffset < 0 || offset < m_lowestOffset)
        m_lowestOffset = offset;
    return offset > m_lowestOffset && offset < QFileInfo(path).size();
}

int FaultTest::problemCount(const QString &message) const
{
    return m_stderr.count(QLatin1String("TheQuillfen: ") + message);
}

int FaultTest::lastFailedTrack() const
{
    static const QRegularExpression failure(QStringLiteral("Could not write track (\\d+) "));
    int track = 0;
    for (const QRegularExpressionMatch &match : failure.globalMatch(m_stderr))
        track = match.captured(1).toInt();
    return track;
}

void FaultTest::fault_isReported_andPlayerGoesOn_andLeavesNothingBehind_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("endSignal");

    QTest::addRow("stale scratch file longer than track 1") << Fault::StaleLargerFile << SIGTERM;
    QTest::addRow("read-only current directory") << Fault::ReadOnlyDirectory << SIGTERM;
    QTest::addRow("filesystem fills up while staging") << Fault::DiskFullTmpfs << SIGTERM;
    QTest::addRow("file-size limit reached while staging") << Fault::FileSizeLimit << SIGTERM;
    QTest::addRow("link planted at the scratch name") << Fault::PlantedLink << SIGTERM;
    QTest::addRow("directory at the scratch name") << Fault::DirectoryAtScratchName << SIGTERM;
    QTest::addRow("no usable audio device") << Fault::NoAudioDevice << SIGTERM;
    QTest::addRow("SIGTERM during playback") << Fault::Signal << SIGTERM;
    QTest::addRow("SIGINT during playback") << Fault::Signal << SIGINT;
    QTest::addRow("SIGHUP during playback") << Fault::Signal << SIGHUP;
    QTest::addRow("SIGKILL during playback, then a new start")
        << Fault::KilledThenRestarted << SIGTERM;
}

void FaultTest::fault_isReported_andPlayerGoesOn_andLeavesNothingBehind()
{
    QFETCH(Fault, fault);
    QFETCH(int, endSignal);

    const QByteArray track1 = trackBytes(1);
    QVERIFY(qsizetype(TinyLimit) < track1.size());
    QString scratch = scratchPath();
    // What must still be in the current directory after the player is gone.
    QStringList expectedLeft;
    const QString victim = m_elsewhere + QLatin1String("/victim.txt");
    const QByteArray precious("someone else's file\n");
    const QString kept = scratchPath() + QLatin1String("/kept.txt");

    switch (fault) {
    case Fault::StaleLargerFile:
        QVERIFY(writeFile(scratch, QByteArray(track1.size() + 1024 * 1024, 'x')));
        break;
    case Fault::ReadOnlyDirectory:
        if (!m_filesystem.makeReadOnly(m_work))
            QSKIP("neither a read-only mount nor file modes stop writes here");
        scratch = m_runtime + QLatin1String("/xxxx.mp3");
        break;
    case Fault::DiskFullTmpfs:
        if (!m_filesystem.mountTmpfs(m_work, "size=16k"))
            QSKIP("mounting a small filesystem needs root; the file-size limit row covers this");
        break;
    case Fault::PlantedLink:
        QVERIFY(writeFile(victim, precious));
        QVERIFY(QFile::link(victim, scratch));
        break;
    case Fault::DirectoryAtScratchName:
        QVERIFY(QDir().mkpath(scratch));
        QVERIFY(writeFile(kept, "kept"));
        expectedLeft << QStringLiteral("xxxx.mp3");
        break;
    case Fault::FileSizeLimit:
    case Fault::NoAudioDevice:
    case Fault::Signal:
    case Fault::KilledThenRestarted:
        break;
    }

    startPlayer(fault == Fault::FileSizeLimit ? TinyLimit : RLIM_INFINITY);
    if (QTest::currentTestFailed())
        return;
    const qint64 pid = m_player->processId();

    switch (fault) {
    case Fault::DiskFullTmpfs:
    case Fault::FileSizeLimit: {
        const QString message = QStringLiteral("Could not write track 1 to %1: %2")
                                    .arg(scratch, systemReason(fault == Fault::DiskFullTmpfs
                                                                   ? ENOSPC
                                                                   : EFBIG));
        QTRY_VERIFY_WITH_TIMEOUT(problemCount(message) == 1, StartTimeout);
        QCOMPARE(leftovers(m_work), QStringList());
        QCOMPARE(m_player->state(), QProcess::Running);

        // Space comes back; the monitor's next tick stages the following track.
        if (fault == Fault::DiskFullTmpfs) {
            QVERIFY(m_filesystem.remount(m_work, 0, "size=64m"));
        } else {
            struct rlimit limit {};
            QCOMPARE(::prlimit(pid_t(pid), RLIMIT_FSIZE, nullptr, &limit), 0);
            limit.rlim_cur = limit.rlim_max;
            QCOMPARE(::prlimit(pid_t(pid), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(stagedTrack(scratch) != 0, StartTimeout);
        const int failed = lastFailedTrack();
        QVERIFY2(failed >= 1 && failed < TrackCatalogue::TrackCount, qPrintable(m_stderr));
        QCOMPARE(stagedTrack(scratch), failed + 1);
        QCOMPARE(leftovers(m_work), QStringList{QStringLiteral("xxxx.mp3")});
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::DirectoryAtScratchName: {
        const QString message = QStringLiteral("Could not remove the scratch file %1: %2")
                                    .arg(scratch, systemReason(EISDIR));
        // Start-up, track 1, then the monitor moving on to track 2: each is told.
        QTRY_VERIFY_WITH_TIMEOUT(problemCount(message) >= 3, StartTimeout);
        QCOMPARE(m_player->state(), QProcess::Running);
        break;
    }
    case Fault::NoAudioDevice:
        QTRY_VERIFY_WITH_TIMEOUT(
            problemCount(QStringLiteral("No audio device could be opened (tried PulseAudio, "
                                        "PipeWire, ALSA); playback goes on without sound."))
                == 1,
            StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    case Fault::KilledThenRestarted: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(m_player->waitForFinished(StartTimeout));
        QCOMPARE(m_player->exitStatus(), QProcess::CrashExit);
        const ino_t staleInode = inodeOf(scratch);
        QVERIFY(staleInode != 0);
        // A second name keeps the stale file's inode in use, so that a new file
        // cannot be given the same number, and shows it is never written through.
        const QString staleCopy = m_elsewhere + QLatin1String("/stale.mp3");
        QCOMPARE(::link(QFile::encodeName(scratch).constData(),
                        QFile::encodeName(staleCopy).constData()),
                 0);

        startPlayer();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(inodeOf(scratch) != staleInode && readFile(scratch) == track1,
                                 StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QCOMPARE(inodeOf(staleCopy), staleInode);
        QVERIFY(readFile(staleCopy) == track1);
        break;
    }
    case Fault::StaleLargerFile:
    case Fault::ReadOnlyDirectory:
    case Fault::PlantedLink:
    case Fault::Signal:
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == track1, StartTimeout);
        QVERIFY(isRegularFile(scratch));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }

    QCOMPARE(m_player->state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(m_player->processId()), endSignal), 0);
    QVERIFY(m_player->waitForFinished(StartTimeout));
    QCOMPARE(m_player->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_player->exitCode(), 0);

    QCOMPARE(leftovers(m_work), expectedLeft);
    QCOMPARE(leftovers(m_runtime), QStringList());
    if (fault == Fault::PlantedLink)
        QCOMPARE(readFile(victim), precious);
    if (fault == Fault::DirectoryAtScratchName)
        QCOMPARE(readFile(kept), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(FaultTest)
#include "tst_faults.moc"
