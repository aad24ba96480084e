#pragma once

#include <QElapsedTimer>

#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Where playback is in the loaded file and how long the file is, in seconds.
// The pipeline is queried a few times a second and its answer carried forward
// by the monotonic clock in between, but only while sound goes out to the
// output: the position stands still when nothing plays and moves again with
// the first sound.
class PlaybackClock
{
public:
    // Watches what leaves `pad` for the audio output. Call once, before playback;
    // the pad must not outlive this clock while data flows.
    void watch(GstPad *pad);

    // The position as last queried or sought; -1 while none is known.
    double base() const { return m_base; }
    // Asks `pipeline` where it is and carries that forward from now. When it
    // can't tell, the last answer stands once the file has prerolled; an answer
    // far from the known position is not taken.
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
    // Asks `pipeline` for the length, or else `parser` to reckon it from the
    // file's size; true when it changed.
    bool queryDuration(GstElement *pipeline, GstElement *parser);
    // True when a length was known.
    bool forgetDuration();

private:
    double carried() const;
    void rebase(double position, double rate);
    void refresh(GstElement *pipeline);
    void noteAnswer(double answer);
    bool soundFlows() const;

    double m_base = -1;
    QElapsedTimer m_sinceBase;
    // Below 1 while a carried position that ran ahead of the pipeline's lets it
    // catch up, so the position neither stands still nor goes back.
    double m_rate = 1.0;
    // The highest position reported while running: a fresh query that lands a
    // little behind the carried value must not make the time go back.
    double m_lastReported = -1;
    // The pipeline's last credible answer, and since when.
    double m_lastAnswer = -1;
    QElapsedTimer m_sinceAnswer;
    // Nothing went out to the output for a while: the position stands.
    bool m_stalled = false;
    double m_duration = -1;
    // When sound last went out to the output, in g_get_monotonic_time()
    // microseconds; written by the streaming thread, shared with the probe that
    // writes it. A copy of the clock watches the same output.
    std::shared_ptr<std::atomic<qint64>> m_lastSoundUs = std::make_shared<std::atomic<qint64>>(0);
};
