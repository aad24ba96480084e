#include "desktop/RuntimeDirectory.h"

#include "tracks/UserDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace RuntimeDirectory {

namespace {

// A directory of the user's own, made (mode 0700) when missing.
bool makeOwn(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    if (!QFileInfo::exists(dir) && UserDirectories::IsOwn(QFileInfo(dir).path()))
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return UserDirectories::IsOwn(dir);
}

} // namespace

void SettleTemporaryDirectory()
{
    if (UserDirectories::IsPrivate(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        || !UserDirectories::Temporary().isEmpty())
        return;
    const QString cache = UserDirectories::Cache();
    const QString own = cache.isEmpty() ? QString() : cache + QLatin1String("/TheQuillfen");
    // Below a device node nothing can be made: Qt then finds no runtime
    // directory, and the player says that it has no private place.
    qputenv("TMPDIR", makeOwn(cache) && makeOwn(own) ? QFile::encodeName(own) : "/dev/null");
}

QString Path()
{
    // Qt's fallback in the temporary directory would be at the filesystem root
    // when that names no directory.
    if (UserDirectories::Temporary().isEmpty()
        && !UserDirectories::IsPrivate(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        return {};
    // Qt checks that the directory belongs to the user and is private to them.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace RuntimeDirectory
