#include "app/EngineRegistry.h"

#include "tracks/UserDirectories.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <glib.h>

namespace EngineRegistry {

namespace {

// An absolute place below the filesystem root.
bool isUsable(const QString &dir)
{
    const QString clean = UserDirectories::Usable(dir);
    return !clean.isEmpty() && clean != QLatin1String("/.cache");
}

} // namespace

void KeepOutOfTheWay()
{
    if (qEnvironmentVariableIsSet("GST_REGISTRY"))
        return;
    if (isUsable(QFile::decodeName(g_get_user_cache_dir())))
        return;
    QByteArray registry;
    // HOME is the trouble here, so the account's own home, when it is private.
    const QString home = UserDirectories::Home();
    if (UserDirectories::IsOwn(home)) {
        // The file GStreamer itself would use there.
        registry = QFile::encodeName(home) + "/.cache/gstreamer-1.0/registry."
            + QSysInfo::buildCpuArchitecture().toLatin1() + ".bin";
    } else {
        // A path below a device node can never be created: GStreamer reads
        // nothing, scans its plugins and keeps the list in memory.
        registry = "/dev/null/gstreamer-registry.bin";
    }
    qputenv("GST_REGISTRY", registry);
}

} // namespace EngineRegistry
