#include "tracks/FileSystem.h"

#include "tracks/ExecutableCopy.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

namespace {

// Writes all of `bytes` to the new file `fd`, retrying short writes so that the
// call which cannot go on reports why (ENOSPC, EDQUOT, EFBIG, EIO...).
int writeAll(int fd, QByteArrayView bytes)
{
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        next += written;
        left -= written;
    }
    return 0;
}

} // namespace

QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// access(2) also answers EROFS for a read-only mount, which a mode check misses.
bool IsWritableDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir()
        && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

int WriteReplacing(const QString &target, QByteArrayView bytes, FileId *written)
{
    // mkostemp opens with O_EXCL: a link planted at the temporary name is never followed.
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;

    int err = copyFromExecutable(fd, bytes);
    if (err < 0)
        err = writeAll(fd, bytes);
    struct stat st
    {
    };
    if (err == 0 && ::fstat(fd, &st) != 0)
        err = errno;
    // Linux closes the descriptor even when close reports an error; a late
    // write-back failure (NFS, quota) shows up here.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // rename(2) replaces whatever name is at the target, a link included, instead
    // of writing through it; a directory there makes it fail.
    if (err == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.constData());
        return err;
    }
    *written = { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino) };
    return 0;
}

// unlink(2) is the existence test and the delete at once: it never follows a
// link (a dangling one included) and leaves no gap between test and delete.
int Remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

bool Identify(const QString &path, FileId *id)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *id = { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino) };
    return true;
}

// mkdtemp gives a new directory of mode 0700 that nobody else can have prepared.
QString MakePrivateDir(const QString &parent, const QString &prefix)
{
    QByteArray pattern = QFile::encodeName(parent + u'/' + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

bool MakeOwnDir(const QString &path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

void RemoveEmptyDir(const QString &path)
{
    ::rmdir(QFile::encodeName(path).constData());
}

bool OpenFilesBlockRemoval()
{
    return false;
}

// An flock on the directory itself: the kernel drops it when the process ends.
DirectoryLock::Result DirectoryLock::lock(const QString &dir)
{
    unlock();
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_handle = fd;
        return Result::Held;
    }
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::Taken : Result::Unavailable;
}

void DirectoryLock::unlock()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

} // namespace FileSystem
