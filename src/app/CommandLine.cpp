#include "app/CommandLine.h"

#include "tracks/Album.h"
#include "tracks/TrackStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace CommandLine {

std::optional<int> Answer(int &argc, char **argv)
{
    // The usual start, from the desktop: nothing to parse, nothing to delay it.
    if (argc <= 1)
        return std::nullopt;

    // A core application needs no display; it lends the parser the program's
    // name for the usage line, and goes before the player's own is made.
    const QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral(
            "Plays the album %1 by %2 in a small window, from track 1.\n"
            "While a track plays, its bytes sit in the scratch file %3 in the\n"
            "current directory. Started again, it brings the running player to the front.\n"
            "More in the manual page, TheQuillfen(1).")
            .arg(QLatin1String(Album::Title), QLatin1String(Album::Band),
                 QLatin1String(ScratchFile)));
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({ QStringLiteral("v"), QStringLiteral("version") },
                                     QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);

    QString error;
    if (!parser.parse(QCoreApplication::arguments()))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error
            = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "TheQuillfen: %s\nTry 'TheQuillfen --help' for more information.\n",
                     qUtf8Printable(error));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::fputs("TheQuillfen " QUILLFEN_VERSION "\n", stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace CommandLine
