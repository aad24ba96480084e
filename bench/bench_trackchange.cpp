// A track change: the click on the largest track's button, until its bytes are
// in the scratch file and handed to the player, against a plain write of the
// same bytes to a new file in the same directory. Interleaved, medians printed,
// with the audio output the player opened.
//
//   bench_trackchange [repetitions=40]
#include "support/WindowFixture.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Unlinks what is at `path`, then creates it anew and writes `bytes`: the
// least any program must do to put a track into a file.
bool plainWrite(const QByteArray &path, QByteArrayView bytes)
{
    ::unlink(path.constData());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, std::size_t(left));
        if (written <= 0 && errno != EINTR)
            break;
        if (written > 0) {
            next += written;
            left -= written;
        }
    }
    return ::close(fd) == 0 && left == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 40;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The player's own outputs: through the sound server that bench/run starts, as
    // when a listener clicks, else the fake output.
    Application::Options options;
    options.scratchDirectory = dir.path();
    options.fallbackDirectory = dir.path();
    std::unique_ptr<Application> player;
    if (const QString error = loadApplication(player, options); !error.isEmpty()) {
        std::fprintf(stderr, "bench_trackchange: %s\n", qUtf8Printable(error));
        return 1;
    }

    int largest = 1;
    for (int n = 2; n <= TrackCatalogue::TrackCount; ++n) {
        if (TrackStore::resourceBytes(TrackCatalogue::ResourceId(n)).size()
            > TrackStore::resourceBytes(TrackCatalogue::ResourceId(largest)).size())
            largest = n;
    }
    const QByteArrayView bytes = TrackStore::resourceBytes(TrackCatalogue::ResourceId(largest));
    const QByteArray reference = QFile::encodeName(dir.filePath(QStringLiteral("plain.mp3")));
    QRadioButton *button = trackButton(*player, largest);

    std::vector<double> click, handOver, staging, plain;
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; ++i) {
        timer.start();
        button->click();
        click.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Let the engine open the file, as it would before a listener's next click.
        QTest::qWait(100);

        // The player's part alone: let go of the scratch file, then open it again.
        timer.start();
        player->player().SetFileName(player->store().placeholderPath());
        player->player().SetFileName(player->store().scratchPath());
        handOver.push_back(double(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(100);

        // The staging step alone, to tell its share from the player's.
        timer.start();
        player->store().stage(largest);
        staging.push_back(double(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(100);

        timer.start();
        if (!plainWrite(reference, bytes)) {
            std::fprintf(stderr, "bench_trackchange: plain write failed\n");
            return 1;
        }
        plain.push_back(double(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(100);
    }
    if (QFile(player->store().scratchPath()).size() != bytes.size()) {
        std::fprintf(stderr, "bench_trackchange: the scratch file is not the track\n");
        return 1;
    }
    std::printf("track %d, %lld bytes, %d repetitions, output %s\n", largest,
                static_cast<long long>(bytes.size()), repetitions,
                qUtf8Printable(player->player().currentAudioOutput()));
    std::printf("select_track_ms %.3f\nplayer_only_ms %.3f\nstage_only_ms %.3f\n"
                "plain_write_ms %.3f\nratio %.2f\n",
                median(click), median(handOver), median(staging), median(plain),
                median(click) / median(plain));
    return 0;
}
