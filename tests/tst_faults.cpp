// Faults injected around the real executable, each row in its own temporary
// directory: what the listener is told (the problem messages, also written to
// stderr), whether playback goes on, and what is left on disk afterwards.
//
// Playback is seen from outside through the scratch file the engine holds open:
// its read offset in /proc/<pid>/fdinfo moves forward as the track is decoded,
// which happens only while the position advances.
#include "support/FilesystemFaults.h"
#include "support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    SharedTemporaryDirectory,
    StderrClosed,
    CurrentDirectoryDeleted,
    CurrentPathNearLimit,
    CorruptLock,
    SignalFlood,
    EarlySignal,
    DamagedPackage,
    CurrentDirectoryDeletedWhilePlaying,
    ReadOnlyWhilePlaying,
    IdleClients,
};

ino_t inodeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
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
    const QStringList fds
        = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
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

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The scratch file that `pid` holds open; empty when none.
QString heldScratch(qint64 pid)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds
        = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        const QString target = QFile::symLinkTarget(fdDir + u'/' + fd);
        if (target.endsWith(QLatin1String("/xxxx.mp3")))
            return target;
    }
    return {};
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

class FaultTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fault_isReported_andPlayerGoesOn_andLeavesNothingBehind_data();
    void fault_isReported_andPlayerGoesOn_andLeavesNothingBehind();
    void playersWithoutLock_neverShareAScratchFile();

private:
    void startPlayer(rlim_t fileSizeLimit = RLIM_INFINITY);
    void startBus();
    void requestNextTrack();
    // A player with this test's environment, not yet started.
    std::unique_ptr<QProcess> launchPlayer(rlim_t fileSizeLimit = RLIM_INFINITY);
    // The private directory the player made for its scratch file; empty until then.
    QString privateDirectory() const;
    // True once the player's read offset in `path` has moved forward from the
    // lowest one seen, short of the end of the file (the engine looks at the
    // end once when it opens a file).
    bool isPlaying(const QString &path);
    int problemCount(const QString &message) const;
    int lastFailedTrack() const;
    QString scratchPath() const { return m_work + QLatin1String("/xxxx.mp3"); }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_work; // the current directory of the player
    QString m_runtime; // its XDG_RUNTIME_DIR, the fallback directory
    QString m_elsewhere;
    QString m_temporary; // its TMPDIR
    QString m_executable;
    bool m_deleteWorkAtStart = false;
    bool m_stderrBroken = false;
    std::unique_ptr<QProcess> m_player;
    std::unique_ptr<QProcess> m_bus;
    QString m_busAddress;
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
    m_temporary = root + QLatin1String("/tmp");
    m_executable = QStringLiteral(QUILLFEN_EXECUTABLE);
    m_deleteWorkAtStart = false;
    m_stderrBroken = false;
    for (const QString &dir : { m_work, m_runtime, m_elsewhere, m_temporary })
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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
    if (m_bus) {
        m_bus->kill();
        m_bus->waitForFinished();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("faults"));
    }
    m_filesystem.restore();
    m_root.reset();
}

// A session bus of the test's own, for the player's desktop interface: the
// only way to change tracks from outside, as a media key does.
void FaultTest::startBus()
{
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"),
                 { QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address") });
    if (!m_bus->waitForStarted())
        QSKIP("dbus-daemon is not installed (package dbus)");
    QVERIFY(m_bus->waitForReadyRead(StartTimeout));
    m_busAddress = QString::fromUtf8(m_bus->readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
}

// Asks the player for the next track, once it is on the bus.
void FaultTest::requestNextTrack()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("faults"));
    QVERIFY(bus.isConnected());
    const QDBusMessage next = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen"),
        QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
        QStringLiteral("Next"));
    // Once: a request is not a condition to poll, each call moves a track on.
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(next.service()), StartTimeout);
    const QDBusMessage reply = bus.call(next);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

void FaultTest::startPlayer(rlim_t fileSizeLimit)
{
    m_watchedPath.clear();
    m_player = launchPlayer(fileSizeLimit);
    connect(m_player.get(), &QProcess::readyReadStandardError, this,
            [this] { m_stderr += QString::fromUtf8(m_player->readAllStandardError()); });
    int brokenStderr[2] = { -1, -1 };
    if (m_stderrBroken) {
        QVERIFY(::pipe2(brokenStderr, O_CLOEXEC) == 0);
        const int writeEnd = brokenStderr[1];
        const auto modifier = m_player->childProcessModifier();
        m_player->setChildProcessModifier([modifier, writeEnd] {
            modifier();
            ::dup2(writeEnd, STDERR_FILENO);
        });
    }
    m_player->start(m_executable, {});
    // Nobody reads the pipe any more: every later write to stderr fails.
    for (int fd : brokenStderr) {
        if (fd >= 0)
            ::close(fd);
    }
    QVERIFY2(m_player->waitForStarted(), qPrintable(m_player->errorString()));
}

