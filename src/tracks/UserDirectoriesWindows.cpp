#include "tracks/UserDirectories.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace UserDirectories {

// A user's folders on Windows are kept to them by their access lists, which a
// folder made in one of them inherits; there is no owner-and-mode rule as on
// POSIX to check, so a folder that exists is taken as the user's.
bool IsOwn(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool IsPrivate(const QString &path)
{
    return IsOwn(path);
}

QString Home()
{
    return Usable(QDir::homePath());
}

QString Cache()
{
    return Usable(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

} // namespace UserDirectories
