#include "playback/AudioOutput.h"

#include "playback/BoundedCall.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gst/gst.h>

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace {

// How often an audio output is woken to take more sound: long enough to keep
// its wake-ups few, short enough that pause and seek still answer at once.
constexpr gint64 OutputLatencyUs = 50'000;

constexpr char FakeFactory[] = "fakesink";

// What the thread that opens the outputs hands back: only it writes here until
// it has finished, and the caller reads only once it has.
struct Search
{
    QStringList candidates;
    QStringList tried;
    GstElement *sink = nullptr;
    QString factory;
};

void search(Search &search)
{
    for (const QString &factory : std::as_const(search.candidates)) {
        GstElement *sink = gst_element_factory_make(factory.toUtf8().constData(), "output");
        if (!sink)
            continue; // its plugin is not installed: nothing was tried
        gst_object_ref_sink(sink);
        search.tried.append(AudioOutput::Title(factory));
        GObjectClass *type = G_OBJECT_GET_CLASS(sink);
        if (g_object_class_find_property(type, "latency-time"))
            g_object_set(sink, "latency-time", OutputLatencyUs, nullptr);
        if (g_object_class_find_property(type, "client-name"))
            g_object_set(sink, "client-name", "TheQuillfen", nullptr);
        // An output opens its device on the way to READY: one that gets there works.
        if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            search.sink = sink;
            search.factory = factory;
            return;
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
}

} // namespace

QString AudioOutput::Title(const QString &factory)
{
    if (factory == QLatin1String("pulsesink"))
        return QStringLiteral("PulseAudio");
    if (factory == QLatin1String("pipewiresink"))
        return QStringLiteral("PipeWire");
    if (factory == QLatin1String("alsasink"))
        return QStringLiteral("ALSA");
    return factory;
}

AudioOutput::Opened AudioOutput::Find(const QStringList &candidates, QStringList *tried)
{
    // A server that left an earlier call waiting would keep this one waiting too.
    if (candidates.isEmpty() || BoundedCall::Waiting() > 0)
        return {};
    auto found = std::make_shared<Search>();
    found->candidates = candidates;
    const bool answered = BoundedCall::Run([found] { search(*found); },
                                           [found] {
                                               // Too late: what opened goes unused.
                                               if (!found->sink)
                                                   return;
                                               gst_element_set_state(found->sink, GST_STATE_NULL);
                                               gst_object_unref(found->sink);
                                           });
    if (!answered) {
        // Every installed candidate counts as tried: the one that kept the
        // search waiting is among them, and those after it never got a turn.
        for (const QString &factory : candidates) {
            if (GstElementFactory *type = gst_element_factory_find(factory.toUtf8().constData())) {
                tried->append(Title(factory));
                gst_object_unref(type);
            }
        }
        return {};
    }
    tried->append(found->tried);
    if (!found->sink)
        return {};
    return { std::shared_ptr<GstElement>(found->sink,
                                         [](GstElement *sink) {
                                             // Unused: closed again. In a bin it is
                                             // held there as well, and this is a no-op.
                                             if (!GST_OBJECT_PARENT(sink))
                                                 gst_element_set_state(sink, GST_STATE_NULL);
                                             gst_object_unref(sink);
                                         }),
             found->factory };
}

void AudioOutput::adopt(GstElement *bin, const Opened &opened)
{
    m_name = opened.factory;
    m_element = opened.sink.get();
    gst_bin_add(GST_BIN(bin), m_element); // the pipeline holds it too
}

bool AudioOutput::open(GstElement *bin, const QStringList &candidates, QStringList *tried)
{
    const Opened opened = Find(candidates, tried);
    if (!opened.sink)
        return false;
    adopt(bin, opened);
    return true;
}

bool AudioOutput::prepareReal(const QStringList &candidates)
{
    QStringList tried;
    m_prepared = Find(candidates, &tried);
    return bool(m_prepared.sink);
}

bool AudioOutput::useFake(GstElement *bin, bool untimed)
{
    GstElement *fake = gst_element_factory_make(FakeFactory, "output");
    if (!fake)
        return false;
    // Synchronised to the clock, so time runs as if the sound were heard.
    g_object_set(fake, "sync", untimed ? FALSE : TRUE, nullptr);
    gst_bin_add(GST_BIN(bin), fake);
    m_element = fake;
    m_name = QLatin1String(FakeFactory);
    return true;
}

bool AudioOutput::replaceFake(GstElement *bin, GstElement *upstream, const QStringList &candidates)
{
    QStringList tried;
    const Opened opened = m_prepared.sink ? m_prepared : Find(candidates, &tried);
    m_prepared = {};
    if (!opened.sink)
        return false;
    GstElement *fake = m_element;
    gst_element_set_state(fake, GST_STATE_NULL);
    gst_element_unlink(upstream, fake);
    gst_bin_remove(GST_BIN(bin), fake);
    adopt(bin, opened);
    return gst_element_link(upstream, m_element);
}

bool AudioOutput::isFake() const
{
    return m_name == QLatin1String(FakeFactory);
}

namespace {

// The process that holds the lock of file `inode` in /proc/locks; 0 when none.
qint64 lockHolder(quint64 inode)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    // "1: FLOCK  ADVISORY  WRITE 4711 00:1a:123456 0 EOF"
    const QByteArray suffix = ':' + QByteArray::number(inode);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5].endsWith(suffix))
            return fields[4].toLongLong();
    }
    return 0;
}

} // namespace

std::function<bool()> AudioOutput::serverCheck() const
{
    if (m_name != QLatin1String("pipewiresink"))
        return {};
    // The server holds a lock on a file beside its socket for as long as it runs:
    // that lock, held by the same process, is the server we play to. Only looked
    // at, never taken, so a server starting anew is never in the way.
    QByteArray remote = qgetenv("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = "pipewire-0";
    QByteArray directory = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (directory.isEmpty())
        directory = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray lock = (remote.startsWith('/') ? remote : directory + '/' + remote) + ".lock";
    struct stat file = {};
    if (::stat(lock.constData(), &file) != 0)
        return {};
    const quint64 inode = file.st_ino;
    const qint64 holder = lockHolder(inode);
    if (holder <= 0)
        return {};
    return [inode, holder] { return lockHolder(inode) == holder; };
}
