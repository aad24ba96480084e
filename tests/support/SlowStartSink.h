#pragma once

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <atomic>

// An audio output that takes its time before the first sound of each file, as
// a sound server on a busy machine does while it opens a stream: it holds the
// first buffer for SlowStartSink::holdMs before it prerolls. It takes anything
// and plays it in time with the clock, like a real output. Register once, after
// GStreamer is initialised; its factory name is "quillfenslowstartsink".
namespace SlowStartSink {

inline std::atomic<int> holdMs { 0 };
constexpr char Factory[] = "quillfenslowstartsink";

struct Sink
{
    GstBaseSink parent;
    GMutex lock;
    GCond wake;
    bool flushing;
};

struct SinkClass
{
    GstBaseSinkClass parent;
};

GType sinkType();

inline GstFlowReturn preroll(GstBaseSink *base, GstBuffer *)
{
    auto *sink = reinterpret_cast<Sink *>(base);
    const gint64 until = g_get_monotonic_time() + gint64(holdMs.load()) * 1000;
    g_mutex_lock(&sink->lock);
    // Waits out the hold, unless the pipeline is stopped or flushed meanwhile.
    while (!sink->flushing && g_cond_wait_until(&sink->wake, &sink->lock, until)) { }
    const bool flushing = sink->flushing;
    g_mutex_unlock(&sink->lock);
    return flushing ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

inline gboolean unlock(GstBaseSink *base)
{
    auto *sink = reinterpret_cast<Sink *>(base);
    g_mutex_lock(&sink->lock);
    sink->flushing = true;
    g_cond_broadcast(&sink->wake);
    g_mutex_unlock(&sink->lock);
    return TRUE;
}

inline gboolean unlockStop(GstBaseSink *base)
{
    auto *sink = reinterpret_cast<Sink *>(base);
    g_mutex_lock(&sink->lock);
    sink->flushing = false;
    g_mutex_unlock(&sink->lock);
    return TRUE;
}

inline GstFlowReturn render(GstBaseSink *, GstBuffer *)
{
    return GST_FLOW_OK;
}

inline void finalize(GObject *object)
{
    auto *sink = reinterpret_cast<Sink *>(object);
    g_mutex_clear(&sink->lock);
    g_cond_clear(&sink->wake);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

inline void classInit(gpointer klass, gpointer)
{
    static GstStaticPadTemplate pad
        = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    auto *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &pad);
    gst_element_class_set_static_metadata(element, "Slow-starting test output", "Sink/Audio",
                                          "Holds each file's first sound a while", "TheQuillfen");
    auto *base = GST_BASE_SINK_CLASS(klass);
    base->preroll = preroll;
    base->render = render;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

inline void instanceInit(GTypeInstance *instance, gpointer)
{
    auto *sink = reinterpret_cast<Sink *>(instance);
    g_mutex_init(&sink->lock);
    g_cond_init(&sink->wake);
    sink->flushing = false;
    gst_base_sink_set_sync(GST_BASE_SINK(instance), TRUE);
}

inline GType sinkType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_BASE_SINK, "QuillfenSlowStartSink", sizeof(SinkClass), classInit, sizeof(Sink),
        instanceInit, GTypeFlags(0));
    return type;
}

inline bool registerFactory()
{
    return gst_element_register(nullptr, Factory, GST_RANK_NONE, sinkType());
}

} // namespace SlowStartSink
