#include "app/BundleEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

namespace {

// The bundle's header writes this file last; beside the executable it marks a
// whole bundle.
constexpr char Marker[] = "quillfen-bundle";

QString executableDirectory()
{
    const QFileInfo executable(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return executable.absolutePath();
}

} // namespace

BundleEnvironment::BundleEnvironment()
{
    const QString directory = executableDirectory();
    if (directory.isEmpty()
        || !QFileInfo::exists(directory + QLatin1Char('/') + QLatin1String(Marker)))
        return;
    const QByteArray root = QFile::encodeName(directory);

    // Only the bundle's own plugins: the host's are built against other
    // libraries, and its registry describes those.
    set("GST_PLUGIN_SYSTEM_PATH_1_0", root + "/gstreamer");
    set("GST_PLUGIN_SCANNER_1_0", root + "/libexec/gst-plugin-scanner");
    set("GST_REGISTRY_1_0", root + "/gstreamer-registry.bin");
    unset("GST_PLUGIN_PATH_1_0");
    unset("GST_PLUGIN_PATH");
    unset("GST_PLUGIN_SYSTEM_PATH");
    unset("GST_REGISTRY");

    // The fonts the window is laid out for first, then the desktop's own
    // configuration. Read now, so the variable can go before anything is started.
    set("FONTCONFIG_FILE", root + "/fonts.conf");
    FcInit();

    // A desktop without keyboard descriptions (a Wayland session needs them).
    if (!QFileInfo::exists(QStringLiteral("/usr/share/X11/xkb/rules"))
        && !qEnvironmentVariableIsSet("XKB_CONFIG_ROOT"))
        set("XKB_CONFIG_ROOT", root + "/xkb");
}

BundleEnvironment::~BundleEnvironment()
{
    restore();
}

void BundleEnvironment::set(const char *name, const QByteArray &value)
{
    m_saved.push_back({ name,
                        qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                        : std::nullopt });
    qputenv(name, value);
}

void BundleEnvironment::unset(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return;
    m_saved.push_back({ name, qgetenv(name) });
    qunsetenv(name);
}

void BundleEnvironment::restore()
{
    // Last change first, so a name set twice ends as it began.
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
        if (saved->value)
            qputenv(saved->name, *saved->value);
        else
            qunsetenv(saved->name);
    }
    m_saved.clear();
}
