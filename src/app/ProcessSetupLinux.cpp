#include "app/ProcessSetup.h"

#include "app/BundleEnvironment.h"
#include "app/EngineRegistry.h"
#include "app/ResourceLimits.h"
#include "desktop/RuntimeDirectory.h"
#include "playback/GStreamerPlayer.h"

#include <csignal>
#include <optional>

namespace {

// Without a display Qt would abort with a terse message; say what is needed instead.
bool displayAvailable()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

struct ProcessSetup::Parts
{
    std::optional<BundleEnvironment> bundle;
};

// A program here writes to the terminal it was started from as it is.
void ProcessSetup::JoinCallersConsole()
{
}

ProcessSetup::ProcessSetup()
    : m_parts(std::make_unique<Parts>())
{
    if (!displayAvailable()) {
        m_refusal = QStringLiteral("no display found (neither DISPLAY nor WAYLAND_DISPLAY "
                                   "is set). Start it from a desktop session.");
        return;
    }

    // Before Qt and the engine open anything: with too few descriptors or too
    // little address space they crash or hang where nothing can clean up.
    m_refusal = ResourceLimits::Prepare();
    if (!m_refusal.isEmpty())
        return;

    // Past a file-size limit a write then fails with EFBIG, which staging reports
    // like a full disk, instead of the signal killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed stderr (a pager or `head` that has quit) must not end the player.
    std::signal(SIGPIPE, SIG_IGN);

    // Qt's own event loop wakes more cheaply than GLib's, and the player wakes it
    // a hundred times a second; nothing here needs GLib's loop (the engine posts
    // its messages as queued calls). A user's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    RuntimeDirectory::SettleTemporaryDirectory();
    m_parts->bundle.emplace();
}

ProcessSetup::~ProcessSetup() = default;

bool ProcessSetup::startEngine(QString *error)
{
    EngineRegistry::KeepOutOfTheWay();
    if (!GStreamerPlayer::InitialiseEngine(error))
        return false;
    if (m_parts->bundle)
        m_parts->bundle->restore();
    return true;
}
