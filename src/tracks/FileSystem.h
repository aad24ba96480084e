#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The file operations the track store needs, one implementation per platform.
// Errors are errno values; where the system has codes of its own they are
// mapped to the nearest one, so the store decides the same way everywhere.
namespace FileSystem {

// What a file is, whatever its name: so that only that very file is removed.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileId &, const FileId &) = default;
};

// The system's words for `err`.
QString Reason(int err);
// A directory this process may create and delete files in.
bool IsWritableDir(const QString &path);
// Puts `bytes` at `target` through a new temporary file beside it (the target's
// name, a dot and six letters or digits), so the target name either keeps what
// it had or holds every byte, and nothing else is left behind; a link at the
// target is replaced, never followed. Returns 0 or the errno of the step that
// failed, and the new file's identity in *written.
int WriteReplacing(const QString &target, QByteArrayView bytes, FileId *written);
// Deletes the entry at `path` itself, never a link's target. Returns 0 when
// nothing is left at `path`, else the errno.
int Remove(const QString &path);
// The identity of the entry at `path`, links not followed; false when there is none.
bool Identify(const QString &path, FileId *id);
// A new directory that only this user can use, named `prefix` and six letters
// or digits, in `parent`; empty when none could be made.
QString MakePrivateDir(const QString &parent, const QString &prefix);
// Makes `path` as a directory of this user's alone; false when it fails.
bool MakeOwnDir(const QString &path);
// Removes `path` when it is an empty directory.
void RemoveEmptyDir(const QString &path);
// True where a file that is open (the one the player plays) cannot be deleted
// or replaced until it is closed.
bool OpenFilesBlockRemoval();

// Holds a directory for this process while it keeps its scratch file there, so
// that another player sees it taken. Released on unlock() or destruction, and
// by the system when the process ends.
class DirectoryLock
{
public:
    enum class Result {
        Held, // this process holds it now
        Taken, // another live process holds it
        Unavailable, // the place cannot be locked; that tells nothing
    };

    DirectoryLock() = default;
    ~DirectoryLock() { unlock(); }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

    Result lock(const QString &dir);
    void unlock();

private:
    std::intptr_t m_handle = -1;
};

} // namespace FileSystem
