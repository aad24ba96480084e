/*
 * Judges directories by their owner and mode bits, and finds the home and cache directories from
 * the environment. Both checks use stat, so a symbolic link is judged by its target. Cache falls
 * back on Home, which itself falls back on the password database.
 */
#include "tracks/UserDirectories.h"

#include <QByteArray>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserDirectories {

bool IsOwn(const QString &path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & S_IWOTH) == 0;
}

bool IsPrivate(const QString &path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

QString Home()
{
    if (const QString home = Usable(qEnvironmentVariable("HOME")); !home.isEmpty())
        return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to tell, and 16384 bytes are used then. The strings
    // that entry points to live in this buffer.
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0
        || !found || !found->pw_dir)
        return {};
    return Usable(QFile::decodeName(found->pw_dir));
}

QString Cache()
{
    if (const QString cache = Usable(qEnvironmentVariable("XDG_CACHE_HOME")); !cache.isEmpty())
        return cache;
    const QString home = Home();
    return home.isEmpty() ? QString() : home + QLatin1String("/.cache");
}

} // namespace UserDirectories
