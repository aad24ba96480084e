#include "playback/PlaybackClock.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace {

// How long a queried position is carried forward by the clock before the
// pipeline is asked again.
constexpr qint64 RefreshMs = 250;
// An output's clock can jump when playback resumes a moment after a pause: the
// pipeline then reports a position seconds away from the one it had, or none
// that moves. An answer that far from the carried one is not taken.
constexpr double Tolerance = 1.0;
// Closer still while it rests or has just been sent somewhere.
constexpr double SettledTolerance = 0.25;
// The output takes sound in pieces of up to 50 ms and holds a fifth of a
// second: once nothing has gone to it for this long, nothing is heard.
constexpr qint64 SilenceUs = 300'000;
// A carried position that ran ahead of the pipeline's is caught up with within
// this many seconds, at no less than half speed.
constexpr double CatchUpSeconds = 0.5;

double seconds(gint64 nanoseconds)
{
    return double(nanoseconds) / double(GST_SECOND);
}

using SoundTime = std::shared_ptr<std::atomic<qint64>>;

GstPadProbeReturn noteSound(GstPad *, GstPadProbeInfo *, gpointer lastSoundUs)
{
    (*static_cast<SoundTime *>(lastSoundUs))->store(g_get_monotonic_time());
    return GST_PAD_PROBE_OK;
}

} // namespace

void PlaybackClock::watch(GstPad *pad)
{
    // The probe holds its own share of the time it writes: a pipeline left to
    // another thread may outlive this clock, and must not write into the next
    // pipeline's time either.
    m_lastSoundUs = std::make_shared<std::atomic<qint64>>(0);
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &noteSound, new SoundTime(m_lastSoundUs),
                      [](gpointer share) { delete static_cast<SoundTime *>(share); });
}

bool PlaybackClock::soundFlows() const
{
    const qint64 last = m_lastSoundUs->load();
    return last != 0 && g_get_monotonic_time() - last < SilenceUs;
}

double PlaybackClock::carried() const
{
    return m_base + m_rate * seconds(m_sinceBase.nsecsElapsed());
}

void PlaybackClock::rebase(double position, double rate)
{
    m_base = position;
    m_rate = rate;
    m_sinceBase.start();
}

void PlaybackClock::query(GstElement *pipeline, bool prerolled)
{
    gint64 position = -1;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0) {
        const double answer = seconds(position);
        const double known = m_lastReported >= 0 ? m_lastReported : m_base;
        // At a pause, a resume or a settled seek the pipeline is where it was
        // last heard or sent, give or take a little carried ahead.
        const bool credible = known < 0 || std::abs(answer - known) <= SettledTolerance;
        rebase(credible ? answer : known, 1.0);
        if (credible)
            noteAnswer(answer);
    } else if (!prerolled) {
        m_base = -1;
    }
}

void PlaybackClock::noteAnswer(double answer)
{
    m_lastAnswer = answer;
    m_sinceAnswer.start();
}

void PlaybackClock::refresh(GstElement *pipeline)
{
    const double expected = carried();
    gint64 position = -1;
    const double answer
        = gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0
        ? seconds(position)
        : -1.0;
    // While sound goes out the pipeline's answer moves on with it; one that
    // stays behind, or lands far off, is not taken.
    const bool movedOn
        = m_lastAnswer < 0 || answer - m_lastAnswer >= 0.5 * seconds(m_sinceAnswer.nsecsElapsed());
    if (answer < 0 || std::abs(answer - expected) > Tolerance || !movedOn) {
        rebase(expected, 1.0);
    } else if (answer >= expected) {
        rebase(answer, 1.0);
    } else {
        // Ahead of the pipeline: slower for a while, never back.
        rebase(expected, std::max(0.5, 1.0 - (expected - answer) / CatchUpSeconds));
    }
    if (answer >= 0)
        noteAnswer(answer);
}

double PlaybackClock::running(GstElement *pipeline)
{
    if (!soundFlows()) {
        // Nothing goes out, so nothing is heard: the position stays where it got to.
        if (!m_stalled) {
            m_stalled = true;
            rebase(std::max(carried(), m_lastReported), 0.0);
        }
    } else if (m_stalled) {
        // Sound again: on from where it stood, and straight to the pipeline for its word.
        m_stalled = false;
        rebase(m_base, 1.0);
        refresh(pipeline);
    } else if (m_sinceBase.elapsed() >= RefreshMs) {
        refresh(pipeline);
    }
    double position = std::max(carried(), m_lastReported);
    if (m_duration > 0)
        position = std::min(position, m_duration);
    m_lastReported = position;
    return position;
}

void PlaybackClock::seek(GstElement *pipeline, double target)
{
    gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            gint64(target * double(GST_SECOND)));
    rebase(target, 1.0);
    m_lastReported = -1;
    m_lastAnswer = -1;
}

void PlaybackClock::reset()
{
    // Called with the pipeline stopped, so no sound is on its way.
    m_lastSoundUs->store(0);
    m_base = -1;
    m_rate = 1.0;
    m_lastReported = -1;
    m_lastAnswer = -1;
    m_stalled = false;
}

bool PlaybackClock::queryDuration(GstElement *pipeline, GstElement *parser)
{
    gint64 length = -1;
    if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length) || length <= 0) {
        // The parser gives a length only once it has measured the bitrate, about
        // a second and a half into a file without a length header; from the
        // frames it has already read it can reckon the whole file's size in time.
        gint64 bytes = -1;
        GstPad *pad = gst_element_get_static_pad(parser, "src");
        if (!gst_element_query_duration(pipeline, GST_FORMAT_BYTES, &bytes) || bytes <= 0
            || !gst_pad_query_convert(pad, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &length))
            length = -1;
        gst_object_unref(pad);
    }
    const double duration = length > 0 ? seconds(length) : -1.0;
    if (duration == m_duration)
        return false;
    m_duration = duration;
    return true;
}

bool PlaybackClock::forgetDuration()
{
    if (m_duration == -1)
        return false;
    m_duration = -1;
    return true;
}
