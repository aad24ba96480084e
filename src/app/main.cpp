#include "app/TerminationSignals.h"
#include "app/TheQuillfen.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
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

void showFailure(const QString &message)
{
    std::fprintf(stderr, "TheQuillfen: %s\n", qUtf8Printable(message));
    QMessageBox::critical(nullptr, QStringLiteral("The Quillfen"), message);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fprintf(stderr, "TheQuillfen: no display found (neither DISPLAY nor WAYLAND_DISPLAY "
                             "is set). Start it from a desktop session.\n");
        return 1;
    }

    // Past a file-size limit a write then fails with EFBIG, which staging reports
    // like a full disk, instead of the signal killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TheQuillfen"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    // libmpv parses numbers with the C library and needs the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");

    TerminationSignals terminationSignals;
    TheQuillfen window;
    QString failure;
    QObject::connect(&window, &TheQuillfen::fatalError,
                     [&failure](const QString &message) { failure = message; });
    QObject::connect(&terminationSignals, &TerminationSignals::received, &window, &QWidget::close);

    if (!window.Load(&failure)) {
        window.CleanUp();
        showFailure(failure);
        return EXIT_FAILURE;
    }
    window.show();
    const int status = app.exec();
    if (!failure.isEmpty()) {
        showFailure(failure);
        return EXIT_FAILURE;
    }
    return status;
}
