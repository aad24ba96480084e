#include "desktop/SingleInstance.h"

#include <QDir>
#include <QThread>

#include <string>

#include <windows.h>

namespace {

// A starting player creates its lock file and then writes it; a free lock is
// looked at twice, this far apart, before it counts as abandoned.
constexpr int SettleMs = 100;

// Opened for deletion and shared with everyone: a running player keeps its lock
// file open without sharing deletion for its whole life, so only then does
// this fail with a sharing violation. The link itself, if one is planted there.
HANDLE openForDeletion(const QString &path, DWORD share)
{
    return ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), DELETE, share,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

SingleInstance::Holder SingleInstance::lockHolder() const
{
    for (int look = 0; look < 2; ++look) {
        if (look > 0)
            QThread::msleep(SettleMs);
        const HANDLE file
            = openForDeletion(lockPath(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (file == INVALID_HANDLE_VALUE) {
            switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return Holder::Nobody;
            case ERROR_SHARING_VIOLATION:
                return Holder::Live;
            default:
                return Holder::Unknown;
            }
        }
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool plainFile = ::GetFileInformationByHandle(file, &info)
            && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        ::CloseHandle(file);
        if (!plainFile)
            return Holder::Unknown;
    }
    return Holder::Nobody;
}

bool SingleInstance::removeAbandonedLock(bool unknownHolder)
{
    if (unknownHolder) {
        const std::wstring path = QDir::toNativeSeparators(lockPath()).toStdWString();
        return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // Opened unshared, and deleted through that very handle: two starts taking
    // over at once never remove the lock the other has just made.
    const HANDLE file = openForDeletion(lockPath(), 0);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    const bool removed
        = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(file);
    return removed;
}