std::unique_ptr<QProcess> FaultTest::launchPlayer(rlim_t fileSizeLimit)
{
    auto player = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QFileInfo(m_temporary).path();
    environment.insert(QStringLiteral("TMPDIR"), m_temporary);
    // Without a bus of the test's own, none: never the developer's desktop bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       m_bus ? m_busAddress : QLatin1String("unix:path=") + root + "/no-bus");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"), QLatin1String("unix:") + root + "/none");
    environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), root + QLatin1String("/none"));
    environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), root + QLatin1String("/alsa.conf"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("none"));
    player->setProcessEnvironment(environment);
    const QByteArray work = QFile::encodeName(m_work);
    const bool deleteWork = m_deleteWorkAtStart;
    // Entered and, if asked, deleted in the child itself: a process cannot be
    // started in a directory that no longer exists.
    player->setChildProcessModifier([fileSizeLimit, work, deleteWork] {
        if (::chdir(work.constData()) != 0)
            ::_exit(127);
        if (deleteWork)
            ::rmdir(work.constData());
        if (fileSizeLimit != RLIM_INFINITY) {
            struct rlimit limit
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    return player;
}

QString FaultTest::privateDirectory() const
{
    const QStringList made
        = QDir(m_temporary)
              .entryList({ QStringLiteral("TheQuillfen-*") }, QDir::Dirs | QDir::Hidden);
    return made.size() == 1 ? m_temporary + u'/' + made.first() : QString();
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
    QTest::addRow("no runtime directory, another user's file in a shared TMPDIR")
        << Fault::SharedTemporaryDirectory << SIGTERM;
    QTest::addRow("stderr a pipe that closes") << Fault::StderrClosed << SIGTERM;
    QTest::addRow("current directory deleted") << Fault::CurrentDirectoryDeleted << SIGTERM;
    QTest::addRow("current directory path near PATH_MAX") << Fault::CurrentPathNearLimit << SIGTERM;
    QTest::addRow("garbage in the instance lock") << Fault::CorruptLock << SIGTERM;
    QTest::addRow("SIGHUPs all through the close") << Fault::SignalFlood << SIGHUP;
    QTest::addRow("SIGTERM as soon as the lock is taken") << Fault::EarlySignal << SIGTERM;
    QTest::addRow("current directory deleted while playing")
        << Fault::CurrentDirectoryDeletedWhilePlaying << SIGTERM;
    QTest::addRow("current directory turns read-only while playing, writable at the close")
        << Fault::ReadOnlyWhilePlaying << SIGTERM;
    QTest::addRow("idle clients on the one-player socket") << Fault::IdleClients << SIGTERM;
    QTest::addRow("damaged package, SIGTERM at the failure message")
        << Fault::DamagedPackage << SIGTERM;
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
        scratch = m_runtime + QLatin1String("/xxxx.mp3");
        break;
    case Fault::SharedTemporaryDirectory: {
        if (::geteuid() != 0)
            QSKIP("planting another user's files needs root");
        if (!m_filesystem.makeReadOnly(m_work))
            QSKIP("a read-only mount is refused here");
        // Qt refuses a runtime directory that others may read, and the one it
        // would fall back to belongs to someone else.
        QVERIFY(QFile::setPermissions(m_runtime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
        const QString qtFallback = m_temporary + QLatin1String("/runtime-")
            + qEnvironmentVariable("USER", QStringLiteral("root"));
        QVERIFY(QDir().mkpath(qtFallback));
        QVERIFY(::chown(QFile::encodeName(qtFallback).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_temporary).constData(), 01777) == 0);
        QVERIFY(writeFile(m_temporary + QLatin1String("/xxxx.mp3"), trackBytes(2)));
        QVERIFY(::chown(QFile::encodeName(m_temporary + QLatin1String("/xxxx.mp3")).constData(),
                        65534, 65534)
                == 0);
        break;
    }
    case Fault::CurrentDirectoryDeleted:
        m_deleteWorkAtStart = true;
        scratch = m_runtime + QLatin1String("/xxxx.mp3");
        break;
    case Fault::CurrentPathNearLimit: {
        // Room for the directory, none for "/xxxx.mp3" and a temporary suffix.
        const int room = PATH_MAX - 1 - int(QFile::encodeName(m_work).size()) - 4;
        for (int left = room; left > 0; left -= 201)
            m_work += u'/' + QString(qMin(200, left - 1), u'd');
        QVERIFY(QDir().mkpath(m_work));
        scratch = m_runtime + QLatin1String("/xxxx.mp3");
        break;
    }
    case Fault::CorruptLock:
        QVERIFY(writeFile(m_runtime + QLatin1String("/TheQuillfen.lock"), "\x01garbage\n"));
        break;
    case Fault::DamagedPackage:
        m_executable = QFileInfo(m_work).path() + QLatin1String("/damaged");
        QVERIFY(writeDamagedExecutable(m_executable));
        // Left by an earlier run: removed before the failure is shown.
        QVERIFY(writeFile(scratch, "stale"));
        break;
    case Fault::StderrClosed:
        m_stderrBroken = true;
        break;
    case Fault::CurrentDirectoryDeletedWhilePlaying:
        startBus();
        break;
    case Fault::ReadOnlyWhilePlaying:
        if (!m_filesystem.mountTmpfs(m_work, "size=64m"))
            QSKIP("turning a directory read-only under a running player needs root");
        startBus();
        break;
    case Fault::IdleClients:
        break;
    case Fault::SignalFlood:
    case Fault::EarlySignal:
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
    int expectedExit = 0;

    switch (fault) {
    case Fault::DiskFullTmpfs:
    case Fault::FileSizeLimit: {
        const QString message
            = QStringLiteral("Could not write track 1 to %1: %2")
                  .arg(scratch, systemReason(fault == Fault::DiskFullTmpfs ? ENOSPC : EFBIG));
        QTRY_VERIFY_WITH_TIMEOUT(problemCount(message) == 1, StartTimeout);
        QCOMPARE(leftovers(m_work), QStringList());
        QCOMPARE(m_player->state(), QProcess::Running);

        // Space comes back; the monitor's next tick stages the following track.
        if (fault == Fault::DiskFullTmpfs) {
            QVERIFY(m_filesystem.remount(m_work, 0, "size=64m"));
        } else {
            struct rlimit limit
            {
            };
            QCOMPARE(::prlimit(pid_t(pid), RLIMIT_FSIZE, nullptr, &limit), 0);
            limit.rlim_cur = limit.rlim_max;
            QCOMPARE(::prlimit(pid_t(pid), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(stagedTrack(scratch) != 0, StartTimeout);
        const int failed = lastFailedTrack();
        QVERIFY2(failed >= 1 && failed < TrackCatalogue::TrackCount, qPrintable(m_stderr));
        QCOMPARE(stagedTrack(scratch), failed + 1);
        QCOMPARE(leftovers(m_work), QStringList { QStringLiteral("xxxx.mp3") });
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::SharedTemporaryDirectory: {
        QTRY_VERIFY_WITH_TIMEOUT(!privateDirectory().isEmpty(), StartTimeout);
        scratch = privateDirectory() + QLatin1String("/xxxx.mp3");
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == track1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        QVERIFY(readFile(m_temporary + QLatin1String("/xxxx.mp3")) == trackBytes(2));
        break;
    }
    case Fault::StderrClosed:
        // Its messages about the missing audio device now go nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == track1, StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    case Fault::SignalFlood: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        // Signals keep coming all through the close, until the process is gone
        // (and reaped, so that its id cannot belong to another process yet).
        int sent = 0;
        for (QDeadlineTimer deadline(StartTimeout);
             !m_player->waitForFinished(0) && !deadline.hasExpired(); ++sent) {
            ::kill(pid_t(pid), endSignal);
            QThread::usleep(200);
        }
        QVERIFY2(sent > 1, qPrintable(QString::number(sent)));
        break;
    }
    case Fault::EarlySignal: {
        // The moment the lock exists, there is something to clean up.
        const QString lock = m_runtime + QLatin1String("/TheQuillfen.lock");
        for (QDeadlineTimer deadline(StartTimeout); !QFile::exists(lock);)
            QVERIFY(!deadline.hasExpired());
        break;
    }
    case Fault::CurrentDirectoryDeletedWhilePlaying:
    case Fault::ReadOnlyWhilePlaying: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        if (fault == Fault::ReadOnlyWhilePlaying)
            QVERIFY(m_filesystem.makeReadOnly(m_work));
        else
            QVERIFY(QDir(m_work).removeRecursively());
        requestNextTrack();
        // Track 2 plays from the runtime directory, and only track 2.
        const QString moved = m_runtime + QLatin1String("/xxxx.mp3");
        QTRY_VERIFY_WITH_TIMEOUT(readFile(moved) == trackBytes(2), StartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(moved), StartTimeout);
        QTest::qWait(3000);
        QVERIFY(readFile(moved) == trackBytes(2));
        QVERIFY2(!m_stderr.contains(QLatin1String("Could not")), qPrintable(m_stderr));
        if (fault == Fault::ReadOnlyWhilePlaying) {
            // The copy of track 1 could not go; it goes at the close.
            QVERIFY(readFile(scratch) == track1);
            QVERIFY(m_filesystem.makeWritable(m_work));
        }
        break;
    }
    case Fault::IdleClients: {
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        const int before = openDescriptors(pid);
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<QLocalSocket>());
            clients.back()->connectToServer(m_runtime + QLatin1String("/TheQuillfen.socket"));
            QVERIFY(clients.back()->waitForConnected(1000));
        }
        QTest::qWait(500);
        QVERIFY2(openDescriptors(pid) <= before + 16,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(openDescriptors(pid))));
        // Silent clients are dropped, and the player plays on.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                             [](const auto &client) {
                                                 return client->state()
                                                     == QLocalSocket::UnconnectedState;
                                             }),
                                 StartTimeout);
        QVERIFY(openDescriptors(pid) <= before + 2);
        m_watchedPath.clear();
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }
    case Fault::DamagedPackage:
        QTRY_VERIFY_WITH_TIMEOUT(
            problemCount(QStringLiteral("The album package inside this program is damaged: "
                                        ":/CUSTOM/112 is missing."))
                == 1,
            StartTimeout);
        // The failure box is up now; the stale file is already gone.
        QCOMPARE(leftovers(m_work), QStringList());
        QCOMPARE(m_player->state(), QProcess::Running);
        expectedExit = EXIT_FAILURE;
        break;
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
    case Fault::DirectoryAtScratchName:
    case Fault::CurrentDirectoryDeleted:
    case Fault::CurrentPathNearLimit:
    case Fault::CorruptLock:
    case Fault::Signal:
        QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch) == track1, StartTimeout);
        QVERIFY(isRegularFile(scratch));
        QTRY_VERIFY_WITH_TIMEOUT(isPlaying(scratch), StartTimeout);
        break;
    }

    if (fault != Fault::SignalFlood) {
        QCOMPARE(m_player->state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(m_player->processId()), endSignal), 0);
        QVERIFY(m_player->waitForFinished(StartTimeout));
    }
    QCOMPARE(m_player->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_player->exitCode(), expectedExit);

    if (fault != Fault::CurrentDirectoryDeleted
        && fault != Fault::CurrentDirectoryDeletedWhilePlaying)
        QCOMPARE(leftovers(m_work), expectedLeft);
    QCOMPARE(leftovers(m_runtime), QStringList());
    QStringList expectedInTemporary;
    if (fault == Fault::SharedTemporaryDirectory) {
        expectedInTemporary << QStringLiteral("runtime-")
                + qEnvironmentVariable("USER", QStringLiteral("root"))
                            << QStringLiteral("xxxx.mp3");
        QVERIFY(readFile(m_temporary + QLatin1String("/xxxx.mp3")) == trackBytes(2));
    }
    QCOMPARE(leftovers(m_temporary), expectedInTemporary);
    if (fault == Fault::PlantedLink)
        QCOMPARE(readFile(victim), precious);
    if (fault == Fault::DirectoryAtScratchName)
        QCOMPARE(readFile(kept), QByteArray("kept"));
}

