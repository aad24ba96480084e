/*
 * Watches a GStreamer output and calls back once per watch when buffers stop arriving during
 * playback or its server is gone. A pad probe stamps each buffer on the streaming thread, and a
 * periodic clock callback compares the stamp with the present time. Both share one State by
 * reference count, so it survives stop() while a callback still runs. The loss is queued to the
 * receiver's thread, where a generation number discards it if the watch has ended meanwhile.
 */
#include "playback/OutputWatch.h"

#include <QMetaObject>
#include <QObject>

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

constexpr GstClockTime LookEvery = 500 * GST_MSECOND;

} // namespace

// The probe's reference keeps this alive, and this keeps the output alive, so the output can't be
// freed until stop() removes the probe.
struct OutputWatch::State
{
    ~State()
    {
        if (output)
            gst_object_unref(output);
    }

    GstElement *output = nullptr;
    GstPad *pad = nullptr;
    gulong probe = 0;
    GstClockID look = nullptr;

    // Written by the streaming thread, read by the clock thread.
    std::atomic<gint64> lastBuffer { 0 };
    std::atomic<bool> ended { false };
    // The clock thread's own.
    bool wasPlaying = false;
    std::function<bool()> serverAlive;

    std::mutex mutex; // guards what follows, against stop()
    QObject *receiver = nullptr;
    std::function<void()> lost;
};

namespace {

using Shared = std::shared_ptr<OutputWatch::State>;

void release(gpointer held)
{
    delete static_cast<Shared *>(held);
}

GstPadProbeReturn taken(GstPad *, GstPadProbeInfo *info, gpointer held)
{
    auto &state = **static_cast<Shared *>(held);
    // The probe's mask admits only buffers and events, so whatever passes this test is an event.
    if (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        state.lastBuffer = g_get_monotonic_time();
        return GST_PAD_PROBE_OK;
    }
    // After the end of a file nothing more comes, and rightly so.
    switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
    case GST_EVENT_EOS:
        state.ended = true;
        break;
    case GST_EVENT_STREAM_START:
    case GST_EVENT_FLUSH_STOP:
        state.ended = false;
        break;
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

gboolean look(GstClock *, GstClockTime, GstClockID, gpointer held)
{
    auto &state = **static_cast<Shared *>(held);
    // Both values are read under one lock; an output still changing state counts as not playing.
    GST_OBJECT_LOCK(state.output);
    const bool playing = GST_STATE(state.output) == GST_STATE_PLAYING
        && GST_STATE_PENDING(state.output) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(state.output);
    const gint64 now = g_get_monotonic_time();
    if (!playing || state.ended) {
        state.wasPlaying = false;
        return TRUE;
    }
    if (!state.wasPlaying) {
        // Just started or resumed: the time it rested is no silence.
        state.wasPlaying = true;
        state.lastBuffer = now;
        return TRUE;
    }
    const bool serverGone = state.serverAlive && !state.serverAlive();
    // The stamps are in microseconds, the limit in milliseconds. A missing server is reported
    // without waiting for the limit.
    if (!serverGone && now - state.lastBuffer < gint64(OutputWatch::LimitMs) * 1000)
        return TRUE;
    // stop() clears the receiver under this lock, so after that nothing more is queued.
    const std::lock_guard lock(state.mutex);
    if (state.receiver) {
        QMetaObject::invokeMethod(state.receiver, state.lost, Qt::QueuedConnection);
        state.receiver = nullptr; // once
    }
    return TRUE;
}

} // namespace

OutputWatch::OutputWatch(QObject *receiver, std::function<void()> lost)
    : m_receiver(receiver)
    , m_lost(std::move(lost))
{
}

OutputWatch::~OutputWatch()
{
    stop();
}

// An output without a static "sink" pad is left unwatched.
void OutputWatch::watch(GstElement *output, std::function<bool()> serverAlive)
{
    stop();
    GstPad *pad = gst_element_get_static_pad(output, "sink");
    if (!pad)
        return;
    auto state = std::make_shared<State>();
    state->output = GST_ELEMENT(gst_object_ref(output));
    state->pad = pad;
    state->receiver = m_receiver;
    state->serverAlive = std::move(serverAlive);
    // On a first watch stop() makes this 1 and the increment 2; after the next stop() it is 3, so
    // a queued call carrying 2 does nothing.
    const unsigned generation = ++m_generation;
    state->lost = [this, generation] {
        if (generation == m_generation)
            m_lost();
    };
    // The probe and the clock entry each own a heap-allocated reference, which release() deletes.
    state->probe = gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                        | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        taken, new Shared(state), release);
    GstClock *clock = gst_system_clock_obtain();
    state->look
        = gst_clock_new_periodic_id(clock, gst_clock_get_time(clock) + LookEvery, LookEvery);
    gst_object_unref(clock);
    gst_clock_id_wait_async(state->look, look, new Shared(state), release);
    m_state = std::move(state);
}

void OutputWatch::stop()
{
    // Raised even without a state, so a loss already queued is ignored too.
    ++m_generation;
    if (!m_state)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->receiver = nullptr;
    }
    gst_pad_remove_probe(m_state->pad, m_state->probe);
    gst_object_unref(m_state->pad);
    gst_clock_id_unschedule(m_state->look);
    gst_clock_id_unref(m_state->look);
    m_state.reset();
}
