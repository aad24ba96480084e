#pragma once

#include <QElapsedTimer>

typedef struct _GstElement GstElement;

// Where playback is in the loaded file and how long the file is, in seconds.
// The pipeline is queried a few times a second and its answer carried forward
// by the monotonic clock in between.
class PlaybackClock
{
public:
    // The position as last queried or sought; -1 while none is known.
    double base() const { return m_base; }
    // Asks `pipeline` where it is and carries that forward from now. When it
    // can't tell, the last answer stands once the file has prerolled.
    void query(GstElement *pipeline, bool prerolled);
    // The position while the sound runs, asking again when the last answer has
    // grown old; never behind what it said before, nor past the known length.
    double running(GstElement *pipeline);
    // Moves playback in `pipeline` to `seconds` and counts on from there.
    void seek(GstElement *pipeline, double seconds);
    // Playback starts again: the next reading may fall behind the last one.
    void forgetReported() { m_lastReported = -1; }
    void reset();

    // The file's length; -1 while none is known.
    double duration() const { return m_duration; }
    // Asks `pipeline` for the length; true when it changed.
    bool queryDuration(GstElement *pipeline);
    // True when a length was known.
    bool forgetDuration();

private:
    double m_base = -1;
    QElapsedTimer m_sinceBase;
    // The highest position reported while running: a fresh query that lands a
    // little behind the carried value must not make the time go back.
    double m_lastReported = -1;
    double m_duration = -1;
};