// With the runtime directory on a read-only mount there is no one-player lock:
// players started together in one directory must still keep apart, and the
// first to close must not delete the file another one plays.
void FaultTest::playersWithoutLock_neverShareAScratchFile()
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
    QCOMPARE(::kill(pid_t(players.at(std::size_t(first))->processId()), SIGTERM), 0);
    QVERIFY(players.at(std::size_t(first))->waitForFinished(StartTimeout));
    QCOMPARE(players.at(std::size_t(first))->exitCode(), 0);
    QTest::qWait(500);
    for (qsizetype i = 0; i < 3; ++i) {
        if (i == first)
            continue;
        const auto &player = players.at(std::size_t(i));
        QCOMPARE(player->state(), QProcess::Running);
        QCOMPARE(heldScratch(player->processId()), scratches.at(i));
        QVERIFY(readFile(scratches.at(i)) == trackBytes(1));
    }

    for (const auto &player : players) {
        if (player->state() == QProcess::NotRunning)
            continue;
        QCOMPARE(::kill(pid_t(player->processId()), SIGTERM), 0);
        QVERIFY(player->waitForFinished(StartTimeout));
        QCOMPARE(player->exitCode(), 0);
    }
    QCOMPARE(leftovers(m_work), QStringList());
    QCOMPARE(leftovers(m_temporary), QStringList());
}

QTEST_GUILESS_MAIN(FaultTest)
#include "tst_faults.moc"
