// Soak: the whole window (real rules, real staging, the real GStreamer pipeline)
// plays the album round and round in repeat-album mode on the fake output,
// decoding faster than real time, and reports per loop what the process holds.
// Nothing may grow.
//
//   soak [loops=50] [monitor-interval-ms=150]
//
// The monitor ticks faster than the program's 1.5 s so that a loop takes seconds,
// not the album's length; the interval must stay long enough for a track to start
// between two ticks, or the monitor takes a track that has not started yet for
// one that has ended (reported as a skip).
#include "app/TheQuillfen.h"
#include "support/WindowFixture.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

struct Sample
{
    long peakRssKiB = 0;
    long rssKiB = 0;
    int fds = 0;
    int threads = 0;
    // Bytes the allocator has handed out and not had back: grows with a leak, not
    // with fragmentation.
    long heapInUseKiB = 0;
};

long statusField(const QByteArray &status, const char *name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

Sample sample()
{
    QFile file(QStringLiteral("/proc/self/status"));
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    Sample s;
    s.peakRssKiB = statusField(status, "VmHWM:");
    s.rssKiB = statusField(status, "VmRSS:");
    s.threads = int(statusField(status, "Threads:"));
    s.heapInUseKiB = long(mallinfo2().uordblks / 1024);
    s.fds = int(QDir(QStringLiteral("/proc/self/fd"))
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                    .size());
    return s;
}

// Starts a new peak-RSS window, so that each loop reports its own peak.
void resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Compared by digest through a mapping: the check neither puts megabytes on the
// heap nor reads the packaged track again, which would keep it resident.
bool holdsExactly(const QString &path, const QByteArray &expectedDigest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const uchar *bytes = file.map(0, file.size());
    return bytes
        && digest(QByteArrayView(reinterpret_cast<const char *>(bytes), file.size()))
        == expectedDigest;
}

// Least-squares slope of ys over their index.
double slope(const std::vector<double> &ys)
{
    const double n = double(ys.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        sx += double(i);
        sy += ys[i];
        sxx += double(i) * double(i);
        sxy += double(i) * ys[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int loops = args.size() > 1 ? args.at(1).toInt() : 50;
    const int interval = args.size() > 2 ? args.at(2).toInt() : 150;
    if (loops < 2 || interval < 10) {
        std::fprintf(stderr, "usage: soak [loops>=2] [monitor-interval-ms>=10]\n");
        return 2;
    }

    // Taken before playing, while the packaged tracks are read once anyway.
    std::vector<QByteArray> digests(TrackCatalogue::TrackCount + 1);
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n)
        digests[std::size_t(n)] = digest(TrackStore::resourceBytes(TrackCatalogue::ResourceId(n)));

    QTemporaryDir dir;
    QTemporaryDir fallback;
    if (!dir.isValid() || !fallback.isValid()) {
        std::fprintf(stderr, "soak: no temporary directory\n");
        return 1;
    }
    Application::Options options = silentOptions();
    options.player.untimedNullOutput = true;
    options.scratchDirectory = dir.path();
    options.fallbackDirectory = fallback.path();
    std::unique_ptr<Application> player;
    if (const QString error = loadApplication(player, options); !error.isEmpty()) {
        std::fprintf(stderr, "soak: %s\n", qUtf8Printable(error));
        return 1;
    }
    // Repeat album, from track 1.
    control<QPushButton>(*player, QStringLiteral("Command5"))->click();
    QTimer *monitor = control<QTimer>(*player, QStringLiteral("Timer1"));
    monitor->setInterval(interval);

    const QString scratch = player->store().scratchPath();
    const PlayerState &state = player->rules().state();
    int track = state.TrackNumber;
    int loop = 0;
    int changes = 0;
    int badBytes = 0;
    int skips = 0;
    int strayFiles = 0;
    std::vector<Sample> perLoop;
    // Taken at the first track change, when the engine runs all its threads.
    Sample start;
    resetPeakRss();
    QElapsedTimer clock;
    clock.start();

    std::printf("soak: %d loops of %d tracks, monitor every %d ms, scratch in %s\n", loops,
                TrackCatalogue::TrackCount, interval, qUtf8Printable(dir.path()));
    std::printf("%5s %12s %10s %11s %5s %8s %8s\n", "loop", "peak RSS KiB", "RSS KiB", "heap KiB",
                "fds", "threads", "seconds");

    // Runs after the window's own monitor tick, which was connected first.
    QObject::connect(monitor, &QTimer::timeout, &app, [&] {
        if (state.TrackNumber == track)
            return;
        const int expected = track % TrackCatalogue::TrackCount + 1;
        if (state.TrackNumber != expected)
            ++skips;
        track = state.TrackNumber;
        if (++changes == 1) {
            start = sample();
            std::printf("start: rss %ld KiB, fds %d, threads %d\n", start.rssKiB, start.fds,
                        start.threads);
        }
        if (!holdsExactly(scratch, digests[std::size_t(track)])) {
            ++badBytes;
            std::printf("  change %d: the scratch file does not hold track %d\n", changes, track);
        }
        if (QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            != QStringList { QLatin1String(ScratchFile) })
            ++strayFiles;
        if (track != 1)
            return;
        ++loop;
        const Sample s = sample();
        perLoop.push_back(s);
        std::printf("%5d %12ld %10ld %11ld %5d %8d %8.1f\n", loop, s.peakRssKiB, s.rssKiB,
                    s.heapInUseKiB, s.fds, s.threads, double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
        resetPeakRss();
        if (loop == loops)
            app.quit();
    });
    app.exec();

    const Sample end = sample();
    player->window().close();

    // The first loop warms caches and allocator pools; growth is judged after it.
    std::vector<double> peaks, heap;
    for (std::size_t i = 1; i < perLoop.size(); ++i) {
        peaks.push_back(double(perLoop[i].peakRssKiB));
        heap.push_back(double(perLoop[i].heapInUseKiB));
    }
    const double peakSlope = slope(peaks);
    const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
    const double spread = peaks.empty() ? 0 : *high - *low;
    const double heapSlope = slope(heap);
    const auto [heapLow, heapHigh] = std::minmax_element(heap.begin(), heap.end());
    const double heapSpread = heap.empty() ? 0 : *heapHigh - *heapLow;

    std::printf("end:   rss %ld KiB, fds %d, threads %d\n", end.rssKiB, end.fds, end.threads);
    std::printf("track changes %d, scratch byte checks failed %d, stray files %d, skipped tracks "
                "%d\n",
                changes, badBytes, strayFiles, skips);
    std::printf("peak RSS from loop 2 on: %.0f..%.0f KiB, trend %+.1f KiB per loop; heap in use "
                "trend %+.1f KiB per loop\n",
                peaks.empty() ? 0 : *low, peaks.empty() ? 0 : *high, peakSlope, heapSlope);

    // The engine starts and ends a decoder thread around each file, so threads and
    // descriptors are judged by the most seen in a loop: no more in the later half
    // of the run than in the earlier half.
    const auto most = [&perLoop](std::size_t from, std::size_t to, int Sample::*field) {
        int m = 0;
        for (std::size_t i = from; i < to && i < perLoop.size(); ++i)
            m = std::max(m, perLoop[i].*field);
        return m;
    };
    const std::size_t half = perLoop.size() / 2;
    const bool fdsGrow = most(half, perLoop.size(), &Sample::fds) > most(0, half, &Sample::fds);
    const bool threadsGrow
        = most(half, perLoop.size(), &Sample::threads) > most(0, half, &Sample::threads);
    // A steady upward trend, beyond the allocator's wobble.
    const bool rssGrows = peakSlope > 16.0 && spread > 1024.0;
    const bool heapGrows = heapSlope > 16.0 && heapSpread > 512.0;
    std::printf("most fds per loop, earlier/later half: %d/%d; most threads: %d/%d\n",
                most(0, half, &Sample::fds), most(half, perLoop.size(), &Sample::fds),
                most(0, half, &Sample::threads), most(half, perLoop.size(), &Sample::threads));
    const bool ok = badBytes == 0 && strayFiles == 0 && skips == 0 && !fdsGrow && !threadsGrow
        && !rssGrows && !heapGrows;
    if (ok) {
        std::printf("PASS: nothing grew\n");
    } else {
        QStringList what;
        if (badBytes || strayFiles || skips)
            what << QStringLiteral("scratch file or track order");
        if (fdsGrow)
            what << QStringLiteral("descriptors");
        if (threadsGrow)
            what << QStringLiteral("threads");
        if (rssGrows)
            what << QStringLiteral("peak RSS");
        if (heapGrows)
            what << QStringLiteral("heap in use");
        std::printf("FAIL: %s\n", qUtf8Printable(what.join(QStringLiteral(", "))));
    }
    return ok ? 0 : 1;
}
