#include "tracks/TrackStore.h"

#include "tracks/ExecutableCopy.h"
#include "tracks/TrackCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QResource>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int PlaylistResource = 112;
constexpr const char *Pictures[] = {":/album/front.jpg", ":/album/back.jpg", ":/album/icon.png"};

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// access(2) also answers EROFS for a read-only mount, which a mode check misses.
bool isWritableDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir()
        && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// Failures that a directory we may write to would not give us.
bool isPermissionError(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

QString defaultFallbackDir()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return isWritableDir(runtimeDir) ? runtimeDir : QDir::tempPath();
}

QString absoluteDir(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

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

// Puts `bytes` at `target` through a new temporary file beside it, so the target
// name either keeps what it had or holds every byte, and nothing else is left
// behind. Returns 0 or the errno of the step that failed.
int writeReplacing(const QString &target, QByteArrayView bytes)
{
    // mkostemp opens with O_EXCL: a link planted at the temporary name is never followed.
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;

    int err = copyFromExecutable(fd, bytes);
    if (err < 0)
        err = writeAll(fd, bytes);
    // Linux closes the descriptor even when close reports an error; a late
    // write-back failure (NFS, quota) shows up here.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // rename(2) replaces whatever name is at the target, a link included, instead
    // of writing through it; a directory there makes it fail.
    if (err == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(temporary.constData());
    return err;
}

// unlink(2) is the existence test and the delete at once: it never follows a
// link (a dangling one included) and leaves no gap between test and delete.
// Returns 0 when nothing is left at `path`, else the errno.
int removeName(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

} // namespace

TrackStore::TrackStore(QString preferredDir, QString fallbackDir)
    : m_preferredDir(absoluteDir(preferredDir.isEmpty() ? QDir::currentPath() : preferredDir))
    , m_fallbackDir(absoluteDir(fallbackDir.isEmpty() ? defaultFallbackDir() : fallbackDir))
{
    m_dir = isWritableDir(m_preferredDir) ? m_preferredDir : m_fallbackDir;
}

QString TrackStore::directory() const
{
    return m_dir;
}

QString TrackStore::scratchPath() const
{
    return QDir(m_dir).filePath(QLatin1String(ScratchFile));
}

QString TrackStore::placeholderPath() const
{
    return QDir(m_dir).filePath(QLatin1String(PlaceholderFile));
}

QByteArrayView TrackStore::resourceBytes(int resourceId)
{
    const QResource resource(TrackCatalogue::ResourcePath(resourceId));
    // Only an uncompressed file can be handed out in place: data() then points
    // at the bytes linked into the executable, which live as long as the process.
    // A directory node has no data.
    if (!resource.isValid() || resource.data() == nullptr
        || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(resource.data()), resource.size());
}

QStringList TrackStore::missingResources()
{
    QStringList missing;
    for (int id = TrackCatalogue::ResourceId(1); id <= PlaylistResource; ++id) {
        if (resourceBytes(id).isEmpty())
            missing << TrackCatalogue::ResourcePath(id);
    }
    // The pictures are loaded through QPixmap, so they need only exist with content.
    for (const char *picture : Pictures) {
        const QResource resource(QString::fromLatin1(picture));
        if (!resource.isValid() || resource.data() == nullptr || resource.uncompressedSize() <= 0)
            missing << QString::fromLatin1(picture);
    }
    return missing;
}

bool TrackStore::removeScratch(QString *error)
{
    int err = removeName(scratchPath());
    // A stale file we may not delete (someone else's, in a sticky directory) is
    // left alone; the scratch file moves to the fallback directory.
    if (isPermissionError(err) && m_dir != m_fallbackDir) {
        m_dir = m_fallbackDir;
        err = removeName(scratchPath());
    }
    if (err != 0) {
        if (error)
            *error = QStringLiteral("Could not remove the scratch file %1: %2")
                         .arg(scratchPath(), systemReason(err));
        return false;
    }
    return true;
}

void TrackStore::removeInterruptedStaging()
{
    // The names mkostemp gives: the scratch name, a dot and six letters or digits.
    static const QRegularExpression temporaryName(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(QLatin1String(ScratchFile))
                                            + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir dir(m_dir);
    const QStringList candidates =
        dir.entryList({QLatin1String(ScratchFile) + QStringLiteral(".??????")},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (temporaryName.match(name).hasMatch())
            removeName(dir.filePath(name));
    }
}

bool TrackStore::stage(int track, QString *error)
{
    if (track < 1 || track > TrackCatalogue::TrackCount) {
        if (error)
            *error = QStringLiteral("There is no track %1 on the album").arg(track);
        return false;
    }
    const int resourceId = TrackCatalogue::ResourceId(track);
    const QByteArrayView bytes = resourceBytes(resourceId);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("Track %1 (%2) is missing from the album package")
                         .arg(track)
                         .arg(TrackCatalogue::ResourcePath(resourceId));
        return false;
    }

    int err = writeReplacing(scratchPath(), bytes);
    // The directory looked writable but is not (an ACL, a mount turned read-only
    // since start-up): carry on in the fallback directory.
    if (isPermissionError(err) && m_dir != m_fallbackDir) {
        m_dir = m_fallbackDir;
        err = writeReplacing(scratchPath(), bytes);
    }
    if (err != 0) {
        // An earlier track left at the name would pass for this one.
        removeName(scratchPath());
        if (error)
            *error = QStringLiteral("Could not write track %1 to %2: %3")
                         .arg(track)
                         .arg(scratchPath(), systemReason(err));
        return false;
    }
    return true;
}
