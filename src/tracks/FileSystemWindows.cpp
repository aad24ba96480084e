#include "tracks/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <string>

#include <windows.h>

namespace FileSystem {

namespace {

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The system's code as the errno the store decides by: a full disk, a name too
// long and a file that another program keeps open each move the scratch file
// on, as on POSIX; running out of memory or handles does not.
int toErrno(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

int lastError()
{
    return toErrno(::GetLastError());
}

// Six letters or digits, as the temporary names of a staging end.
QString randomSuffix()
{
    static constexpr char Letters[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix
            += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))]);
    return suffix;
}

FileId idOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info))
        return {};
    return { info.dwVolumeSerialNumber,
             (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow };
}

int writeAll(HANDLE file, QByteArrayView bytes)
{
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file, next, chunk, &written, nullptr))
            return lastError();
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

// Whether a file can be made there shows only when one is: a failure then moves
// the scratch file on.
bool IsWritableDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

int WriteReplacing(const QString &target, QByteArrayView bytes, FileId *written)
{
    // CREATE_NEW never opens what is already there, a planted link included.
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = native(target + u'.' + randomSuffix());
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return lastError();
    }
    if (file == INVALID_HANDLE_VALUE)
        return EEXIST;

    int err = writeAll(file, bytes);
    const FileId id = idOf(file);
    if (!::CloseHandle(file) && err == 0)
        err = lastError();
    // Replaces whatever is at the name, a link included, without writing through
    // it; a directory there, or a file another program holds open, makes it fail.
    if (err == 0
        && !::MoveFileExW(temporary.c_str(), native(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        err = lastError();
    if (err != 0) {
        ::DeleteFileW(temporary.c_str());
        return err;
    }
    *written = id;
    return 0;
}

// DeleteFileW removes a link itself, never its target.
int Remove(const QString &path)
{
    if (::DeleteFileW(native(path).c_str()))
        return 0;
    const int err = lastError();
    return err == ENOENT ? 0 : err;
}

bool Identify(const QString &path, FileId *id)
{
    const HANDLE file = ::CreateFileW(
        native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    *id = idOf(file);
    ::CloseHandle(file);
    return true;
}

// A new folder inherits the access list of the one it is made in: in the
// user's own temporary folder, that is the user's alone.
QString MakePrivateDir(const QString &parent, const QString &prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString dir = parent + u'/' + prefix + randomSuffix();
        if (::CreateDirectoryW(native(dir).c_str(), nullptr))
            return dir;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

bool MakeOwnDir(const QString &path)
{
    return ::CreateDirectoryW(native(path).c_str(), nullptr);
}

void RemoveEmptyDir(const QString &path)
{
    ::RemoveDirectoryW(native(path).c_str());
}

bool OpenFilesBlockRemoval()
{
    return true;
}

// Windows locks files, not folders: a named semaphore of one stands for the
// folder. It is no thread's, so a second store in this process finds it taken
// too; it goes with the last handle to it, so a process that ends, however it
// ends, gives the folder back.
DirectoryLock::Result DirectoryLock::lock(const QString &dir)
{
    unlock();
    const QByteArray key = QCryptographicHash::hash(
        QDir::cleanPath(QDir(dir).absolutePath()).toLower().toUtf8(), QCryptographicHash::Sha1);
    const std::wstring name
        = (QStringLiteral("Local\\TheQuillfen-scratch-") + QString::fromLatin1(key.toHex()))
              .toStdWString();
    const HANDLE semaphore = ::CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    if (!semaphore)
        return Result::Unavailable;
    switch (::WaitForSingleObject(semaphore, 0)) {
    case WAIT_OBJECT_0:
        m_handle = reinterpret_cast<std::intptr_t>(semaphore);
        return Result::Held;
    case WAIT_TIMEOUT:
        ::CloseHandle(semaphore);
        return Result::Taken;
    default:
        ::CloseHandle(semaphore);
        return Result::Unavailable;
    }
}

void DirectoryLock::unlock()
{
    if (m_handle == -1)
        return;
    const auto semaphore = reinterpret_cast<HANDLE>(m_handle);
    ::ReleaseSemaphore(semaphore, 1, nullptr);
    ::CloseHandle(semaphore);
    m_handle = -1;
}

} // namespace FileSystem
