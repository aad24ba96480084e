#include "tracks/UserDirectories.h"

#include <QDir>
#include <QFileInfo>

namespace UserDirectories {

QString Usable(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    const QString clean = QDir::cleanPath(path);
    return clean == QLatin1String("/") || QDir(clean).isRoot() ? QString() : clean;
}

QString Temporary()
{
    // QDir::tempPath() is empty when TMPDIR names nothing that exists.
    const QString temporary = Usable(QDir::tempPath());
    return QFileInfo(temporary).isDir() ? temporary : QString();
}

} // namespace UserDirectories
