#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DisplayLoss.h"
#include "app/ProcessSetup.h"
#include "app/TerminationSignals.h"
#include "app/WaylandFrame.h"
#include "desktop/RuntimeDirectory.h"
#include "desktop/SingleInstance.h"
#include "tracks/Album.h"
#include "ui/WindowRaising.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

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
    ProcessSetup::JoinCallersConsole();
    // --help and --version answer here, before the display check and the lock.
    if (const std::optional<int> status = CommandLine::Answer(argc, argv))
        return *status;

    ProcessSetup process;
    if (const QString refusal = process.refusal(); !refusal.isEmpty()) {
        std::fprintf(stderr, "TheQuillfen: %s\n", qUtf8Printable(refusal));
        return EXIT_FAILURE;
    }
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

    QString engineError;
    if (!process.startEngine(&engineError)) {
        showFailure(engineError, terminationSignals);
        return EXIT_FAILURE;
    }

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
    quillfen.startMediaControls();
    const int status = app.exec();
    if (!failure.isEmpty()) {
        showFailure(failure, terminationSignals);
        return EXIT_FAILURE;
    }
    return status;
}
