#pragma once

#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
// Windows has neither a file-size limit per process nor filesystems to mount:
// the cases that need a fault skip there.
class FilesystemFaults
{
public:
    void restore() { }
};
#else
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Small or read-only filesystems, and a file-size limit, for fault tests. Root ignores file modes
// and sizes, so as root a real tmpfs is mounted over the directory; otherwise file modes do the
// job. Everything is undone by restore(), or on destruction.
class FilesystemFaults
{
public:
    FilesystemFaults() = default;
    FilesystemFaults(const FilesystemFaults &) = delete;
    FilesystemFaults &operator=(const FilesystemFaults &) = delete;
    ~FilesystemFaults() { restore(); }

    // Mounts a tmpfs with `options` (e.g. "size=16k") over `dir`; false when not
    // root or the mount is refused. Its root is the user's own directory (mode
    // 0755), not a shared one like tmpfs's default 1777.
    bool mountTmpfs(const QString &dir, const char *options)
    {
        const QByteArray allOptions = QByteArray("mode=0755,") + options;
        if (::geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0,
                       allOptions.constData())
                != 0)
            return false;
        m_mounts << dir;
        return true;
    }

    // Changes the flags or options of a tmpfs mounted over `dir`.
    bool remount(const QString &dir, unsigned long flags, const char *options)
    {
        return ::mount(nullptr, QFile::encodeName(dir).constData(), nullptr, MS_REMOUNT | flags,
                       options)
            == 0;
    }

    // Makes `dir` unwritable for this process: its tmpfs (mounted now if there is
    // none yet) remounted read-only, or else mode 0555. True when writes there
    // really are refused.
    bool makeReadOnly(const QString &dir)
    {
        const QByteArray path = QFile::encodeName(dir);
        if (m_mounts.contains(dir) || mountTmpfs(dir, "size=1m")) {
            if (!remount(dir, MS_RDONLY, nullptr))
                return false;
        } else {
            if (::chmod(path.constData(), 0555) != 0)
                return false;
            m_lockedDirs << dir;
        }
        return ::access(path.constData(), W_OK) != 0;
    }

    // Makes `dir` writable again after makeReadOnly().
    bool makeWritable(const QString &dir)
    {
        if (m_mounts.contains(dir))
            return remount(dir, 0, nullptr);
        return ::chmod(QFile::encodeName(dir).constData(), 0755) == 0;
    }

    // Files this process writes stop growing at `bytes`, as on a full disk: with
    // SIGXFSZ ignored, a write past the limit fails with EFBIG. Works for any user.
    bool limitFileSize(rlim_t bytes)
    {
        if (!m_fileSizeLimited) {
            struct sigaction ignore
            {
            };
            ignore.sa_handler = SIG_IGN;
            if (::getrlimit(RLIMIT_FSIZE, &m_savedLimit) != 0
                || ::sigaction(SIGXFSZ, &ignore, &m_savedXfsz) != 0)
                return false;
            m_fileSizeLimited = true;
        }
        struct rlimit limit = m_savedLimit;
        limit.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }

    // Lifts the limit of limitFileSize() alone, e.g. before the test writes its
    // own output; the filesystems stay as they are.
    void restoreFileSizeLimit()
    {
        if (!m_fileSizeLimited)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
        ::sigaction(SIGXFSZ, &m_savedXfsz, nullptr);
        m_fileSizeLimited = false;
    }

    void restore()
    {
        restoreFileSizeLimit();
        for (const QString &dir : std::as_const(m_mounts))
            ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
        m_mounts.clear();
        for (const QString &dir : std::as_const(m_lockedDirs))
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        m_lockedDirs.clear();
    }

private:
    QStringList m_mounts;
    QStringList m_lockedDirs;
    bool m_fileSizeLimited = false;
    struct rlimit m_savedLimit
    {
    };
    struct sigaction m_savedXfsz
    {
    };
};
#endif
