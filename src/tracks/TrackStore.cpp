#include "tracks/TrackStore.h"

#include "tracks/Album.h"
#include "tracks/FileSystem.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/UserDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QResource>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

namespace {

constexpr int PlaylistResource = 112;
constexpr const char *Pictures[] = { Album::FrontCover, Album::BackCover, Album::Icon };

QString systemReason(int err)
{
    return FileSystem::Reason(err);
}

bool isWritableDir(const QString &path)
{
    return FileSystem::IsWritableDir(path);
}

// Nobody but this user may put a file at the scratch name or swap it for
// another: a directory someone else owns or anyone may write to (a shared,
// sticky temporary directory included) is no place for a file the player opens.
bool isOwnDir(const QString &path)
{
    return UserDirectories::IsOwn(path);
}

// Failures that another directory would not cure: the process's own limits on
// file size, descriptors and memory. Anything else is the location's, a full
// filesystem or a quota included: another directory may well have room.
bool isLocationError(int err)
{
    switch (err) {
    case 0:
    case EFBIG:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return false;
    default:
        return true;
    }
}

// The user's private runtime directory, as Qt accepts it (theirs, mode 0700);
// empty when there is none, or it cannot be written (a read-only mount).
QString defaultFallbackDir()
{
    // Without a private XDG_RUNTIME_DIR Qt would make one in the temporary
    // directory, at the filesystem root when TMPDIR names no directory.
    if (UserDirectories::Temporary().isEmpty()
        && !UserDirectories::IsPrivate(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        return {};
    const QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return isWritableDir(runtimeDir) ? runtimeDir : QString();
}

QString absoluteDir(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Where a private directory for the scratch file may be made, in order: the
// temporary directory (mkdtemp makes a private one even in a shared place),
// then the user's cache and home, which must be theirs alone.
QStringList privateParents()
{
    QStringList parents;
    for (const QString &dir :
         { UserDirectories::Temporary(), UserDirectories::Cache(), UserDirectories::Home() }) {
        if (!dir.isEmpty() && !parents.contains(dir))
            parents << dir;
    }
    return parents;
}

int writeReplacing(const QString &target, QByteArrayView bytes, FileSystem::FileId *written)
{
    return FileSystem::WriteReplacing(target, bytes, written);
}

int removeName(const QString &path)
{
    return FileSystem::Remove(path);
}

} // namespace

TrackStore::TrackStore(QString preferredDir, QString fallbackDir)
    : m_preferredDir(absoluteDir(preferredDir.isEmpty() ? QDir::currentPath() : preferredDir))
    , m_fallbackDir(fallbackDir.isEmpty() ? defaultFallbackDir() : absoluteDir(fallbackDir))
    , m_privateParents(privateParents())
{
    if (isWritableDir(m_preferredDir) && isOwnDir(m_preferredDir))
        enter(m_preferredDir);
    else if (!m_fallbackDir.isEmpty())
        enter(m_fallbackDir);
    else
        enterNextPrivateDir();
}

TrackStore::~TrackStore()
{
    removeStrays();
    m_dirLock.unlock();
    // Empty by now, unless something of someone else's got in: then it stays.
    for (const QString &dir : std::as_const(m_privateDirs))
        FileSystem::RemoveEmptyDir(dir);
}

bool TrackStore::isPrivateDir(const QString &dir) const
{
    return m_privateDirs.contains(dir);
}

// Takes the directory for this player's scratch file. One that another live
// player holds is left to it.
void TrackStore::enter(const QString &dir)
{
    m_dirLock.unlock();
    m_dir = dir;
    if (dir.isEmpty() || isPrivateDir(dir))
        return;
    // A place that cannot be locked (a filesystem without locks) tells nothing:
    // carry on there.
    if (m_dirLock.lock(dir) == FileSystem::DirectoryLock::Result::Taken)
        moveOn();
}

bool TrackStore::moveOn()
{
    if (!m_fallbackDir.isEmpty() && !m_dir.isEmpty() && !isPrivateDir(m_dir)
        && m_dir != m_fallbackDir) {
        enter(m_fallbackDir);
        return true;
    }
    return enterNextPrivateDir();
}

// Made in the next place that allows it: a new directory that only this user
// can use and nobody else can have prepared. While there is no private place at
// all, every place is tried again at the next need: one may have appeared.
bool TrackStore::enterNextPrivateDir()
{
    if (m_dir.isEmpty() && m_privateDirs.isEmpty())
        m_nextPrivateParent = 0;
    while (m_nextPrivateParent < m_privateParents.size()) {
        const QString parent = m_privateParents.at(m_nextPrivateParent++);
        // A shared temporary directory is fine for a new private one; the user's own
        // places only when nobody else can write to them. A missing cache
        // directory is made, as its owner would make it.
        if (parent != UserDirectories::Temporary()) {
            if (parent == UserDirectories::Cache() && !QFileInfo::exists(parent)
                && isOwnDir(QFileInfo(parent).path()))
                FileSystem::MakeOwnDir(parent);
            if (!isOwnDir(parent))
                continue;
        }
        const QString dir = FileSystem::MakePrivateDir(parent, QStringLiteral("TheQuillfen-"));
        if (dir.isEmpty())
            continue;
        m_privateDirs << dir;
        enter(dir);
        return true;
    }
    return false;
}

QString TrackStore::noPlaceMessage() const
{
    return QStringLiteral("There is no private place for the scratch file, so nothing is "
                          "played: %1 cannot be used, there is no private runtime "
                          "directory, and no private directory could be made in %2.")
        .arg(m_preferredDir,
             m_privateParents.isEmpty() ? QStringLiteral("a temporary, cache or home directory")
                                        : m_privateParents.join(QStringLiteral(", ")));
}

// Scratch files left in a directory the store has moved away from, removed as
// soon as that directory lets them go. Only the file this run wrote: whatever
// has replaced it since is not ours.
void TrackStore::removeStrays()
{
    for (qsizetype i = m_staged.size() - 1; i >= 0; --i) {
        const Staged &staged = m_staged.at(i);
        if (QFileInfo(staged.path).path() == m_dir)
            continue;
        FileSystem::FileId found;
        const bool ours = FileSystem::Identify(staged.path, &found) && found == staged.id;
        if (!ours || removeName(staged.path) == 0)
            m_staged.removeAt(i);
    }
}

QString TrackStore::directory() const
{
    return m_dir;
}

QString TrackStore::scratchPath() const
{
    return m_dir.isEmpty() ? QString() : QDir(m_dir).filePath(QLatin1String(ScratchFile));
}

QString TrackStore::placeholderPath() const
{
    return m_dir.isEmpty() ? QString() : QDir(m_dir).filePath(QLatin1String(PlaceholderFile));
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
    removeStrays();
    // Without a place of its own the store has staged nothing anywhere.
    if (m_dir.isEmpty())
        return true;
    int err = removeName(scratchPath());
    // The name cannot be cleared here (someone else's file in a sticky
    // directory, a directory at the name, the directory gone or read-only):
    // the scratch file moves on, and what is at the name is left alone.
    while (err != 0 && moveOn())
        err = removeName(scratchPath());
    if (err != 0) {
        if (error)
            *error = QStringLiteral("Could not remove the scratch file %1: %2")
                         .arg(scratchPath(), systemReason(err));
        return false;
    }
    m_staged.removeIf([this](const Staged &staged) { return staged.path == scratchPath(); });
    return true;
}

void TrackStore::removeInterruptedStaging()
{
    // The temporary names of a staging: the scratch name, a dot and six letters or digits.
    static const QRegularExpression temporaryName(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(QLatin1String(ScratchFile))
                                            + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    if (m_dir.isEmpty())
        return;
    const QDir dir(m_dir);
    const QStringList candidates
        = dir.entryList({ QLatin1String(ScratchFile) + QStringLiteral(".??????") },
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

    if (m_dir.isEmpty() && !moveOn()) {
        if (error)
            *error = noPlaceMessage();
        return false;
    }
    FileSystem::FileId written;
    int err = writeReplacing(scratchPath(), bytes, &written);
    // The directory looked fine but is not (an ACL, a mount turned read-only,
    // the directory deleted, no room left): carry on in the next place. Only
    // when the last one fails too, or a limit of the process stops the write
    // wherever it goes, is the failure reported.
    while (isLocationError(err) && moveOn())
        err = writeReplacing(scratchPath(), bytes, &written);
    if (err != 0) {
        // An earlier track left at the name would pass for this one.
        removeName(scratchPath());
        if (error)
            *error = QStringLiteral("Could not write track %1 to %2: %3")
                         .arg(track)
                         .arg(scratchPath(), systemReason(err));
        return false;
    }
    m_staged.removeIf([this](const Staged &staged) { return staged.path == scratchPath(); });
    m_staged.append({ scratchPath(), written });
    return true;
}
