#pragma once

#include <functional>
#include <memory>

class QObject;
typedef struct _GstElement GstElement;

// Notices an audio output that stops taking sound while it plays: a sound
// server that went away or hangs may say nothing at all (its stream just stops
// moving). Counts the buffers the output takes, from the engine's threads, and
// looks twice a second from GStreamer's clock thread, so that the UI thread is
// woken only when the output is lost.
class OutputWatch
{
public:
    // How long a playing output may take no sound before it counts as lost.
    static constexpr int LimitMs = 2000;

    // `lost` runs on `receiver`'s thread, at most once per watch().
    OutputWatch(QObject *receiver, std::function<void()> lost);
    ~OutputWatch();
    OutputWatch(const OutputWatch &) = delete;
    OutputWatch &operator=(const OutputWatch &) = delete;

    // Watches `output` from here on, instead of any earlier one; with
    // `serverAlive`, also that its server still runs.
    void watch(GstElement *output, std::function<bool()> serverAlive = {});
    // Before the output goes: nothing is reported after this.
    void stop();

    struct State; // shared with the engine's threads

private:
    QObject *m_receiver;
    std::function<void()> m_lost;
    std::shared_ptr<State> m_state;
    unsigned m_generation = 0; // a report queued for an earlier watch is dropped
};
