#include "playback/AudioOutput.h"

#include <gst/gst.h>

namespace {

// How often an audio output is woken to take more sound: long enough to keep
// its wake-ups few, short enough that pause and seek still answer at once.
constexpr gint64 OutputLatencyUs = 50'000;

constexpr char FakeFactory[] = "fakesink";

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

bool AudioOutput::open(GstElement *bin, const QStringList &candidates, QStringList *tried)
{
    for (const QString &factory : candidates) {
        GstElement *sink = gst_element_factory_make(factory.toUtf8().constData(), "output");
        if (!sink)
            continue; // its plugin is not installed: nothing was tried
        gst_object_ref_sink(sink);
        tried->append(Title(factory));
        GObjectClass *type = G_OBJECT_GET_CLASS(sink);
        if (g_object_class_find_property(type, "latency-time"))
            g_object_set(sink, "latency-time", OutputLatencyUs, nullptr);
        if (g_object_class_find_property(type, "client-name"))
            g_object_set(sink, "client-name", "TheQuillfen", nullptr);
        // An output opens its device on the way to READY: one that gets there works.
        if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            m_name = factory;
            m_element = sink;
            gst_bin_add(GST_BIN(bin), sink);
            gst_object_unref(sink); // the pipeline holds it now
            return true;
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    return false;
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

bool AudioOutput::replaceWithFake(GstElement *bin, GstElement *upstream, bool untimed)
{
    gst_element_unlink(upstream, m_element);
    gst_bin_remove(GST_BIN(bin), m_element);
    m_element = nullptr;
    return useFake(bin, untimed) && gst_element_link(upstream, m_element);
}

bool AudioOutput::isFake() const
{
    return m_name == QLatin1String(FakeFactory);
}
