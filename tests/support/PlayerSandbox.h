#pragma once

#include "support/FilesystemFaults.h"
#include "support/OpenFiles.h"
#include "support/ProcessControl.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

// The real executable in a temporary tree of its own, for the fault tests: a
// current directory, a private runtime directory (mode 0700), a TMPDIR and a
// directory elsewhere to plant files in, and no sound server, sound card or
// session bus of the machine. The test's init() and cleanup() call
// createSandbox() and removeSandbox().
//
// Playback is seen from outside through the scratch file the engine holds open:
// its read offset in /proc/<pid>/fdinfo moves forward as the track is decoded,
// which happens only while the position advances.
class PlayerSandbox
{
protected:
    static constexpr int StartTimeout = 20000;

    void createSandbox()
    {
        // A short name: a socket path in it must stay within 108 bytes.
        m_root
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1String("/sandbox-XXXXXX"));
        QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
        // The player reports paths as getcwd() gives them: canonical.
        const QString root = QFileInfo(m_root->path()).canonicalFilePath();
        m_work = root + QLatin1String("/current");
        m_runtime = root + QLatin1String("/runtime");
        m_elsewhere = root + QLatin1String("/elsewhere");
        m_temporary = root + QLatin1String("/tmp");
        m_home = root + QLatin1String("/home");
        m_executable = QStringLiteral(QUILLFEN_EXECUTABLE);
        m_deleteWorkAtStart = false;
        m_stderrBroken = false;
        m_busAddress.clear();
        m_soundServer.clear();
        m_environment.clear();
        m_unsetEnvironment.clear();
        m_limits.clear();
        for (const QString &dir : { m_work, m_runtime, m_elsewhere, m_temporary, m_home })
            QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(m_runtime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // No sound server, no sound card and no JACK: the same on a desktop as on CI.
        QVERIFY(writeFile(root + QLatin1String("/alsa.conf"), QByteArray()));
        m_stderr.clear();
    }

    void removeSandbox()
    {
        if (m_player)
            killProcess(*m_player);
        if (QTest::currentTestFailed())
            qInfo("player's stderr:\n%s", qUtf8Printable(m_stderr));
        m_player.reset();
        m_filesystem.restore();
        m_root.reset();
    }

    // Starts the player, its stderr collected in m_stderr.
    void startPlayer(rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        m_watchedPath.clear();
        m_player = launchPlayer(fileSizeLimit);
        QProcess *player = m_player.get();
        QObject::connect(player, &QProcess::readyReadStandardError, player, [this, player] {
            m_stderr += QString::fromUtf8(player->readAllStandardError());
        });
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

    // A player with this sandbox's environment, not yet started.
    std::unique_ptr<QProcess> launchPlayer(rlim_t fileSizeLimit = RLIM_INFINITY) const
    {
        auto player = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString root = QFileInfo(m_temporary).path();
        environment.insert(QStringLiteral("TMPDIR"), m_temporary);
        // Without a bus of the test's own, none: never the developer's desktop bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           !m_busAddress.isEmpty()
                               ? m_busAddress
                               : QLatin1String("unix:path=") + root + "/no-bus");
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           !m_soundServer.isEmpty() ? m_soundServer
                                                    : QLatin1String("unix:") + root + "/none");
        environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), root + QLatin1String("/none"));
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), root + QLatin1String("/alsa.conf"));
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("none"));
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        for (const QString &name : m_unsetEnvironment)
            environment.remove(name);
        player->setProcessEnvironment(environment);
        const QByteArray work = QFile::encodeName(m_work);
        const bool deleteWork = m_deleteWorkAtStart;
        const QList<std::pair<int, struct rlimit>> limits = m_limits;
        // Entered and, if asked, deleted in the child itself: a process cannot be
        // started in a directory that no longer exists.
        player->setChildProcessModifier([fileSizeLimit, work, deleteWork, limits] {
            for (const auto &[resource, limit] : limits)
                ::setrlimit(resource, &limit);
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
        endWithTheTest(*player);
        return player;
    }

    // True once the player's read offset in `path` has moved forward from the
    // lowest one seen, short of the end of the file (the engine looks at the
    // end once when it opens a file).
    bool isPlaying(const QString &path)
    {
        if (m_watchedPath != path) {
            m_watchedPath = path;
            m_lowestOffset = -1;
        }
        const qint64 offset = readOffset(path, m_player->processId());
        if (offset < 0)
            return false;
        if (m_lowestOffset < 0 || offset < m_lowestOffset)
            m_lowestOffset = offset;
        return offset > m_lowestOffset && offset < QFileInfo(path).size();
    }

    // Forgets the offsets seen so far: the next isPlaying() starts afresh.
    void watchAgain() { m_watchedPath.clear(); }

    // How often the player has reported `message` as a problem.
    int problemCount(const QString &message) const
    {
        return m_stderr.count(QLatin1String("TheQuillfen: ") + message);
    }

    QString scratchPath() const { return m_work + QLatin1Char('/') + scratchName(); }

    // The scratch file a player holds open; empty when none.
    static QString heldScratch(qint64 pid)
    {
        return heldFileEndingWith(QLatin1Char('/') + scratchName(), pid);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_work; // the current directory of the player
    QString m_runtime; // its XDG_RUNTIME_DIR, the fallback directory
    QString m_elsewhere;
    QString m_temporary; // its TMPDIR
    QString m_home; // a home directory for the rows that give it one
    QString m_executable;
    QString m_busAddress; // the session bus for the player; none when empty
    QString m_soundServer; // the PulseAudio server for the player; none when empty
    // Variables set for the player beyond the above, and those it must not have.
    QMap<QString, QString> m_environment;
    QStringList m_unsetEnvironment;
    // Limits the player starts with, as `ulimit` would set them.
    QList<std::pair<int, struct rlimit>> m_limits;
    bool m_deleteWorkAtStart = false;
    bool m_stderrBroken = false;
    std::unique_ptr<QProcess> m_player;
    QString m_stderr;
    FilesystemFaults m_filesystem;

private:
    QString m_watchedPath;
    qint64 m_lowestOffset = -1;
};
