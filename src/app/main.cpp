#include "app/Application.h"
#include "app/BundleEnvironment.h"
#include "app/CommandLine.h"
#include "app/DisplayLoss.h"
#include "app/EngineRegistry.h"
#include "app/ResourceLimits.h"
#include "app/TerminationSignals.h"
#include "app/WaylandFrame.h"
#include "desktop/RuntimeDirectory.h"
#include "desktop/SingleInstance.h"
#include "playback/GStreamerPlayer.h"
#include "tracks/Album.h"
#include "ui/WindowRaising.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt would abort with a terse message; say what is needed instead.
bool displayAvailable()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The scratch file is gone before this runs. A termination signal ends the box
// the way it ends the window, so a failure never leaves a process that only
// SIGKILL can stop.
void showFailure(const QString &message, TerminationSignals &termination)
{
    std::fprintf(stderr, "TheQuillfen: %s\n", qUtf8Printable(message));
    if (termination.wasReceived())
        return;
    QMessageBox box(QMessageBox::Critical, QLatin1String(Album::Band), message, QMessageBox::Ok);
    QObject::connect(&termination, &TerminationSignals::received, &box, &QDialog::reject);
    box.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer here, before the display check and the lock.
    if (const std::optional<int> status = CommandLine::Answer(argc, argv))
        return *status;

    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "TheQuillfen: no display found (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set). Start it from a desktop session.\n");
        return 1;
    }

    // Before Qt and the engine open anything: with too few descriptors or too
    // little address space they crash or hang where nothing can clean up.
    if (const QString lacking = ResourceLimits::Prepare(); !lacking.isEmpty()) {
        std::fprintf(stderr, "TheQuillfen: %s\n", qUtf8Printable(lacking));
        return EXIT_FAILURE;
    }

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
    BundleEnvironment bundle;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TheQuillfen"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    QGuiApplication::setDesktopFileName(QLatin1String(Album::AppId));
    // Before any window, the failure boxes' included.
    const WaylandFrame waylandFrame;
    // Before anything that must be cleaned up (the lock, the socket, the scratch
    // file): a signal from here on closes the program the normal way.
    TerminationSignals terminationSignals;

    // Before anything of the start-up: a second start must not touch the
    // running player's scratch file.
    SingleInstance instance(RuntimeDirectory::Path());
    QString instanceDetail;
    switch (instance.claim(&instanceDetail)) {
    case SingleInstance::Role::Second:
        return EXIT_SUCCESS;
    case SingleInstance::Role::Unguarded:
        std::fprintf(stderr, "TheQuillfen: running without the one-player check: %s\n",
                     qUtf8Printable(instanceDetail));
        break;
    case SingleInstance::Role::First:
        break;
    }

    EngineRegistry::KeepOutOfTheWay();
    QString engineError;
    if (!GStreamerPlayer::InitialiseEngine(&engineError)) {
        showFailure(engineError, terminationSignals);
        return EXIT_FAILURE;
    }
    bundle.restore();

    Application quillfen;
    // Before the window first meets the display; gone before the player is.
    const DisplayLoss displayLoss([&quillfen] { quillfen.CleanUp(); });
    TheQuillfen &window = quillfen.window();
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                     [&window] { WindowRaising::Raise(&window); });
    QString failure;
    QObject::connect(&quillfen, &Application::fatalError,
                     [&failure](const QString &message) { failure = message; });
    QObject::connect(&terminationSignals, &TerminationSignals::received, &window, &QWidget::close);

    if (!quillfen.Load(&failure)) {
        quillfen.CleanUp();
        showFailure(failure, terminationSignals);
        return EXIT_FAILURE;
    }
    window.show();
    quillfen.startMpris();
    const int status = app.exec();
    if (!failure.isEmpty()) {
        showFailure(failure, terminationSignals);
        return EXIT_FAILURE;
    }
    return status;
}
