#include "playback/PlaybackClock.h"

#include <gst/gst.h>

#include <algorithm>

namespace {

// How long a queried position is carried forward by the clock before the
// pipeline is asked again.
constexpr qint64 RefreshMs = 250;

double seconds(gint64 nanoseconds)
{
    return double(nanoseconds) / double(GST_SECOND);
}

} // namespace

void PlaybackClock::query(GstElement *pipeline, bool prerolled)
{
    gint64 position = -1;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0) {
        m_base = seconds(position);
        m_sinceBase.start();
    } else if (!prerolled) {
        m_base = -1;
    }
}

double PlaybackClock::running(GstElement *pipeline)
{
    if (m_sinceBase.elapsed() >= RefreshMs)
        query(pipeline, true);
    double position = std::max(m_base + seconds(m_sinceBase.nsecsElapsed()), m_lastReported);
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
    m_base = target;
    m_sinceBase.start();
    m_lastReported = -1;
}

void PlaybackClock::reset()
{
    m_base = -1;
    m_lastReported = -1;
}

bool PlaybackClock::queryDuration(GstElement *pipeline)
{
    gint64 length = -1;
    const double duration
        = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length) && length > 0
        ? seconds(length)
        : -1.0;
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
