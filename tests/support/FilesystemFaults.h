#pragma once

#include <QFile>
#include <QStringList>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Small or read-only filesystems for fault tests. Root ignores file modes and
// sizes, so as root a real tmpfs is mounted over the directory; otherwise file
// modes do the job. Everything is undone by restore(), or on destruction.
class FilesystemFaults
{
public:
    FilesystemFaults() = default;
    FilesystemFaults(const FilesystemFaults &) = delete;
    FilesystemFaults &operator=(const FilesystemFaults &) = delete;
    ~FilesystemFaults() { restore(); }

    // Mounts a tmpfs with `options` (e.g. "size=16k") over `dir`; false when not
    // root or the mount is refused.
    bool mountTmpfs(const QString &dir, const char *options)
    {
        if (::geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options) != 0)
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

    void restore()
    {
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
};
