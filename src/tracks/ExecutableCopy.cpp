#include "tracks/ExecutableCopy.h"

#include <QFile>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where `address` lies in the executable file: its offset there, or -1.
off_t executableOffset(const void *address, int executable)
{
    struct stat image = {};
    if (::fstat(executable, &image) != 0)
        return -1;
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return -1;
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    off_t found = -1;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        unsigned long long offset = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*4s %llx %*x:%*x %llu", &start, &end,
                        &offset, &inode)
            != 4)
            continue;
        if (wanted < start || wanted >= end)
            continue;
        if (inode == image.st_ino)
            found = off_t(offset + (wanted - start));
        break;
    }
    std::fclose(maps);
    return found;
}

} // namespace

int copyFromExecutable(int fd, QByteArrayView bytes)
{
    // Opened once: the program's own file stays what it was at start even if
    // the name is replaced by an update while it runs.
    static const int executable = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (executable < 0 || bytes.isEmpty())
        return -1;
    off_t from = executableOffset(bytes.data(), executable);
    if (from < 0)
        return -1;
    qsizetype left = bytes.size();
    bool copiedAny = false;
    while (left > 0) {
        const ssize_t copied
            = ::copy_file_range(executable, &from, fd, nullptr, std::size_t(left), 0);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // Not possible between these two files (an old kernel, a file
            // system without it): the caller writes the bytes instead.
            if (!copiedAny
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                return -1;
            return errno;
        }
        if (copied == 0)
            return EIO; // the executable file is shorter than its own image says
        copiedAny = true;
        left -= copied;
    }
    return 0;
}
