#include "desktop/SingleInstance.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A starting player creates its lock file and then locks it; a free lock is
// looked at twice, this far apart, before it counts as abandoned.
constexpr int SettleMs = 100;

} // namespace

SingleInstance::Holder SingleInstance::lockHolder() const
{
    const QByteArray path = QFile::encodeName(lockPath());
    for (int look = 0; look < 2; ++look) {
        if (look > 0)
            QThread::msleep(SettleMs);
        // O_NONBLOCK: a FIFO planted at the name must not hang the start.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? Holder::Nobody : Holder::Unknown;
        struct stat st
        {
        };
        Holder holder = Holder::Unknown;
        // A running player keeps an exclusive flock on its lock file for its
        // whole life; the kernel drops it when the process dies, whatever the
        // file says.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
                holder = Holder::Nobody;
            else if (errno == EWOULDBLOCK)
                holder = Holder::Live;
        }
        ::close(fd);
        if (holder != Holder::Nobody)
            return holder;
    }
    return Holder::Nobody;
}

bool SingleInstance::removeAbandonedLock(bool unknownHolder)
{
    const QByteArray path = QFile::encodeName(lockPath());
    if (unknownHolder)
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    // Held exclusively while it is checked and removed, so that two starts
    // taking over at once never remove the lock the other has just made.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool removed = false;
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
        && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        removed = ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}
